// SPDX-License-Identifier: MIT
#pragma once

#include <QLoggingCategory>

// The program's logging categories, one per layer, all declared here. Debug lines are off
// unless asked for, e.g. QT_LOGGING_RULES="tolvik.*.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcLink)     // tolvik.link
Q_DECLARE_LOGGING_CATEGORY(lcRelays)   // tolvik.relays
Q_DECLARE_LOGGING_CATEGORY(lcSettings) // tolvik.settings
Q_DECLARE_LOGGING_CATEGORY(lcBus)      // tolvik.bus
Q_DECLARE_LOGGING_CATEGORY(lcCli)      // tolvik.cli
Q_DECLARE_LOGGING_CATEGORY(lcWindow)   // tolvik.window
Q_DECLARE_LOGGING_CATEGORY(lcMqtt)     // tolvik.mqtt

namespace tolvik {

// Routes what the plain-C++ layers log (logging/CoreLog.h) into their categories.
void RouteCoreLog();

} // namespace tolvik
