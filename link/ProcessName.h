#pragma once

#include <string>
#include <sys/types.h>

namespace tolvik {

// The name the system gives a running process (its /proc/<pid>/comm); empty when it cannot tell.
std::string ProcessName(pid_t pid);

} // namespace tolvik
