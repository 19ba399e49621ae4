#include "command_line/command_line.hpp"

#include <utility>
#include <vector>

#include "command_line/options.hpp"

namespace galvinor::host {
namespace {

enum OwnOption : int { opt_printer = 'p', opt_list_printers = first_own_option };

const std::vector<OptionSpec> options = {
    {opt_printer, 'p', "printer", "CIBLE",
     "l'imprimante derrière LPT1 (l'emporte sur GALVINOR_LPT1) :\n"
     "  /dev/usb/lp0...          un périphérique caractère\n"
     "  socket://HÔTE[:PORT]     une imprimante réseau (port 9100)\n"
     "  cups:FILE                une file CUPS (cups: seul : celle\n"
     "                           par défaut)\n"
     "  preview:DOSSIER          l'imprimante virtuelle"},
    {opt_list_printers, 0, "list-printers", nullptr, "liste les imprimantes possibles et celle qui servirait"},
    help_option,
    version_option,
};

constexpr CommandText command = {"galvinor", "",
                                 "Imprime des étiquettes de disquettes (69 × 36 mm) sur une imprimante\n"
                                 "matricielle ESC/P, à partir d'un formulaire de 40 colonnes dans le terminal.\n",
                                 "Sans --printer ni GALVINOR_LPT1 : /dev/lp0 s'il existe, sinon /dev/usb/lp0.\n"
                                 "\n"
                                 "Statut de sortie : 0 après Quitter ; le numéro de l'erreur après un rapport\n"
                                 "d'erreur ; 2 pour une ligne de commande ou une imprimante invalide, ou une\n"
                                 "sortie qui n'est pas un terminal ; 128 + N après le signal N.\n"
                                 "\n"
                                 "Le manuel : man galvinor\n"};

CommandLine usage_error(std::string what) {
    CommandLine line;
    line.action = CommandLine::Action::usage_error;
    line.error = std::move(what);
    return line;
}

}  // namespace

CommandLine parse_command_line(int argc, char* argv[]) {
    const ParsedOptions parsed = parse_options(argc, argv, options);
    if (!parsed.error.empty()) return usage_error(parsed.error);
    if (!parsed.operands.empty()) return usage_error("argument inattendu : " + parsed.operands.front());
    CommandLine line;
    for (const auto& [id, argument] : parsed.given) {
        if (id == opt_printer) line.printer = argument;
        else if (id == opt_list_printers) line.action = CommandLine::Action::list_printers;
    }
    if (parsed.version) line.action = CommandLine::Action::version;
    if (parsed.help) line.action = CommandLine::Action::help;
    return line;
}

std::string help_text() { return host::help_text(command, options); }

std::string version_text() { return host::version_text(command); }

std::string usage_text() { return usage_line(command, options) + "Essayez « galvinor --help ».\n"; }

}  // namespace galvinor::host
