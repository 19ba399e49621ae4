/*
 * Checks how a write to a printer device turns the device's condition into an error number, first
 * on a simulated device, then on real files, FIFOs and a pseudo-terminal. LptDevice works through
 * the DeviceOps it is given, so FakeDevice can answer from a script set up beforehand and record
 * what reached it. Simulated time moves only inside poll, which jumps to the next event or the end
 * of the timeout, so an hour's wait takes no real time. A refused write starts an answer's stuck
 * period and later polls run it down, since both work on one clock. The last tests pass no
 * DeviceOps and meet the system itself.
 */
#include "host/lpt_device.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "error_number.hpp"
#include "temp_dir.hpp"
#include "errors/basic_error.hpp"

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
    struct Answer {
        std::chrono::milliseconds stuck;
        long result;
    };

    static constexpr int device_fd = 7;
    static constexpr int wake_pipe = 8;

    // The device.
    std::deque<Answer> answers;
    // A negative value is the -errno that open gives back; such a failure is not counted in opens,
    // so opens minus closes is the number of descriptors still held.
    int open_result = device_fd;
    mode_t file_type = S_IFCHR;
    dev_t device = makedev(6, 0);  // /dev/lp0
    bool terminal = false;
    bool raw_mode_refused = false;
    std::optional<int> status;       // none: no LPGETSTATUS
    bool poll_always_ready = false;  // as the lp driver
    // A signal coming in while the program waits.
    std::optional<Clock::duration> signal_after;
    int signal_number = SIGTERM;

    // What the program did.
    std::string received;
    int opens = 0;
    int closes = 0;
    bool abort_requested = false;

    int open(const std::string&) override {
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
    int tcgetattr(int, termios&) override { return terminal ? 0 : -ENOTTY; }
    int tcsetattr(int, const termios&) override { return raw_mode_refused ? -EIO : 0; }
    // The argument is not looked at: any call counts as a request to report faults.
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
    long write(int, std::string_view bytes) override {
        if (answers.empty()) {
            received += bytes;
            return static_cast<long>(bytes.size());
        }
        // An answer's time runs from the first write that meets it, not from the end of the answer
        // before. With 0s the deadline equals the clock, so the same call goes on to the result.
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
        // An answer may allow more than is offered, so the count is capped: with 3 allowed and one
        // byte offered, 1 is returned.
        const auto taken = std::min(static_cast<std::size_t>(result), bytes.size());
        received += bytes.substr(0, taken);
        return static_cast<long>(taken);
    }
    int poll(pollfd* fds, nfds_t count, int timeout_ms) override {
        if (++polls > max_polls) {
            throw std::runtime_error("the device is polled in a busy loop");
        }
        // Takes the earliest of the timeout and the moments the descriptors get ready. With a 10 s
        // timeout, a device stuck for an hour and a signal due at 3 s, the clock stops at 3 s and
        // the wake pipe is what reports ready.
        auto until = clock + std::chrono::milliseconds(timeout_ms);
        for (nfds_t i = 0; i < count; ++i) {
            if (const auto ready = ready_at(fds[i].fd)) {
                // A moment already past counts as now. Without the max, a signal from 3 s would
                // turn a clock standing at 5 s back.
                until = std::min(until, std::max(*ready, clock));
            }
        }
        clock = until;
        int ready_count = 0;
        // Needs a second pass, because readiness has to be judged by the clock after the jump.
        for (nfds_t i = 0; i < count; ++i) {
            const auto ready = ready_at(fds[i].fd);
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
    // SIGWINCH still makes the wake pipe ready but gives 0 here, so a caller has to ask this
    // method whether a wake-up means the end.
    int termination_signal() override {
        const bool ends_program = signal_number != SIGWINCH;
        return signal_came() && ends_program ? signal_number : 0;
    }

private:
    // High enough for honest waiting: 27 s polled in steps of 1 ms is 27000 calls. A loop that
    // never moves the clock ends in an exception instead of hanging the test.
    static constexpr int max_polls = 100000;

    bool signal_came() const { return signal_after && clock >= start + *signal_after; }
    // No value means never ready, which also covers a descriptor of -1. With poll_always_ready the
    // device is ready now even while write answers EAGAIN, so time passes only in a poll that
    // leaves the device out. The wake pipe stays ready once the signal has come, as nothing drains
    // it.
    std::optional<Clock::time_point> ready_at(int fd) const {
        if (fd == device_fd) {
            return poll_always_ready ? clock : stuck_until.value_or(clock);
        }
        if (fd == wake_pipe && signal_after) {
            return start + *signal_after;
        }
        return std::nullopt;
    }

    Clock::time_point start{};
    Clock::time_point clock{};
    // Empty between answers; ready_at then takes the device as ready at once.
    std::optional<Clock::time_point> stuck_until;
    int polls = 0;
};

// Far beyond the 10 s limit, yet finite, so that adding it to the clock stays plain arithmetic.
constexpr auto for_ever = std::chrono::milliseconds(std::chrono::hours(1));

// Rows name their fields and leave out those with defaults. Designated initialisers must follow
// the order of declaration, so moving a field breaks the rows.
struct WriteCase {
    const char* condition;
    std::vector<FakeDevice::Answer> answers;
    std::optional<int> status = std::nullopt;
    bool poll_always_ready = false;
    int error;
    std::string received;
};

TEST(LptDeviceTest, DeviceConditionGivesErrorNumber) {
    // The error line of a parallel port is active low: a healthy printer has both bits set, and
    // the selected bit alone, as in the device fault row, means an error.
    const int on_line = lp::selected | lp::error_line;
    // The 9 s row lasts 27 s in all and still succeeds, so the 10 s limit has to start again with
    // every byte taken. The paper-out rows show that this bit outweighs both the off-line and the
    // on-line state.
    const std::vector<WriteCase> cases = {
        {.condition = "printer takes nothing for 10 s",
         .answers = {{for_ever, 3}},
         .error = 24,
         .received = ""},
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
        {.condition = "off line",
         .answers = {{0s, -EIO}},
         .status = lp::error_line,
         .error = 24,
         .received = ""},
        {.condition = "device fault",
         .answers = {{0s, -EIO}},
         .status = lp::selected,
         .error = 25,
         .received = ""},
        {.condition = "I/O error from a device without status lines",
         .answers = {{0s, -EIO}},
         .error = 25,
         .received = ""},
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
        {.condition = "device unplugged", .answers = {{0s, -ENODEV}}, .error = 68, .received = ""},
        {.condition = "no such unit", .answers = {{0s, -ENXIO}}, .error = 68, .received = ""},
        {.condition = "write refused", .answers = {{0s, -EPERM}}, .error = 57, .received = ""},
        {.condition = "broken pipe", .answers = {{0s, -EPIPE}}, .error = 57, .received = ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.condition);
        FakeDevice fake;
        fake.answers.assign(row.answers.begin(), row.answers.end());
        fake.status = row.status;
        fake.poll_always_ready = row.poll_always_ready;
        LptDevice device{"/dev/lp0", fake};

        EXPECT_EQ(error_from([&] { device.write("ABC"); }), row.error);
        EXPECT_EQ(fake.received, row.received);
        // Error 68 is the one that must drop the descriptor; after the others the device stays
        // open for a further write.
        const bool gone = row.error == 68;
        EXPECT_EQ(device.is_open(), !gone);
    }
}

TEST(LptDeviceTest, DeviceThatIsGoneIsOpenedAfreshByTheNextWrite) {
    FakeDevice fake;
    fake.answers = {{0s, -ENODEV}};
    LptDevice device{"/dev/usb/lp0", fake};

    EXPECT_EQ(error_from([&] { device.write("A"); }), 68);
    EXPECT_EQ(fake.closes, 1);
    EXPECT_EQ(error_from([&] { device.write("B"); }), no_error);
    EXPECT_EQ(fake.opens, 2);
    // The byte that failed is not kept and sent later: "A" is lost with the old descriptor.
    EXPECT_EQ(fake.received, "B");
}

TEST(LptDeviceTest, SigtermWhilePrinterIsStuckEndsTheProgram) {
    FakeDevice fake;
    fake.answers = {{for_ever, 1}};
    fake.signal_after = 3s;
    LptDevice device{"/dev/lp0", fake};

    try {
        device.write("A");
        FAIL() << "the write went through";
    } catch (const ProgramEnd& end) {
        // The signal at 3 s comes before the 10 s limit, so the wait must end in ProgramEnd, with
        // status 128 + 15 = 143, and not in error 24.
        EXPECT_EQ(end.status, 128 + SIGTERM);
    }
}

TEST(LptDeviceTest, ResizeWhilePrinterIsStuckDoesNotCutTheWaitShort) {
    FakeDevice fake;
    // The wake pipe is ready from 3 s on, but the printer takes the byte at 9 s. Waiting must go
    // on past the signal without spinning on the pipe, or max_polls is reached.
    fake.answers = {{9s, 1}};
    fake.signal_after = 3s;
    fake.signal_number = SIGWINCH;
    LptDevice device{"/dev/lp0", fake};

    EXPECT_EQ(error_from([&] { device.write("A"); }), no_error);
    EXPECT_EQ(fake.received, "A");
}

struct OpenCase {
    // Just a label for the trace; the path opened is the same in every row.
    const char* device;
    int open_result = FakeDevice::device_fd;
    mode_t file_type = S_IFCHR;
    bool terminal = false;
    bool raw_mode_refused = false;
    int error;
};

TEST(LptDeviceTest, OpeningFailsWith68AndSendsNothing) {
    // The last two rows are the counterpart: a terminal that accepts raw mode and a plain printer
    // must both open.
    const std::vector<OpenCase> cases = {
        {.device = "missing", .open_result = -ENOENT, .error = 68},
        {.device = "not allowed", .open_result = -EACCES, .error = 68},
        {.device = "block device", .file_type = S_IFBLK, .error = 68},
        {.device = "socket", .file_type = S_IFSOCK, .error = 68},
        {.device = "terminal refusing raw mode", .terminal = true, .raw_mode_refused = true, .error = 68},
        {.device = "terminal", .terminal = true, .error = no_error},
        {.device = "printer", .error = no_error},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.device);
        FakeDevice fake;
        fake.open_result = row.open_result;
        fake.file_type = row.file_type;
        fake.terminal = row.terminal;
        fake.raw_mode_refused = row.raw_mode_refused;
        LptDevice device{"/dev/lp0", fake};

        EXPECT_EQ(error_from([&] { device.write("A"); }), row.error);
        const bool opened = row.error == no_error;
        EXPECT_EQ(device.is_open(), opened);
        EXPECT_EQ(fake.received, opened ? "A" : "");
        // A block device is opened once and must be closed once; a missing one gives 0 and 0; a
        // printer is still open, so 1 open and 0 closes.
        EXPECT_EQ(fake.closes, fake.opens - (opened ? 1 : 0)) << "a descriptor was left open";
    }
}

TEST(LptDeviceTest, OnlyPrintersAreToldToReportFaults) {
    struct Case {
        const char* device;
        dev_t number;
        bool abort_requested;
    };
    // The last row shares major number 180 with the USB printer, so the major number alone cannot
    // decide.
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

        device.open();
        EXPECT_EQ(fake.abort_requested, row.abort_requested);
    }
}

