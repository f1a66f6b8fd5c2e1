#pragma once
// Message dialogs shown as Qt message boxes.
#include "platform/Dialogs.h"

class TQtDialogs : public IDialogs {
  public:
    // The buttons appear in the order asked for, the first one the default. Closing a box by
    // its close box answers mrCancel, whatever buttons it has.
    TModalResult MessageDlg(const std::string& text, TMsgDlgType kind,
                            const std::vector<TMsgDlgBtn>& buttons) override;
};
