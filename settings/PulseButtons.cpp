// SPDX-License-Identifier: MIT
#include "settings/PulseButtons.h"

#include "settings/RelayEntries.h"
#include "settings/SettingsKeys.h"

#include <cstdint>

namespace tolvik {

namespace {

// Turns the pulse entries of the settings file into one duration per relay. ForEachRelayEntry
// picks out the valid relay keys, ReadPulseDuration parses each value in integer arithmetic, and
// the reason it gives for a refusal travels back through the callback to be logged.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The milliseconds one of `unit` stands for, or 0 for no unit.
std::int64_t PerUnit(const std::string& unit) {
    if (unit == "ms")
        return 1;
    if (unit == "s")
        return 1000;
    if (unit == "m")
        return std::int64_t{60} * 1000;
    if (unit == "h")
        return std::int64_t{60} * 60 * 1000;
    return 0;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

} // namespace

std::optional<std::chrono::milliseconds>
ReadPulseDuration(const std::string& text, const PulseRange& range, std::string& why) {
    // Up to 9 digits, then up to 3 after a point: no number here can overflow.
    std::size_t at = 0;
    std::int64_t whole = 0;
    // A tenth digit is left unread and ends up in the unit text, where PerUnit doesn't know it, so
    // the value is refused rather than cut short. A fourth digit after the point fares the same.
    while (at < text.size() && IsDigit(text[at]) && at < 9)
        whole = whole * 10 + (text[at++] - '0');
    const std::size_t wholeDigits = at;
    std::int64_t thousandths = 0;
    std::size_t fractionDigits = 0;
    if (wholeDigits > 0 && at < text.size() && text[at] == '.') {
        ++at;
        for (; at < text.size() && IsDigit(text[at]) && fractionDigits < 3; ++fractionDigits)
            thousandths = thousandths * 10 + (text[at++] - '0');
        // Pads the fraction to thousandths: ".5" reads as 5 and becomes 500, ".05" becomes 50.
        for (std::size_t rest = fractionDigits; rest < 3; ++rest)
            thousandths *= 10;
    }
    const std::int64_t perUnit = PerUnit(text.substr(at));
    // The search for a point catches "1.s", which has a known unit but no digit after its point.
    if (wholeDigits == 0 || perUnit == 0 ||
        (text.find('.') != std::string::npos && fractionDigits == 0)) {
        why = Quoted(text) + " is not a duration: give a number and a unit, as 500ms, 2s, 1.5s "
                             "or 1m";
        return std::nullopt;
    }
    // For "1.5s" this is 500 * 1000 = 500000, which adds 500 ms to the whole 1000. For "1.5ms" it
    // is 500, not a multiple of 1000, so it is refused, while "1.0ms" passes.
    const std::int64_t scaled = thousandths * perUnit;
    if (scaled % 1000 != 0) {
        why = Quoted(text) + " is not a whole number of milliseconds";
        return std::nullopt;
    }
    const std::chrono::milliseconds duration(whole * perUnit + scaled / 1000);
    // Both limits are themselves allowed.
    if (duration < range.shortest || duration > range.longest) {
        why = Quoted(text) + " is outside the allowed range: a pulse lasts " +
              std::to_string(range.shortest.count()) + " to " +
              std::to_string(range.longest.count()) + " ms";
        return std::nullopt;
    }
    return duration;
}

PulseButtons LoadPulseButtons(const SettingsStore& store, const std::filesystem::path& file,
                              const PulseRange& range) {
    // The braces zero every slot, and zero means no button, so a refused entry leaves its relay
    // without one.
    PulseButtons buttons{};
    ForEachRelayEntry(store, file, keys::PulseSection, [&](int relay, const std::string& value) {
        std::string why;
        if (const auto duration = ReadPulseDuration(value, range, why))
            buttons.at(static_cast<std::size_t>(relay)) = *duration;
        // Still empty after a success, since ReadPulseDuration writes it only when it refuses;
        // empty tells ForEachRelayEntry that the value was taken.
        return why;
    });
    return buttons;
}

} // namespace tolvik
