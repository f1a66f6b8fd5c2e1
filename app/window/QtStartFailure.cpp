#include "app/window/QtStartFailure.h"

#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

#include "app/ToolkitOptions.h"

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
    // The platform goes first on the command line, the program's arguments after it without the
    // toolkit's options: a -platform of the command line would outweigh QT_QPA_PLATFORM and
    // bring the run back here for ever, and the X options (-display) are not taken off on the
    // offscreen platform.
    commandLine = {argv[0], "-platform", "offscreen"};
    const std::vector<std::string> arguments =
        TakeToolkitOptions({argv + 1, argv + argc}).Arguments;
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    qtHandler = qInstallMessageHandler(OnQtMessage);
    installed = true;
}

void THeadlessIfQtCannotStart::Started() {
    if (!installed) return;
    installed = false;
    qInstallMessageHandler(qtHandler);
}
