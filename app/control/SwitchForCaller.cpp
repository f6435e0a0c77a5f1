// SPDX-License-Identifier: MIT
#include "app/control/SwitchForCaller.h"

#include "link/EComPort.h"
#include "relays/RelayCommand.h"
#include "settings/ini/EIniFileException.h"

#include <exception>
#include <string>

namespace tolvik {

namespace {

using Failure = PanelControl::Failure;
using Outcome = PanelControl::Outcome;

Outcome Failed(Failure failure, std::string message) {
    return Outcome{failure, std::move(message)};
}

} // namespace

// Checks the relay, then the link, then runs the bank's own method; each refusal or exception
// becomes an Outcome with a message. The function is noexcept, so an exception that got past the
// handlers would end the program.
PanelControl::Outcome SwitchForCaller(RelayBank& bank, const SerialLink& link,
                                      PanelControl::Operation operation,
                                      std::uint32_t relay) noexcept {
    try {
        // Tested while still unsigned, before the cast to int below: a number such as 4294967295
        // is refused here and does not turn into -1. It also comes before the link test, so relay
        // 9 on a closed link is answered with NoSuchRelay.
        if (!IsRelayNumber(relay)) {
            std::string why = "There is no relay ";
            why += std::to_string(relay);
            why += ": relays are ";
            why += RelayRange;
            return Failed(Failure::NoSuchRelay, why);
        }
        if (!link.Connected())
            return Failed(Failure::LinkClosed,
                          "The link to " + link.Port() + " is closed: nothing was sent");
        const int number = static_cast<int>(relay);
        // The three operations share the handlers below, so a failure is named by what was thrown,
        // not by which operation ran.
        switch (operation) {
        case PanelControl::Operation::On:
            bank.On(number);
            break;
        case PanelControl::Operation::Off:
            bank.Off(number);
            break;
        case PanelControl::Operation::Toggle:
            bank.Toggle(number);
            break;
        }
        return {};
    } catch (const EComPort& failure) {
        // Raised by the write, before any flag changed.
        return Failed(Failure::WriteFailed, failure.what());
    } catch (const EIniFileException& failure) {
        // Raised by the refresh, after the command went out and the lamps were painted.
        return Failed(Failure::StoreFailed, failure.what());
    } catch (const std::exception& failure) {
        // Handlers are tried in order, so this general one has to stay below the two that tell a
        // failed write from a failed store.
        return Failed(Failure::Other, failure.what());
    } catch (...) {
        return Failed(Failure::Other, "Unknown failure");
    }
}

} // namespace tolvik
