// SPDX-License-Identifier: MIT
#include "app/process/LateLibrary.h"

#include <dlfcn.h>

namespace tolvik {

namespace {

// Opens a shared library at run time and looks up its symbols, keeping the loader's message when
// either fails. Reading dlerror also clears it, so it is read once, right after the failing call.
std::string LoaderFailure() {
    const char* said = ::dlerror();
    return said != nullptr ? std::string(said) : std::string("unknown loader error");
}

// AddressSanitizer refuses a library that binds to itself first.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool AddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool AddressSanitizer = false;
#endif

int OpenFlags(LateLibrary::Lookup lookup) {
    // RTLD_NOW resolves all functions at opening, so a missing one fails the load instead of a
    // later call.
    int flags = RTLD_NOW | RTLD_LOCAL;
    if (lookup == LateLibrary::Lookup::OwnFirst && !AddressSanitizer)
        flags |= RTLD_DEEPBIND;
    return flags;
}

} // namespace

LateLibrary::LateLibrary(const char* name, Lookup lookup)
    : handle_(::dlopen(name, OpenFlags(lookup))) {
    if (handle_ == nullptr)
        failure_ = LoaderFailure();
}

void* LateLibrary::Address(const char* symbol) {
    if (handle_ == nullptr)
        return nullptr;
    ::dlerror();
    // The error was cleared just before, so a message read below belongs to this lookup.
    void* address = ::dlsym(handle_, symbol);
    if (address == nullptr)
        failure_ = LoaderFailure();
    return address;
}

} // namespace tolvik
