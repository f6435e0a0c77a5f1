// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tolvik::testing {

// A fresh folder under the system's temp folder, removed with everything in it afterwards,
// even when a test left read-only folders in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

    // Points the symbolic link `name` in the folder at `target` in one step, as udev does on a
    // replug, and gives the link's path.
    std::string PointLink(const std::string& name, const std::filesystem::path& target) const;

private:
    std::filesystem::path path_;
};

// The file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& file);

void WriteWholeFile(const std::filesystem::path& file, const std::string& bytes);

// The names of what the folder holds, sorted.
std::vector<std::string> NamesIn(const std::filesystem::path& folder);

} // namespace tolvik::testing
