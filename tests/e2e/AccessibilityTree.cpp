// SPDX-License-Identifier: MIT
#include "tests/e2e/AccessibilityTree.h"

#include "tests/support/ChildProcess.h"

#include <sstream>

namespace tolvik::testing {

namespace {

// Scans left to right and consumes each backslash with the character after it, so an escaped
// backslash followed by n gives a backslash and an n, not a line end. A lone backslash at the end
// of the text is kept.
std::string Unescaped(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        const char next = text[++i];
        plain += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return plain;
}

// Empty fields between tabs are kept, so positions hold, but an empty one after a final tab is
// dropped.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        fields.push_back(field);
    return fields;
}

} // namespace

std::vector<AccessibleObject> ReadAccessibilityTree(const std::vector<std::string>& environment,
                                                    const std::string& program) {
    // The python3 first on PATH may be another installation without Debian's pyatspi.
    const CommandResult result =
        RunCommand({"/usr/bin/python3", TOLVIK_ACCESSIBILITY_READER, program}, environment);
    std::vector<AccessibleObject> tree;
    // Callers that poll take the empty tree as not ready and read again.
    if (result.status != 0)
        return tree;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> fields = Fields(line);
        // One malformed line discards the objects already read, so a partial tree is never
        // returned.
        if (fields.size() != 8)
            return {};
        // Unescaping comes after the split, so a tab within a name or description cannot shift the
        // fields; std::stoi throws if a number does not parse.
        tree.push_back(AccessibleObject{std::stoi(fields[0]), fields[1], Unescaped(fields[2]),
                                        Unescaped(fields[3]), std::stoi(fields[4]),
                                        std::stoi(fields[5]), std::stoi(fields[6]),
                                        std::stoi(fields[7])});
    }
    return tree;
}

} // namespace tolvik::testing
