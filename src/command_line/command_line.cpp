#include "command_line/command_line.hpp"

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "command_line/options.hpp"

namespace galvinor::host {
namespace {

enum OwnOption : int {
    opt_printer = 'p',
    opt_list_printers = first_own_option,
    opt_catalogue,
    opt_copies,
    opt_first,
    opt_first_copy,
    opt_header,
    opt_check,
    opt_encoding,
    opt_sheet,
    opt_sheet_start,
    opt_sheet_offset,
    opt_calibrate
};

const std::vector<OptionRow> options = {
    {opt_printer, 'p', "printer", "CIBLE",
     "l'imprimante derrière LPT1 (l'emporte sur\n"
     "GALVINOR_LPT1) :\n"
     "  /dev/usb/lp0...       périphérique caractère\n"
     "  socket://HÔTE[:PORT]  imprimante réseau (port 9100)\n"
     "  cups:FILE             file CUPS (cups: seul : celle\n"
     "                        par défaut)\n"
     "  preview:DOSSIER       imprimante virtuelle"},
    {opt_list_printers, 0, "list-printers", nullptr, "liste les imprimantes possibles et celle qui\nservirait"},
    {opt_catalogue, 0, "catalogue", "FICHIER",
     "imprime une étiquette par enregistrement d'un fichier\n"
     "CSV (- : l'entrée standard), sans terminal :\n"
     "titre et lignes 2 à 5, séparés par , ; ou tabulation"},
    {opt_copies, 0, "copies", "N", "imprime chaque étiquette N fois (1 à 999)"},
    {opt_first, 0, "first", "K", "commence à la K-ième étiquette du fichier (pour\nreprendre)"},
    {opt_first_copy, 0, "first-copy", "C",
     "commence la première étiquette à son C-ième\n"
     "exemplaire (pour reprendre au milieu des copies)"},
    {opt_header, 0, "header", nullptr, "la première ligne du fichier est un en-tête"},
    {opt_check, 0, "check", nullptr, "vérifie le fichier sans rien imprimer"},
    {opt_encoding, 0, "encoding", "CODAGE",
     "le codage du fichier : utf-8, windows-1252 ou cp850\n"
     "(un fichier écrit sous DOS) ; sans elle, UTF-8, ou\n"
     "Windows-1252 pour un fichier qui n'est pas en UTF-8"},
    {opt_sheet, 0, "sheet", "FEUILLE",
     "pour une file CUPS qui ne prend pas l'ESC/P, ou\n"
     "preview: : la feuille d'étiquettes, par son nom\n"
     "(3475, 3474, 3490, 7664, 5159, 5196) ou\n"
     "PAPIER,COLxRANG,LxH[,haut,gauche,pas horizontal,\n"
     "pas vertical] en mm (a4, a5, letter, legal)"},
    {opt_sheet_start, 0, "sheet-start", "N", "la place où commence la feuille entamée (1 : la\npremière)"},
    {opt_sheet_offset, 0, "sheet-offset", "X,Y",
     "décale tout de X mm à droite et Y mm vers le bas,\n"
     "pour corriger l'imprimante (gardé avec la place)"},
    {opt_calibrate, 0, "calibrate", nullptr,
     "imprime une feuille d'étalonnage : chaque place\n"
     "encadrée, une règle en mm le long de deux bords"},
    help_option,
    version_option,
};

// The rows of `ids`, in that order.
std::vector<OptionRow> rows_of(std::initializer_list<int> ids) {
    std::vector<OptionRow> rows;
    for (const int id : ids)
        rows.push_back(
            *std::find_if(options.begin(), options.end(), [id](const OptionRow& row) { return row.id == id; }));
    return rows;
}

// The options of the form's own run, in its usage line; the catalogue's
// have a line of their own.
const std::vector<OptionRow> form_options = rows_of(
    {opt_printer, opt_list_printers, opt_sheet, opt_sheet_start, opt_sheet_offset, option_help, option_version});

constexpr CommandText command = {"galvinor", "",
                                 "Imprime des étiquettes de disquettes (69 × 36 mm) sur une imprimante\n"
                                 "matricielle ESC/P, à partir d'un formulaire de 40 colonnes dans le terminal.\n",
                                 "Sans --printer ni GALVINOR_LPT1 : /dev/lp0 s'il existe, sinon /dev/usb/lp0.\n"
                                 "\n"
                                 "Statut de sortie : 0 après Quitter ; le numéro de l'erreur après un rapport\n"
                                 "d'erreur ; 2 pour une ligne de commande ou une imprimante invalide, un\n"
                                 "catalogue en erreur, ou une sortie qui n'est pas un terminal ; 128 + N après\n"
                                 "le signal N.\n"
                                 "\n"
                                 "Le manuel : man galvinor\n"};

CommandLine usage_error(std::string what) {
    CommandLine line;
    line.action = CommandLine::Action::usage_error;
    line.error = std::move(what);
    return line;
}

// More places than any sheet of labels has.
constexpr int most_places = 100 * 100;

// A count of the command line: digits only, from 1 to `most`.
std::optional<int> count_value(const std::string& text, int most) {
    int value = 0;
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > most) return std::nullopt;
    }
    if (value < 1) return std::nullopt;
    return value;
}

}  // namespace

