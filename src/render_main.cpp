// galvinor-render [--view] [FILE] [OUT.png|OUT.pdf]: any ESC/P stream, from
// FILE or standard input, drawn as the virtual printer draws a printout. The
// output appears whole or not at all: it is written beside its final name
// and renamed into place. With no OUT, or with --view once OUT is written,
// the strip is drawn in the terminal on standard output.
#include <fcntl.h>
#include <sys/ioctl.h>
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

#include "escp/interpreter.hpp"
#include "process/unique_fd.hpp"
#include "render/render.hpp"
#include "terminal/graphics_query.hpp"
#include "view/terminal_view.hpp"

namespace {

constexpr int status_failed = 1;
constexpr int status_usage = 2;
constexpr std::string_view program_name = "galvinor-render";

enum class Format { png, pdf };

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

void write_all(int fd, std::string_view bytes, const std::string& failure) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) throw Failure(system_error(failure, errno));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The stream to draw: FILE, or standard input.
struct Input {
    galvinor::host::UniqueFd file;  // standard input stays open: it is not ours to close
    int fd = STDIN_FILENO;
    std::string name = "l'entrée standard";
};

Input open_input(const char* path) {
    Input input;
    if (path == nullptr) return input;
    input.file.reset(::open(path, O_RDONLY | O_CLOEXEC));
    if (!input.file) throw Failure(system_error("impossible de lire " + std::string(path), errno));
    input.fd = input.file.get();
    input.name = path;
    return input;
}

// The whole stream into the printer, as it comes, each strip drawn as soon
// as the printer hands it over; with `copy`, each byte read is written
// there too.
void read_stream(const Input& input, galvinor::render::Drawing& drawing, int copy = -1) {
    galvinor::escp::Interpreter printer;
    const auto draw = [&drawing](const galvinor::escp::Strip& strip) { drawing.add(strip); };
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t got = ::read(input.fd, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            throw Failure(system_error("impossible de lire " + input.name, error));
        }
        const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
        if (copy >= 0) write_all(copy, bytes, "impossible de garder " + input.name);
        printer.feed(bytes, draw);
        drawing.add(printer.take_strip());
    }
    drawing.add(printer.take_strip());
    drawing.finish();
}

// The strip in the terminal on standard output, a pitch at a time.
void view(const Input& input) {
    galvinor::view::TerminalFacts facts;
    winsize window{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0 && window.ws_col > 0) {
        facts.columns = window.ws_col;
        if (window.ws_xpixel > 0 && window.ws_ypixel > 0 && window.ws_row > 0) {
            facts.cell_width = window.ws_xpixel / window.ws_col;
            facts.cell_height = window.ws_ypixel / window.ws_row;
        }
    }
    for (char** variable = environ; *variable != nullptr; ++variable) facts.environment.emplace_back(*variable);
    if (galvinor::view::TerminalView(facts).kind() == galvinor::view::TerminalView::Kind::symbols)
        facts.answers_sixels = galvinor::host::terminal_shows_sixels();
    const galvinor::view::TerminalView terminal(facts);
    galvinor::render::Drawing drawing(galvinor::render::Format::pixels, [&terminal](std::string_view grey) {
        write_all(STDOUT_FILENO, terminal.draw(grey, galvinor::render::picture_width, galvinor::render::picture_height),
                  "impossible d'écrire dans le terminal");
    });
    read_stream(input, drawing);
}

// A file beside `out` that becomes `out` only once it is complete.
class PendingFile {
public:
    explicit PendingFile(const std::string& out) : out_(out) {
        const std::filesystem::path target(out);
        path_ = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
        fd_.reset(::mkstemp(path_.data()));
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
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void write(std::string_view bytes) { write_all(fd_.get(), bytes, "impossible d'écrire " + out_); }

    void commit() {
        if (fd_.close() < 0) throw Failure(system_error("impossible d'écrire " + out_, errno));
        if (::rename(path_.c_str(), out_.c_str()) < 0)
            throw Failure(system_error("impossible de créer " + out_, errno));
        path_.clear();
    }

private:
    std::string out_;
    std::string path_;
    galvinor::host::UniqueFd fd_;
};

int render(int argc, char** argv) {
    const std::string usage = "usage : " + std::string(program_name) + " [--view] [FICHIER] [SORTIE.png|SORTIE.pdf]";
    bool also_view = false;
    std::vector<const char*> names;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--view") also_view = true;
        else names.push_back(argv[i]);
    }
    if (names.size() > 2) throw Failure(usage, status_usage);
    const bool png = !names.empty() && ends_with_lower(names.back(), ".png");
    const bool pdf = !names.empty() && ends_with_lower(names.back(), ".pdf");
    const bool to_terminal = ::isatty(STDOUT_FILENO) == 1;
    if (!png && !pdf) {
        // No file to write: the strip goes to the terminal.
        if (names.size() == 2)
            throw Failure("le nom de sortie doit finir par .png ou .pdf : " + std::string(names.back()), status_usage);
        if (!to_terminal) {
            if (names.empty()) throw Failure(usage, status_usage);
            throw Failure("le nom de sortie doit finir par .png ou .pdf, ou la sortie être un terminal : " +
                              std::string(names.back()),
                          status_usage);
        }
        view(open_input(names.empty() ? nullptr : names.front()));
        return 0;
    }
    const std::string out = names.back();
    const char* path = names.size() == 2 ? names.front() : nullptr;
    Input input = open_input(path);
    // The stream read from standard input is kept, to draw it again in the
    // terminal once the file is written.
    const bool view_after = also_view && to_terminal;
    galvinor::host::UniqueFd kept;
    if (view_after && path == nullptr) {
        std::string name = (std::filesystem::temp_directory_path() / "galvinor-render.XXXXXX").string();
        kept.reset(::mkostemp(name.data(), O_CLOEXEC));
        if (!kept) throw Failure(system_error("impossible de garder " + input.name, errno));
        ::unlink(name.c_str());
    }

    PendingFile file(out);
    const auto sink = [&file](std::string_view bytes) { file.write(bytes); };
    galvinor::render::Drawing drawing(png ? galvinor::render::Format::png : galvinor::render::Format::pdf, sink);
    try {
        read_stream(input, drawing, kept.get());
    } catch (const galvinor::render::TooLong&) {
        throw Failure("la bande dépasse " + std::to_string(galvinor::render::png_most_pitches) +
                      " étiquettes, trop pour une image PNG : demandez un PDF (" + out.substr(0, out.size() - 4) +
                      ".pdf), qui en a une page par étiquette");
    }
    file.commit();
    if (!view_after) return 0;
    if (kept) {
        if (::lseek(kept.get(), 0, SEEK_SET) < 0)
            throw Failure(system_error("impossible de relire " + input.name, errno));
        input.fd = kept.get();
    } else {
        input = open_input(path);
    }
    view(input);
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
