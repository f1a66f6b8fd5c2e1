#pragma once
// The dialogs of a run without a display: each text goes to standard error and the first
// button answers.
#include "platform/Dialogs.h"

class TConsoleDialogs : public IDialogs {
  public:
    TModalResult MessageDlg(const std::string& text, TMsgDlgType kind,
                            const std::vector<TMsgDlgBtn>& buttons) override;
};
