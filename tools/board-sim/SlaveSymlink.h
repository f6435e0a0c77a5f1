// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tolvik {

// The symbolic link at the path the panel is told to open. It replaces an existing
// symbolic link but never anything else, and is removed again on destruction if it
// still points where we put it.
class SlaveSymlink {
public:
    SlaveSymlink(std::string path, std::string target);
    ~SlaveSymlink();
    SlaveSymlink(const SlaveSymlink&) = delete;
    SlaveSymlink& operator=(const SlaveSymlink&) = delete;

private:
    std::string path_;
    std::string target_;
};

} // namespace tolvik
