#pragma once
// Whether the Wayland display that Qt would open takes a connection: one named in the
// environment that nobody serves (a session's stale variable) would make Qt give up the start.

// True when the socket of the display named by WAYLAND_DISPLAY (a path, or a name in
// XDG_RUNTIME_DIR) takes a connection.
bool WaylandDisplayAnswers();
