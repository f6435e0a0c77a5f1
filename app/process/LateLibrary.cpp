// SPDX-License-Identifier: MIT
#include "app/process/LateLibrary.h"

#include <dlfcn.h>

namespace tolvik {

namespace {

std::string LoaderFailure() {
    const char* said = ::dlerror();
    return said != nullptr ? std::string(said) : std::string("unknown loader error");
}

} // namespace

LateLibrary::LateLibrary(const char* name) : handle_(::dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr)
        failure_ = LoaderFailure();
}

void* LateLibrary::Address(const char* symbol) {
    if (handle_ == nullptr)
        return nullptr;
    ::dlerror();
    void* address = ::dlsym(handle_, symbol);
    if (address == nullptr)
        failure_ = LoaderFailure();
    return address;
}

} // namespace tolvik
