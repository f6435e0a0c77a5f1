// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace tolvik {

// A pulse's duration as a command gives it: a number with a unit, "500ms", "2s", "1.5s",
// "1m". Nothing, with the reason in `why`, for anything else or a duration outside 10 ms to
// 1 hour, which the reason names.
std::optional<std::chrono::milliseconds> PulseDuration(const QString& text, QString& why);

// A mask of the eight relays as the settings file reads one (decimal, 0x.. or $..): 0 to 255.
// Nothing, with the reason in `why`, for anything else.
std::optional<unsigned char> RelayMaskArgument(const QString& text, QString& why);

} // namespace tolvik
