// galvinor-render [OPTION]... [FILE] [OUT.png|OUT.pdf]: any ESC/P stream, from
// FILE or standard input, drawn as the virtual printer draws a printout. The
// output appears whole or not at all: it is written beside its final name
// and renamed into place. With no OUT, or with --view once OUT is written,
// the printout is drawn in the terminal on standard output.
//
// galvinor-render --listen=[HOST:]PORT DIR: a network printer that draws
// each job it is sent into DIR, as the virtual printer draws a printout.
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/options.hpp"
#include "errors/basic_error.hpp"
#include "errors/error_numbers.hpp"
#include "escp/character_tables.hpp"
#include "escp/interpreter.hpp"
#include "escp/paper.hpp"
#include "printers/job_drawing.hpp"
#include "printers/job_listener.hpp"
#include "printers/printout_sets.hpp"
#include "process/files.hpp"
#include "process/signals.hpp"
#include "process/standard_descriptors.hpp"
#include "render/render.hpp"
#include "terminal/graphics_query.hpp"
#include "terminal/tmux_pane.hpp"
#include "terminal/window_size.hpp"
#include "view/terminal_view.hpp"

namespace {

constexpr int status_failed = 1;
constexpr int status_usage = 2;
// --strict: the output is written, but the stream had commands that were
// not drawn.
constexpr int status_undrawn = 3;
constexpr std::string_view program_name = "galvinor-render";

constexpr galvinor::host::CommandText command = {
    "galvinor-render", "[FICHIER] [SORTIE.png|SORTIE.pdf]",
    "Dessine un flux ESC/P, lu dans FICHIER ou sur l'entrée standard (sans\n"
    "FICHIER, ou avec -), comme l'imprimante virtuelle de galvinor : SORTIE.png\n"
    "montre toute la bande, SORTIE.pdf a une page par étiquette, ou par feuille\n"
    "avec --paper. Sans SORTIE, l'impression est dessinée dans le terminal.\n"
    "\n"
    "Avec --listen=[HÔTE:]PORT DOSSIER, c'est une imprimante réseau (AppSocket,\n"
    "TCP brut) : chaque travail reçu devient job-NNNN.prn, .png et .pdf dans\n"
    "DOSSIER.\n",
    "Statut de sortie : 0 quand la sortie est écrite ; 1 quand l'entrée ne peut\n"
    "être lue ou la sortie écrite ; 2 pour une ligne de commande invalide ;\n"
    "3 avec --strict quand des commandes du flux n'ont pas été dessinées.\n"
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

// What the options choose: the printer and the paper in it, and whether
// the printout is drawn in the terminal too once its file is written.
struct Settings {
    galvinor::escp::PrinterModel model;
    galvinor::escp::Paper paper = galvinor::escp::papers[0];
    bool view = false;
    bool strict = false;
    std::optional<galvinor::host::ListenAddress> listen;
    galvinor::host::JobLimits limits;
};

// A number of seconds, decimals allowed, above 0 and at most a day.
std::optional<std::chrono::milliseconds> seconds_of(std::string_view v) {
    double seconds = 0;
    const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), seconds);
    if (error != std::errc{} || end != v.data() + v.size() || !(seconds > 0) || seconds > 86400) return std::nullopt;
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
}

// A number of bytes, with K, M or G for 1024, 1024² or 1024³ of them.
std::optional<std::size_t> bytes_of(std::string_view v) {
    std::size_t unit = 1;
    if (!v.empty()) {
        const char last = static_cast<char>(std::toupper(static_cast<unsigned char>(v.back())));
        const std::size_t shift = last == 'K' ? 10 : last == 'M' ? 20 : last == 'G' ? 30 : 0;
        if (shift != 0) {
            unit = std::size_t{1} << shift;
            v.remove_suffix(1);
        }
    }
    std::size_t count = 0;
    const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), count);
    if (v.empty() || error != std::errc{} || end != v.data() + v.size() || count == 0 ||
        count > (std::size_t{64} << 30) / unit)
        return std::nullopt;
    return count * unit;
}

