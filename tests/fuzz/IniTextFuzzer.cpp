// SPDX-License-Identifier: MIT
// Finds and sets values in arbitrary INI text. Beyond not crashing: every value read, cut as
// a C string buffer cuts it, fits the text it came from; a value that fits reads back as set,
// setting it again changes nothing, an existing key changes only within its own line, a new
// key is a pure insertion, and every other key reads as it did before.
#include "settings/ini/IniText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace tolvik;

namespace {

struct Name {
    std::string section;
    std::string key;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool HasAny(std::string_view text, std::string_view chars) {
    return text.find_first_of(chars) != std::string_view::npos;
}

bool HasOuterBlank(std::string_view text) {
    return !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()));
}

const std::string_view LineBreaking("\r\n\0", 3);

bool AcceptableSection(std::string_view section) {
    return !HasAny(section, LineBreaking) && !HasAny(section, "]") && !HasOuterBlank(section);
}

bool AcceptableKey(std::string_view key) {
    return !HasAny(key, LineBreaking) && !HasAny(key, "=") && !HasOuterBlank(key) &&
           !key.starts_with(';') && !key.starts_with('[');
}

// Quotes around the whole value are dropped on reading, and so are blanks around it, so such
// a value cannot come back.
bool AcceptableValue(std::string_view text, std::string_view value) {
    const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                        value.back() == value.front();
    return IniValueFits(text, value) && !HasOuterBlank(value) && !quoted;
}

bool SameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Rough guesses at the names in the text, only as probes: the reader decides what they mean.
std::vector<Name> ProbeNames(std::string_view text) {
    std::vector<Name> names;
    std::string section;
    while (!text.empty() && names.size() < 64) {
        const std::size_t lineBreak = text.find_first_of("\r\n");
        const std::string_view line = Trim(text.substr(0, lineBreak));
        text.remove_prefix(lineBreak == std::string_view::npos ? text.size() : lineBreak + 1);
        if (line.starts_with('[')) {
            section = Trim(line.substr(1, line.find(']') - 1));
        } else if (const std::size_t equals = line.find('='); equals != std::string_view::npos) {
            names.push_back({section, std::string(Trim(line.substr(0, equals)))});
        }
    }
    return names;
}

void Require(bool holds) {
    if (!holds)
        std::abort();
}

// The spans of before and after that differ, once the common start and end are taken away.
std::pair<std::string_view, std::string_view> Difference(std::string_view before,
                                                         std::string_view after) {
    const std::size_t shorter = std::min(before.size(), after.size());
    std::size_t head = 0;
    while (head < shorter && before[head] == after[head])
        ++head;
    std::size_t tail = 0;
    while (tail < shorter - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    return {before.substr(head, before.size() - head - tail),
            after.substr(head, after.size() - head - tail)};
}

// The text with the value of the line that holds `changed` (a part of text) replaced, and
// all the rest, the line's key, '=' and line end included, as it was. Lines end at LF, or at
// CR in a text without LF. The change may seem to reach into the line end, when the old value
// ended in the bytes the line end starts with (CRs before CR LF).
std::string WithLineValue(std::string_view text, std::string_view changed, std::string_view value) {
    const bool crLines = !HasAny(text, "\n");
    const char lineBreak = crLines ? '\r' : '\n';
    const std::size_t at = static_cast<std::size_t>(changed.data() - text.data());
    const std::size_t lineBegin = at == 0 ? 0 : text.find_last_of(lineBreak, at - 1) + 1;
    const std::size_t equals = text.find('=', lineBegin);
    Require(equals < at);
    std::size_t contentEnd = std::min(text.find(lineBreak, at), text.size());
    if (!crLines && contentEnd > lineBegin && text[contentEnd - 1] == '\r')
        --contentEnd;
    return std::string(text.substr(0, equals + 1)) + std::string(value) +
           std::string(text.substr(contentEnd));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(64);
    const std::string key = input.ConsumeRandomLengthString(64);
    const std::string value = input.ConsumeRandomLengthString(256);
    const std::string text = input.ConsumeRemainingBytesAsString();

    const std::optional<std::string> old = FindIniValue(text, section, key);
    const std::string updated = SetIniValue(text, section, key, value);

    // Whatever is read can be written back, however a buffer cuts it.
    const std::vector<Name> probes = ProbeNames(text);
    for (const Name& probe : probes) {
        const std::optional<std::string> found = FindIniValue(text, probe.section, probe.key);
        if (!found)
            continue;
        Require(IniValueFits(text, CutIniValue(*found, found->size())));
        for (std::size_t cut = 0; cut < found->size(); ++cut)
            if ((*found)[cut] == '\r')
                Require(IniValueFits(text, CutIniValue(*found, cut + 1)));
    }

    if (!AcceptableSection(section) || !AcceptableKey(key) || !AcceptableValue(text, value))
        return 0;

    Require(FindIniValue(updated, section, key) == value);
    Require(SetIniValue(updated, section, key, value) == updated);

    if (old) {
        if (updated != text)
            Require(updated == WithLineValue(text, Difference(text, updated).first, value));
    } else {
        Require(Difference(text, updated).first.empty());
    }

    for (const Name& probe : probes) {
        if (SameName(probe.section, section) && SameName(probe.key, key))
            continue;
        Require(FindIniValue(updated, probe.section, probe.key) ==
                FindIniValue(text, probe.section, probe.key));
    }
    return 0;
}