CommandLine parse_command_line(int argc, char* argv[]) {
    const ParsedOptions parsed = parse_options(argc, argv, options);
    if (!parsed.error.empty()) return usage_error(parsed.error);
    if (!parsed.operands.empty()) return usage_error("argument inattendu : " + parsed.operands.front());
    CommandLine line;
    bool catalogue = false;
    std::string catalogue_only;  // the first option that needs --catalogue
    for (const auto& [id, argument] : parsed.given) {
        switch (id) {
            case opt_printer: line.printer = argument; break;
            case opt_list_printers: line.action = CommandLine::Action::list_printers; break;
            case opt_catalogue:
                catalogue = true;
                line.catalogue.file = argument;
                break;
            case opt_copies:
            case opt_first_copy:
            case opt_first: {
                const bool copies = id != opt_first;
                const auto value = count_value(argument, copies ? CatalogueRequest::most_copies : INT_MAX / 10);
                const std::string name = id == opt_copies ? "--copies" : copies ? "--first-copy" : "--first";
                if (!value) {
                    return usage_error("valeur invalide pour " + name + " : " + argument +
                                       (copies ? " (de 1 à 999)" : " (un nombre à partir de 1)"));
                }
                (id == opt_copies ? line.catalogue.copies
                 : copies         ? line.catalogue.first_copy
                                  : line.catalogue.first) = *value;
                if (catalogue_only.empty()) catalogue_only = name;
                break;
            }
            case opt_sheet: {
                sheets::LayoutReading reading = sheets::read_layout(argument);
                if (!reading.layout) return usage_error("--sheet=" + argument + " : " + reading.error);
                line.sheet.layout = std::move(reading.layout);
                break;
            }
            case opt_sheet_start: {
                const auto value = count_value(argument, most_places);
                if (!value)
                    return usage_error("valeur invalide pour --sheet-start : " + argument + " (une place, de 1 à " +
                                       std::to_string(most_places) + ")");
                line.sheet.start = *value;
                break;
            }
            case opt_sheet_offset: {
                const auto offset = sheets::read_offset(argument);
                if (!offset)
                    return usage_error("valeur invalide pour --sheet-offset : " + argument +
                                       " (X,Y en mm, par exemple 1.5,-0.5, de -50 à 50)");
                line.sheet.offset = *offset;
                break;
            }
            case opt_calibrate: line.sheet.calibrate = true; break;
            case opt_encoding: {
                const std::optional<CsvEncoding> encoding = encoding_named(argument);
                if (!encoding)
                    return usage_error("valeur invalide pour --encoding : " + argument + " (" +
                                       std::string(encoding_names) + ")");
                line.catalogue.encoding = *encoding;
                if (catalogue_only.empty()) catalogue_only = "--encoding";
                break;
            }
            case opt_header:
            case opt_check:
                (id == opt_header ? line.catalogue.header : line.catalogue.check) = true;
                if (catalogue_only.empty()) catalogue_only = id == opt_header ? "--header" : "--check";
                break;
            default: break;
        }
    }
    if (parsed.help) line.action = CommandLine::Action::help;
    else if (parsed.version) line.action = CommandLine::Action::version;
    if (!catalogue && !catalogue_only.empty())
        return usage_error("l'option " + catalogue_only + " va avec --catalogue");
    if (line.catalogue.first_copy > line.catalogue.copies) {
        return usage_error("--first-copy=" + std::to_string(line.catalogue.first_copy) +
                           " dépasse --copies=" + std::to_string(line.catalogue.copies));
    }
    if (catalogue && line.sheet.calibrate) return usage_error("l'option --calibrate ne va pas avec --catalogue");
    if (catalogue && line.action == CommandLine::Action::run) line.action = CommandLine::Action::catalogue;
    if (line.sheet.calibrate && line.action == CommandLine::Action::run) line.action = CommandLine::Action::calibrate;
    if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') line.catalogue.program = argv[0];
    return line;
}

namespace {

// A word as a POSIX shell reads it back: as it is when it holds nothing the
// shell would take for its own, else between single quotes.
std::string shell_word(const std::string& word) {
    constexpr std::string_view plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+=./:,@%";
    if (!word.empty() && word.find_first_not_of(plain) == std::string::npos) return word;
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::string resume_command(const CatalogueRequest& request, const std::string& printer, int first, int first_copy) {
    std::string again = shell_word(request.program) + " " + shell_word("--catalogue=" + request.file);
    if (request.header) again += " --header";
    if (request.encoding != CsvEncoding::automatic)
        again += " --encoding=" + std::string(encoding_option_name(request.encoding));
    if (request.copies > 1) again += " --copies=" + std::to_string(request.copies);
    again += " --first=" + std::to_string(first);
    if (first_copy > 1) again += " --first-copy=" + std::to_string(first_copy);
    return again + " -p " + shell_word(printer);
}

std::string help_text() { return host::help_text(command, options); }

std::string version_text() { return host::version_text(command); }

std::string usage_text() {
    return usage_line(command, form_options) +
           "        galvinor --catalogue=FICHIER [--copies=N] [--first=K] [--first-copy=C]\n"
           "                 [--header] [--check] [--encoding=CODAGE] [-p CIBLE]\n"
           "        galvinor --calibrate [--sheet=FEUILLE] [--sheet-offset=X,Y] [-p CIBLE]\n"
           "Essayez « galvinor --help ».\n";
}

}  // namespace galvinor::host
