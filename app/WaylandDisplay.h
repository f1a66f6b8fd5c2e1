#pragma once
// Whether the Wayland display that Qt would open answers: one named in the environment that
// nobody serves (a session's stale variable) would make Qt give up the start, and one that
// takes the connection and never answers would hold it.

// True when the socket of the display named by WAYLAND_DISPLAY (a path, or a name in
// XDG_RUNTIME_DIR) takes a connection and the compositor answers a first request on it within
// a few seconds.
bool WaylandDisplayAnswers();
