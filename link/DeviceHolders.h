// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <sys/types.h>

namespace tolvik {

// Finds other processes that have a character device open, as fuser does: an entry under
// /proc/<pid>/fd that is the same device. Processes whose descriptors we may not see are not
// checked. The last holder found is asked first next time, so that refusing a device that stays
// held costs one process's descriptors rather than every process's.
class DeviceHolders {
public:
    // A process other than ours that has the device open; nothing when none is seen.
    std::optional<pid_t> FindOther(dev_t device);

private:
    struct Holder {
        dev_t device;
        pid_t pid;
    };
    std::optional<Holder> last_;
};

} // namespace tolvik
