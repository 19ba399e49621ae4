// The real program at the edges of its terminal and its keyboard: keys piped
// far beyond the type-ahead, a terminal that takes no more output, a whole
// job stopped by the shell, a terminal without an alternate screen, no
// standard input at all, and input that leaves a sequence open.
#include "harness.hpp"
#include "process_view.hpp"
#include "program_view.hpp"
#include "restored.hpp"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace galvinor::e2e {
namespace {

const std::string program = GALVINOR_BINARY;

// Long enough for thousands of labels to cross the ptys on a loaded machine.
constexpr int long_timeout_ms = 120000;

std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// More keys than the type-ahead holds, piped at once: one label, then one
// print key for each copy. Every copy prints.
TEST(TerminalEdges, PipedKeysBeyondTheTypeAheadAreAllUsed) {
    constexpr std::size_t copies = 4600;
    PrinterPty printer;
    HarnessOptions options;
    options.stdin_from_pty = false;
    options.stdin_bytes = " TITRE\r\r\r\r\r" + std::string(copies, 'i');
    options.env = {"GALVINOR_LPT1=" + printer.path()};
    Harness h(options);
    h.start(program);

    std::string printed;
    const auto all_printed = [&] {
        printed += printer.read_available(0);
        return occurrences(printed, "TITRE") == copies;
    };
    constexpr int step_ms = 10;
    for (int waited = 0; waited < long_timeout_ms && h.running() && !all_printed(); waited += step_ms)
        h.wait_for(all_printed, step_ms);
    printed += printer.read_available();
    EXPECT_EQ(occurrences(printed, "TITRE"), copies);
    EXPECT_EQ(h.wait_exit(), 0) << h.stderr_text();
}

// The terminal takes no more output (a paused terminal, a stalled link)
// while the program has something to send: a frame, or at the end the
// error report kept for standard error, which is the terminal too. A
// termination signal still ends the program, with its status, and the
// terminal's modes are given back.
TEST(TerminalEdges, TerminationEndsTheProgramWhileTheTerminalTakesNoOutput) {
    struct Case {
        const char* name;
        int signal;
        bool error_report;
    };
    const Case cases[] = {
        {"SIGTERM during a frame", SIGTERM, false},
        {"SIGHUP during a frame", SIGHUP, false},
        {"SIGINT during a frame", SIGINT, false},
        {"SIGQUIT during a frame", SIGQUIT, false},
        {"SIGTERM with an error report to write", SIGTERM, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HarnessOptions options;
        options.stderr_on_pty = true;
        if (c.error_report) {
            // Ctrl+PrtSc, which only the kitty protocol sends, copies the
            // screen to a printer that is not there: the error report.
            options.kitty = true;
            options.env = {"GALVINOR_LPT1=/dev/null/lpt1"};
        }
        Harness h(options);
        h.start(program);
        if (c.error_report) {
            ASSERT_TRUE(h.wait_for([&] { return h.kitty_keys_active(); }));
            ASSERT_TRUE(at_title(h)) << h.screen_text();
            h.key(Key::print_screen, Mod::ctrl);
            ASSERT_TRUE(h.wait_for([&] { return h.screen_contains("Appuyez sur une touche"); })) << h.screen_text();
            h.stall_output();
        } else {
            ASSERT_NO_FATAL_FAILURE(reach_form(h));
            h.stall_output();
            const long long before = bytes_read(h.pid());
            h.type("D");  // its echo is a frame that cannot leave
            ASSERT_TRUE(eventually([&] { return bytes_read(h.pid()) > before; }));
        }
        h.signal(c.signal);
        EXPECT_EQ(h.wait_exit(), 128 + c.signal);
        h.resume_output();
        const termios now = h.slave_termios();
        EXPECT_EQ(now.c_lflag, h.initial_termios().c_lflag);
        EXPECT_EQ(now.c_iflag, h.initial_termios().c_iflag);
        EXPECT_EQ(now.c_oflag, h.initial_termios().c_oflag);
    }
}

// The foreground process group of the terminal, as the kernel tells it for
// a process of its session.
pid_t foreground_group(pid_t member) {
    std::ifstream in("/proc/" + std::to_string(member) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    // After the name: state, ppid, pgrp, session, tty_nr, tpgid.
    for (int i = 0; i < 6; ++i) fields >> field;
    return static_cast<pid_t>(std::stol(field));
}

pid_t first_child(pid_t parent) {
    std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t child = -1;
    in >> child;
    return child;
}

// As under `make run`: a shell with job control starts a job whose first
// process is a parent of the program, in the program's process group. The
// whole job is stopped, as the shell's job control does it, and the shell
// takes the terminal back. Continued in the background (bg), the job stops
// again as soon as the program wants the terminal; fg brings it back, and
// the program comes back where it was and goes on.
TEST(TerminalEdges, WholeJobStoppedAndBroughtBackByTheShell) {
    for (const bool background_first : {false, true}) {
        SCOPED_TRACE(background_first ? "bg, then fg" : "fg");
        HarnessOptions options;
        options.env = {"PS1=$ "};
        options.stderr_on_pty = true;  // where the shell writes its prompt
        Harness h(options);
        h.start("/bin/bash", {"--norc", "--noprofile", "-i"});
        ASSERT_TRUE(h.wait_for([&] { return h.screen_contains("$"); })) << h.screen_text();
        h.send("sh -c '" + program + "; echo ended $?'\r");
        ASSERT_NO_FATAL_FAILURE(reach_form(h));
        h.type("DISQ");
        ASSERT_TRUE(cursor_in_field(h, title_row, field_col + 4)) << h.screen_text();

        // The program is held in a frame that cannot leave, so that the
        // shell has the terminal back before the program gives it back;
        // otherwise which comes first is a race.
        const pid_t job = foreground_group(h.pid());
        ASSERT_NE(job, h.pid());
        const pid_t galvinor = first_child(job);
        ASSERT_GT(galvinor, 0);
        h.stall_output();
        const long long before = bytes_read(galvinor);
        h.type("U");
        ASSERT_TRUE(eventually([&] { return bytes_read(galvinor) > before; }));
        ASSERT_EQ(::kill(-job, SIGTSTP), 0);
        ASSERT_TRUE(eventually([&] { return foreground_group(h.pid()) == h.pid(); }));
        h.resume_output();
        // The shell's notice may have come while the program still had the
        // alternate screen: the program's state tells that it has stopped.
        ASSERT_TRUE(h.wait_for([&] { return !h.alt_screen() && process_state(galvinor) == 'T'; })) << h.screen_text();

        if (background_first) {
            h.send("bg\r");
            // Running again, the program finds the terminal the shell's, and
            // the job stops on it. The shell must have seen that before fg,
            // as a user at the prompt would: fg continues only a job that
            // the shell saw stop.
            // The shell says it continued the job ("... &") before the job
            // has had time to stop again, so its job table is asked until
            // it has seen the new stop.
            ASSERT_TRUE(h.wait_for([&] { return h.screen_contains("' &"); })) << h.screen_text();
            const auto shell_saw_the_stop = [&] {
                const std::size_t mark = h.output().size();
                h.send("jobs\r");
                std::string_view answer;
                h.wait_for([&] {
                    answer = std::string_view(h.output()).substr(mark);
                    return answer.find("Stopped") != std::string_view::npos ||
                           answer.find("Running") != std::string_view::npos;
                });
                return answer.find("Stopped") != std::string_view::npos;
            };
            ASSERT_TRUE(eventually(shell_saw_the_stop)) << h.screen_text();
            EXPECT_EQ(process_state(galvinor), 'T');
            EXPECT_FALSE(h.alt_screen());
        }
        h.send("fg\r");
        ASSERT_TRUE(h.wait_for([&] { return h.alt_screen() && h.grid_text(title_row, field_col, 6) == "DISQU "; }))
            << h.screen_text();
        EXPECT_TRUE(cursor_in_field(h, title_row, field_col + 5)) << h.screen_text();
        h.type("ETTE\r");
        EXPECT_TRUE(cursor_in_field(h, title_row + 1, field_col)) << h.screen_text();
        for (int line = 2; line <= 5; ++line) h.enter();
        ASSERT_TRUE(at_action_prompt(h)) << h.screen_text();
        h.type("q");
        EXPECT_TRUE(h.wait_for([&] { return h.screen_contains("ended 0"); })) << h.screen_text();
        h.send("exit\r");
        EXPECT_TRUE(h.wait_exit().has_value());
    }
}

// A terminal without an alternate screen keeps what the program drew: at
// the end, by every way out, it is blank in the terminal's own colours with
// the cursor at its start, for the shell to go on from there.
TEST(TerminalEdges, TerminalWithoutAlternateScreenEndsBlank) {
    struct Ending {
        const char* name;
        void (*end)(Harness&);
        int status;
    };
    const Ending endings[] = {
        {"quit",
         [](Harness& h) {
             h.type("DISQUETTE\r\r\r\r\r");
             ASSERT_TRUE(at_action_prompt(h)) << h.screen_text();
             h.type("q");
         },
         0},
        {"SIGTERM", [](Harness& h) { h.signal(SIGTERM); }, 143},
        {"SIGHUP", [](Harness& h) { h.signal(SIGHUP); }, 129},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        HarnessOptions options;
        options.alternate_screen = false;
        Harness h(options);
        h.start(program);
        ASSERT_NO_FATAL_FAILURE(reach_form(h));
        ASSERT_FALSE(h.grid_cell(title_row, field_col).bg_default);
        ASSERT_NO_FATAL_FAILURE(ending.end(h));
        ASSERT_EQ(h.wait_exit(), ending.status) << h.stderr_text();
        for (int row = 1; row <= h.rows(); ++row) {
            for (int col = 1; col <= h.cols(); ++col) {
                const CellView cell = h.cell(row, col);
                ASSERT_TRUE(cell.glyph_utf8 == " " && cell.fg_default && cell.bg_default)
                    << "row " << row << ", column " << col << ":\n"
                    << h.screen_text();
            }
        }
        EXPECT_EQ(h.cursor_row(), 1);
        EXPECT_EQ(h.cursor_col(), 1);
        expect_terminal_restored(h);
    }
}

// No standard input at all: no keyboard, so the program ends as at the end
// of its input, on the title screen.
TEST(TerminalEdges, ClosedStandardInputIsAnEndedKeyboard) {
    HarnessOptions options;
    options.stdin_closed = true;
    Harness h(options);
    h.start(program);
    EXPECT_EQ(h.wait_exit(), 1) << h.screen_text() << h.stderr_text();
    expect_terminal_restored(h);
}

// Input that opens a sequence and never ends it: after a short silence the
// next keys are keys again. Each case then types A and B, goes Home and
// types X over the A.
TEST(TerminalEdges, InputLeftOpenEndsAfterASilence) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"Alt+] and a key in one read", "\x1b]x"},
        {"Alt+P and a key in one read", "\x1bPq"},
        {"a reply cut before its final byte", "\x1b[?1"},
        {"a paste that never closes", "\x1b[200~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.start(program);
        ASSERT_NO_FATAL_FAILURE(reach_form(h));
        h.send(c.bytes);
        // Longer than the wait for a paste's end: nothing is drawn meanwhile.
        h.settle(1000, 2000);
        h.type("AB");
        h.key(Key::home);
        h.type("X");
        EXPECT_TRUE(h.wait_for([&] { return h.grid_text(title_row, field_col, 3) == "XB "; })) << h.screen_text();
        EXPECT_TRUE(cursor_in_field(h, title_row, field_col + 1)) << h.screen_text();
        h.press(U'c', Mod::ctrl);
        EXPECT_TRUE(h.wait_for([&] { return h.screen_contains("Appuyez sur une touche"); })) << h.screen_text();
    }
}

}  // namespace
}  // namespace galvinor::e2e
