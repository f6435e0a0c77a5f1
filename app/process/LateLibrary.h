// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tolvik {

// A shared library opened when a panel first needs it rather than linked: each library linked
// is searched at every start, used or not. The MQTT client's, with OpenSSL behind it, cost a
// third more instructions before the window showed, the journal's another 0.4 M. Never closed:
// such libraries register handlers that must outlive them.
class LateLibrary {
public:
    // Where the library's symbols are looked up first: in the program and what it loaded
    // (Shared), or in the library and what it brings (OwnFirst), for a library whose own
    // dependencies the program never loads, so that their lookups do not pass every library
    // of the program first.
    enum class Lookup { Shared, OwnFirst };

    // `name` is a shared object's name, as "libmosquitto.so.1", or its path.
    explicit LateLibrary(const char* name, Lookup lookup = Lookup::Shared);

    bool Loaded() const { return handle_ != nullptr; }
    // Why it is not loaded, or why the last symbol was missing, in the loader's words.
    const std::string& Failure() const { return failure_; }

    // The function named `symbol`, as `Function`; null when the library lacks it.
    template <typename Function> Function Find(const char* symbol) {
        // A function pointer from dlsym, as POSIX allows.
        return reinterpret_cast<Function>(Address(symbol)); // NOLINT
    }

private:
    void* Address(const char* symbol);

    void* handle_ = nullptr;
    std::string failure_;
};

} // namespace tolvik
