// Times a program's first paint on an X server: starts the program, and prints the milliseconds
// from just before its exec to the first drawing into a top-level window of its once that window
// is mapped (the X DAMAGE extension reports it), then kills it. Without a window within 10 s it
// prints nothing and exits 1. usage: first_paint PROGRAM ARGUMENTS...
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Asks for the creation of every top-level window, and of nothing else.
bool WatchTopLevels(xcb_connection_t* x) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t cookie =
        xcb_change_window_attributes_checked(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(x, cookie),
                                                                     &std::free);
    return error == nullptr;
}

// The DAMAGE extension's first event number, or -1 without it.
int DamageEvents(xcb_connection_t* x) {
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(x, &xcb_damage_id);
    if (damage == nullptr || !damage->present) return -1;
    std::free(xcb_damage_query_version_reply(x, xcb_damage_query_version(x, 1, 1), nullptr));
    return damage->first_event;
}

// The next event, waiting until deadline; nullptr past it.
xcb_generic_event_t* NextEvent(xcb_connection_t* x, Clock::time_point deadline) {
    while (true) {
        if (xcb_generic_event_t* event = xcb_poll_for_event(x)) return event;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return nullptr;
        pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: first_paint PROGRAM ARGUMENTS...\n", stderr);
        return 2;
    }
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) return std::fputs("first_paint: no X server\n", stderr), 1;
    const int damageEvents = DamageEvents(x);
    if (damageEvents < 0 || !WatchTopLevels(x))
        return std::fputs("first_paint: the X server lacks DAMAGE\n", stderr), 1;
    xcb_flush(x);

    const Clock::time_point start = Clock::now();
    pid_t program = -1;
    if (posix_spawn(&program, argv[1], nullptr, nullptr, argv + 1, environ) != 0)
        return std::fputs("first_paint: cannot start the program\n", stderr), 1;
    int status = 1;
    std::set<xcb_window_t> mapped;
    const Clock::time_point deadline = start + std::chrono::seconds(10);
    while (xcb_generic_event_t* event = NextEvent(x, deadline)) {
        const int type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
            xcb_damage_create(x, xcb_generate_id(x), created->window,
                              XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            xcb_flush(x);
        } else if (type == XCB_MAP_NOTIFY) {
            mapped.insert(reinterpret_cast<xcb_map_notify_event_t*>(event)->window);
        } else if (type == damageEvents + XCB_DAMAGE_NOTIFY &&
                   mapped.count(reinterpret_cast<xcb_damage_notify_event_t*>(event)->drawable)) {
            const std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
            std::printf("%.2f\n", elapsed.count());
            status = 0;
            std::free(event);
            break;
        }
        std::free(event);
    }
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    xcb_disconnect(x);
    return status;
}
