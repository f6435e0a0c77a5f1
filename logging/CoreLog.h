// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace tolvik {

// The layers below the Qt side log through one hook that the Qt side sets, as libserialport's
// sp_set_debug_handler does, so that they stay free of Qt and still reach its categories.
enum class LogLayer { Link, Relays, Settings };
enum class LogLevel { Debug, Info, Warning };

using LogHandler = void (*)(LogLayer layer, LogLevel level, std::string_view message);

// Replaces the hook; none (the default) drops every message. Returns the old one.
LogHandler SetLogHandler(LogHandler handler);

// Hands one message to the hook; never throws.
void Log(LogLayer layer, LogLevel level, std::string_view message) noexcept;

} // namespace tolvik
