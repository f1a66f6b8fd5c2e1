#pragma once
// Whether the X display that Qt would open answers, asked of libxcb, which the program loads
// only for this question: a run without a display never maps it.

// True when an X server answers at the display named by DISPLAY, as Qt would connect to it;
// false also when libxcb cannot be loaded, as Qt's xcb platform could not start then either,
// and when the server has not answered within a few seconds.
bool XDisplayOpens();
