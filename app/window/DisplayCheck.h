// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

namespace tolvik {

// Why no window can be shown here, in one line that says what to use instead; nothing when
// the display looks usable. Asked before the application object exists, because Qt ends the
// process with an abort when its display cannot be reached.
std::optional<std::string> NoDisplayReason();

// Guards the application object's construction. Qt's messages meanwhile are held back and
// passed on when the guard ends; a fatal one, Qt's way to end a start whose display fails in
// a way the check above did not foresee, becomes one line on stderr with the reason Qt gave,
// and exit 1 instead of an abort.
class DisplayStartGuard {
public:
    DisplayStartGuard();
    ~DisplayStartGuard();
    DisplayStartGuard(const DisplayStartGuard&) = delete;
    DisplayStartGuard& operator=(const DisplayStartGuard&) = delete;
};

} // namespace tolvik
