#pragma once
// Whether the X display that Qt would open answers, asked of libxcb, which the program loads
// only for this question: a run without a display never maps it.
#include <string>

// True when an X server at display (the one DISPLAY names when empty), connected to as Qt
// connects, answers
// the connection and a first request; false also when libxcb cannot be loaded, as Qt's xcb
// platform could not start then either, and when the server has not answered within a few
// seconds.
bool XDisplayOpens(const std::string& display);