TEST(LptDeviceTest, NoPortBehindLpt1RaisesAtEveryByte) {
    FakeDevice fake;
    LptDevice device{"", fake};

    EXPECT_EQ(error_from([&] { device.open(); }), 68);
    EXPECT_EQ(error_from([&] { device.write("A"); }), 68);
    // The fake would have let an open succeed and counted it, so zero shows that the error arises
    // before the device is asked.
    EXPECT_EQ(fake.opens, 0);
}

// Real files and devices from here on.

using test::TempDir;

using test::file_content;

// Owns one descriptor. Copying is ruled out because two owners would close the same number twice.
// A failed open may be stored too, so tests check get() before use.
class Fd {
public:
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
    constexpr int quiet_ms = 200;
    // The quiet time starts anew after each chunk; a timeout or a poll error ends the loop.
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

TEST(LptDeviceTest, WhatIsNotACharacterDeviceGives68AndIsLeftAlone) {
    TempDir dir;
    const auto file = dir / "file";
    const std::string label = "DISQUETTE 1\r\n";
    std::ofstream{file, std::ios::binary} << label;
    const auto directory = dir / "directory";
    std::filesystem::create_directory(directory);
    const auto fifo = dir / "fifo";
    const auto fifo_with_reader = dir / "fifo_with_reader";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(fifo_with_reader.c_str(), 0600), 0);
    // Without O_NONBLOCK this open would wait for a writer. With a reader present, opening the
    // FIFO for writing can succeed, so the device has to reject it by its file type.
    const Fd reader{::open(fifo_with_reader.c_str(), O_RDONLY | O_NONBLOCK)};
    ASSERT_GE(reader.get(), 0);
    const auto missing = dir / "missing";

