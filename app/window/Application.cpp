/*
 * Wraps Qt's event delivery in a catch: an event whose std::exception goes to OnException counts
 * as handled.
 */
#include "app/window/Application.h"

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        if (!OnException) throw;
        OnException(error);
        return true;
    }
}
