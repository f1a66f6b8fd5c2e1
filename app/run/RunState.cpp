// The window's run state and the callbacks the protocols and the expansion report through.
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cstdarg>
#include <vector>

#include "app/run/DebugLines.h"
#include "app/window/GetSourceMain.h"

std::string TForm_GetSourceMain::ProductDirectory(const std::string& separator) {
    return JoinProductDirectory(Site ? Site->Directory : "", separator,
                                Product ? Product->RemoteFolder : "");
}

std::unique_ptr<TNewFile> TForm_GetSourceMain::CreateLocalFile(const std::string& localPath,
                                                               bool failIfExists) {
    try {
        if (std::optional<std::string> below = PartBelow(SourceDir, localPath))
            return TNewFile::Create(SourceDir, *below, localPath, false, failIfExists);
        return TNewFile::CreateAt(localPath, failIfExists);
    } catch (const EPathError& error) {
        throw LocalFileError(localPath, error.Failure);
    }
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

void TForm_GetSourceMain::SetBusy(bool value) {
    Busy = value;
    // Qt would hand the focus of a disabled Start on to Cancel, where Enter would ask to cancel.
    if (value && Button_Start->hasFocus()) setFocus(Qt::OtherFocusReason);
    Button_Start->setEnabled(!value);
}

void TForm_GetSourceMain::AddDebugLines(const std::string& prefix, const std::string& text) {
    for (const std::string& item : DebugLineItems(prefix, text))
        ListBox_Debug->addItem(QString::fromUtf8(item));
    // Selecting a row lays the whole list out at once, so the list moves to its last line once
    // per turn of the event loop, not once per line: a chatty peer's lines stay cheap to add.
    if (DebugFollowPending) return;
    DebugFollowPending = true;
    QTimer::singleShot(0, this, [this] {
        DebugFollowPending = false;
        ListBox_Debug->setCurrentRow(ListBox_Debug->count() - 1);
    });
}

void TForm_GetSourceMain::DebugFmt(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::vector<char> text(length > 0 ? length + 1 : 1, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);
    AddDebugLines("*** ", text.data());
}
