// The command line: the options a user of a Debian tool expects, read with
// getopt_long before the terminal is taken over.
#pragma once

#include <optional>
#include <string>

#include "printers/printer_target.hpp"

namespace galvinor::host {

struct CommandLine {
    enum class Action { run, help, version, list_printers, usage_error };
    Action action = Action::run;
    // --printer TARGET, which wins over GALVINOR_LPT1.
    std::optional<std::string> printer;
    // What was wrong, for usage_error: one line, without the program's name.
    std::string error;
};

CommandLine parse_command_line(int argc, char* argv[]);

// The value that names LPT1, and where it came from.
struct Lpt1Choice {
    enum class Source { option, environment, fallback };
    Source source = Source::fallback;
    std::string value;                    // as given; empty for the fallback
    std::optional<PrinterTarget> target;  // empty when the value names none
};

// --printer, even empty, wins over GALVINOR_LPT1 (env_value, null when unset);
// an empty variable counts as unset.
Lpt1Choice choose_lpt1(const CommandLine& line, const char* env_value);

// The texts of --help and --version, and the short usage that follows the
// complaint about a wrong command line (UTF-8, as the terminal shows them).
std::string help_text();
std::string version_text();
std::string usage_text();

}  // namespace galvinor::host
