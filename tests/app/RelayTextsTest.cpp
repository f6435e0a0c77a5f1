// SPDX-License-Identifier: MIT
#include "app/window/RelayTexts.h"

#include "tests/app/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tolvik;

namespace {

// Fixes the wording of the relay lamps and buttons. A title, "Relay 3" or "Relay 3 (Pump)" when
// the relay has a name, starts each text, and the state or the operation with its key follows. A
// tooltip equals the lamp's name while the link is open and gains a sentence about the stored
// state once it is closed.
TEST(RelayTexts, LampsSayRelayNameAndStateAndWhetherTheStateWaitsForTheLink) {
    struct Case {
        std::string name;
        bool on;
        bool linkOpen;
        const char* accessibleName;
        const char* toolTip;
    };
    const Case cases[] = {
        {"", true, true, "Relay 3: on", "Relay 3: on"},
        {"Pump", false, true, "Relay 3 (Pump): off", "Relay 3 (Pump): off"},
        {"", true, false, "Relay 3: on",
         "Relay 3: on. The link is closed: this state is stored and will be sent when the link "
         "opens."},
        {"Pump", false, false, "Relay 3 (Pump): off",
         "Relay 3 (Pump): off. The link is closed: this state is stored and will be sent when "
         "the link opens."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RelayLampName(3, c.name, c.on), c.accessibleName);
        EXPECT_EQ(RelayLampToolTip(3, c.name, c.on, c.linkOpen), c.toolTip);
    }
}

TEST(RelayTexts, ButtonsSayRelayOperationAndKey) {
    EXPECT_EQ(RelayButtonText(3, "", "on", "Ctrl+F3"), "Relay 3 on (Ctrl+F3)");
    EXPECT_EQ(RelayButtonText(8, "Gate lamp", "toggle", "F8"), "Relay 8 (Gate lamp) toggle (F8)");
    // The name goes in as UTF-8 bytes, so the ü must come out as one character, not two.
    EXPECT_EQ(RelayTitle(1, "Ventil ü"), QString::fromUtf8("Relay 1 (Ventil ü)"));
}

} // namespace
