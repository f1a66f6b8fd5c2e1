#include "app/window/QtStartFailure.h"

#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace {

// The handler of Qt's messages before ours while ours is installed, and the command line to run
// again.
QtMessageHandler qtHandler = nullptr;
bool installed = false;
std::vector<std::string> commandLine;

// Runs the program again on the offscreen platform, which it runs headless on; returns only
// where that fails.
void RunAgainWithoutWindow() {
    std::fputs("Qt cannot open the display: running without a window.\n", stderr);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<char*> arguments;
    for (std::string& argument : commandLine) arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    execv("/proc/self/exe", arguments.data());
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (qtHandler)
        qtHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    if (type == QtFatalMsg) RunAgainWithoutWindow();
}

}  // namespace

THeadlessIfQtCannotStart::THeadlessIfQtCannotStart(int argc, char** argv) {
    commandLine.assign(argv, argv + argc);
    qtHandler = qInstallMessageHandler(OnQtMessage);
    installed = true;
}

void THeadlessIfQtCannotStart::Started() {
    if (!installed) return;
    installed = false;
    qInstallMessageHandler(qtHandler);
}
