#include "printers/printout_sets.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <utility>

#include "errors/basic_error.hpp"
#include "errors/error_numbers.hpp"

namespace galvinor::host {
namespace {

constexpr int number_width = 4;
// Another program numbering sets in the same folder can take a number
// between our look and our create; each try takes the next one, and past
// a few the folder is looked at again to jump over all it took.
constexpr int number_tries = 100;
constexpr int tries_before_looking_again = 4;
// Far below where the next number would overflow; a name past it is no set.
constexpr long long largest_number = 999'999'999'999'999'999;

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
    int rename(const std::string& from, const std::string& to) override {
        return result(::rename(from.c_str(), to.c_str()));
    }
};

}  // namespace

// A file system that is, or has become, read-only (as one remounted after
// its own errors) is a fault of the device, not a full disk nor a folder
// refused.
[[noreturn]] void fail_with_errno(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT: raise_error(error_out_of_paper);
        case EROFS: raise_error(error_device_fault);
        case ENOENT:
        case ENOTDIR:
        case EACCES:
        case EPERM: raise_error(error_device_unavailable);
        default: raise_error(error_device_io);
    }
}

namespace {

void fail(int error) { fail_with_errno(error); }

}  // namespace

// Past 9999 a name takes as many digits as its number has.
std::optional<long long> set_number(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    const auto dot = name.find('.');
    if (dot == 0 || dot == std::string_view::npos) return std::nullopt;
    long long number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + dot, number);
    if (error != std::errc{} || end != name.data() + dot || number > largest_number) return std::nullopt;
    return number;
}

std::string set_name(std::string_view prefix, long long number) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%0*lld", number_width, number);
    return std::string(prefix) + text.data();
}

void write_and_close(PreviewOps& ops, int fd, std::string_view bytes) {
    try {
        while (!bytes.empty()) {
            const long written = ops.write(fd, bytes);
            if (written == -EINTR) continue;
            if (written < 0) fail(static_cast<int>(-written));
            if (written == 0) fail(EIO);
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    } catch (...) {
        ops.close(fd);
        throw;
    }
    // A file system that writes late (NFS, a quota) reports here.
    const int closed = ops.close(fd);
    if (closed < 0 && closed != -EINTR) fail(-closed);
}

namespace {

// The files of one set as they are being written: whatever fails on the
// way, none of them is left behind half written.
class SetWriter {
public:
    SetWriter(PreviewOps& ops, const SetFiles& files) : ops_(ops) {
        for (const SetFile& file : files) files_.push_back({file, {}, -1});
    }
    ~SetWriter() {
        for (OpenFile& file : files_) {
            if (file.fd >= 0) ops_.close(file.fd);
            if (!kept_ && !file.path.empty()) ops_.unlink(file.path);
        }
    }
    SetWriter(const SetWriter&) = delete;
    SetWriter& operator=(const SetWriter&) = delete;

    // Creates every file under `base`; false when one of the names is taken.
    bool create(const std::string& base) {
        for (OpenFile& file : files_) {
            file.path = base + "." + std::string(file.file.extension);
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
        for (OpenFile& file : files_) write_and_close(ops_, std::exchange(file.fd, -1), file.file.bytes);
        kept_ = true;
    }

private:
    struct OpenFile {
        SetFile file;
        std::string path;
        int fd = -1;
    };

    void forget() {
        for (OpenFile& file : files_) {
            if (file.fd >= 0) ops_.close(std::exchange(file.fd, -1));
            if (!file.path.empty()) ops_.unlink(file.path);
            file.path.clear();
        }
    }

    PreviewOps& ops_;
    std::vector<OpenFile> files_;
    bool kept_ = false;
};

}  // namespace

PreviewOps& posix_preview_ops() {
    static PosixPreviewOps ops;
    return ops;
}

PrintoutSets::PrintoutSets(std::string directory, std::string prefix, PreviewOps& ops)
    : directory_(std::move(directory)), prefix_(std::move(prefix)), ops_(ops) {}

void PrintoutSets::check_folder() {
    struct stat info {};
    if (const int status = ops_.stat(directory_, info); status < 0) fail(-status);
    if (!S_ISDIR(info.st_mode)) raise_error(error_device_unavailable);
    if (const int status = ops_.access_for_writing(directory_); status < 0) fail(-status);
}

std::string PrintoutSets::write(const SetFiles& files) {
    SetWriter set(ops_, files);
    // The folder is read once: later sets take the number after the last
    // one made, so a folder of thousands of files costs nothing per label.
    if (!next_number_) next_number_ = highest() + 1;
    const std::string folder = directory_.ends_with('/') ? directory_ : directory_ + "/";
    for (int attempt = 1;; ++attempt) {
        const std::string name = set_name(prefix_, *next_number_);
        if (set.create(folder + name)) {
            set.write_all();
            ++*next_number_;
            last_extensions_.clear();
            for (const SetFile& file : files) last_extensions_.emplace_back(file.extension);
            return name;
        }
        if (attempt == number_tries) raise_error(error_device_io);
        *next_number_ =
            attempt == tries_before_looking_again ? std::max(*next_number_ + 1, highest() + 1) : *next_number_ + 1;
    }
}

void PrintoutSets::take_back(const std::string& name) {
    const std::string base = (directory_.ends_with('/') ? directory_ : directory_ + "/") + name;
    bool gone = true;
    for (const std::string& extension : last_extensions_) {
        const int status = ops_.unlink(base + "." + extension);
        if (status < 0 && status != -ENOENT) gone = false;
    }
    if (gone && next_number_ && set_name(prefix_, *next_number_ - 1) == name) --*next_number_;
}

long long PrintoutSets::highest() {
    std::vector<std::string> names;
    if (const int status = ops_.list(directory_, names); status < 0) fail(-status);
    long long most = 0;
    for (const std::string& name : names) most = std::max(most, set_number(name, prefix_).value_or(0));
    return most;
}

}  // namespace galvinor::host
