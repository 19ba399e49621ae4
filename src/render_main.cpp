// galvinor-render [FILE] OUT.png|OUT.pdf: any ESC/P stream, from FILE or
// standard input, drawn as the virtual printer draws a printout. The output
// appears whole or not at all: it is written beside its final name and
// renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/options.hpp"
#include "escp/character_tables.hpp"
#include "escp/interpreter.hpp"
#include "escp/paper.hpp"
#include "process/signals.hpp"
#include "process/unique_fd.hpp"
#include "render/render.hpp"

namespace {

constexpr int status_failed = 1;
constexpr int status_usage = 2;
constexpr std::string_view program_name = "galvinor-render";

enum class Format { png, pdf };

constexpr galvinor::host::CommandText command = {
    "galvinor-render", "[FICHIER] SORTIE.png|SORTIE.pdf",
    "Dessine un flux ESC/P, lu dans FICHIER ou sur l'entrée standard, comme\n"
    "l'imprimante virtuelle de galvinor : SORTIE.png montre toute la bande,\n"
    "SORTIE.pdf a une page par étiquette, ou par feuille avec --paper.\n",
    "Statut de sortie : 0 quand la sortie est écrite ; 1 quand l'entrée ne peut\n"
    "être lue ou la sortie écrite ; 2 pour une ligne de commande invalide.\n"
    "\n"
    "Le manuel : man galvinor-render\n"};

// The texts of --help and --version: status 0 once they are out, 1 when
// standard output refuses them.
int print(const std::string& text) { return std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0; }

bool ends_with_lower(std::string_view name, std::string_view suffix) {
    if (name.size() <= suffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
    return true;
}

// A failure the user can act on, said in one line.
class Failure : public std::runtime_error {
public:
    Failure(const std::string& what, int exit_status = status_failed) : std::runtime_error(what), status(exit_status) {}
    int status;
};

std::string system_error(const std::string& what, int error) { return what + " : " + std::strerror(error); }

// What the options choose: the printer and the paper in it.
struct Settings {
    galvinor::escp::PrinterModel model;
    galvinor::escp::Paper paper = galvinor::escp::papers[0];
};

enum RenderOption : int { opt_pins = galvinor::host::first_own_option, opt_paper, opt_charset };

// The options of galvinor-render, the one list that both the reading of the
// command line and --help go by.
const std::vector<galvinor::host::OptionSpec> options = {
    {opt_pins, 0, "pins", "9|24", "l'imprimante : 9 aiguilles (par défaut) ou 24"},
    {opt_paper, 0, "paper", "PAPIER",
     "strip (la bande d'étiquettes, par défaut), fanfold (8½ × 11\n"
     "pouces en continu), a4 ou letter (feuille à feuille)"},
    {opt_charset, 0, "charset", "TABLE",
     "la table de caractères à la mise sous tension : 437,\n"
     "850 (par défaut), 852, 860, 863, 865 ou italic"},
    galvinor::host::help_option,
    galvinor::host::version_option,
};

// What each option's value sets, and the values it knows, for the refusal
// of one it does not.
struct OptionValues {
    int id;
    std::string_view name;
    std::string_view values;
    bool (*apply)(Settings& settings, std::string_view value);
};

constexpr std::array<OptionValues, 3> option_values = {{
    {opt_pins, "--pins", "9, 24",
     [](Settings& s, std::string_view v) {
         if (v != "9" && v != "24") return false;
         s.model.pins = v == "9" ? galvinor::escp::Pins::nine : galvinor::escp::Pins::twenty_four;
         return true;
     }},
    {opt_paper, "--paper", "strip, fanfold, a4, letter",
     [](Settings& s, std::string_view v) {
         const auto paper = galvinor::escp::paper_named(v);
         if (!paper) return false;
         s.paper = *paper;
         s.model.sheet_length = paper->length;
         return true;
     }},
    {opt_charset, "--charset", "437, 850, 852, 860, 863, 865, italic",
     [](Settings& s, std::string_view v) {
         const galvinor::escp::CharacterTable* table = galvinor::escp::table_named(v);
         if (table == nullptr) return false;
         s.model.character_table = table->number;
         return true;
     }},
}};

void apply_option(int id, std::string_view value, Settings& settings) {
    for (const OptionValues& option : option_values) {
        if (option.id != id) continue;
        if (!option.apply(settings, value))
            throw Failure("valeur inconnue pour " + std::string(option.name) + " : « " + std::string(value) +
                              " » (au choix : " + std::string(option.values) + ")",
                          status_usage);
        return;
    }
}

// The whole stream into the printer, as it comes; each sheet the paper
// moves past goes to `sheet` at once.
template <typename SheetDone>
galvinor::escp::Interpreter& read_stream(const char* path, galvinor::escp::Interpreter& printer,
                                         const SheetDone& sheet) {
    // Standard input stays open: it is not ours to close.
    const galvinor::host::UniqueFd file(path != nullptr ? ::open(path, O_RDONLY | O_CLOEXEC) : -1);
    const int fd = path != nullptr ? file.get() : STDIN_FILENO;
    const std::string source = path != nullptr ? path : "l'entrée standard";
    if (fd < 0) throw Failure(system_error("impossible de lire " + source, errno));
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            throw Failure(system_error("impossible de lire " + source, error));
        }
        printer.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        for (const galvinor::escp::Strip& done : printer.take_sheets()) sheet(done);
    }
    printer.finish();
    for (const galvinor::escp::Strip& done : printer.take_sheets()) sheet(done);
    return printer;
}

