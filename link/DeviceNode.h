#pragma once

#include <sys/stat.h>

namespace tolvik {

// The pseudo-terminal multiplexer (/dev/ptmx, /dev/pts/ptmx): opening it makes a new terminal
// that nobody is on.
bool IsPtyMultiplexer(const struct stat& node);

} // namespace tolvik
