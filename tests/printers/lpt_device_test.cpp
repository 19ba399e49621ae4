/*
 * Drives LptDevice first against a scripted device on a fake clock, then against real files, FIFOs
 * and a pseudo-terminal. A test loads FakeDevice with answers and device properties, writes
 * through LptDevice, and compares the error number raised with what the fake recorded: bytes,
 * opens, closes and polls. The fake's time moves only inside poll, so waits of many seconds cost
 * nothing and end at exact moments. The last test puts PrinterChannel on top and compares
 * statements sent in one run with the same statements recorded byte by byte.
 */
#include "printers/lpt_device.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "console/printer_channel.hpp"
#include "error_number.hpp"
#include "errors/basic_error.hpp"
#include "printers/device_ops.hpp"
#include "recording_printer.hpp"
#include "temp_dir.hpp"

namespace galvinor::host {
namespace {

using namespace std::chrono_literals;
using Clock = DeviceOps::Clock;

using test::no_error;

using test::error_from;

// A device on a fake clock. Each answer keeps the device stuck (EAGAIN) for a
// while, then takes up to `result` bytes or fails with -errno; once the
// answers are used up it takes everything.
class FakeDevice final : public DeviceOps {
public:
    // One scripted reply to write. A positive result is an upper limit, so {0s, 3} answering a
    // one-byte write takes one byte and is used up all the same; a negative one is -errno.
    struct Answer {
        std::chrono::milliseconds stuck;
        long result;
    };

    // The two numbers are never real descriptors. They only have to differ, because ready_at tells
    // the device from the wake pipe by comparing them.
    static constexpr int device_fd = 7;
    static constexpr int wake_pipe = 8;
    // Major 136 is where Linux numbers its pseudo-terminals, so this looks like the terminal a
    // program runs in.
    static inline const dev_t own_terminal = makedev(136, 0);

    // The device.
    std::deque<Answer> answers;
    // Returned by stat as it stands: 0 for success or -errno. DeviceOps calls hand failures back
    // in their result, so the fake never touches the global errno.
    int stat_result = 0;
    mode_t path_type = S_IFCHR;  // what the path is, looked at from outside
    int open_result = device_fd;
    mode_t file_type = S_IFCHR;    // what the open descriptor is
    dev_t device = makedev(6, 0);  // /dev/lp0
    bool terminal = false;
    std::vector<dev_t> own_terminal_numbers = {own_terminal};
    bool raw_mode_refused = false;
    std::optional<int> status;       // none: no LPGETSTATUS
    bool poll_always_ready = false;  // as the lp driver
    // A signal coming in while the program waits.
    std::optional<Clock::duration> signal_after;
    // SIGWINCH is the one number the fake treats as harmless; with another number,
    // termination_signal reports it once its time has come.
    int signal_number = SIGTERM;

    // What the program did.
    std::string received;
    // Counts attempts, while opens counts only those that gave a descriptor. The difference
    // separates a path refused before opening from one whose open failed.
    int open_calls = 0;
    int opens = 0;
    int closes = 0;
    bool abort_requested = false;
    // The descriptor whose mode a crash would restore, or -1 when nothing is registered; a null
    // mode puts it back to -1.
    int crash_restore_fd = -1;
    int writes = 0;

