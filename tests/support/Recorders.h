// SPDX-License-Identifier: MIT
#pragma once

#include "link/LinkLamp.h"
#include "relays/OutputStore.h"
#include "relays/RelayLamps.h"
#include "relays/RelayLink.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvik::testing {

// A link that records every text written, and can be told to fail.
class RecordingLink : public RelayLink {
public:
    bool connected = true;
    bool failWrites = false;
    std::vector<std::string> written;

    bool Connected() const override { return connected; }
    void WriteStr(const std::string& text) override {
        if (failWrites)
            throw std::runtime_error("WriteFile function failed (win error code: 5)");
        written.push_back(text);
    }
};

// Lamps that remember the state they last showed and count how often they were told;
// index 0 is unused.
class RecordingLamps : public RelayLamps {
public:
    std::array<bool, 9> on{};
    int paints = 0;

    void ShowRelayState(int relay, bool state) override {
        on.at(relay) = state;
        ++paints;
    }
};

// The link lamp, remembering every state it was told (true: open).
class RecordingLinkLamp : public LinkLamp {
public:
    std::vector<bool> paints;

    void ShowLinkState(bool open) override { paints.push_back(open); }
};

// Settings that keep every output value stored, and can be told to fail.
class RecordingStore : public OutputStore {
public:
    bool failStores = false;
    std::vector<std::uint8_t> stored;

    void StoreOutputValue(std::uint8_t value) override {
        if (failStores)
            throw std::runtime_error("Unable to write to /x/TOLVIK.ini");
        stored.push_back(value);
    }
};

} // namespace tolvik::testing
