#include "app/window/QtDialogs.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <utility>

namespace {

// A message box that tells whether it was closed by its close box rather than by a button.
class TMessageBox : public QMessageBox {
  public:
    bool ClosedByCloseBox = false;

  protected:
    void closeEvent(QCloseEvent* event) override {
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
    return {QMessageBox::NoIcon, QString()};
}

// The caption of a dialog button, with its access key.
QString CaptionOf(TMsgDlgBtn button) {
    switch (button) {
        case TMsgDlgBtn::mbYes:
            return QStringLiteral("&Yes");
        case TMsgDlgBtn::mbNo:
            return QStringLiteral("&No");
        case TMsgDlgBtn::mbOK:
            return QStringLiteral("OK");
        case TMsgDlgBtn::mbCancel:
            return QStringLiteral("Cancel");
        case TMsgDlgBtn::mbAbort:
            return QStringLiteral("&Abort");
        case TMsgDlgBtn::mbRetry:
            return QStringLiteral("&Retry");
        case TMsgDlgBtn::mbIgnore:
            return QStringLiteral("&Ignore");
    }
    return QString();
}

// The button Escape presses: Cancel, else Abort, else No, else a dialog's only button.
TMsgDlgBtn EscapeButtonOf(const std::vector<TMsgDlgBtn>& buttons) {
    for (TMsgDlgBtn escape : {TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbNo})
        if (std::find(buttons.begin(), buttons.end(), escape) != buttons.end()) return escape;
    return buttons.front();
}

}  // namespace

TModalResult TQtDialogs::MessageDlg(const std::string& text, TMsgDlgType kind,
                                    const std::vector<TMsgDlgBtn>& buttons) {
    TMessageBox box;
    const auto [icon, title] = LookOf(kind);
    box.setIcon(icon);
    box.setWindowTitle(title);
    box.setText(QString::fromUtf8(text));
    // All buttons in one role, which the box keeps in the order they were added: by their own
    // roles it would reorder them as the platform's dialogs do.
    std::vector<std::pair<QPushButton*, TMsgDlgBtn>> shown;
    for (TMsgDlgBtn button : buttons)
        shown.emplace_back(box.addButton(CaptionOf(button), QMessageBox::ActionRole), button);
    if (!shown.empty()) {
        box.setDefaultButton(shown.front().first);
        const TMsgDlgBtn escape = EscapeButtonOf(buttons);
        for (const auto& [widget, button] : shown)
            if (button == escape) box.setEscapeButton(widget);
    }
    box.exec();
    if (box.ClosedByCloseBox) return mrCancel;
    for (const auto& [widget, button] : shown)
        if (box.clickedButton() == widget) return ModalResultOf(button);
    return mrCancel;
}
