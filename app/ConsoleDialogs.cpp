/*
 * Answers a dialog at once, without reading any input; an empty button list gives mrNone.
 */
#include "app/ConsoleDialogs.h"

#include <iostream>

TModalResult TConsoleDialogs::MessageDlg(const std::string& text, TMsgDlgType,
                                         const std::vector<TMsgDlgBtn>& buttons) {
    std::cerr << text << std::endl;
    return buttons.empty() ? mrNone : ModalResultOf(buttons.front());
}
