// The harness checked against small shell scripts whose terminal output and
// behaviour are known, so that a failing e2e test points at the program.
#include "harness.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>

#include "command.hpp"

namespace galvinor::e2e {
namespace {

const std::string shell = "/bin/sh";

TEST(HarnessSelfTest, TerminalShowsCellsColoursAndCursor) {
    Harness h;
    h.start(shell, {"-c", "printf '\\033[2;3H\\033[38;2;170;85;0;48;5;4mé\\033[0;5;91;44m─\\033[0m'"
                          "; printf '\\007\\033]0;title\\007\\033[7;9H\\033[?25l\\033[3 q'"});
    ASSERT_EQ(h.wait_exit(), 0);

    CellView accent = h.cell(2, 3);
    EXPECT_EQ(accent.glyph_utf8, "é");
    EXPECT_EQ(accent.fg_rgb, 0xAA5500u);
    EXPECT_EQ(accent.fg_index, -1);
    EXPECT_EQ(accent.bg_index, 4);
    EXPECT_EQ(accent.bg_rgb, 0x0000AAu);
    EXPECT_FALSE(accent.blink);

    CellView line = h.cell(2, 4);
    EXPECT_EQ(line.glyph_utf8, "─");
    EXPECT_EQ(line.fg_index, 9);
    EXPECT_EQ(line.fg_rgb, 0xFF5555u);
    EXPECT_EQ(line.bg_rgb, 0x0000AAu);
    EXPECT_TRUE(line.blink);

    CellView blank = h.cell(2, 5);
    EXPECT_EQ(blank.glyph_utf8, " ");
    EXPECT_TRUE(blank.fg_default);
    EXPECT_TRUE(blank.bg_default);
    EXPECT_EQ(h.row_text(2), "  é─");

    EXPECT_EQ(h.cursor_row(), 7);
    EXPECT_EQ(h.cursor_col(), 9);
    EXPECT_FALSE(h.cursor_visible());
    EXPECT_EQ(h.dec_mode(25), false);
    EXPECT_EQ(h.cursor_shape(), 2);  // underline
    EXPECT_EQ(h.last_cursor_style(), 3);
    EXPECT_EQ(h.bell_count(), 1);  // the BEL ending the OSC is no bell
}

TEST(HarnessSelfTest, AlternateScreenComesAndGoesAndKeysArrive) {
    Harness h;
    h.start(shell, {"-c", "printf main; printf '\\033[?1049h'; printf alt; read line; "
                          "printf '\\033[?1049l'; printf '[%s]' \"$line\""});
    ASSERT_TRUE(h.wait_for([&] { return h.alt_screen() && h.screen_contains("alt"); })) << h.screen_text();
    EXPECT_FALSE(h.screen_contains("main"));

    h.type("hi");
    h.enter();
    ASSERT_EQ(h.wait_exit(), 0);
    EXPECT_FALSE(h.alt_screen());
    EXPECT_EQ(h.row_text(1), "main[hi]");
}

// The script reads the answers raw and shows them with ESC as "E". DSR comes
// after DA, so a second DA answer would show up in its place.
TEST(HarnessSelfTest, QueriesAreAnsweredAsTheTerminalWould) {
    struct Case {
        const char* name;
        bool kitty;
        int da_reply_bytes;
        const char* shown;
    };
    const Case cases[] = {
        {"xterm: no kitty answer", false, 9, "E[?62;22cE[0n"},
        {"kitty: flags before DA", true, 14, "E[?0uE[?62;22cE[0n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HarnessOptions options;
        options.kitty = c.kitty;
        Harness h(options);
        h.start(shell, {"-c", "stty raw -echo; printf '\\033[?u\\033[c'; "
                              "a=$(dd bs=1 count=" +
                                  std::to_string(c.da_reply_bytes) +
                                  " 2>/dev/null); "
                                  "printf '\\033[5n'; b=$(dd bs=1 count=4 2>/dev/null); "
                                  "stty sane; printf '%s%s' \"$a\" \"$b\" | tr '\\033' E"});
        ASSERT_EQ(h.wait_exit(), 0) << h.screen_text();
        EXPECT_EQ(h.row_text(1), c.shown);
    }
}

TEST(HarnessSelfTest, KittyFlagsArePushedPoppedAndShapeTheKeys) {
    HarnessOptions options;
    options.kitty = true;
    Harness h(options);
    h.start(shell, {"-c", "stty raw -echo; printf '\\033[>25u\\033[>1u\\033[?u'; a=$(dd bs=1 count=5 2>/dev/null); "
                          "printf '\\033[<u\\033[?u'; b=$(dd bs=1 count=6 2>/dev/null); "
                          "printf K; c=$(dd bs=1 count=9 2>/dev/null); "
                          "stty sane; printf '%s%s%s' \"$a\" \"$b\" \"$c\" | tr '\\033' E"});
    ASSERT_TRUE(h.wait_for_text(1, 1, "K")) << h.screen_text();
    EXPECT_TRUE(h.kitty_keys_active());
    h.type("a");
    ASSERT_EQ(h.wait_exit(), 0);
    EXPECT_EQ(h.row_text(1), "KE[?1uE[?25uE[97;;97u");
    EXPECT_EQ(h.kitty_depth(), 1);
    EXPECT_EQ(h.kitty_flags(), 25);
}

TEST(HarnessSelfTest, KeysAreEncodedAsTerminalsSendThem) {
    struct Case {
        const char* name;
        Key key;
        unsigned mods;
        bool keypad;
        std::string legacy;
        std::string kitty;
    };
    const Case cases[] = {
        {"Up", Key::up, Mod::none, false, "\x1b[A", "\x1b[A"},
        {"Shift+Up", Key::up, Mod::shift, false, "\x1b[1;2A", "\x1b[1;2A"},
        {"Insert", Key::insert, Mod::none, false, "\x1b[2~", "\x1b[2~"},
        {"keypad Insert", Key::insert, Mod::none, true, "\x1b[2~", "\x1b[57425u"},
        {"keypad Up", Key::up, Mod::none, true, "\x1b[A", "\x1b[57419u"},
        {"keypad 0 with Num Lock", Key::insert, Mod::num_lock, true, "0", "\x1b[57399;129;48u"},
        {"F1", Key::f1, Mod::none, false, "\x1bOP", "\x1b[P"},
        {"F3", Key::f3, Mod::none, false, "\x1bOR", "\x1b[13~"},
        {"F5", Key::f5, Mod::none, false, "\x1b[15~", "\x1b[15~"},
        {"Enter", Key::enter, Mod::none, false, "\r", "\x1b[13u"},
        {"Esc", Key::escape, Mod::none, false, "\x1b", "\x1b[27u"},
        {"Backspace", Key::backspace, Mod::none, false, "\x7f", "\x1b[127u"},
        {"Shift+Tab", Key::tab, Mod::shift, false, "\x1b[Z", "\x1b[9;2u"},
        {"Ctrl+Num Lock", Key::num_lock, Mod::ctrl, false, "", "\x1b[57360;5u"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(key_bytes(c.key, c.mods, c.keypad, false), c.legacy);
        EXPECT_EQ(key_bytes(c.key, c.mods, c.keypad, true), c.kitty);
    }
    EXPECT_EQ(key_bytes(Key::up, Mod::none, false, false, true), "\x1bOA");  // cursor key mode
}

TEST(HarnessSelfTest, CharacterKeysAreEncodedAsTerminalsSendThem) {
    struct Case {
        const char* name;
        char32_t ch;
        unsigned mods;
        std::string legacy;
        std::string kitty;
    };
    const Case cases[] = {
        {"a", U'a', Mod::none, "a", "\x1b[97;;97u"},
        {"A", U'A', Mod::none, "A", "\x1b[97;2;65u"},
        {"Caps Lock a", U'a', Mod::caps_lock, "A", "\x1b[97;65;65u"},
        {"!", U'!', Mod::none, "!", "\x1b[49;2;33u"},
        {"é", U'é', Mod::none, "é", "\x1b[233;;233u"},
        {"Ctrl+C", U'c', Mod::ctrl, "\x03", "\x1b[99;5u"},
        {"Alt+x", U'x', Mod::alt, "\x1bx", "\x1b[120;3u"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(char_key_bytes(c.ch, c.mods, false), c.legacy);
        EXPECT_EQ(char_key_bytes(c.ch, c.mods, true), c.kitty);
    }
}

TEST(HarnessSelfTest, ResizeDeliversSigwinchAndTheNewSize) {
    Harness h;
    h.start(shell, {"-c", "trap 'stty size; kill $!; exit 0' WINCH; printf ready; sleep 30 & wait"});
    ASSERT_TRUE(h.wait_for_text(1, 1, "ready"));
    h.resize(30, 100);
    ASSERT_EQ(h.wait_exit(), 0);
    EXPECT_EQ(h.row_text(1), "ready30 100");
    EXPECT_EQ(h.rows(), 30);
    EXPECT_EQ(h.cell(30, 100).glyph_utf8, " ");
}

TEST(HarnessSelfTest, ExitStatusIsTheCodeOr128PlusTheSignal) {
    struct Case {
        const char* script;
        int signal_sent;  // 0: none
        int status;
    };
    const Case cases[] = {
        {"exit 3", 0, 3},
        {"kill -TERM $$", 0, 128 + SIGTERM},
        {"printf ready; exec sleep 30", SIGHUP, 128 + SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Harness h;
        h.start(shell, {"-c", c.script});
        if (c.signal_sent != 0) {
            ASSERT_TRUE(h.wait_for_text(1, 1, "ready"));
            h.signal(c.signal_sent);
        }
        EXPECT_EQ(h.wait_exit(), c.status);
    }
}

// A step of a test that hangs is ended at its time limit with everything it
// started: a program left behind would go on running on the machine.
TEST(HarnessSelfTest, AShellLinePastItsTimeLimitIsKilledWhole) {
    const CommandResult result = run_shell("sleep 30 & echo $!; wait", 300);
    EXPECT_EQ(result.status, 128 + SIGKILL);
    const std::string started = "/proc/" + std::to_string(std::stoi(result.out));
    bool gone = false;
    for (int tries = 0; tries < 200 && !gone; ++tries) {
        std::ifstream stat(started + "/stat");
        std::string pid, name, state;
        gone = !(stat >> pid >> name >> state) || state == "Z";
        if (!gone) ::usleep(10000);
    }
    EXPECT_TRUE(gone) << "still running: " << started;
    EXPECT_FALSE(shell_succeeds("exit 4"));
    EXPECT_TRUE(shell_succeeds("true"));
}

TEST(HarnessSelfTest, TerminalModesAreReadAsTheChildLeftThem) {
    Harness h;
    h.start(shell, {"-c", "stty -echo -icanon"});
    ASSERT_EQ(h.wait_exit(), 0);
    EXPECT_NE(h.initial_termios().c_lflag & ECHO, 0u);
    EXPECT_EQ(h.slave_termios().c_lflag & ECHO, 0u);
    EXPECT_EQ(h.slave_termios().c_lflag & ICANON, 0u);
}

TEST(HarnessSelfTest, StandardStreamsAndEnvironmentFollowTheOptions) {
    HarnessOptions piped;
    piped.stdin_from_pty = false;
    piped.stdin_bytes = "from pipe";
    piped.env = {"COLORTERM", "GALVINOR_LPT1=/dev/null"};
    Harness h(piped);
    h.start(shell, {"-c", "read line; printf '%s' \"$line\"; [ -t 0 ] || printf ' notty'; "
                          "printf ' %s|%s|%s|%s' \"$TERM\" \"${COLORTERM-unset}\" \"$LANG\" \"$GALVINOR_LPT1\"; "
                          "printf 'oops\\n' >&2"});
    ASSERT_EQ(h.wait_exit(), 0);
    EXPECT_EQ(h.row_text(1), "from pipe notty xterm-256color|unset|C.UTF-8|/dev/null");
    EXPECT_EQ(h.stderr_text(), "oops\n");

    HarnessOptions no_tty_out;
    no_tty_out.stdout_on_pty = false;
    Harness out(no_tty_out);
    out.start(shell, {"-c", "[ -t 1 ] || echo 'stdout is no terminal' >&2"});
    ASSERT_EQ(out.wait_exit(), 0);
    EXPECT_EQ(out.stderr_text(), "stdout is no terminal\n");
}

TEST(HarnessSelfTest, PrinterPtyCarriesEveryByteUnchanged) {
    PrinterPty printer;
    HarnessOptions options;
    options.env = {"GALVINOR_LPT1=" + printer.path()};
    Harness h(options);
    h.start(shell, {"-c", "printf '\\000\\r\\n\\033' > \"$GALVINOR_LPT1\""});
    ASSERT_EQ(h.wait_exit(), 0) << h.stderr_text();
    EXPECT_EQ(printer.read_until(4), std::string("\0\r\n\x1b", 4));
}

TEST(HarnessSelfTest, StalledPrinterRefusesBytesUntilResumed) {
    PrinterPty printer;
    UniqueFd port(::open(printer.path().c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(port);
    printer.stall();
    errno = 0;
    EXPECT_EQ(::write(port.get(), "x", 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    printer.resume();
    EXPECT_EQ(::write(port.get(), "y", 1), 1);
    EXPECT_EQ(printer.read_until(1), "y");
}

TEST(HarnessSelfTest, ControlCheckFlagsEverythingButSequencesBelAndMotions) {
    struct Case {
        const char* name;
        std::string output;
        bool intended;
    };
    const Case cases[] = {
        {"text, CSI and 24-bit SGR", "A\x1b[1;2H\x1b[38;2;1;2;3m\xc3\xa9", true},
        {"BEL", "\x07", true},
        {"OSC ended by BEL", "\x1b]0;title\x07", true},
        {"DCS ended by ST", "\x1bP1$r\x1b\\", true},
        {"ESC 7",
         "\x1b"
         "7",
         true},
        {"DECSCUSR", "\x1b[3 q", true},
        {"CR, LF and BS", "a\r\nb\b", true},
        {"TAB", "a\tb", false},
        {"FF", "\f", false},
        {"DEL", "\x7f", false},
        {"control inside CSI", "\x1b[1\x01H", false},
        {"CSI cut off", "\x1b[1;2", false},
        {"C1 CSI as UTF-8",
         "\xc2\x9b"
         "1m",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(only_intended_controls(c.output), c.intended);
    }
    EXPECT_EQ(first_unintended_control("\x1b[Hab\tcd"), 5u);
}

}  // namespace
}  // namespace galvinor::e2e
