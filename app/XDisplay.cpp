#include "app/XDisplay.h"

#include <signal.h>
#include <xcb/xcb.h>  // the declarations only: the program does not link libxcb

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "protocols/LoadedLibrary.h"

namespace {

// How long the X server may take to answer: one that takes the connection and never answers
// (hung, or behind a forwarding whose far end is gone) must not hold the start for ever.
constexpr std::chrono::seconds kAnswerTimeout{3};

// The libxcb functions the question needs.
struct TXcb {
    decltype(&xcb_connect) Connect = nullptr;
    decltype(&xcb_connection_has_error) HasError = nullptr;
    decltype(&xcb_get_input_focus) GetInputFocus = nullptr;
    decltype(&xcb_get_input_focus_reply) GetInputFocusReply = nullptr;
    decltype(&xcb_disconnect) Disconnect = nullptr;
};

bool LoadXcb(TXcb& xcb) {
    // Kept loaded: the window's xcb platform uses the same library next.
    std::string failure;
    void* library = LoadLibrary("libxcb.so.1", failure);
    return library && TakeFunction(library, "xcb_connect", xcb.Connect, failure) &&
           TakeFunction(library, "xcb_connection_has_error", xcb.HasError, failure) &&
           TakeFunction(library, "xcb_get_input_focus", xcb.GetInputFocus, failure) &&
           TakeFunction(library, "xcb_get_input_focus_reply", xcb.GetInputFocusReply, failure) &&
           TakeFunction(library, "xcb_disconnect", xcb.Disconnect, failure);
}

// Whether the server takes the connection and answers a request on it: one that sends the
// connection's set-up and then nothing would hold Qt's first round trip for ever.
bool Connects(const TXcb& xcb, const std::string& display) {
    int screen = 0;
    xcb_connection_t* connection =
        xcb.Connect(display.empty() ? nullptr : display.c_str(), &screen);
    bool answered = false;
    if (xcb.HasError(connection) == 0) {
        // An error is an answer too: a server that refuses the request to this client is alive.
        xcb_generic_error_t* error = nullptr;
        xcb_get_input_focus_reply_t* reply =
            xcb.GetInputFocusReply(connection, xcb.GetInputFocus(connection), &error);
        answered = reply != nullptr || error != nullptr;
        std::free(reply);
        std::free(error);
    }
    xcb.Disconnect(connection);
    return answered;
}

}  // namespace

bool XDisplayOpens(const std::string& display) {
    TXcb xcb;
    if (!LoadXcb(xcb)) return false;
    // Asked on a thread of its own, left waiting when the server never answers. It holds every
    // signal, so that a cancel signal meant for a run without a window waits for the run
    // instead of ending the program there.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> opened = answer->get_future();
    sigset_t all, mask;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &mask);
    std::thread([xcb, display, answer] { answer->set_value(Connects(xcb, display)); }).detach();
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    return opened.wait_for(kAnswerTimeout) == std::future_status::ready && opened.get();
}
