#include "app/XDisplay.h"

#include <xcb/xcb.h>  // the declarations only: the program does not link libxcb

#include <string>

#include "protocols/LoadedLibrary.h"

bool XDisplayOpens() {
    // Kept loaded: the window's xcb platform uses the same library next.
    std::string failure;
    void* library = LoadLibrary("libxcb.so.1", failure);
    decltype(&xcb_connect) connect = nullptr;
    decltype(&xcb_connection_has_error) hasError = nullptr;
    decltype(&xcb_disconnect) disconnect = nullptr;
    if (!library || !TakeFunction(library, "xcb_connect", connect, failure) ||
        !TakeFunction(library, "xcb_connection_has_error", hasError, failure) ||
        !TakeFunction(library, "xcb_disconnect", disconnect, failure))
        return false;
    int screen = 0;
    xcb_connection_t* connection = connect(nullptr, &screen);
    const bool opened = hasError(connection) == 0;
    disconnect(connection);
    return opened;
}
