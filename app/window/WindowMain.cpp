#include "app/window/WindowMain.h"

#include <memory>

#include "app/window/Application.h"
#include "app/window/GetSourceMain.h"
#include "app/window/QtDialogs.h"
#include "platform/RuntimeFolder.h"

extern "C" __attribute__((visibility("default"))) int GetSourceWindowMain(int argc, char** argv) {
    ProvideRuntimeFolder();
    TApplication application(argc, argv);
    TQtDialogs dialogs;
    SetDialogs(&dialogs);
    std::unique_ptr<TForm_GetSourceMain> form;
    try {
        form = std::make_unique<TForm_GetSourceMain>(StartupOf({argv + 1, argv + argc}));
    } catch (const EStartupRefused&) {
        SetDialogs(nullptr);
        return 0;
    }
    form->show();
    application.exec();
    const int exitCode = form->Run.ExitCode;
    form.reset();
    SetDialogs(nullptr);
    return exitCode;
}
