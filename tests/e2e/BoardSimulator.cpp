// SPDX-License-Identifier: MIT
#include "tests/e2e/BoardSimulator.h"

#include "tests/support/TempFolder.h"

#include <csignal>
#include <sstream>

namespace tolvik::testing {

namespace {

// Event lines start with a timestamp such as 2026-01-31T12:00:00.123.
bool IsEventLine(const std::string& line) {
    // The 23-character stamp fills indexes 0 to 22, so the space is at 23 and the event text
    // starts at 24. Testing the size first keeps the indexing in range and leaves at least one
    // character of text.
    return line.size() > 24 && line[4] == '-' && line[10] == 'T' && line[23] == ' ';
}

// "1:off 2:ON 3:off ..." as a bit set.
std::optional<int> ParseStates(const std::string& line) {
    std::istringstream words(line);
    int states = 0;
    for (int relay = 1; relay <= 8; ++relay) {
        std::string word;
        if (!(words >> word))
            return std::nullopt;
        const std::string prefix = std::to_string(relay) + ":";
        if (word == prefix + "ON")
            states |= 1 << (relay - 1);
        else if (word != prefix + "off")
            return std::nullopt;
    }
    // Words after the eighth are not looked at. "2:ON" alone among eight gives 2; all off gives 0,
    // which is still a value, unlike nullopt.
    return states;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

BoardSimulator::BoardSimulator(const std::filesystem::path& link, const std::filesystem::path& log)
    : link_(link), log_(log),
      process_({.command = {TOLVIK_BOARD_BINARY, link.string(), "--log"}, .output = log}) {}

bool BoardSimulator::Ready() const {
    // The newline in the search keeps a half-written line, or a longer path with the same start,
    // from matching.
    return Log().find("ready " + link_.string() + "\n") != std::string::npos;
}

std::vector<std::string> BoardSimulator::Received() const {
    std::vector<std::string> received;
    for (const std::string& line : Lines(Log()))
        if (IsEventLine(line))
            received.push_back(line.substr(24, line.find(' ', 24) - 24));
    // Without a second space find gives npos, and substr then takes the rest of the line.
    return received;
}

std::optional<int> BoardSimulator::States() const {
    // Later state lines overwrite earlier ones; nullopt remains until one has been printed in
    // full.
    std::optional<int> latest;
    for (const std::string& line : Lines(Log()))
        if (auto states = ParseStates(line))
            latest = states;
    return latest;
}

std::string BoardSimulator::Log() const {
    return ReadWholeFile(log_);
}

void BoardSimulator::Unplug() {
    process_.Stop();
}

} // namespace tolvik::testing