    // Shows the path as path_type, whereas fstat shows the open descriptor as file_type. Setting
    // them apart plays a path that is replaced between the look and the open.
    int stat(const std::string&, struct stat& info) override {
        info.st_mode = path_type | 0660;
        info.st_rdev = device;
        return stat_result;
    }
    int open(const std::string&) override {
        ++open_calls;
        if (open_result >= 0) {
            ++opens;
        }
        return open_result;
    }
    int fstat(int, struct stat& info) override {
        info.st_mode = file_type | 0660;
        info.st_rdev = device;
        return 0;
    }
    // Gives the same number as fstat, so a test makes the device the program's own terminal by
    // setting device to a value listed in own_terminal_numbers.
    int terminal_number(int, dev_t& number) override {
        if (!terminal) {
            return -ENOTTY;
        }
        number = device;
        return 0;
    }
    std::vector<dev_t> own_terminals() override { return own_terminal_numbers; }
    int tcgetattr(int, termios&) override { return terminal ? 0 : -ENOTTY; }
    int tcsetattr(int, const termios&) override { return raw_mode_refused ? -EIO : 0; }
    void restore_on_crash(int fd, const termios* mode) override { crash_restore_fd = mode != nullptr ? fd : -1; }
    int set_abort_on_error(int) override {
        abort_requested = true;
        return 0;
    }
    int read_printer_status(int, int& value) override {
        if (!status) {
            return -ENOTTY;
        }
        value = *status;
        return 0;
    }
    // Plays the front answer. A write while it is stuck gets -EAGAIN and leaves it in place; only
    // a write that takes bytes or fails removes it.
    long write(int, std::string_view bytes) override {
        ++writes;
        if (answers.empty()) {
            received += bytes;
            return static_cast<long>(bytes.size());
        }
        // The stuck time runs from the first write that meets the answer, not from the end of the
        // one before. Three answers of 9 s written back to back therefore finish at 9, 18 and 27
        // s.
        if (!stuck_until) {
            stuck_until = clock + answers.front().stuck;
        }
        if (clock < *stuck_until) {
            return -EAGAIN;
        }
        const long result = answers.front().result;
        answers.pop_front();
        stuck_until.reset();
        if (result < 0) {
            return result;
        }
        const auto taken = std::min(static_cast<std::size_t>(result), bytes.size());
        received += bytes.substr(0, taken);
        return static_cast<long>(taken);
    }
    // The only place where the clock moves: it jumps to the earliest moment at which a polled
    // descriptor is ready, or to the timeout. With the device ready at 9 s and a timeout of 10 s,
    // it goes to 9 s and returns 1.
    int poll(pollfd* fds, nfds_t count, int timeout_ms) override {
        // A descriptor that is ready already leaves the clock where it is, so a caller polling it
        // over and over would never reach its time limit. The cap turns that endless loop into a
        // failed test.
        if (++polls > max_polls) {
            throw std::runtime_error("the device is polled in a busy loop");
        }
        auto until = clock + std::chrono::milliseconds(timeout_ms);
        for (nfds_t i = 0; i < count; ++i) {
            if (const auto ready = ready_at(fds[i].fd)) {
                // A ready time in the past is raised to the present, since otherwise the clock
                // would run backwards.
                until = std::min(until, std::max(*ready, clock));
            }
        }
        clock = until;
        int ready_count = 0;
        for (nfds_t i = 0; i < count; ++i) {
            const auto ready = ready_at(fds[i].fd);
            // Readiness is judged after the clock has moved, and it grants exactly the events
            // asked for. The fake never reports a hang-up or an error through poll.
            fds[i].revents = ready && *ready <= clock ? fds[i].events : 0;
            ready_count += fds[i].revents != 0 ? 1 : 0;
        }
        return ready_count;
    }
    int close(int) override {
        ++closes;
        return 0;
    }
    Clock::time_point now() override { return clock; }
    int wake_fd() override { return wake_pipe; }
    int termination_signal() override {
        // A resize wakes the wait through the wake pipe, but must read as 0 here so that the
        // program isn't ended by it.
        const bool ends_program = signal_number != SIGWINCH;
        return signal_came() && ends_program ? signal_number : 0;
    }

private:
    static constexpr int max_polls = 100000;

    bool signal_came() const { return signal_after && clock >= start + *signal_after; }
    // When fd becomes ready, or nothing if it never does. The wake pipe is never drained: once
    // signal_after has passed it stays ready, and each poll that includes it returns at once
    // without moving the clock.
    std::optional<Clock::time_point> ready_at(int fd) const {
        if (fd == device_fd) {
            // With poll_always_ready the device claims to be ready even while write still answers
            // -EAGAIN, so readiness alone says nothing about progress.
            return poll_always_ready ? clock : stuck_until.value_or(clock);
        }
        if (fd == wake_pipe && signal_after) {
            return start + *signal_after;
        }
        return std::nullopt;
    }

