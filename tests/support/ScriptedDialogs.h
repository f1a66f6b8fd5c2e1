#pragma once
// Dialogs for window tests: each dialog is recorded and answered from a script, or with its
// first button once the script is used up.
#include <deque>
#include <string>
#include <vector>

#include "platform/Dialogs.h"

class TScriptedDialogs : public IDialogs {
  public:
    struct TShown {
        std::string Text;
        TMsgDlgType Kind;
        std::vector<TMsgDlgBtn> Buttons;
    };

    TScriptedDialogs() { SetDialogs(this); }
    ~TScriptedDialogs() override { SetDialogs(nullptr); }
    TScriptedDialogs(const TScriptedDialogs&) = delete;
    TScriptedDialogs& operator=(const TScriptedDialogs&) = delete;

    std::deque<TModalResult> Answers;
    std::vector<TShown> Shown;

    TModalResult MessageDlg(const std::string& text, TMsgDlgType kind,
                            const std::vector<TMsgDlgBtn>& buttons) override {
        Shown.push_back({text, kind, buttons});
        if (Answers.empty()) return buttons.empty() ? mrNone : ModalResultOf(buttons.front());
        const TModalResult answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
};
