#pragma once
// libcurl, loaded by the first call of any of its functions that the HTTP client makes (the
// functions are defined in CurlLibrary.cpp and pass each call on). Linked in, libcurl and the
// twenty or so libraries only it needs would be loaded and bound by every run of the program,
// also by one that reads an FTP site or a share.
#include <string>

// The library's file name; the Debian package depends on the package that ships it.
inline constexpr const char* kCurlLibraryName = "libcurl.so.4";

// Loads the library file name and checks that it has every function passed on: "" when it
// does, else the text shown to the user (it names the file and what the loader said).
std::string TryCurlLibrary(const char* name);