enum RenderOption : int {
    opt_pins = galvinor::host::first_own_option,
    opt_paper,
    opt_charset,
    opt_view,
    opt_listen,
    opt_job_timeout,
    opt_job_max_bytes,
    opt_job_max_time,
    opt_strict
};

// The options of galvinor-render, the one list that both the reading of the
// command line and --help go by.
const std::vector<galvinor::host::OptionRow> options = {
    {opt_pins, 0, "pins", "9|24", "l'imprimante : 9 aiguilles (par défaut) ou 24"},
    {opt_paper, 0, "paper", "PAPIER",
     "strip (la bande d'étiquettes, par défaut), fanfold\n"
     "(8½ × 11 pouces en continu), a4 ou letter (feuille à\n"
     "feuille)"},
    {opt_charset, 0, "charset", "TABLE",
     "la table de caractères à la mise sous tension : 437,\n"
     "850 (par défaut), 852, 860, 863, 865 ou italic"},
    {opt_view, 0, "view", nullptr,
     "dessine aussi l'impression dans le terminal, une fois\n"
     "SORTIE écrite"},
    {opt_strict, 0, "strict", nullptr,
     "statut 3 quand des commandes du flux n'ont pas été\n"
     "dessinées (la dernière ligne les nomme toujours)"},
    {opt_listen, 0, "listen", "ADRESSE",
     "imprimante réseau sur [HÔTE:]PORT (9100 d'habitude ;\n"
     "0 : un port libre), sur 127.0.0.1 sauf HÔTE donné ;\n"
     "les travaux vont dans DOSSIER"},
    {opt_job_timeout, 0, "job-timeout", "S",
     "un travail finit après S secondes sans octet reçu (5\n"
     "par défaut), ou quand sa connexion se ferme"},
    {opt_job_max_bytes, 0, "job-max-bytes", "N",
     "un travail est coupé à N octets (16M par défaut ;\n"
     "suffixes K, M, G)"},
    {opt_job_max_time, 0, "job-max-time", "S",
     "un travail est coupé S secondes après son premier octet\n"
     "(600 par défaut)"},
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

constexpr std::array<OptionValues, 7> option_values = {{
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
         s.model = galvinor::escp::loaded_with(*paper, s.model);
         return true;
     }},
    {opt_charset, "--charset", "437, 850, 852, 860, 863, 865, italic",
     [](Settings& s, std::string_view v) {
         const galvinor::escp::CharacterTable* table = galvinor::escp::table_named(v);
         if (table == nullptr) return false;
         s.model.character_table = table->number;
         return true;
     }},
    {opt_listen, "--listen", "[HÔTE:]PORT, un port de 0 à 65535",
     [](Settings& s, std::string_view v) {
         s.listen = galvinor::host::parse_listen_address(v);
         return s.listen.has_value();
     }},
    {opt_job_timeout, "--job-timeout", "des secondes, plus de 0",
     [](Settings& s, std::string_view v) {
         const auto seconds = seconds_of(v);
         if (seconds) s.limits.pause = *seconds;
         return seconds.has_value();
     }},
    {opt_job_max_bytes, "--job-max-bytes", "des octets, K, M ou G au bout",
     [](Settings& s, std::string_view v) {
         const auto bytes = bytes_of(v);
         if (bytes) s.limits.most_bytes = *bytes;
         return bytes.has_value();
     }},
    {opt_job_max_time, "--job-max-time", "des secondes, plus de 0",
     [](Settings& s, std::string_view v) {
         const auto seconds = seconds_of(v);
         if (seconds) s.limits.most_time = *seconds;
         return seconds.has_value();
     }},
}};

void apply_option(int id, std::string_view value, Settings& settings) {
    if (id == opt_view) settings.view = true;
    if (id == opt_strict) settings.strict = true;
    for (const OptionValues& option : option_values) {
        if (option.id != id) continue;
        if (!option.apply(settings, value))
            throw Failure("valeur inconnue pour " + std::string(option.name) + " : « " + std::string(value) +
                              " » (au choix : " + std::string(option.values) + ")",
                          status_usage);
        return;
    }
}

