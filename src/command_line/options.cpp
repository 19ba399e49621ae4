#include "command_line/options.hpp"

#include <getopt.h>

#include <algorithm>
#include <cstring>

#include "command_line/version.hpp"
#include "cp850/cp850.hpp"

namespace galvinor::host {
namespace {

// The option as the user wrote it: getopt gives the character of a short
// option, and only the word itself tells an unknown long one.
std::string option_as_written(int short_option, const char* word) {
    // getopt leaves optopt at 0 for an unknown long option.
    if (short_option != 0) return std::string("-") + static_cast<char>(short_option);
    return word;
}

// "--printer=CIBLE", "--help".
std::string long_form(const OptionRow& option) {
    std::string text = std::string("--") + option.long_name;
    if (option.argument != nullptr) text += std::string("=") + option.argument;
    return text;
}

}  // namespace

ParsedOptions parse_options(int argc, char* argv[], const std::vector<OptionRow>& options) {
    std::vector<option> long_options;
    // The leading ':' makes getopt report a missing argument apart from an
    // unknown option, and keeps its English messages off stderr.
    std::string short_options = ":";
    // The printer row becomes {"printer", required_argument, nullptr, 'p'} and adds "p:" to the
    // short options. The null flag makes getopt_long return the id.
    for (const OptionRow& row : options) {
        const int has_argument = row.argument != nullptr ? required_argument : no_argument;
        long_options.push_back({row.long_name, has_argument, nullptr, row.id});
        if (row.short_name != 0) {
            short_options += row.short_name;
            if (row.argument != nullptr) short_options += ':';
        }
    }
    // getopt_long is given no length: this zeroed entry ends the table.
    long_options.push_back({nullptr, 0, nullptr, 0});

    ParsedOptions parsed;
    ::opterr = 0;
    ::optind = 0;  // glibc: 0, not 1, also resets the state of an earlier scan
    for (;;) {
        const int c = ::getopt_long(argc, argv, short_options.c_str(), long_options.data(), nullptr);
        if (c == -1) break;
        if (c == ':') {
            parsed.error = "l'option " + std::string(argv[::optind - 1]) + " demande un argument";
            return parsed;
        }
        if (c == '?') {
            parsed.error = "option inconnue : " + option_as_written(::optopt, argv[::optind - 1]);
            return parsed;
        }
        // Help and version are mere flags and the scan goes on, so a bad option after them is
        // still reported.
        if (c == option_help) parsed.help = true;
        else if (c == option_version) parsed.version = true;
        else parsed.given.emplace_back(c, ::optarg != nullptr ? ::optarg : "");
    }
    // glibc moves operands behind the options as it scans, unless POSIXLY_CORRECT is set, so what
    // remains from optind on is the operands.
    for (int i = ::optind; i < argc; ++i) parsed.operands.emplace_back(argv[i]);
    return parsed;
}

std::string help_text(const CommandText& command, const std::vector<OptionRow>& options) {
    std::size_t width = 0;
    // Counted in bytes, so argument names must be ASCII to line up. With --catalogue=FICHIER the
    // longest at 19, --printer=CIBLE (15) gets 6 blanks and the help starts after 6 + 19 + 2 = 27
    // columns.
    for (const OptionRow& row : options) width = std::max(width, long_form(row).size());
    // "  -p, " or six blanks, the long form padded, two blanks, the help.
    const std::string indent(6 + width + 2, ' ');

    std::string text = "Usage : " + std::string(command.name) + " [OPTION]...";
    if (*command.operands != '\0') text += std::string(" ") + command.operands;
    text += "\n" + std::string(command.summary) + "\n";
    for (const OptionRow& row : options) {
        text += row.short_name != 0 ? std::string("  -") + row.short_name + ", " : std::string(6, ' ');
        const std::string form = long_form(row);
        text += form + std::string(width - form.size() + 2, ' ');
        // The indent is added after a newline within the help, so a help ending in one would leave
        // a line of blanks.
        for (const char* line = row.help;;) {
            const char* end = std::strchr(line, '\n');
            text.append(line, end != nullptr ? static_cast<std::size_t>(end - line) : std::strlen(line));
            text += '\n';
            if (end == nullptr) break;
            line = end + 1;
            text += indent;
        }
    }
    if (*command.epilogue != '\0') text += "\n" + std::string(command.epilogue);
    return text;
}

std::string version_text(const CommandText& command) {
    return std::string(command.name) + " " + program_version + "\n";
}

std::string usage_line(const CommandText& command, const std::vector<OptionRow>& options) {
    const std::string lead = "Usage : " + std::string(command.name);
    const std::string indent(static_cast<std::size_t>(utf8_character_count(lead)) + 1, ' ');
    std::string text = lead;
    int column = utf8_character_count(lead);
    // Each item goes on the line while it ends by the 80th column; past it,
    // a new line goes on under the first item.
    const auto add = [&](const std::string& item) {
        const int width = utf8_character_count(item);
        if (column + 1 + width > 80) {
            text += "\n" + indent;
            column = static_cast<int>(indent.size());
        } else {
            text += ' ';
            ++column;
        }
        text += item;
        column += width;
    };
    for (const OptionRow& row : options) {
        if (row.short_name != 0)
            add(std::string("[-") + row.short_name + (row.argument != nullptr ? std::string(" ") + row.argument : "") +
                "]");
        else add("[" + long_form(row) + "]");
    }
    if (*command.operands != '\0') add(command.operands);
    return text + "\n";
}

}  // namespace galvinor::host
