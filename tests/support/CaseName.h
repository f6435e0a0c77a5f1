// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tolvik::testing {

// Names each instance of a parameterised test after the `name` of its case, as the last
// argument of INSTANTIATE_TEST_SUITE_P: CaseName().
struct CaseName {
    template <typename Info> std::string operator()(const Info& info) const {
        return std::string(info.param.name);
    }
};

} // namespace tolvik::testing
