/*
 * Shows a dialog as a modal Qt message box and turns the way it ended into a modal result.
 * MessageDlg takes the look from LookOf and the buttons from StandardButtonOf, remembers which
 * widget stands for which dialog button, and after exec looks the clicked widget up again. Closing
 * by the close box is tracked apart and gives mrCancel.
 */
#include "QtDialogs.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <utility>

namespace {

// A message box that tells whether it was closed by its close box rather than by a button.
class TMessageBox : public QMessageBox {
  public:
    bool ClosedByCloseBox = false;

  protected:
    void closeEvent(QCloseEvent* event) override {
        // Qt reports a close as a click on the box's escape button, so without this flag closing a
        // Yes/No box would look like an answer of No.
        ClosedByCloseBox = true;
        QMessageBox::closeEvent(event);
    }
};

// The box's icon and title for a dialog kind.
std::pair<QMessageBox::Icon, QString> LookOf(TMsgDlgType kind) {
    switch (kind) {
        case TMsgDlgType::mtWarning:
            return {QMessageBox::Warning, QStringLiteral("Warning")};
        case TMsgDlgType::mtError:
            return {QMessageBox::Critical, QStringLiteral("Error")};
        case TMsgDlgType::mtInformation:
            return {QMessageBox::Information, QStringLiteral("Information")};
        case TMsgDlgType::mtConfirmation:
            return {QMessageBox::Question, QStringLiteral("Confirm")};
    }
    // Reached by a kind without a case above: the box then has no icon and an empty title.
    return {QMessageBox::NoIcon, QString()};
}

// The message box button that stands for a dialog button.
QMessageBox::StandardButton StandardButtonOf(TMsgDlgBtn button) {
    switch (button) {
        case TMsgDlgBtn::mbYes:
            return QMessageBox::Yes;
        case TMsgDlgBtn::mbNo:
            return QMessageBox::No;
        case TMsgDlgBtn::mbOK:
            return QMessageBox::Ok;
        case TMsgDlgBtn::mbCancel:
            return QMessageBox::Cancel;
        case TMsgDlgBtn::mbAbort:
            return QMessageBox::Abort;
        case TMsgDlgBtn::mbRetry:
            return QMessageBox::Retry;
        case TMsgDlgBtn::mbIgnore:
            return QMessageBox::Ignore;
    }
    return QMessageBox::NoButton;
}

}  // namespace

TModalResult TQtDialogs::MessageDlg(const std::string& text, TMsgDlgType kind,
                                    const std::vector<TMsgDlgBtn>& buttons) {
    TMessageBox box;
    const auto [icon, title] = LookOf(kind);
    box.setIcon(icon);
    box.setWindowTitle(title);
    box.setText(QString::fromUtf8(text));
    // Keeps the caller's order, whatever order Qt lays the buttons out in.
    std::vector<std::pair<QAbstractButton*, TMsgDlgBtn>> shown;
    for (TMsgDlgBtn button : buttons)
        shown.emplace_back(box.addButton(StandardButtonOf(button)), button);
    // The caller's first button answers the Enter key. The cast holds because addButton returned a
    // QPushButton for a standard button.
    if (!shown.empty()) box.setDefaultButton(static_cast<QPushButton*>(shown.front().first));
    box.exec();
    // Has to come before the lookup, which would find the escape button.
    if (box.ClosedByCloseBox) return mrCancel;
    for (const auto& [widget, button] : shown)
        if (box.clickedButton() == widget) return ModalResultOf(button);
    // Qt adds an OK button of its own to a box without buttons; it is not in shown, so clicking it
    // ends here.
    return mrCancel;
}
