// SPDX-License-Identifier: MIT
#pragma once

// Where a panel is found on the session bus, shared by the panel and the command line.
namespace tolvik::bus {

// Each panel owns ServicePrefix followed by its process id, as media players do.
inline constexpr const char* ServicePrefix = "org.tolvik.Panel.instance";
inline constexpr const char* ObjectPath = "/org/tolvik/Panel";
inline constexpr const char* Interface = "org.tolvik.Panel1";

inline constexpr const char* NoSuchRelay = "org.tolvik.Panel1.Error.NoSuchRelay";
inline constexpr const char* LinkClosed = "org.tolvik.Panel1.Error.LinkClosed";
inline constexpr const char* WriteFailed = "org.tolvik.Panel1.Error.WriteFailed";
inline constexpr const char* StoreFailed = "org.tolvik.Panel1.Error.StoreFailed";
inline constexpr const char* Busy = "org.tolvik.Panel1.Error.Busy";
inline constexpr const char* InvalidArgument = "org.tolvik.Panel1.Error.InvalidArgument";
inline constexpr const char* Failed = "org.tolvik.Panel1.Error.Failed";

} // namespace tolvik::bus
