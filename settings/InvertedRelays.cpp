// SPDX-License-Identifier: MIT
#include "settings/InvertedRelays.h"

#include "relays/RelayBank.h"
#include "settings/RelayEntries.h"
#include "settings/SettingsKeys.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tolvik {

namespace {

// Builds the mask of inverted relays from yes-or-no words, compared in lower case; a relay without
// an accepted "yes" word keeps its bit clear.
std::string Lower(std::string text) {
    // Taken as unsigned char because tolower is undefined for negative values, which bytes beyond
    // ASCII have where char is signed.
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::uint8_t LoadInvertedRelays(const SettingsStore& store, const std::filesystem::path& file) {
    std::uint8_t inverted = 0;
    ForEachRelayEntry(store, file, keys::InvertedSection, [&](int relay, const std::string& value) {
        const std::string word = Lower(value);
        if (word == "1" || word == "yes" || word == "true" || word == "on") {
            inverted |= RelayBank::RelayMask.at(static_cast<std::size_t>(relay));
            // Written as std::string() because all returns of the lambda must deduce the same
            // type.
            return std::string();
        }
        if (word == "0" || word == "no" || word == "false" || word == "off")
            return std::string();
        return std::string("not 1 (inverted) or 0 (not inverted)");
    });
    return inverted;
}

} // namespace tolvik
