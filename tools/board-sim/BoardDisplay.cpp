// SPDX-License-Identifier: MIT
#include "tools/board-sim/BoardDisplay.h"

#include "tools/board-sim/Timestamp.h"

#include <cstdio>

namespace tolvik {

namespace {

// Remembers the last commanded state of each relay and prints it to stdout along with event lines.
// Show stores a new state before it prints anything, so a redraw from either print path already
// has it. On a live terminal the states line is left without a newline, and the next print wipes
// it with ClearLine.
constexpr const char* ClearLine = "\r\x1b[K";

void Print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

} // namespace

std::string StatesLine(const std::array<bool, 9>& on) {
    std::string line;
    // Relay numbers index the array directly, which is why it has nine elements and slot 0 stays
    // unused.
    for (int relay = 1; relay <= 8; ++relay) {
        if (relay > 1)
            line += ' ';
        line += std::to_string(relay) + (on[relay] ? ":ON" : ":off");
    }
    return line;
}

BoardDisplay::BoardDisplay(bool live, bool log) : live_(live), log_(log) {}

void BoardDisplay::Ready(const std::string& path) {
    Print("ready " + path + "\n");
    PrintStates();
}

void BoardDisplay::Show(const ParsedInput& input) {
    const auto* command = std::get_if<BoardCommand>(&input);
    // False for broken input and for a repeated command: a second R3=1s changes nothing.
    const bool changed = command && on_[command->relay] != command->on;
    if (changed)
        on_[command->relay] = command->on;
    // Broken input is always reported; good commands only when asked to log.
    const bool printEvent = !command || log_;
    if (printEvent)
        PrintEvent(Timestamp() + " " + Describe(input));
    // A live event line already redraws the states below itself.
    if (changed && !(printEvent && live_))
        PrintStates();
}

void BoardDisplay::Finish() {
    if (live_)
        Print("\n");
}

void BoardDisplay::PrintEvent(const std::string& line) {
    if (live_) {
        Print(ClearLine + line + "\n");
        PrintStates();
    } else {
        Print(line + "\n");
    }
}

void BoardDisplay::PrintStates() {
    Print(live_ ? ClearLine + StatesLine(on_) : StatesLine(on_) + "\n");
}

} // namespace tolvik
