// Printing labels from the real program to a printer behind GALVINOR_LPT1:
// the bytes that reach it, a printer that is not there yet or that hangs up,
// the program's own terminal named as the printer, and the printer's modes
// given back however the program ends.
#include "harness.hpp"
#include "printed_label.hpp"
#include "program_view.hpp"
#include "restored.hpp"
#include "temp_dir.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace galvinor::e2e {
namespace {

const std::string program = GALVINOR_BINARY;

using test::file_content;
using test::TempDir;

TEST(Printing, EachPrintSendsTheWholeLabel) {
    const Label label = {{
        {"DISQUETTE 1", "DISQUETTE 1"},
        {"Archivé 1994", "Archiv\x82 1994"},
        {"", ""},
        {" ", " "},
        {"3'1/2 HD", "3'1/2 HD"},
    }};
    const std::string expected = label_bytes(label);
    PrinterPty printer;
    Harness h(printer_at(printer.path()));
    h.start(program);
    ASSERT_TRUE(type_label(h, label)) << h.screen_text();

    for (int copy = 1; copy <= 2; ++copy) {
        SCOPED_TRACE(copy);
        const int bells = h.bell_count();
        h.type("i");
        // The action prompt beeps again once the label is out.
        ASSERT_TRUE(h.wait_for([&] { return h.bell_count() == bells + 1; })) << h.screen_text();
        EXPECT_EQ(printer.read_until(expected.size()), expected);
        EXPECT_TRUE(at_action_prompt(h));
    }
    EXPECT_EQ(printer.read_available(), "");
    h.type("q");
    EXPECT_EQ(h.wait_exit(), 0) << h.stderr_text();
}

TEST(Printing, PrinterThatComesLaterGetsTheLabelAfterEnter) {
    const Label label = {{
        {"Comptabilité de 1994", "Comptabilit\x82 de 1994"},
        {"Lot 7", "Lot 7"},
        {"", ""},
        {"", ""},
        {"", ""},
    }};
    TempDir dir;
    const std::filesystem::path lpt = dir / "lpt1";
    PrinterPty printer;
    Harness h(printer_at(lpt.string()));
    h.start(program);
    ASSERT_TRUE(type_label(h, label)) << h.screen_text();

    const int bells = h.bell_count();
    h.type("i");
    ASSERT_TRUE(at_not_ready_prompt(h)) << h.screen_text();
    EXPECT_EQ(h.bell_count(), bells + 1);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(lpt)));

    std::filesystem::create_symlink(printer.path(), lpt);
    h.enter();
    ASSERT_TRUE(wait_for_grid_text(h, prompt_row, prompt_col, std::string(38, ' '))) << h.screen_text();
    const std::string expected = label_bytes(label);
    EXPECT_EQ(printer.read_until(expected.size()), expected);
    EXPECT_TRUE(at_action_prompt(h));
}

TEST(Printing, RegularFileIsNoPrinterAndStaysUntouched) {
    TempDir dir;
    const std::filesystem::path lpt = dir / "lpt1";
    const std::string kept = "not a printer\n";
    std::ofstream(lpt, std::ios::binary) << kept;
    Harness h(printer_at(lpt.string()));
    h.start(program);
    const Label label = {{{"A", "A"}, {"B", "B"}, {"", ""}, {"", ""}, {"", ""}}};
    ASSERT_TRUE(type_label(h, label)) << h.screen_text();

    const int bells = h.bell_count();
    h.type("i");
    ASSERT_TRUE(at_not_ready_prompt(h)) << h.screen_text();
    // Still no printer after Enter: the question comes back with a beep.
    h.enter();
    EXPECT_TRUE(h.wait_for([&] { return h.bell_count() == bells + 2; }));
    EXPECT_TRUE(at_not_ready_prompt(h)) << h.screen_text();
    EXPECT_EQ(file_content(lpt), kept);
}