    Clock::time_point start{};
    Clock::time_point clock{};
    std::optional<Clock::time_point> stuck_until;
    int polls = 0;
};

// An hour only has to outlast the 10 s the device waits; the fake clock never gets that far.
constexpr auto for_ever = std::chrono::milliseconds(std::chrono::hours(1));

const dev_t parallel_printer = makedev(6, 0);
const dev_t serial_port = makedev(4, 64);
// Shares major 136 with own_terminal and differs in the minor number alone, so telling the two
// apart takes the whole device number.
const dev_t pseudo_terminal = makedev(136, 3);

// Designated initializers must follow the order of declaration, so a new field has to go where the
// rows can name it in turn. Leaving out error gives 0 without a word from the language, hence
// every row sets it.
struct WriteCase {
    const char* condition;
    std::vector<FakeDevice::Answer> answers;
    dev_t device = parallel_printer;
    std::optional<int> status = std::nullopt;  // none: no status lines
    bool poll_always_ready = false;
    int error;
    std::string received;
    bool opened_afresh = false;  // the next byte opens the path again
};

TEST(LptDeviceTest, DeviceConditionGivesErrorNumber) {
    const int on_line = lp::selected | lp::error_line;
    // The wait counts from the last byte taken, not from the start of the write: the slow printer
    // needs 27 s for three bytes and raises nothing, while the one that stops after its first byte
    // gives 24. For -EIO the status lines choose the number, with paper out going before off line.
    const std::vector<WriteCase> cases = {
        {.condition = "printer takes nothing for 10 s", .answers = {{for_ever, 3}}, .error = 24, .received = ""},
        {.condition = "slow printer, one byte every 9 s",
         .answers = {{9s, 1}, {9s, 1}, {9s, 1}},
         .error = no_error,
         .received = "ABC"},
        {.condition = "printer stops after the first byte",
         .answers = {{0s, 1}, {for_ever, 2}},
         .error = 24,
         .received = "A"},
        {.condition = "parallel port that always polls ready, printer switched off",
         .answers = {{for_ever, 3}},
         .poll_always_ready = true,
         .error = 24,
         .received = ""},
        {.condition = "off line", .answers = {{0s, -EIO}}, .status = lp::error_line, .error = 24, .received = ""},
        {.condition = "off line with a fault", .answers = {{0s, -EIO}}, .status = 0, .error = 24, .received = ""},
        {.condition = "device fault", .answers = {{0s, -EIO}}, .status = lp::selected, .error = 25, .received = ""},
        {.condition = "I/O error, the status lines show no fault",
         .answers = {{0s, -EIO}},
         .status = on_line,
         .error = 57,
         .received = ""},
        {.condition = "I/O error from a printer without status lines",
         .answers = {{0s, -EIO}},
         .error = 57,
         .received = ""},
        {.condition = "serial port hung up",
         .answers = {{0s, 1}, {0s, -EIO}},
         .device = serial_port,
         .error = 57,
         .received = "A",
         .opened_afresh = true},
        {.condition = "pseudo-terminal whose other side has gone",
         .answers = {{0s, -EIO}},
         .device = pseudo_terminal,
         .error = 57,
         .received = "",
         .opened_afresh = true},
        {.condition = "paper out on the status lines, even while off line",
         .answers = {{0s, -EIO}},
         .status = lp::paper_out,
         .error = 27,
         .received = ""},
        {.condition = "paper out on the status lines, on line",
         .answers = {{0s, -EIO}},
         .status = on_line | lp::paper_out,
         .error = 27,
         .received = ""},
        {.condition = "paper runs out after the first byte",
         .answers = {{0s, 1}, {0s, -ENOSPC}},
         .error = 27,
         .received = "A"},
        {.condition = "device unplugged",
         .answers = {{0s, -ENODEV}},
         .error = 68,
         .received = "",
         .opened_afresh = true},
        {.condition = "no such unit", .answers = {{0s, -ENXIO}}, .error = 68, .received = "", .opened_afresh = true},
        {.condition = "write not permitted", .answers = {{0s, -EPERM}}, .error = 68, .received = ""},
        {.condition = "write not allowed", .answers = {{0s, -EACCES}}, .error = 68, .received = ""},
        {.condition = "bad descriptor", .answers = {{0s, -EBADF}}, .error = 68, .received = ""},
        {.condition = "write refused as invalid", .answers = {{0s, -EINVAL}}, .error = 68, .received = ""},
        {.condition = "broken pipe", .answers = {{0s, -EPIPE}}, .error = 57, .received = ""},
        {.condition = "file too large", .answers = {{0s, -EFBIG}}, .error = 57, .received = ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.condition);
        FakeDevice fake;
        fake.answers.assign(row.answers.begin(), row.answers.end());
        fake.device = row.device;
        // The serial port and the pseudo-terminal answer as terminals, the parallel port does not.
        // Those two are also the rows where an I/O error makes the device let go of its
        // descriptor.
        fake.terminal = row.device != parallel_printer;
        fake.status = row.status;
        fake.poll_always_ready = row.poll_always_ready;
        LptDevice device{"/dev/lp0", fake};

        // No open() comes first: the write opens the path itself, which is the first of the opens
        // counted below.
        EXPECT_EQ(error_from([&] { device.write("ABC"); }), row.error);
        EXPECT_EQ(fake.received, row.received);
        EXPECT_EQ(device.is_open(), !row.opened_afresh);

        // The device works again: the next byte goes out, on the descriptor
        // kept or on one opened afresh.
        fake.answers.clear();
        // With no answers left, write takes everything and no longer looks at stuck_until, so an
        // hour left over from a stuck row doesn't hold this byte back.
        EXPECT_EQ(error_from([&] { device.write("D"); }), no_error);
        EXPECT_EQ(fake.received, row.received + "D");
        // A device opened afresh shows two opens and one close, the second descriptor still being
        // held. One that was kept shows one open and no close.
        EXPECT_EQ(fake.opens, row.opened_afresh ? 2 : 1);
        EXPECT_EQ(fake.closes, row.opened_afresh ? 1 : 0);
    }
}

TEST(LptDeviceTest, SigtermWhilePrinterIsStuckEndsTheProgram) {
    FakeDevice fake;
    fake.answers = {{for_ever, 1}};
    // Comes well before the 10 s limit, so the write must end in ProgramEnd and not in error 24.
    fake.signal_after = 3s;
    LptDevice device{"/dev/lp0", fake};

    try {
        device.write("A");
        FAIL() << "the write went through";
    } catch (const ProgramEnd& end) {
        // The shell's convention for death by signal; SIGTERM is 15, which makes 143.
        EXPECT_EQ(end.status, 128 + SIGTERM);
    }
}

TEST(LptDeviceTest, ResizeWhilePrinterIsStuckDoesNotCutTheWaitShort) {
    FakeDevice fake;
    // Free at 9 s, just inside the limit, with the signal at 3 s. A wait that gave up at the
    // signal would leave the byte unsent, and one that kept polling the undrained wake pipe would
    // hold the clock at 3 s until max_polls throws.
    fake.answers = {{9s, 1}};
    fake.signal_after = 3s;
    fake.signal_number = SIGWINCH;
    LptDevice device{"/dev/lp0", fake};

    EXPECT_EQ(error_from([&] { device.write("A"); }), no_error);
    EXPECT_EQ(fake.received, "A");
}

// The defaults describe a printer that opens without trouble, so each row names only what differs.
// The order of the fields binds the rows here too.
struct OpenCase {
    const char* device;
    int stat_result = 0;
    mode_t path_type = S_IFCHR;
    int open_result = FakeDevice::device_fd;
    mode_t file_type = S_IFCHR;
    dev_t number = parallel_printer;
    bool terminal = false;
    bool raw_mode_refused = false;
    int error;
    bool looked_inside = true;  // the path was opened, or at least tried
};

TEST(LptDeviceTest, OpeningFailsWith68AndSendsNothing) {
    // The rows fail at successive stages: at the look from outside, where looked_inside is false;
    // at the open; and on the open descriptor, where its type, its terminal number or raw mode
    // rules it out.
    const std::vector<OpenCase> cases = {
        {.device = "missing", .stat_result = -ENOENT, .error = 68, .looked_inside = false},
        {.device = "regular file", .path_type = S_IFREG, .error = 68, .looked_inside = false},
        {.device = "FIFO", .path_type = S_IFIFO, .error = 68, .looked_inside = false},
        {.device = "directory", .path_type = S_IFDIR, .error = 68, .looked_inside = false},
        {.device = "block device", .path_type = S_IFBLK, .error = 68, .looked_inside = false},
        {.device = "not allowed", .open_result = -EACCES, .error = 68},
        {.device = "replaced by a FIFO once looked at", .file_type = S_IFIFO, .error = 68},
        {.device = "socket", .path_type = S_IFSOCK, .error = 68, .looked_inside = false},
        {.device = "the program's own terminal", .number = FakeDevice::own_terminal, .terminal = true, .error = 68},
        {.device = "terminal refusing raw mode",
         .number = pseudo_terminal,
         .terminal = true,
         .raw_mode_refused = true,
         .error = 68},
        {.device = "another terminal", .number = pseudo_terminal, .terminal = true, .error = no_error},
        {.device = "printer", .error = no_error},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.device);
        FakeDevice fake;
        fake.stat_result = row.stat_result;
        fake.path_type = row.path_type;
        fake.open_result = row.open_result;
        fake.file_type = row.file_type;
        fake.device = row.number;
        fake.terminal = row.terminal;
        fake.raw_mode_refused = row.raw_mode_refused;
        LptDevice device{"/dev/lp0", fake};

        EXPECT_EQ(error_from([&] { device.write("A"); }), row.error);
        const bool opened = row.error == no_error;
        EXPECT_EQ(device.is_open(), opened);
        EXPECT_EQ(fake.received, opened ? "A" : "");
        EXPECT_EQ(fake.open_calls > 0, row.looked_inside);
        // A descriptor that was opened and then refused must be closed again. Raw mode refused
        // gives one open and one close; an open that fails with -EACCES gives none of either; a
        // printer in use has one open and no close.
        EXPECT_EQ(fake.closes, fake.opens - (opened ? 1 : 0)) << "a descriptor was left open";
        // A crash gives a terminal its mode back for as long as it is held.
        EXPECT_EQ(fake.crash_restore_fd, opened && row.terminal ? FakeDevice::device_fd : -1);
        // Also runs on devices that never opened, so close() has to be harmless there. For the
        // terminal that did open, it must withdraw the crash registration before the descriptor
        // number can be used again.
        device.close();
        EXPECT_EQ(fake.crash_restore_fd, -1);
    }
}

TEST(LptDeviceTest, OnlyPrintersAreToldToReportFaults) {
    struct Case {
        const char* device;
        dev_t number;
        bool abort_requested;
    };
    // The USB printer and hiddev share major 180, so the major number alone can't decide which of
    // them gets the request.
    const std::vector<Case> cases = {
        {"/dev/lp0", makedev(6, 0), true},
        {"/dev/usb/lp0", makedev(180, 0), true},
        {"/dev/ttyS0", makedev(4, 64), false},
        {"/dev/usb/hiddev0", makedev(180, 96), false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.device);
        FakeDevice fake;
        fake.device = row.number;
        LptDevice device{row.device, fake};

        // No byte is written: the request belongs to opening, so it is in force before the first
        // write.
        device.open();
        EXPECT_EQ(fake.abort_requested, row.abort_requested);
    }
}

TEST(LptDeviceTest, NoPortBehindLpt1RaisesAtEveryByte) {
    FakeDevice fake;
    LptDevice device{"", fake};

    EXPECT_EQ(error_from([&] { device.open(); }), 68);
    EXPECT_EQ(error_from([&] { device.write("A"); }), 68);
    // The fake would accept whatever path it is given, so a count of 0 shows that the refusal
    // comes before any descriptor is obtained.
    EXPECT_EQ(fake.opens, 0);
}

// Real files and devices from here on.

using test::TempDir;

using test::file_content;

// Owns a descriptor and closes it when the scope ends, also when an ASSERT leaves the test early.
// A copy would close the same number twice, so copying is deleted.
class Fd {
public:
    // Takes the result of a failed open as well: -1 is kept and never closed, which lets the tests
    // check get() after construction.
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Everything that arrives on fd until it has been quiet for a moment.
std::string read_all(int fd) {
    std::string bytes;
    pollfd ready{fd, POLLIN, 0};
    // Each arrival starts the 200 ms again, so this limits the gap between bytes and not the whole
    // read. Every call that ends by silence costs that long.
    constexpr int quiet_ms = 200;
    while (::poll(&ready, 1, quiet_ms) > 0) {
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// The names of the events inotify has for the watches of fd so far.
std::vector<std::string> inotify_events(int fd) {
    // Event kinds outside this table are dropped, so an empty result speaks only for these six.
    static constexpr std::pair<std::uint32_t, const char*> names[] = {
        {IN_OPEN, "open"},           {IN_CLOSE_WRITE, "close after writing"},
        {IN_CLOSE_NOWRITE, "close"}, {IN_MODIFY, "modify"},
        {IN_ATTRIB, "attributes"},   {IN_CREATE, "create"},
    };
    std::vector<std::string> seen;
    // The events are read in place through a cast pointer, which needs the buffer aligned for
    // inotify_event.
    alignas(inotify_event) char buffer[4096];
    ssize_t got = 0;
    // Ends when read has nothing more and returns -1, so fd must be non-blocking; on a blocking
    // one the last read would wait for ever.
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            for (const auto& [mask, name] : names) {
                if ((event->mask & mask) != 0) {
                    seen.push_back(std::string(name) + " " + event->name);
                }
            }
            // Records vary in length: the fixed header is followed by len bytes of name, padding
            // included. Stepping by the header alone would land inside a name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return seen;
}

TEST(LptDeviceTest, WhatIsNotACharacterDeviceGives68AndIsNeverOpened) {
    TempDir dir;
    const auto file = dir / "file";
    const std::string label = "DISQUETTE 1\r\n";
    // The temporary stream is destroyed at the end of this statement, so the label is on disk and
    // the file closed before the watch begins.
    std::ofstream{file, std::ios::binary} << label;
    const auto directory = dir / "directory";
    std::filesystem::create_directory(directory);
    const auto fifo = dir / "fifo";
    const auto fifo_with_reader = dir / "fifo_with_reader";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(fifo_with_reader.c_str(), 0600), 0);
    // O_NONBLOCK lets the reading end open without a writer; otherwise this call would block the
    // test.
    const Fd reader{::open(fifo_with_reader.c_str(), O_RDONLY | O_NONBLOCK)};
    ASSERT_GE(reader.get(), 0);
    const auto missing = dir / "missing";
    // Watched from here on: whoever watches a file sees it opened.
    const Fd watch{inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
    ASSERT_GE(watch.get(), 0);
    // One watch on the directory reports on the entries in it by name, the missing file included,
    // should it get created. Looking at a path with stat raises no event, so the device may do
    // that unseen.
    ASSERT_GE(inotify_add_watch(watch.get(), file.parent_path().c_str(), IN_ALL_EVENTS), 0);

    for (const auto& path : {file, directory, fifo, fifo_with_reader, missing}) {
        SCOPED_TRACE(path.filename().string());
        LptDevice device{path.string()};
        EXPECT_EQ(error_from([&] { device.write("X"); }), 68);
        EXPECT_FALSE(device.is_open());
    }
    EXPECT_EQ(inotify_events(watch.get()), std::vector<std::string>{});
    EXPECT_EQ(file_content(file), label);
    EXPECT_FALSE(std::filesystem::exists(missing));
    // A writer that came and went would leave the reader a hang-up to read.
    pollfd woken{reader.get(), POLLIN, 0};
    // poll reports a hang-up even though only POLLIN was asked for, so 0 rules out both bytes and
    // a departed writer.
    EXPECT_EQ(::poll(&woken, 1, 0), 0) << "the FIFO's reader was woken";
}

TEST(LptDeviceTest, TerminalReceivesEveryByteUnchanged) {
    const Fd master{posix_openpt(O_RDWR | O_NOCTTY)};
    ASSERT_GE(master.get(), 0);
    ASSERT_EQ(grantpt(master.get()), 0);
    ASSERT_EQ(unlockpt(master.get()), 0);
    // ptsname may return a static buffer, so the name is copied into a string at once.
    const std::string slave = ptsname(master.get());
    // Holds the terminal open after the device lets go, and sees its modes.
    const Fd observer{::open(slave.c_str(), O_RDWR | O_NOCTTY)};
    ASSERT_GE(observer.get(), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(observer.get(), &before), 0);

    // The length is given because the NUL would otherwise end the string: 4 bytes in the first
    // piece and 11 in the second make 15. The literal is split because \x00B would be read as the
    // single byte 0x0B. Line feeds and carriage returns are in it because a terminal outside raw
    // mode may rewrite them.
    const std::string bytes{"\x1B@A\x00"
                            "B\r\n\x1BW\x01\x82\xFF\n\r\x1B",
                            15};
    {
        LptDevice device{slave};
        device.write(bytes);
        // The device lets go before the master is read. The observer still holds the other side,
        // so the master sees silence after the last byte and not a hang-up.
        device.close();
    }
    EXPECT_EQ(read_all(master.get()), bytes);

    termios after{};
    ASSERT_EQ(tcgetattr(observer.get(), &after), 0);
    // Raw mode changes the flags of the terminal itself, not of one descriptor, so the observer
    // would see whatever the device failed to put back.
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

// Four statements of a printout, each handed to the device as one run when
// `together`, else one channel operation at a time; the third runs past
// column 80 and breaks its line.
using Statement = void (*)(PrinterChannel&);
constexpr Statement statements[] = {
    [](PrinterChannel& p) {
        p.printer_put_text("\x1B@");
        p.printer_put_text("\x1Bx\x01");
        p.printer_put_text("\x1B"
                           "E");
    },
    [](PrinterChannel& p) {
        p.printer_put_text("\x1BW\x01");
        p.printer_put_spaces(3);
        p.printer_put_text("DISQUETTE");
        // The explicit length 3 keeps the NUL, which is the argument of the sequence; a plain
        // literal would be cut to two bytes.
        p.printer_put_text(std::string_view("\x1BW\x00", 3));
        p.printer_new_line();
    },
    [](PrinterChannel& p) {
        p.printer_put_spaces(74);
        p.printer_put_text("ABCD");
        p.printer_put_text("EFGHIJKL");
    },
    [](PrinterChannel& p) { p.printer_new_line(); },
};

// The -1 values stand for a run without failure; the column is read only when a statement fails.
struct StatementsRun {
    int error = no_error;
    int failed_statement = -1;
    int column_after_failure = -1;
};

// Runs the statements from `first`; stops at the first that fails.
StatementsRun run_statements(PrinterChannel& channel, bool together, std::size_t first = 0) {
    StatementsRun run;
    for (std::size_t i = first; i < std::size(statements); ++i) {
        // The error is caught around the whole statement, so its remaining operations are skipped
        // in both modes. That is what makes the two columns comparable after a failure.
        run.error = error_from([&] {
            if (together) {
                channel.in_one_run([&] { statements[i](channel); });
            } else {
                statements[i](channel);
            }
        });
        if (run.error != no_error) {
            run.failed_statement = static_cast<int>(i);
            run.column_after_failure = channel.printer_column();
            return run;
        }
    }
    return run;
}

// Statements handed over whole reach a real device in as few writes as it
// takes, and every byte, every failure and the column it leaves are those of
// one write per byte: the recording printer, written byte by byte, is the
// measure of both.
TEST(LptDeviceTest, StatementsInOneRunGiveTheBytesAndFailuresOfOneWritePerByte) {
    struct Case {
        const char* what;
        long bytes_per_write;                     // what the device takes of each write; 0 all
        std::optional<std::size_t> failing_byte;  // EIO there, once
    };
    const std::vector<Case> cases = {
        {"the device takes every write whole", 0, std::nullopt},
        {"the device takes 1 byte of each write", 1, std::nullopt},
        {"the device takes 3 bytes of each write", 3, std::nullopt},
        {"1 byte of each write, failing in the first statement", 1, 4},
        {"1 byte of each write, failing at the title's first letter", 1, 10},
        {"1 byte of each write, failing at the line feed", 1, 22},
        {"1 byte of each write, failing at the line break past column 80", 1, 104},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        test::RecordingPrinter reference_printer;
        PrinterChannel reference(reference_printer);
        FakeDevice fake;
        const long take = row.bytes_per_write > 0 ? row.bytes_per_write : 1 << 20;
        // How many bytes the scripted answers cover: up to the failing byte, or 200 when nothing
        // fails. With 3 bytes per write, 200 makes 67 answers, the last of them for 2 bytes; with
        // the huge take it makes a single answer, after which the fake takes everything anyway.
        const std::size_t answers = row.failing_byte ? *row.failing_byte : 200;
        for (std::size_t taken = 0; taken < answers; taken += static_cast<std::size_t>(take)) {
            const auto size = std::min<std::size_t>(static_cast<std::size_t>(take), answers - taken);
            fake.answers.push_back({0ms, static_cast<long>(size)});
        }
        if (row.failing_byte) {
            // Used up by the one write it fails, so later statements go through. For failing byte
            // 4 at 1 byte per write, four answers come first and exactly 4 bytes arrive. The fake
            // has no status lines, hence the 57 expected of the reference.
            fake.answers.push_back({0ms, -EIO});
            reference_printer.fail_at(*row.failing_byte, 57);
        }
        LptDevice device("/dev/lp0", fake);
        PrinterChannel channel(device);

        const StatementsRun expected = run_statements(reference, false);
        const StatementsRun got = run_statements(channel, true);
        EXPECT_EQ(got.error, expected.error);
        EXPECT_EQ(got.failed_statement, expected.failed_statement);
        EXPECT_EQ(got.column_after_failure, expected.column_after_failure);
        EXPECT_EQ(fake.received, reference_printer.bytes);
        if (row.failing_byte) {
            EXPECT_EQ(got.error, 57);
            EXPECT_EQ(fake.received.size(), *row.failing_byte);
            // The rest goes on from the statement after the failed one, as
            // the next statement would.
            run_statements(reference, false, static_cast<std::size_t>(expected.failed_statement) + 1);
            run_statements(channel, true, static_cast<std::size_t>(got.failed_statement) + 1);
            EXPECT_EQ(fake.received, reference_printer.bytes);
            EXPECT_EQ(channel.printer_column(), reference.printer_column());
        } else {
            EXPECT_EQ(got.error, no_error);
            EXPECT_EQ(channel.printer_column(), reference.printer_column());
            // When the device takes every write whole, each statement must cost one write.
            // Otherwise this is the byte count divided by the take, rounded up, which for 1 byte
            // per write is the byte count itself.
            const auto expected_writes =
                row.bytes_per_write == 0
                    ? static_cast<int>(std::size(statements))
                    : static_cast<int>((fake.received.size() + static_cast<std::size_t>(take) - 1) /
                                       static_cast<std::size_t>(take));
            // At 3 bytes per write the total can't be foretold by rounding, since each statement
            // may end in a short write: two runs of 7 bytes take 3 writes each, 6 in all, where 14
            // bytes rounded up would give 5.
            if (row.bytes_per_write != 3) {
                EXPECT_EQ(fake.writes, expected_writes);
            }
        }
    }
}

}  // namespace
}  // namespace galvinor::host