using galvinor::host::InputStream;

// The whole stream as it comes, each piece read handed to `fed`; with
// `copy`, each byte read is written there too.
template <typename Fed>
void read_stream(const InputStream& input, int copy, const Fed& fed) {
    galvinor::host::read_to_end(input, [&](std::string_view bytes) {
        if (copy >= 0) galvinor::host::write_all(copy, bytes, "impossible de garder " + input.name());
        fed(bytes);
    });
}

// The stream named on the command line, or standard input (none, or "-").
InputStream open_input(const char* path) {
    return path == nullptr || std::string_view(path) == "-" ? InputStream() : InputStream(path);
}

using Undrawn = std::vector<galvinor::escp::Undrawn>;

// The label strip drawn as the printer hands it over, a strip at a time.
// Returns the commands that were not drawn.
Undrawn draw_strip(const InputStream& input, const Settings& settings, galvinor::render::Drawing& drawing,
                   int copy = -1) {
    galvinor::escp::Interpreter printer(settings.model);
    const auto draw = [&drawing](const galvinor::escp::Strip& strip) { drawing.add(strip); };
    read_stream(input, copy, [&](std::string_view bytes) {
        printer.feed(bytes, draw);
        drawing.add(printer.take_strip());
    });
    printer.finish(draw);
    drawing.finish();
    return printer.undrawn();
}

// Sheets of paper, drawn a band at a time as the paper moves past them, so
// that a dense page needs the memory of a band. `drawn` hears of each band,
// once drawn.
template <typename Drawn>
Undrawn draw_sheets(const InputStream& input, const Settings& settings, galvinor::render::SheetDrawing& drawing,
                    const Drawn& drawn, int copy = -1) {
    galvinor::escp::Interpreter printer(settings.model);
    const auto band = [&](const galvinor::escp::Strip& strip) {
        drawing.add_band(strip);
        drawn();
    };
    read_stream(input, copy, [&](std::string_view bytes) { printer.feed(bytes, band); });
    printer.finish(band);
    drawing.finish();
    drawn();
    return printer.undrawn();
}

// The last line: the commands read and not drawn, each with its count.
std::string undrawn_line(const Undrawn& undrawn) {
    std::string line;
    for (const galvinor::escp::Undrawn& u : undrawn)
        line += (line.empty() ? "" : ", ") + u.name + " ×" + std::to_string(u.count);
    return std::string(program_name) + " : non dessiné : " + line + "\n";
}

// What the drawing in the terminal goes by: the window, the environment,
// what the terminal answers, and inside tmux what tmux tells of the pane.
galvinor::view::TerminalFacts terminal_facts() {
    using galvinor::view::TerminalView;
    galvinor::view::TerminalFacts facts;
    const galvinor::host::WindowSize window = galvinor::host::window_size(galvinor::host::standard_output);
    if (window.columns > 0) {
        facts.columns = window.columns;
        facts.rows = window.rows;
        if (window.pixel_width > 0 && window.pixel_height > 0) {
            facts.cell_width = window.pixel_width / window.columns;
            facts.cell_height = window.pixel_height / window.rows;
        }
    }
    facts.environment = galvinor::host::environment_entries();
    const auto shows_only_text = [&facts] { return TerminalView(facts).kind() == TerminalView::Kind::symbols; };
    // A tmux built with sixels draws them itself, and says so as a terminal.
    if (shows_only_text()) facts.answers_sixels = galvinor::host::terminal_shows_sixels();
    const auto pane = galvinor::host::tmux_pane(facts.environment);
    if (!pane || facts.answers_sixels) return facts;
    facts.outer_terminal = pane->outer_terminal;
    facts.tmux = pane->passthrough ? galvinor::view::Tmux::passthrough : galvinor::view::Tmux::text_only;
    // The outer terminal's answer comes back to the active pane only.
    if (facts.tmux == galvinor::view::Tmux::passthrough && pane->active && shows_only_text())
        facts.answers_sixels = galvinor::host::terminal_shows_sixels(200, true);
    return facts;
}

