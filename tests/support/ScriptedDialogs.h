#pragma once
// Dialogs for tests: each dialog is recorded and answered from a script, or with its first
// button once the script is used up (or Cancel, where only scripted dialogs may come).
#include <deque>
#include <functional>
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
    // Runs before each answer, when set: the user fixing the share before pressing Retry.
    std::function<void()> BeforeAnswer;
    // When set, hears of each dialog beyond the script, which is then answered Cancel.
    std::function<void(const std::string& text)> OnUnscripted;

    TModalResult MessageDlg(const std::string& text, TMsgDlgType kind,
                            const std::vector<TMsgDlgBtn>& buttons) override {
        Shown.push_back({text, kind, buttons});
        if (BeforeAnswer) BeforeAnswer();
        if (Answers.empty() && OnUnscripted) {
            OnUnscripted(text);
            return mrCancel;
        }
        if (Answers.empty()) return buttons.empty() ? mrNone : ModalResultOf(buttons.front());
        const TModalResult answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
};
