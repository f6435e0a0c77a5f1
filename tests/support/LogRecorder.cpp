// SPDX-License-Identifier: MIT
#include "tests/support/LogRecorder.h"

namespace tolvik::testing {

namespace {

// The hook is a plain function, so it finds its recorder here; one records at a time.
std::vector<LogRecorder::Line>* currentLines = nullptr;

} // namespace

LogRecorder::LogRecorder() : previous_(SetLogHandler(Record)) {
    currentLines = &lines_;
}

LogRecorder::~LogRecorder() {
    SetLogHandler(previous_);
    currentLines = nullptr;
}

std::vector<std::string> LogRecorder::Containing(const std::string& part) const {
    std::vector<std::string> found;
    for (const Line& line : lines_)
        if (line.text.find(part) != std::string::npos)
            found.push_back(line.text);
    return found;
}

void LogRecorder::Record(LogLayer layer, LogLevel level, std::string_view text) {
    if (currentLines)
        currentLines->push_back({layer, level, std::string(text)});
}

} // namespace tolvik::testing