// The printout in the terminal on standard output, a pitch (or a sheet) at
// a time.
Undrawn view(const InputStream& input, const Settings& settings) {
    const galvinor::view::TerminalView terminal(terminal_facts());
    const auto show = [&terminal](int width, int height) {
        return [&terminal, width, height](std::string_view grey) {
            const galvinor::view::DrawnPicture drawn = terminal.draw(grey, width, height);
            const std::string failed = "impossible d'écrire dans le terminal";
            if (!drawn.room.empty()) {
                galvinor::host::write_all(galvinor::host::standard_output, drawn.room, failed);
                galvinor::host::terminal_caught_up();
            }
            galvinor::host::write_all(galvinor::host::standard_output, drawn.picture, failed);
        };
    };
    if (settings.model.sheet_length == 0) {
        galvinor::render::Drawing drawing(galvinor::render::Format::pixels,
                                          show(galvinor::render::picture_width, galvinor::render::picture_height));
        return draw_strip(input, settings, drawing);
    }
    galvinor::render::SheetDrawing drawing(galvinor::render::Format::pixels, settings.paper,
                                           show(galvinor::render::sheet_picture_width(settings.paper),
                                                galvinor::render::sheet_picture_height(settings.paper)));
    return draw_sheets(input, settings, drawing, [] {});
}

Failure too_many_sheets(std::int64_t most) {
    return Failure("trop de feuilles pour une image PNG (" + std::to_string(most) +
                   " au plus) : choisir une sortie .pdf");
}

// Names what was not drawn on standard error; the status --strict makes of
// it.
int told(const Undrawn& undrawn, const Settings& settings) {
    if (undrawn.empty()) return 0;
    std::fputs(undrawn_line(undrawn).c_str(), stderr);
    return settings.strict ? status_undrawn : 0;
}

// The printer's own words for what kept a job's files from being written.
std::string not_written(int error) {
    switch (error) {
        case galvinor::error_out_of_paper: return "le disque est plein";
        case galvinor::error_device_unavailable: return "le dossier n'existe plus ou n'accepte pas d'écriture";
        default: return "erreur d'écriture (" + std::to_string(error) + ")";
    }
}

std::string kilobytes(std::size_t bytes) { return std::to_string((bytes + 1023) / 1024) + " Ko"; }

// What cut a job short, for its line.
std::string_view cut(galvinor::host::JobEnd end) {
    switch (end) {
        case galvinor::host::JobEnd::byte_cap: return ", coupé à --job-max-bytes";
        case galvinor::host::JobEnd::time_cap: return ", coupé à --job-max-time";
        case galvinor::host::JobEnd::terminating: return ", interrompu par l'arrêt";
        case galvinor::host::JobEnd::closed:
        case galvinor::host::JobEnd::paused: break;
    }
    return "";
}

