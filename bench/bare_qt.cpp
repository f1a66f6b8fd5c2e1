// The reference of the start-up benchmark: a Qt program that does nothing of its own.
// usage: bare_qt line     prints one line on standard error once the application object is made,
//                         and ends
//        bare_qt window   shows a window with one label and runs until it is killed
#include <QApplication>
#include <QLabel>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "line") == 0) {
        std::fputs("Ready\n", stderr);
        return 0;
    }
    QLabel label(QStringLiteral("Ready to download..."));
    label.show();
    return application.exec();
}
