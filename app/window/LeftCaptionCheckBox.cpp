/*
 * Lays out and paints the check box by hand: BoxRect moves the style's indicator to the right
 * edge, CaptionRect takes the width left over, and paintEvent has the style draw its own parts in
 * those two rectangles.
 */
#include "app/window/LeftCaptionCheckBox.h"

#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <algorithm>

TLeftCaptionCheckBox::TLeftCaptionCheckBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent) {}

QRect TLeftCaptionCheckBox::BoxRect() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    // In a control 225 wide and 17 high, a 13 by 13 box lands at x 212, y 2.
    box.moveTopLeft(QPoint(width() - box.width(), (height() - box.height()) / 2));
    return box;
}

QRect TLeftCaptionCheckBox::CaptionRect() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    const int spacing = style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
    // A control too narrow for box and spacing gets a caption of width 0, not a negative one.
    return QRect(0, 0, std::max(0, BoxRect().left() - spacing), height());
}

void TLeftCaptionCheckBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    QStyleOptionButton box = option;
    box.rect = BoxRect();
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);
    QStyleOptionButton caption = option;
    caption.rect = CaptionRect();
    painter.drawControl(QStyle::CE_CheckBoxLabel, caption);
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Copies only the fields common to all style options, so focus keeps its own type.
        focus.QStyleOption::operator=(option);
        focus.rect = style()->itemTextRect(option.fontMetrics, caption.rect,
                                           Qt::AlignLeft | Qt::AlignVCenter, isEnabled(), text());
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

bool TLeftCaptionCheckBox::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}
