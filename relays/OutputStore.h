// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace tolvik {

// Keeps the output value between runs; throws when it cannot.
class OutputStore {
public:
    virtual ~OutputStore() = default;
    virtual void StoreOutputValue(std::uint8_t value) = 0;
};

} // namespace tolvik
