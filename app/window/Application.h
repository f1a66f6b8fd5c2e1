#pragma once
// The application object: hands every error that no handler of the program caught to one
// application-wide handler instead of letting it end the process.
#include <QApplication>
#include <exception>
#include <functional>

class TApplication : public QApplication {
  public:
    TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    // Called with each uncaught error; without one, the error ends the process.
    std::function<void(const std::exception&)> OnException;

    bool notify(QObject* receiver, QEvent* event) override;
};
