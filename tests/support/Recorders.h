// SPDX-License-Identifier: MIT
#pragma once

#include "link/LinkLamp.h"
#include "relays/OutputStore.h"
#include "relays/RelayLamps.h"
#include "relays/RelayLink.h"
#include "relays/TColor.h"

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

// Lamps that remember their colour and count repaints; index 0 is unused.
class RecordingLamps : public RelayLamps {
public:
    std::array<TColor, 9> color;
    int paints = 0;

    RecordingLamps() { color.fill(TColor::clRed); }
    void PaintRelayLamp(int relay, TColor c) override {
        color.at(relay) = c;
        ++paints;
    }
};

// The link lamp, remembering every colour it was painted.
class RecordingLinkLamp : public LinkLamp {
public:
    std::vector<TColor> paints;

    void PaintLinkLamp(TColor color) override { paints.push_back(color); }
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
