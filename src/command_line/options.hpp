// The options of a command, written once in a table that both getopt_long
// and --help read, and the --help, --version and usage texts every command
// of the project answers the same way.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace galvinor::host {

struct OptionRow {
    int id;           // what parse_options reports: the short letter, or a number above 255
    char short_name;  // 0 when the option has only its long name
    const char* long_name;
    const char* argument;  // the argument's name in the help; nullptr when it takes none
    const char* help;      // one line or more, each later line indented as the first
};

enum StandardOption : int { option_help = 256, option_version, first_own_option };

// The two options every command has, for the end of its table.
inline constexpr OptionRow help_option{option_help, 0, "help", nullptr, "affiche cette aide"};
inline constexpr OptionRow version_option{option_version, 0, "version", nullptr, "affiche la version"};

// What --help says besides the options.
struct CommandText {
    const char* name;      // "galvinor"
    const char* operands;  // after [OPTION]... in the usage line, "" when none
    const char* summary;   // the lines under the usage line
    const char* epilogue;  // the lines after the options
};

struct ParsedOptions {
    bool help = false;
    bool version = false;
    // The command's own options, in the order given, with their argument.
    std::vector<std::pair<int, std::string>> given;
    std::vector<std::string> operands;
    // What was wrong, in one line without the command's name; empty when
    // nothing was.
    std::string error;
};

// Reads argv with getopt_long; the first wrong option stops the reading.
ParsedOptions parse_options(int argc, char* argv[], const std::vector<OptionRow>& options);

// "Usage : NAME [OPTION]... OPERANDS", the summary, the options, the epilogue.
std::string help_text(const CommandText& command, const std::vector<OptionRow>& options);
// "NAME VERSION", the version of the project.
std::string version_text(const CommandText& command);
// The usage line with each option written out, as after a wrong command line,
// wrapped to fit 80 columns.
std::string usage_line(const CommandText& command, const std::vector<OptionRow>& options);

}  // namespace galvinor::host
