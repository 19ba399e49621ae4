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

#include "escp/interpreter.hpp"
#include "process/unique_fd.hpp"
#include "render/render.hpp"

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

// The whole stream into the printer, as it comes, each strip drawn as soon
// as the printer hands it over.
void read_stream(const char* path, galvinor::render::Drawing& drawing) {
    // Standard input stays open: it is not ours to close.
    const galvinor::host::UniqueFd file(path != nullptr ? ::open(path, O_RDONLY | O_CLOEXEC) : -1);
    const int fd = path != nullptr ? file.get() : STDIN_FILENO;
    const std::string source = path != nullptr ? path : "l'entrée standard";
    if (fd < 0) throw Failure(system_error("impossible de lire " + source, errno));
    galvinor::escp::Interpreter printer;
    const auto draw = [&drawing](galvinor::escp::Strip strip) { drawing.add(strip); };
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            throw Failure(system_error("impossible de lire " + source, error));
        }
        printer.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), draw);
        drawing.add(printer.take_strip());
    }
    drawing.add(printer.take_strip());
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
    if (argc < 2 || argc > 3)
        throw Failure("usage : " + std::string(program_name) + " [FICHIER] SORTIE.png|SORTIE.pdf", status_usage);
    const char* input = argc == 3 ? argv[1] : nullptr;
    const std::string out = argv[argc - 1];
    Format format{};
    if (ends_with_lower(out, ".png")) format = Format::png;
    else if (ends_with_lower(out, ".pdf")) format = Format::pdf;
    else throw Failure("le nom de sortie doit finir par .png ou .pdf : " + out, status_usage);

    PendingFile file(out);
    const auto sink = [&file](std::string_view bytes) { file.write(bytes); };
    galvinor::render::Drawing drawing(
        format == Format::png ? galvinor::render::Format::png : galvinor::render::Format::pdf, sink);
    try {
        read_stream(input, drawing);
        drawing.finish();
    } catch (const galvinor::render::TooLong&) {
        throw Failure("la bande dépasse " + std::to_string(galvinor::render::png_most_pitches) +
                      " étiquettes, trop pour une image PNG : demandez un PDF (" + out.substr(0, out.size() - 4) +
                      ".pdf), qui en a une page par étiquette");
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
