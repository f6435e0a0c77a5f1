// SPDX-License-Identifier: MIT
#include "app/serve/ServiceStatus.h"

#include "app/control/LinkLampText.h"
#include "app/text/SafeText.h"
#include "link/DevicePath.h"
#include "relays/RelayCommand.h"

namespace tolvik {

namespace {

std::string RelaysOn(const PanelState& state) {
    std::string on = "relays on: ";
    bool any = false;
    for (int relay = 1; relay <= RelayCount; ++relay) {
        if (!state.IsOn(relay))
            continue;
        if (any)
            on += ", ";
        on += std::to_string(relay);
        any = true;
    }
    return any ? on : std::string("no relay on");
}

} // namespace

std::string ServiceStatusText(const PanelState& state) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "text" + string.
    std::string text;
    if (state.linkOpen) {
        text = "Link open on ";
        text += SafeUtf8(DevicePath(state.port));
        text += "; ";
    } else { // the reason ends in the system's own words; the states wait for the opening
        text = LinkReason(state).toStdString();
        if (!text.empty() && text.back() == '.')
            text.pop_back();
        text += ". Stored: ";
    }
    text += RelaysOn(state);
    text += '.';
    if (!state.standingFailure.empty()) {
        text += ' ';
        text += SafeUtf8(state.standingFailure);
    }
    return text;
}

} // namespace tolvik
