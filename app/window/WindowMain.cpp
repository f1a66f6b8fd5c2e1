#include "app/window/WindowMain.h"

#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/window/Application.h"
#include "app/window/GetSourceMain.h"
#include "app/window/QtDialogs.h"
#include "app/window/QtStartFailure.h"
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

// The window's form while the window runs, for an end that Qt makes itself: where the display's
// connection breaks, its platform ends the program with exit(1) from inside the event loop.
const std::unique_ptr<TForm_GetSourceMain>* windowForm = nullptr;

// Such an end gets the run's exit code instead: 10 for a run under way, whose clean-up cannot go
// on without the window, else the run's, and 0 before the form is made (as a refusal).
void EndAsTheRun() {
    if (!windowForm) return;  // the program's own end, after the window
    const TForm_GetSourceMain* form = windowForm->get();
    if (form && form->Busy)
        std::fputs("The display is gone: ending without the run's clean-up.\n", stderr);
    std::_Exit(!form ? 0 : form->Busy ? 10 : form->Run.ExitCode);
}

// Holds windowForm for the life of the object.
class TEndAsTheRun {
  public:
    explicit TEndAsTheRun(const std::unique_ptr<TForm_GetSourceMain>& form) {
        [[maybe_unused]] static const int registered = std::atexit(EndAsTheRun);
        windowForm = &form;
    }
    ~TEndAsTheRun() { windowForm = nullptr; }
    TEndAsTheRun(const TEndAsTheRun&) = delete;
    TEndAsTheRun& operator=(const TEndAsTheRun&) = delete;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const char GetSourceWindowVersion[] =
    GETSOURCE_VERSION;

extern "C" __attribute__((visibility("default"))) int GetSourceWindowMain(int argc, char** argv) {
    TWindowSignals cancelSignals;
    ProvideRuntimeFolder();
    THeadlessIfQtCannotStart headlessIfQtCannotStart(argc, argv);
    TApplication application(argc, argv);
    headlessIfQtCannotStart.Started();
    TQtDialogs dialogs;
    SetDialogs(&dialogs);
    std::unique_ptr<TForm_GetSourceMain> form;
    const TEndAsTheRun endAsTheRun(form);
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
