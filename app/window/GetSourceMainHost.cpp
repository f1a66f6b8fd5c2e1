// The window as the download run's host, the start of the run and the close check.
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "app/run/DebugLines.h"
#include "app/window/GetSourceMain.h"
#include "platform/Dialogs.h"

void TForm_GetSourceMain::RunDownload() {
    Run.RunDownload();
}

void TForm_GetSourceMain::ProgressBegin(int64_t total) {
    ProgressOn = total > 0;
    if (!ProgressOn) return;
    ProgressBar_Data->setMaximum(static_cast<int32_t>(total));  // the bar holds the low 32 bits
    ProgressBar_Data->setValue(0);
}

void TForm_GetSourceMain::ProgressUpdate(int64_t done) {
    if (ProgressOn) ProgressBar_Data->setValue(static_cast<int32_t>(done));
}

void TForm_GetSourceMain::ProgressEnd() {}

IProgressBar& TForm_GetSourceMain::MemberProgress() {
    if (!MemberSteps) MemberSteps = std::make_unique<TProgressBarSteps>(ProgressBar_Data);
    return *MemberSteps;
}

void TForm_GetSourceMain::SetBusy(bool value) {
    Busy = value;
    RunBegun = RunBegun || value;
    if (value && CancelAtStart) Run.Cancel();
    // Qt would hand the focus of a disabled Start on to Cancel, where Enter would ask to cancel.
    if (value && Button_Start->hasFocus()) setFocus(Qt::OtherFocusReason);
    Button_Start->setEnabled(!value);
}

void TForm_GetSourceMain::AddDebugLines(const std::string& prefix, const std::string& text) {
    for (const std::string& item : DebugLineItems(prefix, text)) {
        ListBox_Debug->addItem(QString::fromUtf8(item));
        if (Started.DebugLog) Started.DebugLog->Append(item);
    }
    // Selecting a row lays the whole list out at once, so the list moves to its last line once
    // per turn of the event loop, not once per line: a chatty peer's lines stay cheap to add.
    if (DebugFollowPending) return;
    DebugFollowPending = true;
    QTimer::singleShot(0, this, [this] {
        DebugFollowPending = false;
        ListBox_Debug->setCurrentRow(ListBox_Debug->count() - 1);
    });
}

void TForm_GetSourceMain::Repaint() {
    repaint();
}

void TForm_GetSourceMain::RunEnded() {
    close();
}

bool TForm_GetSourceMain::Wait(std::chrono::milliseconds duration) {
    return WaitPumping(duration);
}

// Whether the window may close now; during a run, a confirmed close cancels the run instead,
// which then closes the window itself.
bool TForm_GetSourceMain::FormCloseQuery() {
    if (!Busy || Run.Cancelled) return true;
    if (MessageDlg("Download is not complete - are you sure you want to exit?",
                   TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrNo)
        return false;
    Run.Cancel();
    return false;
}
