#pragma once
// A spin edit without bounds whose text may hold anything the user types; a text that is no
// number counts as 0.
#include <QSpinBox>

class TSpinEdit : public QSpinBox {
    Q_OBJECT

  public:
    explicit TSpinEdit(QWidget* parent = nullptr);

  protected:
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;
};
