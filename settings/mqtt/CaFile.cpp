// SPDX-License-Identifier: MIT
#include "settings/mqtt/CaFile.h"

#include "settings/mqtt/SmallFile.h"

namespace tolvik {

namespace {

// Checks a CA file by loading it through ReadSmallFile under a size limit and searching its text
// for a PEM header; each refusal is worded with the file's name and the setting to correct.
std::string Refused(const std::filesystem::path& file, const std::string& why) {
    return "CA file " + file.string() + " " + why +
           "; set CaFile in [Mqtt] to the PEM file of the CA that signed the broker's certificate";
}

} // namespace

std::string CaFileProblem(const std::filesystem::path& file) {
    // Links are followed: the system's certificates are links.
    const SmallFileRead read =
        ReadSmallFile(file, {.limit = CaFileLimit, .followLinks = true, .check = {}});
    // Tested before the general problem, which is set for a large file as well.
    if (read.tooLarge)
        return Refused(file, "is too large for certificates");
    if (!read.problem.empty())
        return Refused(file, read.problem);
    // Only the header is looked for; the certificate is not parsed here.
    if (read.text.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
        return Refused(file, "holds no PEM certificate (-----BEGIN CERTIFICATE-----)");
    return {};
}

} // namespace tolvik
