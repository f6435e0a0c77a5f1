#include "RelayCommand.h"

namespace tolvik {

std::string RelayCommand(int relay, bool on) {
    return "R" + std::to_string(relay) + (on ? "=1s" : "=0s");
}

} // namespace tolvik
