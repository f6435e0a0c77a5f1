// SPDX-License-Identifier: MIT
#pragma once

#include "logging/CoreLog.h"

#include <string>
#include <vector>

namespace tolvik::testing {

// Records what the plain-C++ layers log while it lives, in place of any other hook.
class LogRecorder {
public:
    struct Line {
        LogLayer layer;
        LogLevel level;
        std::string text;
    };

    LogRecorder();
    ~LogRecorder();
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    const std::vector<Line>& Lines() const { return lines_; }
    // The lines that contain `part`.
    std::vector<std::string> Containing(const std::string& part) const;
    void Clear() { lines_.clear(); }

private:
    static void Record(LogLayer layer, LogLevel level, std::string_view text);

    std::vector<Line> lines_;
    LogHandler previous_;
};

} // namespace tolvik::testing
