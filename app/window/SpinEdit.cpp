/*
 * Lets a spin box hold arbitrary text and turns it into a number through StrToIntDef.
 */
#include "app/window/SpinEdit.h"

#include <limits>

#include "app/config/OurUtils.h"

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent) {
    // QSpinBox starts with the range 0 to 99, which would cut a port such as 8080 down to 99.
    setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    setValue(0);
}

QValidator::State TSpinEdit::validate(QString&, int&) const {
    return QValidator::Acceptable;
}

int TSpinEdit::valueFromText(const QString& text) const {
    return StrToIntDef(text.toStdString(), 0);
}
