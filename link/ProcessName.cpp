/*
 * Reads a process's name from its /proc entry through a stream; a failed open yields an empty
 * string.
 */
#include "link/ProcessName.h"

#include <fstream>

namespace tolvik {

std::string ProcessName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

} // namespace tolvik
