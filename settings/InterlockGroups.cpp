// SPDX-License-Identifier: MIT
#include "settings/InterlockGroups.h"

#include "logging/CoreLog.h"
#include "relays/RelayBank.h"
#include "settings/SettingsKeys.h"

#include <bit>
#include <optional>
#include <string>
#include <utility>

namespace tolvik {

namespace {

// Reads the interlock section into groups of relay bits with an optional dead time. Each entry's
// value is split into words, which are then judged one by one as relay or dead time. A mask of
// relays used by earlier entries is carried from entry to entry, which keeps a relay out of two
// groups. The first bad entry empties the result and leaves only the refusal text.
bool IsDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The blank added to the value ends the last word, so it needs no separate push. Empty words are
// dropped: "1, 2" gives "1" and "2".
std::vector<std::string> Words(const std::string& value) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : value + ' ') {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

// The group an entry describes, or why it is refused.
std::string ReadGroup(const std::string& key, const std::string& value, std::uint8_t taken,
                      InterlockGroup& group) {
    // The group is filled in as the words are read, so after a refusal it may be half complete and
    // the caller must drop it.
    group.name = key;
    std::optional<std::chrono::milliseconds> deadTime;
    for (const std::string& word : Words(value)) {
        // The length test keeps a bare "ms" out; it then fails as a relay.
        if (word.size() > 2 && word.ends_with("ms") && IsDigits(word.substr(0, word.size() - 2))) {
            if (deadTime)
                return "two dead times";
            // Seven characters leave at most five digits, 99999, so stoi below cannot overflow.
            if (word.size() > 7)
                return "the dead time " + word + " is over 60000ms";
            deadTime = std::chrono::milliseconds(std::stoi(word.substr(0, word.size() - 2)));
            if (*deadTime > LongestDeadTime)
                return "the dead time " + word + " is over 60000ms";
            continue;
        }
        if (deadTime)
            return "the dead time must come after the relays";
        // Relays are single digits, so "12" is refused rather than read as relays 1 and 2.
        if (word.size() != 1 || word[0] < '1' || word[0] > '0' + RelayCount)
            return "'" + word + "' is neither a relay " + RelayRange +
                   " nor a dead time such as 500ms";
        // The digit is the index into the mask table: '3' gives 3, whose bit is 4.
        const std::uint8_t bit = RelayBank::RelayMask.at(static_cast<std::size_t>(word[0] - '0'));
        if ((group.relays & bit) != 0)
            return "relay " + word + " is named twice";
        if ((taken & bit) != 0)
            return "relay " + word + " is already in another group";
        group.relays |= bit;
    }
    // Counted after all words, so an entry with only a dead time, or with no words, ends here too.
    // "1,2 500ms" gives relays 3, two bits, and passes.
    if (std::popcount(group.relays) < 2)
        return "a group needs two relays or more";
    group.deadTime = deadTime.value_or(std::chrono::milliseconds(0));
    return {};
}

} // namespace

const InterlockGroup* Interlocks::GroupOf(int relay) const {
    if (!IsRelayNumber(relay))
        return nullptr;
    // No relay is in two groups, so the first match is the only one. The pointer refers into
    // groups and is valid only while that vector is unchanged.
    for (const InterlockGroup& group : groups)
        if ((group.relays & RelayBank::RelayMask.at(static_cast<std::size_t>(relay))) != 0)
            return &group;
    return nullptr;
}

Interlocks LoadInterlocks(const SettingsStore& store, const std::filesystem::path& file) {
    Interlocks interlocks;
    std::uint8_t taken = 0;
    for (const auto& [key, value] : store.ReadEntries(keys::InterlockSection)) {
        InterlockGroup group;
        const std::string why =
            value ? ReadGroup(key, *value, taken, group) : std::string("not a name=relays line");
        if (why.empty()) {
            // Only accepted groups add their bits: after "1,2" taken is 3, and a later "2,3" is
            // refused for relay 2.
            taken |= group.relays;
            interlocks.groups.push_back(group);
            continue;
        }
        // Groups accepted earlier go as well, so a caller sees either the whole section or none of
        // it.
        interlocks.groups.clear();
        std::string refusal = file.string() + " [" + keys::InterlockSection + "] " + key;
        if (value)
            refusal += "=" + *value;
        refusal += ": " + why;
        refusal += ". Nothing is sent to the board until it is put right and the panel started "
                   "again";
        interlocks.refusal = std::move(refusal);
        Log(LogLayer::Settings, LogLevel::Warning, interlocks.refusal);
        break;
    }
    return interlocks;
}

} // namespace tolvik
