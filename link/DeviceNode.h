// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <sys/stat.h>

namespace tolvik {

// The pseudo-terminal multiplexer (/dev/ptmx, /dev/pts/ptmx): opening it makes a new terminal
// that nobody is on.
bool IsPtyMultiplexer(const struct stat& node);

// A terminal that carries people rather than a board: /dev/tty, the console, the virtual
// consoles (/dev/tty0, /dev/ttyN), and this process's own controlling terminal, whichever
// device that is. Writing relay commands there would land on someone's screen, and taking it
// exclusive and raw would leave that terminal unusable.
bool IsConsoleOrOwnTerminal(const struct stat& node);

// A terminal of the machine's own hardware (a UART, a USB serial adapter): one the system lists
// among its terminals and that is no pseudo-terminal.
bool IsRealSerialDevice(const struct stat& node);

// The name of the group that owns the node, or its number when the group has no name.
std::string OwningGroupName(const struct stat& node);

} // namespace tolvik
