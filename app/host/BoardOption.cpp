// SPDX-License-Identifier: MIT
#include "app/host/BoardOption.h"

#include "app/text/SafeText.h"
#include "settings/BoardName.h"

#include <optional>
#include <string_view>

namespace tolvik {

// Walks the arguments once, sorting each into the board's name or `rest`, and checks the name
// after the walk. A usage error returns at once with `problem` set, so `rest` may then hold just
// the arguments seen so far; test `problem` first.
BoardOption TakeBoardOption(int argc, char* argv[], int first) {
    constexpr std::string_view Flag = "--board";
    BoardOption option;
    std::optional<std::string> given;
    for (int at = first; at < argc; ++at) {
        const std::string_view argument = argv[at];
        std::optional<std::string> name;
        if (argument == Flag) {
            if (at + 1 >= argc) {
                option.problem = "--board needs a board's name, as: --board bench2";
                return option;
            }
            // Takes the next argument whatever it looks like and steps over it, so it does not
            // land in `rest`: `--board --x` gives the name "--x".
            name = argv[++at];
        } else if (argument.starts_with(Flag) && argument.size() > Flag.size() &&
                   argument[Flag.size()] == '=') {
            name = std::string(argument.substr(Flag.size() + 1));
        } else {
            // An argument that merely begins like the flag, such as `--boards`, ends up here too.
            option.rest.emplace_back(argument);
            continue;
        }
        // Tests that a name was given, not that it differs: `--board a --board=a` is refused as
        // well.
        if (given) {
            option.problem = "--board is given twice; a panel is for one board";
            return option;
        }
        given = name;
    }
    if (!given)
        return option;
    // `--board=` arrives here as an empty name and is checked like the others; leaving the option
    // out returned above.
    if (const std::optional<std::string> why = BoardNameProblem(*given)) {
        std::string problem(1, '"');
        problem.append(SafeUtf8(*given)).append("\" is no board's name: ").append(*why);
        option.problem = std::move(problem);
        return option;
    }
    option.board = *given;
    return option;
}

} // namespace tolvik
