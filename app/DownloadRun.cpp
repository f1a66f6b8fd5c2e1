// The download run and its close check.
#include "GetSourceMain.h"

// The handler of the start request: the download run comes here.
void TForm_GetSourceMain::RunDownload() {
    SetBusy(true);
    SetBusy(false);
}

// Stops a transfer under way, if there is one.
void TForm_GetSourceMain::AbortTransfer() {}

// Whether the window may close now.
bool TForm_GetSourceMain::FormCloseQuery() {
    return true;
}
