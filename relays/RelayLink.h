// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tolvik {

// What the relay bank needs of the serial link: whether it is open, and a text write.
class RelayLink {
public:
    virtual ~RelayLink() = default;
    virtual bool Connected() const = 0;
    // Writes exactly the text's bytes; throws when the write fails.
    virtual void WriteStr(const std::string& text) = 0;
};

} // namespace tolvik
