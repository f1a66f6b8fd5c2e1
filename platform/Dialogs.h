#pragma once
// Message dialogs behind one small interface: the window installs a Qt implementation, tests
// and the display-less mode install their own. Answers use the modal results of the buttons.
#include <string>
#include <vector>

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };
enum class TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore };

// The answer of a dialog: the button pressed, or mrCancel when the dialog was closed by its
// close box.
enum TModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7
};

TModalResult ModalResultOf(TMsgDlgBtn button);

class IDialogs {
  public:
    virtual ~IDialogs() = default;
    virtual TModalResult MessageDlg(const std::string& text, TMsgDlgType kind,
                                    const std::vector<TMsgDlgBtn>& buttons) = 0;
};

// The dialogs in use; installs replace the previous implementation (nullptr restores the default,
// which answers every dialog with its first button).
void SetDialogs(IDialogs* dialogs);
TModalResult MessageDlg(const std::string& text, TMsgDlgType kind,
                        const std::vector<TMsgDlgBtn>& buttons);
