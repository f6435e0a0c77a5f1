// SPDX-License-Identifier: MIT
#include "tools/board-sim/MalformedInput.h"

#include "tools/board-sim/EscapedBytes.h"

namespace tolvik {

std::string FaultText(Fault fault) {
    switch (fault) {
    case Fault::NotACommand:
        return "not a command, expected R";
    case Fault::BadRelay:
        return "relay number not 1 to 8";
    case Fault::MissingEquals:
        return "expected = after the relay number";
    case Fault::BadValue:
        return "value not 0 or 1";
    case Fault::MissingS:
        return "expected s after the value";
    case Fault::CutShort:
        return "command cut short";
    }
    return "unknown fault";
}

std::string MalformedReport(const MalformedInput& input) {
    // Appended piece by piece, as GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + string.
    std::string report = "\"";
    report += EscapedBytes(input.bytes);
    report += "\" malformed: ";
    report += FaultText(input.fault);
    return report;
}

} // namespace tolvik
