/*
 * Passes message dialogs to the installed implementation, or answers at once when there is none.
 * The pointer is borrowed and not deleted here, so the object must live until it is replaced.
 */
#include "platform/Dialogs.h"

namespace {
IDialogs* installed = nullptr;
}

TModalResult ModalResultOf(TMsgDlgBtn button) {
    switch (button) {
        case TMsgDlgBtn::mbYes:
            return mrYes;
        case TMsgDlgBtn::mbNo:
            return mrNo;
        case TMsgDlgBtn::mbOK:
            return mrOk;
        case TMsgDlgBtn::mbCancel:
            return mrCancel;
        case TMsgDlgBtn::mbAbort:
            return mrAbort;
        case TMsgDlgBtn::mbRetry:
            return mrRetry;
        case TMsgDlgBtn::mbIgnore:
            return mrIgnore;
    }
    return mrNone;
}

void SetDialogs(IDialogs* dialogs) {
    installed = dialogs;
}

TModalResult MessageDlg(const std::string& text, TMsgDlgType kind,
                        const std::vector<TMsgDlgBtn>& buttons) {
    if (installed) return installed->MessageDlg(text, kind, buttons);
    // The order of buttons decides this answer: mbNo before mbYes gives mrNo. The empty check
    // matters because front() needs an element.
    return buttons.empty() ? mrNone : ModalResultOf(buttons.front());
}
