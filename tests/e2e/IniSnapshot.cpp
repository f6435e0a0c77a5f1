// SPDX-License-Identifier: MIT
#include "tests/e2e/IniSnapshot.h"

#include <fstream>

namespace tolvik::testing {

IniSnapshot ReadIni(const std::filesystem::path& file) {
    IniSnapshot snapshot;
    std::ifstream in(file);
    std::string section;
    for (std::string line; std::getline(in, line);) {
        // getline leaves the carriage return of a CRLF line, which would hide the closing bracket
        // or end up in the value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            // Naming the section creates it, so one without keys still shows in a comparison.
            snapshot[section];
        } else if (const auto equals = line.find('='); equals != std::string::npos) {
            // Splits at the first equals sign: "a=b=c" gives key a, value "b=c". A repeated key
            // keeps its last value.
            snapshot[section][line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return snapshot;
}

} // namespace tolvik::testing
