#pragma once
// A check box whose caption starts at its left edge and whose box sits at its right edge, as
// Windows draws a check box with its caption left of the box (Qt's right-to-left mode would
// instead push the caption against the box).
#include <QCheckBox>

class TLeftCaptionCheckBox : public QCheckBox {
    Q_OBJECT

  public:
    TLeftCaptionCheckBox(const QString& text, QWidget* parent);

    // Where the box is drawn: at the right edge, centred in the height.
    QRect BoxRect() const;
    // Where the caption is drawn: from the left edge up to the box.
    QRect CaptionRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    // The whole control answers a click, caption included.
    bool hitButton(const QPoint& pos) const override;
};
