#include "app/window/WindowMain.h"

#include <QWidget>
#include <memory>

#include "app/window/Application.h"
#include "app/window/GetSourceMain.h"
#include "app/window/QtDialogs.h"
#include "app/window/WindowSignals.h"
#include "platform/RuntimeFolder.h"

namespace {

// A cancel signal as the window takes it: the run under way is cancelled, an idle window
// closes, and a dialog waiting for an answer is closed, so that the start-up or the run it holds
// goes on to its end.
void TakeCancelSignal(TForm_GetSourceMain* form) {
    if (form) form->ConfirmedCancel();
    if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const char GetSourceWindowVersion[] =
    GETSOURCE_VERSION;

extern "C" __attribute__((visibility("default"))) int GetSourceWindowMain(int argc, char** argv) {
    TWindowSignals cancelSignals;
    ProvideRuntimeFolder();
    TApplication application(argc, argv);
    TQtDialogs dialogs;
    SetDialogs(&dialogs);
    std::unique_ptr<TForm_GetSourceMain> form;
    cancelSignals.Deliver(&application, [&form] { TakeCancelSignal(form.get()); });
    try {
        form = std::make_unique<TForm_GetSourceMain>(StartupOf({argv + 1, argv + argc}));
    } catch (const EStartupRefused&) {
        cancelSignals.Stop();
        SetDialogs(nullptr);
        return 0;
    }
    form->show();
    application.exec();
    cancelSignals.Stop();
    const int exitCode = form->Run.ExitCode;
    form.reset();
    SetDialogs(nullptr);
    return exitCode;
}
