// The program entry: getsource N SOURCEDIR, getsource --version, or one of the forms of
// CommandLine.h.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/ConsoleDialogs.h"
#include "app/Headless.h"
#include "app/run/CompressModule.h"
#include "app/window/GetSourceMain.h"
#include "app/window/QtDialogs.h"
#include "platform/RuntimeFolder.h"

int main(int argc, char** argv) {
    // `getsource --version` alone; a product never passes it, as it is no language number.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("getsource %s\n", GETSOURCE_VERSION);
        return 0;
    }
    if (std::optional<int> exitCode = RunOtherForm({argv + 1, argv + argc})) return *exitCode;
    const bool withoutDisplay = ChooseHeadless(argc, argv);
    if (withoutDisplay) {
        HoldCancelSignals();
        SilenceOffscreenRaiseNotice();
    }
    ProvideRuntimeFolder();
    TApplication application(argc, argv);
    std::unique_ptr<IDialogs> dialogs;
    if (withoutDisplay)
        dialogs = std::make_unique<TConsoleDialogs>();
    else
        dialogs = std::make_unique<TQtDialogs>();
    SetDialogs(dialogs.get());

    TStartup startup;
    startup.Arguments.assign(argv + 1, argv + argc);
    startup.DebugLogPath = TakeDebugLogArgument(startup.Arguments);
    startup.ExeDir = QCoreApplication::applicationDirPath().toStdString();
    startup.StatusToStderr = withoutDisplay;
    std::unique_ptr<TForm_GetSourceMain> form;
    try {
        form = std::make_unique<TForm_GetSourceMain>(startup);
    } catch (const EStartupRefused&) {
        SetDialogs(nullptr);
        return 0;
    }
    std::optional<TSignalCancel> signalCancel;
    if (withoutDisplay) signalCancel.emplace([&form] { form->ConfirmedCancel(); });
    form->show();
    application.exec();
    const int exitCode = form->Run.ExitCode;
    form.reset();
    SetDialogs(nullptr);
    return exitCode;
}
