/*
 * Wraps dlopen and dlsym so that failures come back as text from the loader.
 */
#include "protocols/LoadedLibrary.h"

#include <dlfcn.h>

void* LoadLibrary(const char* name, std::string& failure, int mode) {
    void* library = dlopen(name, mode | RTLD_LOCAL);
    if (library == nullptr) failure = dlerror();
    return library;
}

bool TakeSymbol(void* library, const char* symbol, void*& address, std::string& failure) {
    // Clears any older error, so the reason read below belongs to this lookup.
    dlerror();
    address = dlsym(library, symbol);
    if (address != nullptr) return true;
    const char* reason = dlerror();
    failure = reason ? reason : std::string("no ") + symbol;
    return false;
}