// A file beside `out` that becomes `out` only once it is complete.
class PendingFile {
public:
    explicit PendingFile(const std::string& out) : out_(out) {
        const std::filesystem::path target(out);
        path_ = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
        {
            // Interrupted (Ctrl+C, a kill), the program leaves no half-drawn
            // file behind.
            const galvinor::host::signals::TerminationHeld held;
            fd_.reset(::mkstemp(path_.data()));
            if (fd_) galvinor::host::signals::remove_on_termination(path_);
        }
        if (!fd_) throw Failure(system_error("impossible de créer " + out, errno));
        // mkstemp keeps the file to its owner; the result gets the mode any
        // new file of the user would.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd_.get(), 0666 & ~mask);
    }
    ~PendingFile() {
        fd_.reset();
        if (!path_.empty()) ::unlink(path_.c_str());
        galvinor::host::signals::remove_on_termination({});
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) throw Failure(system_error("impossible d'écrire " + out_, errno));
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    void commit() {
        if (fd_.close() < 0) throw Failure(system_error("impossible d'écrire " + out_, errno));
        const galvinor::host::signals::TerminationHeld held;
        if (::rename(path_.c_str(), out_.c_str()) < 0)
            throw Failure(system_error("impossible de créer " + out_, errno));
        path_.clear();
        galvinor::host::signals::remove_on_termination({});
    }

private:
    std::string out_;
    std::string path_;
    galvinor::host::UniqueFd fd_;
};

// The most sheets one PNG holds: the height of the tallest picture most
// viewers open, 32,767 rows at 360 dots per inch.
constexpr std::size_t most_png_sheets = 8;

Failure too_many_sheets() {
    return Failure("trop de feuilles pour une image PNG (" + std::to_string(most_png_sheets) +
                   " au plus) : choisir une sortie .pdf");
}

int render(int argc, char** argv) {
    const galvinor::host::ParsedOptions parsed = galvinor::host::parse_options(argc, argv, options);
    const std::string try_help = " (" + std::string(program_name) + " --help)";
    if (!parsed.error.empty()) throw Failure(parsed.error + try_help, status_usage);
    if (parsed.help) return print(galvinor::host::help_text(command, options));
    if (parsed.version) return print(galvinor::host::version_text(command));
    Settings settings;
    for (const auto& [id, value] : parsed.given) apply_option(id, value, settings);
    const std::vector<std::string>& names = parsed.operands;
    if (names.empty() || names.size() > 2)
        throw Failure("usage : " + std::string(program_name) + " " + command.operands + try_help, status_usage);
    const char* input = names.size() == 2 ? names.front().c_str() : nullptr;
    const std::string out = names.back();
    Format format{};
    if (ends_with_lower(out, ".png")) format = Format::png;
    else if (ends_with_lower(out, ".pdf")) format = Format::pdf;
    else throw Failure("le nom de sortie doit finir par .png ou .pdf : " + out, status_usage);

    galvinor::escp::Interpreter printer(settings.model);
    if (settings.model.sheet_length == 0) {
        read_stream(input, printer, [](const galvinor::escp::Strip&) {});
        const galvinor::escp::Strip strip = printer.take_strip();
        PendingFile file(out);
        const auto sink = [&file](std::string_view bytes) { file.write(bytes); };
        if (format == Format::png) galvinor::render::write_png(strip, sink);
        else galvinor::render::write_pdf(strip, sink);
        file.commit();
        return 0;
    }

    // On sheets, the last one counts only if something is on it: the paper
    // a form feed has just loaded is not printed.
    PendingFile file(out);
    const auto sink = [&file](std::string_view bytes) { file.write(bytes); };
    std::size_t sheet_count = 0;
    if (format == Format::pdf) {
        galvinor::render::SheetPdf pdf(settings.paper, sink);
        read_stream(input, printer, [&](const galvinor::escp::Strip& sheet) {
            pdf.add(sheet);
            ++sheet_count;
        });
        const galvinor::escp::Strip last = printer.take_strip();
        if (!last.dots.empty() || sheet_count == 0) pdf.add(last);
        pdf.finish();
    } else {
        std::vector<galvinor::escp::Strip> sheets;
        read_stream(input, printer, [&](const galvinor::escp::Strip& sheet) {
            if (sheets.size() == most_png_sheets) throw too_many_sheets();
            sheets.push_back(sheet);
        });
        galvinor::escp::Strip last = printer.take_strip();
        if (!last.dots.empty() || sheets.empty()) sheets.push_back(std::move(last));
        if (sheets.size() > most_png_sheets) throw too_many_sheets();
        galvinor::render::write_sheets_png(sheets, settings.paper, sink);
    }
    file.commit();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return render(argc, argv);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s : %s\n", program_name.data(), failure.what());
        return failure.status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s : %s\n", program_name.data(), error.what());
        return status_failed;
    }
}