    for (const auto& path : {file, directory, fifo, fifo_with_reader, missing}) {
        SCOPED_TRACE(path.filename().string());
        LptDevice device{path.string()};
        EXPECT_EQ(error_from([&] { device.write("X"); }), 68);
        EXPECT_FALSE(device.is_open());
    }
    // Catches an open that truncates the file or writes to it; the next check catches one that
    // creates what is missing.
    EXPECT_EQ(file_content(file), label);
    EXPECT_FALSE(std::filesystem::exists(missing));
    char byte = 0;
    // End of file gives 0 and an empty pipe with a writer gives -1; both mean that nothing
    // arrived.
    EXPECT_LE(::read(reader.get(), &byte, 1), 0) << "a byte went into the FIFO";
}

TEST(LptDeviceTest, TerminalReceivesEveryByteUnchanged) {
    const Fd master{posix_openpt(O_RDWR | O_NOCTTY)};
    ASSERT_GE(master.get(), 0);
    // The slave side can be opened only after grantpt and unlockpt.
    ASSERT_EQ(grantpt(master.get()), 0);
    ASSERT_EQ(unlockpt(master.get()), 0);
    const std::string slave = ptsname(master.get());
    // Holds the terminal open after the device lets go, and sees its modes.
    const Fd observer{::open(slave.c_str(), O_RDWR | O_NOCTTY)};
    ASSERT_GE(observer.get(), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(observer.get(), &before), 0);

    // The length is given because the text holds a zero byte, where a plain C string would end.
    // The literal is split so that B is not read as a further hex digit of \x00. The lone \n would
    // come out as \r\n from a terminal left in its usual output mode.
    const std::string bytes{"\x1B@A\x00" "B\r\n\x1BW\x01\x82\xFF\n\r\x1B", 15};
    {
        LptDevice device{slave};
        device.write(bytes);
        device.close();
    }
    EXPECT_EQ(read_all(master.get()), bytes);

    termios after{};
    ASSERT_EQ(tcgetattr(observer.get(), &after), 0);
    // Raw mode must be undone by close, so that the terminal is left with the flags it had before.
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

}  // namespace
}  // namespace galvinor::host
