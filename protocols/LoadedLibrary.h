#pragma once
// Shared libraries that only some runs need, loaded when a run first needs them instead of at
// every start (libcurl for HTTP sites, libsmbclient for shares read over SMB), and kept loaded
// for the life of the process.
#include <dlfcn.h>

#include <string>

// Loads the library file name with dlopen's mode (RTLD_LOCAL, and its functions bound at once
// unless RTLD_LAZY says otherwise): its handle, or nullptr with the loader's reason in failure.
void* LoadLibrary(const char* name, std::string& failure, int mode = RTLD_NOW);

// Takes the function called symbol from library into function: false with the loader's reason
// in failure when the library lacks it.
bool TakeSymbol(void* library, const char* symbol, void*& address, std::string& failure);

template <typename Function>
bool TakeFunction(void* library, const char* symbol, Function& function, std::string& failure) {
    void* address = nullptr;
    if (!TakeSymbol(library, symbol, address, failure)) return false;
    function = reinterpret_cast<Function>(address);
    return true;
}
