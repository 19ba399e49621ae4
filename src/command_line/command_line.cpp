#include "command_line/command_line.hpp"

#include <getopt.h>

#include <utility>

#include "command_line/version.hpp"

namespace galvinor::host {
namespace {

enum LongOnly : int { opt_help = 256, opt_version, opt_list_printers };

constexpr option long_options[] = {
    {"printer", required_argument, nullptr, 'p'},
    {"list-printers", no_argument, nullptr, opt_list_printers},
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

// The leading ':' makes getopt report a missing argument apart from an
// unknown option, and keeps its English messages off stderr.
constexpr const char* short_options = ":p:";

CommandLine usage_error(std::string what) {
    CommandLine line;
    line.action = CommandLine::Action::usage_error;
    line.error = std::move(what);
    return line;
}

// The option as the user wrote it: getopt gives the character of a short
// option, and only the word itself tells an unknown long one.
std::string option_as_written(int short_option, const char* word) {
    if (short_option != 0) return std::string("-") + static_cast<char>(short_option);
    return word;
}

}  // namespace

CommandLine parse_command_line(int argc, char* argv[]) {
    CommandLine line;
    ::opterr = 0;
    ::optind = 0;  // glibc: 0, not 1, also resets the state of an earlier scan
    for (;;) {
        const int c = ::getopt_long(argc, argv, short_options, long_options, nullptr);
        if (c == -1) break;
        switch (c) {
            case 'p': line.printer = ::optarg; break;
            case opt_list_printers:
                if (line.action == CommandLine::Action::run) line.action = CommandLine::Action::list_printers;
                break;
            case opt_help: line.action = CommandLine::Action::help; break;
            case opt_version:
                if (line.action != CommandLine::Action::help) line.action = CommandLine::Action::version;
                break;
            case ':': return usage_error("l'option " + std::string(argv[::optind - 1]) + " demande un argument");
            default: return usage_error("option inconnue : " + option_as_written(::optopt, argv[::optind - 1]));
        }
    }
    if (::optind < argc) return usage_error(std::string("argument inattendu : ") + argv[::optind]);
    return line;
}

std::string help_text() {
    return "Usage : galvinor [OPTION]...\n"
           "Imprime des étiquettes de disquettes (69 × 36 mm) sur une imprimante\n"
           "matricielle ESC/P, à partir d'un formulaire de 40 colonnes dans le terminal.\n"
           "\n"
           "  -p, --printer=CIBLE  l'imprimante derrière LPT1 (l'emporte sur GALVINOR_LPT1) :\n"
           "                         /dev/usb/lp0...          un périphérique caractère\n"
           "                         socket://HÔTE[:PORT]     une imprimante réseau (port 9100)\n"
           "                         cups:FILE                une file CUPS (cups: seul : celle\n"
           "                                                  par défaut)\n"
           "                         preview:DOSSIER          l'imprimante virtuelle\n"
           "      --list-printers  liste les imprimantes possibles et celle qui servirait\n"
           "      --help           affiche cette aide\n"
           "      --version        affiche la version\n"
           "\n"
           "Sans --printer ni GALVINOR_LPT1 : /dev/lp0 s'il existe, sinon /dev/usb/lp0.\n"
           "\n"
           "Statut de sortie : 0 après Quitter ; le numéro de l'erreur après un rapport\n"
           "d'erreur ; 2 pour une ligne de commande ou une imprimante invalide, ou une\n"
           "sortie qui n'est pas un terminal ; 128 + N après le signal N.\n"
           "\n"
           "Le manuel : man galvinor\n";
}

std::string version_text() { return std::string("galvinor ") + program_version + "\n"; }

std::string usage_text() {
    return "Usage : galvinor [-p CIBLE] [--list-printers] [--help] [--version]\n"
           "Essayez « galvinor --help ».\n";
}

}  // namespace galvinor::host
