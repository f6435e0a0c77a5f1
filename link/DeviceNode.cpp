#include "link/DeviceNode.h"

#include <sys/sysmacros.h>

namespace tolvik {

bool IsPtyMultiplexer(const struct stat& node) {
    return S_ISCHR(node.st_mode) && major(node.st_rdev) == 5 && minor(node.st_rdev) == 2;
}

} // namespace tolvik
