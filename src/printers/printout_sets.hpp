// The numbered sets of files the virtual printer leaves in a folder, one
// for each printout: label-0042.prn, .png and .pdf (job-0042.* for the jobs
// of galvinor-render --listen, calibration-0042.pdf and .png for a sheet's
// calibration). Numbers go on from the highest already in the folder;
// nothing is ever overwritten; a set is written whole or not at all.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace galvinor::host {

// Every file system call the sets need. Each returns what the call returns,
// or -errno when it fails, so a test can play a full disk or a folder it may
// not write to.
class PreviewOps {
public:
    virtual ~PreviewOps() = default;
    virtual int stat(const std::string& path, struct stat& info) = 0;
    virtual int access_for_writing(const std::string& directory) = 0;
    virtual int list(const std::string& directory, std::vector<std::string>& names) = 0;
    // Write only, close-on-exec, failing when the name exists.
    virtual int create_exclusive(const std::string& path) = 0;
    virtual long write(int fd, std::string_view bytes) = 0;
    virtual int close(int fd) = 0;
    virtual int unlink(const std::string& path) = 0;
    virtual int rename(const std::string& from, const std::string& to) = 0;
};

// The real calls, over POSIX.
PreviewOps& posix_preview_ops();

// What a failed call means to the printer channel: raises error 27 (the
// disk full), 25 (a read-only file system), 68 (no folder, no right to
// write) or 57.
[[noreturn]] void fail_with_errno(int error);

// Writes every byte to `fd` and closes it, raising as fail_with_errno does;
// the descriptor is closed whatever happens.
void write_and_close(PreviewOps& ops, int fd, std::string_view bytes);

// A numbered file's name: prefix + number, at least four digits
// (label-0042); and the number of a name such as label-0042.png, when it
// is one.
std::string set_name(std::string_view prefix, long long number);
std::optional<long long> set_number(std::string_view name, std::string_view prefix);

// One file of a set: its extension (prn) and its bytes. A set is the list
// of them, in the order they are written: a label's bytes and pictures, a
// label's bytes alone when the pictures are a sheet's, or a calibration
// sheet's pictures.
struct SetFile {
    std::string_view extension;
    std::string_view bytes;
};
using SetFiles = std::vector<SetFile>;

class PrintoutSets {
public:
    // Sets named prefix + number (at least four digits) in `directory`.
    PrintoutSets(std::string directory, std::string prefix, PreviewOps& ops);

    // Raises 68 when the folder is not there or may not be written to, 25
    // when its file system is read-only.
    void check_folder();
    // Writes one set under the next free number and gives its name
    // (label-0042); raises as fail_with_errno does, leaving none of it.
    std::string write(const SetFiles& files);
    // The set just written, taken back: its files gone, and its number the
    // next one's again when nobody took another meanwhile.
    void take_back(const std::string& name);
    // The highest number of a set in the folder, 0 for none; raises as
    // fail_with_errno does when the folder cannot be read.
    long long highest();

private:
    std::string directory_;
    std::string prefix_;
    PreviewOps& ops_;
    // The number of the next set, once the folder has been read.
    std::optional<long long> next_number_;
    // The extensions of the set last written, for take_back.
    std::vector<std::string> last_extensions_;
};

}  // namespace galvinor::host
