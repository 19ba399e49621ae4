#include "printers/sheet_state_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cp850/cp850.hpp"
#include "process/files.hpp"
#include "process/unique_fd.hpp"

namespace galvinor::host {
namespace {

// Far more than a state holds: a bigger file is not one.
constexpr std::size_t largest_state = 4096;

std::string shown(const std::string& path) { return visible_text(path); }

StateFault fault(const std::string& path, const std::string& why) {
    return StateFault("état de la feuille " + shown(path) + " : " + why);
}

bool safe_in_name(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

}  // namespace

std::string state_folder(const char* xdg_state_home, const char* home) {
    if (xdg_state_home != nullptr && xdg_state_home[0] == '/') return std::string(xdg_state_home) + "/galvinor";
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state/galvinor";
    return {};
}

std::string state_folder() { return state_folder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")); }

std::string queue_state_file(const std::string& folder, std::string_view queue) {
    std::string name = "cups-";
    for (char c : queue) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (safe_in_name(c)) {
            name += c;
            continue;
        }
        std::array<char, 4> code{};
        std::snprintf(code.data(), code.size(), "%%%02X", static_cast<unsigned char>(c));
        name += code.data();
    }
    return folder + "/" + name + ".sheet";
}

SheetStateFile::SheetStateFile(std::string path) : path_(std::move(path)) {}
SheetStateFile::~SheetStateFile() = default;
SheetStateFile::SheetStateFile(SheetStateFile&&) noexcept = default;
SheetStateFile& SheetStateFile::operator=(SheetStateFile&&) noexcept = default;

std::optional<sheets::SheetState> SheetStateFile::load() const {
    UniqueFd file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file) {
        if (errno == ENOENT) return std::nullopt;
        throw fault(path_, std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) throw fault(path_, std::strerror(errno));
    if (!S_ISREG(info.st_mode)) throw fault(path_, "ce n'est pas un fichier");
    std::string text;
    try {
        read_to_end(InputStream(std::move(file), path_), [&](std::string_view piece) {
            text += piece;
            if (text.size() > largest_state) throw fault(path_, "ce n'est pas un fichier de galvinor");
        });
    } catch (const FileError& error) {
        throw fault(path_, std::strerror(error.error));
    }
    const sheets::StateReading reading = sheets::read_state(text);
    if (!reading.state) throw fault(path_, reading.ours ? "fichier abîmé : " + reading.error : reading.error);
    return reading.state;
}

void SheetStateFile::prepare() const {
    const std::string folder = std::filesystem::path(path_).parent_path().string();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw fault(path_, "impossible de créer le dossier " + shown(folder) + " : " + error.message());
    if (::access(folder.c_str(), W_OK | X_OK) != 0) throw fault(path_, "écriture non permise dans " + shown(folder));
    struct stat info {};
    if (::stat(path_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) throw fault(path_, "ce n'est pas un fichier");
}

void SheetStateFile::stage(const sheets::SheetState& state) {
    drop();
    try {
        auto pending = std::make_unique<PendingFile>(path_);
        pending->write(sheets::state_text(state));
        staged_ = std::move(pending);
    } catch (const FileError& error) {
        throw fault(path_, std::strerror(error.error));
    }
}

void SheetStateFile::commit() {
    if (!staged_) return;
    try {
        std::unique_ptr<PendingFile> staged = std::move(staged_);
        staged->commit();
    } catch (const FileError& error) {
        throw fault(path_, std::strerror(error.error));
    }
}

void SheetStateFile::drop() { staged_.reset(); }

void SheetStateFile::save(const sheets::SheetState& state) {
    stage(state);
    commit();
}

}  // namespace galvinor::host