// The user's Enter at the prompt reaches a printer that took the place of
// one that hung up, at the same path.
TEST(Printing, PrinterThatHungUpIsReplacedAtTheSamePath) {
    const Label label = {{
        {"SAUVEGARDE", "SAUVEGARDE"},
        {"Disque 2/3", "Disque 2/3"},
        {"", ""},
        {"", ""},
        {"", ""},
    }};
    const std::string expected = label_bytes(label);
    TempDir dir;
    const std::filesystem::path lpt = dir / "lpt1";
    std::optional<PrinterPty> first(std::in_place);
    std::filesystem::create_symlink(first->path(), lpt);
    Harness h(printer_at(lpt.string()));
    h.start(program);
    ASSERT_TRUE(type_label(h, label)) << h.screen_text();
    const int bells = h.bell_count();
    h.type("i");
    ASSERT_TRUE(h.wait_for([&] { return h.bell_count() == bells + 1; })) << h.screen_text();
    EXPECT_EQ(first->read_until(expected.size()), expected);

    first.reset();
    h.type("i");
    ASSERT_TRUE(at_not_ready_prompt(h)) << h.screen_text();
    PrinterPty second;
    std::filesystem::remove(lpt);
    std::filesystem::create_symlink(second.path(), lpt);
    h.enter();
    ASSERT_TRUE(wait_for_grid_text(h, prompt_row, prompt_col, std::string(38, ' '))) << h.screen_text();
    EXPECT_EQ(second.read_until(expected.size()), expected);
    EXPECT_TRUE(at_action_prompt(h));
    EXPECT_EQ(second.read_available(), "");
}

// The terminal the program draws on is never its printer, however it is
// named: no printer byte reaches the screen, and the terminal is given back
// as it was.
TEST(Printing, OwnTerminalIsNoPrinter) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
        std::string binary;
        std::vector<std::string> args;
        int ending_signal;
    };
    const std::vector<Case> cases = {
        {"/dev/tty", {"GALVINOR_LPT1=/dev/tty"}, program, {}, SIGTERM},
        {"the output of tty", {}, "/bin/sh", {"-c", "GALVINOR_LPT1=$(tty) exec \"$0\"", program}, SIGHUP},
    };
    const Label label = {{{"A", "A"}, {"", ""}, {"", ""}, {"", ""}, {"", ""}}};
    const std::string printout_start = label_bytes(label).substr(0, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HarnessOptions options;
        options.env = c.env;
        Harness h(options);
        h.start(c.binary, c.args);
        ASSERT_TRUE(type_label(h, label)) << h.screen_text();

        h.type("i");
        ASSERT_TRUE(at_not_ready_prompt(h)) << h.screen_text();
        EXPECT_EQ(h.output().find(printout_start), std::string::npos) << "the label went to the screen";
        h.signal(c.ending_signal);
        ASSERT_EQ(h.wait_exit(), 128 + c.ending_signal);
        expect_terminal_restored(h);
    }
}

// A printer that is a terminal had its own modes before the program made it
// raw; it gets them back on every way out, a crash included.
TEST(Printing, PrinterTerminalGetsItsModesBackOnEverySignal) {
    const rlimit no_core{0, 0};
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
    const Label label = {{{"B", "B"}, {"", ""}, {"", ""}, {"", ""}, {"", ""}}};
    const std::string expected = label_bytes(label);
    for (const int signal : {SIGTERM, SIGHUP, SIGSEGV}) {
        SCOPED_TRACE(::sigabbrev_np(signal));
        PrinterPty printer;
        // A line printer's modes: bytes of the label would come out changed.
        const UniqueFd observer(::open(printer.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(observer);
        termios line_modes{};
        ASSERT_EQ(::tcgetattr(observer.get(), &line_modes), 0);
        line_modes.c_oflag |= OPOST | ONLCR;
        line_modes.c_lflag |= ICANON | ECHO;
        ASSERT_EQ(::tcsetattr(observer.get(), TCSANOW, &line_modes), 0);
        Harness h(printer_at(printer.path()));
        h.start(program);
        ASSERT_TRUE(type_label(h, label)) << h.screen_text();
        h.type("i");
        EXPECT_EQ(printer.read_until(expected.size()), expected);
        ASSERT_TRUE(at_action_prompt(h));

        h.signal(signal);
        ASSERT_EQ(h.wait_exit(), 128 + signal);
        termios after{};
        ASSERT_EQ(::tcgetattr(observer.get(), &after), 0);
        EXPECT_EQ(after.c_oflag, line_modes.c_oflag);
        EXPECT_EQ(after.c_lflag, line_modes.c_lflag);
        EXPECT_EQ(after.c_iflag, line_modes.c_iflag);
        expect_terminal_restored(h);
    }
}

}  // namespace
}  // namespace galvinor::e2e
