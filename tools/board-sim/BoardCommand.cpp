#include "BoardCommand.h"

namespace tolvik {

std::string CommandText(const BoardCommand& command) {
    return "R" + std::to_string(command.relay) + (command.on ? "=1s" : "=0s");
}

std::string CommandMeaning(const BoardCommand& command) {
    return "relay " + std::to_string(command.relay) + (command.on ? " on" : " off");
}

} // namespace tolvik
