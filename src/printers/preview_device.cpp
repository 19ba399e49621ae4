#include "printers/preview_device.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include "errors/basic_error.hpp"
#include "errors/error_numbers.hpp"
#include "escp/interpreter.hpp"
#include "render/render.hpp"

namespace galvinor::host {
namespace {

constexpr std::string_view set_prefix = "label-";
constexpr int number_width = 4;
constexpr std::size_t most_digits = 9;
// Another program numbering sets in the same folder can take a number
// between our look and our create; each try takes the next one.
constexpr int number_tries = 100;

int result(int returned) { return returned < 0 ? -errno : returned; }

class PosixPreviewOps final : public PreviewOps {
public:
    int stat(const std::string& path, struct stat& info) override { return result(::stat(path.c_str(), &info)); }
    int access_for_writing(const std::string& directory) override {
        return result(::access(directory.c_str(), W_OK | X_OK));
    }
    int list(const std::string& directory, std::vector<std::string>& names) override {
        DIR* dir = ::opendir(directory.c_str());
        if (dir == nullptr) return -errno;
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
        const int error = errno;
        ::closedir(dir);
        return -error;
    }
    int create_exclusive(const std::string& path) override {
        return result(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    }
    long write(int fd, std::string_view bytes) override {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        return written < 0 ? -errno : written;
    }
    int close(int fd) override { return result(::close(fd)); }
    int unlink(const std::string& path) override { return result(::unlink(path.c_str())); }
};

// What a failed call means to the printer channel.
[[noreturn]] void fail(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT: raise_error(error_out_of_paper);
        case ENOENT:
        case ENOTDIR:
        case EACCES:
        case EPERM:
        case EROFS: raise_error(error_device_unavailable);
        default: raise_error(error_device_io);
    }
}

// The number of a set's file name, label-0042.png giving 42.
std::optional<long> set_number(std::string_view name) {
    if (!name.starts_with(set_prefix)) return std::nullopt;
    name.remove_prefix(set_prefix.size());
    const auto dot = name.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot > most_digits) return std::nullopt;
    long number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + dot, number);
    if (error != std::errc{} || end != name.data() + dot) return std::nullopt;
    return number;
}

std::string set_name(long number) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%0*ld", number_width, number);
    return std::string(set_prefix) + text.data();
}

struct SetFile {
    std::string_view extension;
    std::string bytes;
    std::string path;
    int fd = -1;
};

// The three files of one set as they are being written: whatever fails on
// the way, none of them is left behind half written.
class SetWriter {
public:
    explicit SetWriter(PreviewOps& ops) : ops_(ops) {}
    ~SetWriter() {
        for (SetFile& file : files_) {
            if (file.fd >= 0) ops_.close(file.fd);
            if (!kept_ && !file.path.empty()) ops_.unlink(file.path);
        }
    }
    SetWriter(const SetWriter&) = delete;
    SetWriter& operator=(const SetWriter&) = delete;

    std::array<SetFile, 3>& files() { return files_; }

    // Creates every file under `base`; false when one of the names is taken.
    bool create(const std::string& base) {
        for (SetFile& file : files_) {
            file.path = base + "." + std::string(file.extension);
            file.fd = ops_.create_exclusive(file.path);
            if (file.fd == -EEXIST) {
                file.path.clear();
                forget();
                return false;
            }
            if (file.fd < 0) {
                file.path.clear();
                fail(-file.fd);
            }
        }
        return true;
    }

    void write_all() {
        for (SetFile& file : files_) {
            std::string_view left = file.bytes;
            while (!left.empty()) {
                const long written = ops_.write(file.fd, left);
                if (written == -EINTR) continue;
                if (written < 0) fail(static_cast<int>(-written));
                if (written == 0) fail(EIO);
                left.remove_prefix(static_cast<std::size_t>(written));
            }
            // A file system that writes late (NFS, a quota) reports here.
            const int closed = ops_.close(std::exchange(file.fd, -1));
            if (closed < 0 && closed != -EINTR) fail(-closed);
        }
        kept_ = true;
    }

private:
    void forget() {
        for (SetFile& file : files_) {
            if (file.fd >= 0) ops_.close(std::exchange(file.fd, -1));
            if (!file.path.empty()) ops_.unlink(file.path);
            file.path.clear();
        }
    }

    PreviewOps& ops_;
    std::array<SetFile, 3> files_{SetFile{"prn", {}, {}}, SetFile{"png", {}, {}}, SetFile{"pdf", {}, {}}};
    bool kept_ = false;
};

}  // namespace

PreviewOps& posix_preview_ops() {
    static PosixPreviewOps ops;
    return ops;
}

// The fonts are read and a blank label drawn at start-up, so that the
// first label previewed comes as fast as the next; a font that cannot be
// read fails that label.
PreviewDevice::PreviewDevice(std::string directory, PreviewOps& ops) : directory_(std::move(directory)), ops_(ops) {
    if (!escp::Interpreter::read_shapes()) return;
    try {
        render::write_png(escp::Strip{}, [](std::string_view) {});
    } catch (const std::exception&) {
        // The label that fails the same way says so.
    }
}

PreviewDevice::~PreviewDevice() { close(); }

bool PreviewDevice::is_open() const { return open_; }

void PreviewDevice::open() {
    if (open_) return;
    struct stat info {};
    if (const int status = ops_.stat(directory_, info); status < 0) fail(-status);
    if (!S_ISDIR(info.st_mode)) raise_error(error_device_unavailable);
    if (const int status = ops_.access_for_writing(directory_); status < 0) fail(-status);
    open_ = true;
}

void PreviewDevice::write(std::string_view bytes) {
    open();
    document_ += bytes;
}

void PreviewDevice::end_printout() {
    // The folder is looked at again at the first byte of the next printout,
    // so that one taken away in between gives the not-ready prompt.
    open_ = false;
    write_set(std::exchange(document_, {}));
}

void PreviewDevice::close() {
    open_ = false;
    if (document_.empty()) return;
    try {
        write_set(std::exchange(document_, {}));
    } catch (const BasicError&) {
        // The program is ending and has no one left to tell.
    }
}

void PreviewDevice::write_set(const std::string& document) {
    SetWriter set(ops_);
    auto& files = set.files();
    std::string& png = files[1].bytes;
    std::string& pdf = files[2].bytes;
    files[0].bytes = document;
    try {
        if (!printer_) printer_ = std::make_unique<escp::Interpreter>();
        // A printout too long for one picture (a long screen copy) still has
        // every page in the PDF; its PNG shows the first pitches.
        render::Drawing png_drawing(
            render::Format::png, [&png](std::string_view bytes) { png += bytes; }, false);
        render::Drawing pdf_drawing(render::Format::pdf, [&pdf](std::string_view bytes) { pdf += bytes; });
        const auto draw = [&](const escp::Strip& strip) {
            png_drawing.add(strip);
            pdf_drawing.add(strip);
        };
        printer_->feed(document, draw);
        draw(printer_->take_strip());
        png_drawing.finish();
        pdf_drawing.finish();
    } catch (const std::exception&) {
        raise_error(error_device_io);
    }

    std::vector<std::string> names;
    if (const int status = ops_.list(directory_, names); status < 0) fail(-status);
    long highest = 0;
    for (const std::string& name : names) highest = std::max(highest, set_number(name).value_or(0));
    const std::string folder = directory_.ends_with('/') ? directory_ : directory_ + "/";
    for (int attempt = 1;; ++attempt) {
        if (set.create(folder + set_name(highest + attempt))) break;
        if (attempt == number_tries) raise_error(error_device_io);
    }
    set.write_all();
}

}  // namespace galvinor::host
