/*
 * Checks that the terminal is handed back in order, whether the program ends, is stopped or
 * crashes. The mode tests replay short scripts against a port that logs its calls, so they need no
 * real terminal. The signal tests install the real handlers and raise real signals, and those that
 * record a termination or kill the process run in a child that the parent judges by its exit. The
 * crash tests share a pseudo-terminal with that child, and the parent reads from it what the dying
 * process left behind.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cp850/cp850.hpp"
#include "process/signals.hpp"
#include "terminal/terminal.hpp"
#include "terminal/terminal_modes.hpp"
#include "terminal/undo_stack.hpp"

namespace galvinor::host {
namespace {

using namespace std::string_literals;

// ------------------------------------------------ set-up and tear-down order

constexpr std::string_view setup = "\x1b[?1049h\x1b[?25l\x1b[?2004h";
// Two questions sent together: the keyboard flags in force, then the device attributes. A terminal
// that knows nothing of the first still answers the second in most cases.
constexpr std::string_view query = "\x1b[?u\x1b[c";
// Undoes setup from its last step to its first: paste mode off, cursor shape reset and cursor
// shown, then colours reset and screen cleared, and the alternate screen left last.
constexpr std::string_view teardown = "\x1b[?2004l\x1b[0 q\x1b[?25h\x1b[m\x1b[H\x1b[2J\x1b[?1049l";
constexpr std::string_view pop_flags = "\x1b[<u";
constexpr std::string_view push_flags = "\x1b[>25u";
const std::string raw = "<raw mode>";
const std::string restored = "<modes restored>";

// Each call becomes one log entry, so an expected list checks how bytes are grouped into writes as
// well as their order. Mode changes are logged as marker strings among the writes.
struct RecordingPort : TerminalPort {
    std::vector<std::string> log;
    std::string crash_bytes;
    void write(std::string_view bytes) override { log.emplace_back(bytes); }
    void enter_raw_mode() override { log.push_back(raw); }
    void restore_modes() override { log.push_back(restored); }
    // Kept out of the log because it writes nothing to the terminal; only the latest value counts.
    void set_crash_restore(const std::string& bytes) override { crash_bytes = bytes; }
};

std::string cat(std::string_view a, std::string_view b) { return std::string(a) + std::string(b); }

// Runs a script on the modes: s start, k the terminal took the keyboard
// flags, z stop, e end; then the modes go out of scope.
std::vector<std::string> run_script(std::string_view query_bytes, std::string_view script) {
    RecordingPort port;
    {
        // The inner block destroys modes before the log is read, so whatever the destructor gives
        // back is in the result. The port is declared outside because it must outlive modes.
        TerminalModes modes(port, query_bytes);
        for (char op : script) {
            switch (op) {
                case 's': modes.start(); break;
                case 'k': modes.keyboard_flags_pushed(); break;
                case 'z': modes.suspend(); break;
                case 'e': modes.end(); break;
            }
        }
    }
    return port.log;
}

struct ModesCase {
    const char* name;
    std::string_view query;
    std::string_view script;
    std::vector<std::string> expected;
};

class TerminalModesTest : public ::testing::TestWithParam<ModesCase> {};

TEST_P(TerminalModesTest, GivesBackWhatItTookInReverseOrder) {
    const ModesCase& c = GetParam();
    EXPECT_EQ(run_script(c.query, c.script), c.expected);
}

// In "skzse" the stop pops the flags, tears down and restores the modes. The second start then
// writes setup with push_flags in place of the query, since the answer is already known. In "szse"
// the second start writes setup alone.
INSTANTIATE_TEST_SUITE_P(
    Scripts, TerminalModesTest,
    ::testing::Values(
        ModesCase{"run_then_end", query, "se", {raw, cat(setup, query), std::string(teardown), restored}},
        ModesCase{
            "keyboard_from_a_pipe_asks_nothing", "", "se", {raw, std::string(setup), std::string(teardown), restored}},
        ModesCase{
            "keyboard_flags_popped_first", query, "ske", {raw, cat(setup, query), cat(pop_flags, teardown), restored}},
        ModesCase{"stop_and_return_pushes_flags_again_without_asking",
                  query,
                  "skzse",
                  {raw, cat(setup, query), cat(pop_flags, teardown), restored, raw, cat(setup, push_flags),
                   cat(pop_flags, teardown), restored}},
        ModesCase{"stop_and_return_without_flags",
                  query,
                  "szse",
                  {raw, cat(setup, query), std::string(teardown), restored, raw, std::string(setup),
                   std::string(teardown), restored}},
        ModesCase{
            "ending_twice_restores_once", query, "see", {raw, cat(setup, query), std::string(teardown), restored}},
        ModesCase{
            "leaving_the_scope_restores", query, "sk", {raw, cat(setup, query), cat(pop_flags, teardown), restored}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(TerminalModes, CrashRestoreFollowsWhatIsInForce) {
    RecordingPort port;
    TerminalModes modes(port, query);
    modes.start();
    // The leading 0x18 is CAN, which makes a terminal abandon an escape sequence cut off halfway.
    // A crash can fall in the middle of a write, and the teardown must still be read from its
    // start.
    EXPECT_EQ(port.crash_bytes, cat("\x18", teardown));
    modes.keyboard_flags_pushed();
    EXPECT_EQ(port.crash_bytes, "\x18"s + std::string(pop_flags) + std::string(teardown));
    modes.end();
    // After a normal end nothing is in force, so a later crash must not tear down a second time.
    EXPECT_EQ(port.crash_bytes, "");
}

// Pushed as A, action, B, C. Unwinding joins C and B into one write, "CB", because nothing lies
// between them; the action has to run before "A", so it splits the bytes. bytes() skips actions
// and gives "CBA".
TEST(UndoStack, RunsStepsLastFirstAndJoinsAdjacentBytes) {
    std::vector<std::string> log;
    UndoStack stack;
    stack.push_bytes("A");
    stack.push_action([&] { log.push_back("action"); });
    stack.push_bytes("B");
    stack.push_bytes("C");
    EXPECT_EQ(stack.bytes(), "CBA");
    const auto record = [&](std::string_view bytes) { log.emplace_back(bytes); };
    stack.unwind(record);
    // The first unwind emptied the stack, so this one must add nothing to the log.
    stack.unwind(record);
    EXPECT_EQ(log, (std::vector<std::string>{"CB", "action", "A"}));
    EXPECT_TRUE(stack.empty());
}

// ---------------------------------------------------------------- report

TEST(ReportText, IsUtf8WithEveryByteAsItsGlyph) {
    // The NUL is added as a counted string because a plain literal would end at it. Expected
    // glyphs: 0x1B is ←, 0x01 is ☺, 0x00 a blank and 0xDB █. Each line gains a newline.
    const std::vector<std::string> lines{
        std::string("Erreur non prévue N°  24 "_cp850),
        std::string("Délai d'attente"_cp850) + "\x1b\x01" + std::string(1, '\0') + "\xDB",
    };
    EXPECT_EQ(report_text(lines), "Erreur non prévue N°  24 \nDélai d'attente←☺ █\n");
}

// ---------------------------------------------------------------- signals

bool wake_fd_readable() {
    // A zero timeout makes poll report the present state without waiting.
    pollfd p{signals::wake_fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

struct NoticeCase {
    const char* name;
    int signal;
    bool (*take)();
};

class SignalNoticeTest : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(SignalNoticeTest, RaisedSignalWakesThePollAndIsTakenOnce) {
    const NoticeCase& c = GetParam();
    signals::install();
    signals::drain();
    // The process may have run other cases before, so a stale wake-up or notice would make the
    // checks below meaningless.
    ASSERT_FALSE(wake_fd_readable());
    ASSERT_FALSE(c.take());

    // raise returns only after the handler has run in this thread, so the results can be checked
    // without waiting.
    std::raise(c.signal);

    EXPECT_TRUE(wake_fd_readable());
    signals::drain();
    EXPECT_FALSE(wake_fd_readable());
    // Draining the descriptor clears only the wake-up; the notice stays until it is taken, and
    // taking it clears it.
    EXPECT_TRUE(c.take());
    EXPECT_FALSE(c.take());
    EXPECT_EQ(signals::termination_signal(), 0);
}

INSTANTIATE_TEST_SUITE_P(Notices, SignalNoticeTest,
                         ::testing::Values(NoticeCase{"window_resized", SIGWINCH, signals::take_resized},
                                           NoticeCase{"stop_requested", SIGTSTP, signals::take_stop_requested},
                                           NoticeCase{"continued", SIGCONT, signals::take_continued}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct TerminationCase {
    const char* name;
    int first;
    int second;
};

class TerminationSignalTest : public ::testing::TestWithParam<TerminationCase> {};

// The flag never clears, so each case runs in a child of its own, which
// exits with what it saw.
TEST_P(TerminationSignalTest, FirstOneIsKeptAndWakesThePoll) {
    const TerminationCase& c = GetParam();
    // The exit code carries the result: for SIGTERM then SIGINT the child must exit with 15, not
    // 2. Code 100 stands for a poll that was not woken and matches none of the signals used.
    EXPECT_EXIT(
        {
            signals::install();
            std::raise(c.first);
            std::raise(c.second);
            std::_Exit(wake_fd_readable() ? signals::termination_signal() : 100);
        },
        ::testing::ExitedWithCode(c.first), "");
}

INSTANTIATE_TEST_SUITE_P(Terminations, TerminationSignalTest,
                         ::testing::Values(TerminationCase{"term", SIGTERM, SIGINT},
                                           TerminationCase{"hangup", SIGHUP, SIGTERM},
                                           TerminationCase{"interrupt", SIGINT, SIGQUIT},
                                           TerminationCase{"quit", SIGQUIT, SIGHUP}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Signals, BrokenPipeIsAnErrorNotDeath) {
    signals::install();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // With the read end closed, a write raises SIGPIPE, whose default action kills the process.
    // Getting as far as the EPIPE check shows that install() changed that.
    errno = 0;
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
}

// A pseudo-terminal in raw mode, as the program leaves it while it runs.
struct RawPty {
    int master = -1;
    int slave = -1;
    // The modes as they were before raw mode, which a crash should bring back.
    termios cooked{};

    RawPty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        // On failure slave stays -1, and the tests assert on it before using the terminal.
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        if (slave < 0) return;
        ::tcgetattr(slave, &cooked);
        termios raw_mode = cooked;
        ::cfmakeraw(&raw_mode);
        ::tcsetattr(slave, TCSANOW, &raw_mode);
    }
    ~RawPty() {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
    // Takes only what is already waiting and returns an empty string if there is nothing, so it
    // never blocks on a silent child.
    std::string drain_master() const {
        std::string out;
        char buf[256];
        pollfd p{master, POLLIN, 0};
        while (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
};

// The child's side of a crash: no core file, the handlers, the crash.
[[noreturn]] void crash_with(int crash, const std::string& restore, int tty_fd, const termios* saved) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    signals::install();
    signals::set_crash_restore(restore, tty_fd, saved);
    std::raise(crash);
    // Reached only if the signal did not kill the process. The normal exit then fails the parent's
    // KilledBySignal check.
    std::_Exit(0);
}

class CrashRestoreTest : public ::testing::TestWithParam<int> {};

TEST_P(CrashRestoreTest, WritesThePreparedBytesAndRestoresModesBeforeDying) {
    const int crash = GetParam();
    RawPty pty;
    ASSERT_GE(pty.slave, 0);
    const termios cooked = pty.cooked;
    // The handler must do its work and still let the process die of the same signal, so that the
    // parent sees the true cause.
    EXPECT_EXIT(crash_with(crash, "\x18\x1b[?25h\x1b[?1049l", pty.slave, &cooked), ::testing::KilledBySignal(crash),
                "");

    EXPECT_EQ(pty.drain_master(), "\x18\x1b[?25h\x1b[?1049l");
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
    // Raw mode had cleared these three flags. Terminal modes belong to the device and not to a
    // process, so the parent can see here what the child restored.
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    EXPECT_NE(after.c_oflag & OPOST, 0u);
}

// sigabbrev_np gives names such as "SEGV", which are valid in a test name.
INSTANTIATE_TEST_SUITE_P(Crashes, CrashRestoreTest, ::testing::Values(SIGSEGV, SIGABRT, SIGFPE),
                         [](const auto& param_info) { return std::string(::sigabbrev_np(param_info.param)); });

TEST(Signals, DisarmedCrashRestoreWritesNothing) {
    RawPty pty;
    ASSERT_GE(pty.slave, 0);
    // The child first arms a restore on the terminal, then crash_with replaces it with an empty
    // one before raising. Bytes on the terminal would mean that the earlier setting had survived.
    EXPECT_EXIT(
        {
            signals::set_crash_restore("\x1b[?1049l", pty.slave, nullptr);
            crash_with(SIGSEGV, "", -1, nullptr);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(pty.drain_master(), "");
}

}  // namespace
}  // namespace galvinor::host