// One line on standard error, as the job lines of a printer log read.
void say(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The network printer: each job drawn into `folder` as it comes, one line
// on standard error for each. A job that cannot be drawn or written says
// so on its line, and the printer goes on with the next. Ends with status 0
// after a termination signal, once the job being sent is drawn.
int listen(const Settings& settings, const std::string& folder) {
    galvinor::host::signals::install();
    galvinor::host::PrintoutSets sets(folder, "job-", galvinor::host::posix_preview_ops());
    try {
        sets.check_folder();
    } catch (const galvinor::BasicError&) {
        throw Failure("le dossier des travaux n'existe pas ou n'accepte pas d'écriture : " + folder, status_usage);
    }
    galvinor::host::JobListener listener(*settings.listen, settings.limits);
    const std::string shown = folder.ends_with('/') ? folder : folder + "/";
    say("imprimante réseau sur " + listener.where() + ", travaux dans " + shown);
    listener.serve([&](galvinor::host::Job&& job) {
        const std::string size = kilobytes(job.bytes.size());
        try {
            galvinor::escp::Interpreter printer(settings.model);
            const galvinor::host::PrintoutPictures pictures =
                galvinor::host::draw_printout(printer, job.bytes, settings.paper, true);
            const std::string name = sets.write({job.bytes, pictures.png, pictures.pdf});
            say(name + " : " + std::to_string(pictures.pages) + (pictures.pages == 1 ? " page, " : " pages, ") + size +
                ", dans " + shown + std::string(cut(job.end)));
        } catch (const galvinor::BasicError& error) {
            say("travail de " + size + " non écrit dans " + shown + " : " + not_written(error.number));
        } catch (const std::exception& error) {
            say("travail de " + size + " non dessiné : " + error.what());
        }
    });
    return 0;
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
    if (settings.listen) {
        if (names.size() != 1 || settings.view)
            throw Failure("usage : " + std::string(program_name) + " --listen=[HÔTE:]PORT DOSSIER" + try_help,
                          status_usage);
        return listen(settings, names.front());
    }
    const std::string usage = "usage : " + std::string(program_name) + " " + command.operands + try_help;
    if (names.size() > 2) throw Failure(usage, status_usage);
    const bool png = !names.empty() && ends_with_lower(names.back(), ".png");
    const bool pdf = !names.empty() && ends_with_lower(names.back(), ".pdf");
    const bool to_terminal = galvinor::host::output_is_terminal();
    if (!png && !pdf) {
        // No file to write: the printout goes to the terminal.
        if (names.size() == 2)
            throw Failure("le nom de sortie doit finir par .png ou .pdf : " + names.back(), status_usage);
        // A pipe or a file gets no terminal drawing: a name given is the
        // stream to read, never an output to guess.
        if (!to_terminal)
            throw Failure("la sortie standard n'est pas un terminal : nommez la sortie, SORTIE.png ou SORTIE.pdf",
                          status_usage);
        return told(view(open_input(names.empty() ? nullptr : names.front().c_str()), settings), settings);
    }
    const std::string out = names.back();
    const char* path = names.size() == 2 && names.front() != "-" ? names.front().c_str() : nullptr;
    std::optional<InputStream> input(open_input(path));
    // The stream read from standard input is kept, to draw it again in the
    // terminal once the file is written.
    const bool view_after = settings.view && to_terminal;
    galvinor::host::UniqueFd kept;
    if (view_after && path == nullptr)
        kept = galvinor::host::unnamed_temporary_file("impossible de garder " + input->name());

    galvinor::host::PendingFile file(out);
    const auto sink = [&file](std::string_view bytes) { file.write(bytes); };
    const galvinor::render::Format format = png ? galvinor::render::Format::png : galvinor::render::Format::pdf;
    Undrawn undrawn;
    if (settings.model.sheet_length == 0) {
        galvinor::render::Drawing drawing(format, sink);
        try {
            undrawn = draw_strip(*input, settings, drawing, kept.get());
        } catch (const galvinor::render::TooLong&) {
            throw Failure("la bande dépasse " + std::to_string(galvinor::render::png_most_pitches) +
                          " étiquettes, trop pour une image PNG : demandez un PDF (" + out.substr(0, out.size() - 4) +
                          ".pdf), qui en a une page par étiquette");
        }
    } else {
        galvinor::render::SheetDrawing drawing(format, settings.paper, sink);
        const std::int64_t most_sheets = galvinor::render::png_most_sheets(settings.paper);
        undrawn = draw_sheets(
            *input, settings, drawing,
            [&] {
                if (png && drawing.sheets() > most_sheets) throw too_many_sheets(most_sheets);
            },
            kept.get());
    }
    file.commit();
    if (!view_after) return told(undrawn, settings);
    if (kept) {
        galvinor::host::rewind(kept.get(), "impossible de relire " + input->name());
        const std::string name = input->name();
        input.emplace(std::move(kept), name);
    } else {
        input.emplace(open_input(path));
    }
    view(*input, settings);
    return told(undrawn, settings);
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
