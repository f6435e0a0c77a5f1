// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tolvik {

// Where the settings file is, and why there, so that status, the bus and the user can be told.
struct SettingsFileChoice {
    enum class Place {
        BesideProgram, // TOLVIK.ini in the program's own folder
        UserConfig,    // $XDG_CONFIG_HOME/tolvik/TOLVIK.ini, ~/.config/tolvik/TOLVIK.ini
    };
    std::filesystem::path path;
    Place place = Place::BesideProgram;
    // One sentence, e.g. "/usr/bin is not writable and holds no TOLVIK.ini, so the file is
    // the user's own."
    std::string reason;
    // The board the file is for; empty for the board without a name. A named board's file is
    // in a folder of the board's name in either place, e.g. ~/.config/tolvik/bench2/TOLVIK.ini.
    std::string board;
};

// What the choice depends on, given apart from the process so that it can be tested.
struct SettingsFileSearch {
    std::filesystem::path programFolder;
    std::optional<std::string> xdgConfigHome;
    std::optional<std::string> home;
    std::string board; // a checked name (BoardNameProblem), or empty
};

// TOLVIK.ini beside the program (for a named board: in the board's folder there) whenever it
// exists there or the program's folder is writable
// by this user and not one where packages put programs (/usr/bin, /usr/lib...), which are the
// package manager's even for root; otherwise the user's own, in $XDG_CONFIG_HOME/tolvik when that
// is absolute, else in ~/.config/tolvik.
SettingsFileChoice ChooseSettingsFile(const SettingsFileSearch& search);

// The choice for this process: its executable's folder (never the current one), its
// environment, and the password database's home folder when HOME is unset.
SettingsFileChoice ChooseSettingsFile(const std::string& board = {});

// $HOME when it is absolute, else the password database's home folder of this user.
std::optional<std::string> UserHomeFolder();

// The path of ChooseSettingsFile(board).
std::filesystem::path SettingsFilePath(const std::string& board = {});

// Creates the folder of a file in the user's config, or a named board's folder beside the
// program, mode 0700 as XDG asks, so that the panel's lock and the first write find it. Folders
// that exist are left as they are. A folder that cannot be made is not reported here: the first
// write then fails naming the file.
void PrepareSettingsFolder(const SettingsFileChoice& choice);

} // namespace tolvik
