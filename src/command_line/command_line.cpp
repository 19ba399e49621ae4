#include "command_line/command_line.hpp"

#include <getopt.h>

#include <climits>
#include <optional>
#include <utility>

#include "command_line/version.hpp"

namespace galvinor::host {
namespace {

enum LongOnly : int {
    opt_help = 256,
    opt_version,
    opt_list_printers,
    opt_catalogue,
    opt_copies,
    opt_first,
    opt_header,
    opt_check
};

constexpr option long_options[] = {
    {"printer", required_argument, nullptr, 'p'},
    {"list-printers", no_argument, nullptr, opt_list_printers},
    {"catalogue", required_argument, nullptr, opt_catalogue},
    {"copies", required_argument, nullptr, opt_copies},
    {"first", required_argument, nullptr, opt_first},
    {"header", no_argument, nullptr, opt_header},
    {"check", no_argument, nullptr, opt_check},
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

// A count of the command line: digits only, from 1 to `most`.
std::optional<int> count_value(const char* text, int most) {
    int value = 0;
    if (*text == '\0') return std::nullopt;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return std::nullopt;
        value = value * 10 + (*c - '0');
        if (value > most) return std::nullopt;
    }
    if (value < 1) return std::nullopt;
    return value;
}

}  // namespace

CommandLine parse_command_line(int argc, char* argv[]) {
    CommandLine line;
    bool catalogue = false;
    std::string catalogue_only;  // the first option that needs --catalogue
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
            case opt_catalogue:
                catalogue = true;
                line.catalogue.file = ::optarg;
                break;
            case opt_copies:
            case opt_first: {
                const bool copies = c == opt_copies;
                const auto value = count_value(::optarg, copies ? CatalogueRequest::most_copies : INT_MAX / 10);
                const std::string name = copies ? "--copies" : "--first";
                if (!value) {
                    return usage_error("valeur invalide pour " + name + " : " + ::optarg +
                                       (copies ? " (de 1 à 999)" : " (un nombre à partir de 1)"));
                }
                (copies ? line.catalogue.copies : line.catalogue.first) = *value;
                if (catalogue_only.empty()) catalogue_only = name;
                break;
            }
            case opt_header:
            case opt_check:
                (c == opt_header ? line.catalogue.header : line.catalogue.check) = true;
                if (catalogue_only.empty()) catalogue_only = c == opt_header ? "--header" : "--check";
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
    if (!catalogue && !catalogue_only.empty())
        return usage_error("l'option " + catalogue_only + " va avec --catalogue");
    if (catalogue && line.action == CommandLine::Action::run) line.action = CommandLine::Action::catalogue;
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
           "      --catalogue=FICHIER  imprime une étiquette par enregistrement d'un fichier\n"
           "                       CSV (- : l'entrée standard), sans terminal :\n"
           "                       titre et lignes 2 à 5, séparés par , ; ou tabulation\n"
           "      --copies=N       imprime chaque étiquette N fois (1 à 999)\n"
           "      --first=K        commence à la K-ième étiquette du fichier (pour reprendre)\n"
           "      --header         la première ligne du fichier est un en-tête\n"
           "      --check          vérifie le fichier sans rien imprimer\n"
           "      --help           affiche cette aide\n"
           "      --version        affiche la version\n"
           "\n"
           "Sans --printer ni GALVINOR_LPT1 : /dev/lp0 s'il existe, sinon /dev/usb/lp0.\n"
           "\n"
           "Statut de sortie : 0 après Quitter ; le numéro de l'erreur après un rapport\n"
           "d'erreur ; 2 pour une ligne de commande ou une imprimante invalide, un\n"
           "catalogue en erreur, ou une sortie qui n'est pas un terminal ; 128 + N après\n"
           "le signal N.\n"
           "\n"
           "Le manuel : man galvinor\n";
}

std::string version_text() { return std::string("galvinor ") + program_version + "\n"; }

std::string usage_text() {
    return "Usage : galvinor [-p CIBLE] [--list-printers] [--help] [--version]\n"
           "        galvinor --catalogue=FICHIER [--copies=N] [--first=K] [--header] [--check] [-p CIBLE]\n"
           "Essayez « galvinor --help ».\n";
}

}  // namespace galvinor::host
