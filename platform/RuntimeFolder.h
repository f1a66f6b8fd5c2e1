#pragma once
// The user's private folder for run-time files: the one-copy lock and the window toolkit's own.
#include <string>

// $XDG_RUNTIME_DIR when the session sets it. Otherwise a folder of the user's own in the
// temporary folder ($TMPDIR, else /tmp) named "getsource-<user id>", made with mode 0700: it is
// opened without following a link and used only when the user owns it (a folder of the user's
// own open to others is closed to them first). Empty when no such folder can be had, such as
// when another user made it first.
std::string PrivateRuntimeFolder();

// Points $XDG_RUNTIME_DIR at PrivateRuntimeFolder when the session sets none, so that the window
// toolkit finds a private folder instead of warning about the missing variable. Call before
// the application object is made.
void ProvideRuntimeFolder();
