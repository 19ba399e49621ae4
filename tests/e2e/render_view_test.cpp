// galvinor-render in a terminal: with no output file, or with --view after
// writing it, the strip is drawn in the window it runs in.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "harness.hpp"
#include "picture_files.hpp"
#include "program_view.hpp"
#include "temp_dir.hpp"

namespace galvinor::e2e {
namespace {

using test::TempDir;

const std::string render_command = GALVINOR_RENDER_BINARY;

const std::string label = "\x1b@\x1bx\x01\x1b"
                          "E\x1bW\x01"
                          "DISQUETTE 1\x1bW" +
                          std::string(1, '\0') + "\r\n\x1b" + "F\r\n\r\n\r\n\r\n\r\n\x1b@\r\n\r\n\r\n";

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// What the command wrote to its terminal, once it has ended with status 0.
std::string drawn(const std::vector<std::string>& env, const std::vector<std::string>& args,
                  int timeout_ms = default_timeout_ms) {
    HarnessOptions options;
    options.env = env;
    Harness h(options);
    h.start(render_command, args);
    const auto status = h.wait_exit(timeout_ms);
    EXPECT_EQ(status, 0) << h.stderr_text();
    EXPECT_EQ(h.stderr_text(), "");
    return h.output();
}

TEST(RenderView, AFileWithNoOutputIsDrawnInTheTerminal) {
    TempDir dir;
    const std::string file = (dir / "label.prn").string();
    std::ofstream(file, std::ios::binary) << label + label;

    const std::string console = drawn({"TERM=linux", "COLORTERM"}, {file});
    EXPECT_TRUE(has(console, "\xe2\x96"));  // block elements
    EXPECT_FALSE(has(console, "\x1b_G"));
    EXPECT_FALSE(has(console, "\x1bP"));

    const std::string kitty = drawn({"TERM=xterm-kitty", "KITTY_WINDOW_ID=1"}, {file});
    // One image for each label of the strip.
    std::size_t images = 0;
    for (std::size_t at = kitty.find("\x1b_Ga="); at != std::string::npos; at = kitty.find("\x1b_Ga=", at + 1))
        ++images;
    EXPECT_EQ(images, 2u);
}

// The question to the terminal, whether it shows sixels: a signal that
// comes while the program waits for the answer ends it once the terminal's
// modes are given back, never with echo and line mode off.
TEST(RenderView, ASignalDuringTheTerminalsQuestionGivesTheTerminalBack) {
    TempDir dir;
    const std::string file = (dir / "label.prn").string();
    std::ofstream(file, std::ios::binary) << label;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        HarnessOptions options;
        options.answers_device_attributes = false;
        Harness h(options);
        h.start(render_command, {file});
        ASSERT_TRUE(h.wait_for([&] { return has(h.output(), "\x1b[c"); })) << h.output();
        h.signal(signal);
        EXPECT_EQ(h.wait_exit(1000), 128 + signal) << h.stderr_text();
        const termios now = h.slave_termios();
        EXPECT_EQ(now.c_lflag, h.initial_termios().c_lflag);
        EXPECT_EQ(now.c_cc[VMIN], h.initial_termios().c_cc[VMIN]);
    }
}

// Keys typed ahead, while a script still runs, are the shell's: the
// question leaves them where they are.
TEST(RenderView, KeysTypedAheadAreLeftForTheShell) {
    TempDir dir;
    const std::string file = (dir / "label.prn").string();
    std::ofstream(file, std::ios::binary) << label;
    Harness h;
    h.start("/bin/sh", {"-c", "sleep 0.5; \"$0\" \"$1\"; read line; echo \"LU:$line\"", render_command, file});
    h.type("ls -l\r");
    EXPECT_TRUE(h.wait_for([&] { return h.screen_contains("LU:ls -l"); })) << h.screen_text();
    EXPECT_EQ(h.wait_exit(), 0);
}

// On sheets of paper each sheet is one picture, as each page of the PDF.
TEST(RenderView, OnSheetsEachSheetIsDrawn) {
    TempDir dir;
    const std::string file = (dir / "listing.prn").string();
    std::ofstream(file, std::ios::binary) << "page 1\r\n\x0Cpage 2\r\n";
    // A sheet is some twenty times the pixels of a label: the sanitizer
    // build, on a busy machine, takes a while to draw it.
    constexpr int sheet_timeout_ms = 60000;
    const std::string kitty = drawn({"TERM=xterm-kitty", "KITTY_WINDOW_ID=1"}, {"--paper=a4", file}, sheet_timeout_ms);
    std::size_t images = 0;
    for (std::size_t at = kitty.find("\x1b_Ga="); at != std::string::npos; at = kitty.find("\x1b_Ga=", at + 1))
        ++images;
    EXPECT_EQ(images, 2u);
    const std::string out = (dir / "listing.pdf").string();
    EXPECT_TRUE(has(drawn({"TERM=linux"}, {"--paper=a4", "--view", file, out}, sheet_timeout_ms), "\xe2\x96"));
    const auto pages = test::pdf_pages(out);
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->count, 2);
}

TEST(RenderView, ViewDrawsOnceTheFileIsWritten) {
    TempDir dir;
    const std::string file = (dir / "label.prn").string();
    std::ofstream(file, std::ios::binary) << label;
    const std::string out = (dir / "label.png").string();
    const std::string console = drawn({"TERM=linux"}, {"--view", file, out});
    EXPECT_TRUE(has(console, "\xe2\x96"));
    const auto png = test::png_header(test::file_content(out));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->height, 540u);
}

// Standard input, unnamed or named "-", drawn in the terminal, after the
// file or alone.
TEST(RenderView, ViewOfStandardInputDrawsTheSameStream) {
    for (const bool dash : {false, true}) {
        for (const bool file : {true, false}) {
            SCOPED_TRACE(std::string(dash ? "-" : "no name") + (file ? " and a file" : " alone"));
            TempDir dir;
            const std::string out = (dir / "label.pdf").string();
            HarnessOptions options;
            options.env = {"TERM=xterm-kitty", "KITTY_WINDOW_ID=1"};
            options.stdin_from_pty = false;
            options.stdin_bytes = label;
            Harness h(options);
            std::vector<std::string> args;
            if (file) args = {"--view"};
            if (dash) args.emplace_back("-");
            if (file) args.push_back(out);
            h.start(render_command, args);
            EXPECT_EQ(h.wait_exit(), 0) << h.stderr_text();
            EXPECT_TRUE(has(h.output(), "\x1b_Ga="));
            if (!file) continue;
            const auto pages = test::pdf_pages(out);
            ASSERT_TRUE(pages);
            EXPECT_EQ(pages->count, 1);
        }
    }
}

// A child of the test, ended and reaped when the test is done with it.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}, int keep_fd = -1) {
        pid_ = ::fork();
        if (pid_ != 0) return;
        // NAME=value set, NAME alone taken out.
        for (const std::string& variable : env) {
            if (variable.find('=') == std::string::npos) ::unsetenv(variable.c_str());
            else ::putenv(const_cast<char*>(variable.c_str()));
        }
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        if (keep_fd >= 0) ::fcntl(keep_fd, F_SETFD, 0);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ~Child() {
        if (pid_ <= 0 || reaped_) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Whether it ended within `timeout_ms`.
    bool wait(int timeout_ms) {
        for (int waited = 0; waited < timeout_ms; waited += 20) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                reaped_ = true;
                return true;
            }
            ::usleep(20'000);
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// An X server of the test's own, on the display it chose.
class XServer {
public:
    XServer() {
        int display_pipe[2];
        if (::pipe2(display_pipe, O_CLOEXEC) != 0) return;
        server_ = std::make_unique<Child>(
            std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(display_pipe[1]), "-nolisten", "tcp"},
            std::vector<std::string>{}, display_pipe[1]);
        ::close(display_pipe[1]);
        pollfd ready{display_pipe[0], POLLIN, 0};
        char c = 0;
        while (::poll(&ready, 1, 10'000) == 1 && ::read(display_pipe[0], &c, 1) == 1 && c != '\n') display_ += c;
        ::close(display_pipe[0]);
    }
    // ":N", or empty when the server did not start.
    std::string display() const { return display_.empty() ? "" : ":" + display_; }

private:
    std::unique_ptr<Child> server_;
    std::string display_;
};

// What a real xterm, started with or without its sixel graphics on an X
// server of the test's own, was sent while it ran `command` (a shell
// command line) to its end.
std::string written_in_xterm(bool vt340, const std::string& command, const TempDir& dir) {
    const XServer server;
    EXPECT_FALSE(server.display().empty()) << "Xvfb gave no display";
    if (server.display().empty()) return {};
    const std::string log = (dir / (vt340 ? "vt340.log" : "xterm.log")).string();
    std::vector<std::string> xterm = {"xterm", "-geometry", "80x24"};
    if (vt340) xterm.insert(xterm.end(), {"-ti", "vt340"});
    xterm.insert(xterm.end(), {"-e", "script", "-q", "-c", command, log});
    // Not a pane of the tmux the tests may run in.
    Child terminal(xterm, {"DISPLAY=" + server.display(), "TMUX", "TMUX_PANE"});
    EXPECT_TRUE(terminal.wait(30'000)) << "xterm did not end";
    return test::file_content(log);
}

// A word of a shell command line, quoted.
std::string quoted(const std::string& word) { return "'" + word + "'"; }

TEST(RenderView, InARealXtermWithSixelsTheLabelIsASixelImage) {
    TempDir dir;
    const std::string file = (dir / "label.prn").string();
    std::ofstream(file, std::ios::binary) << label;

    const std::string sixels = written_in_xterm(true, quoted(render_command) + " " + quoted(file), dir);
    const auto begins = sixels.find("\x1bP");
    ASSERT_NE(begins, std::string::npos) << sixels.substr(0, 200);
    EXPECT_NE(sixels.find('q', begins), std::string::npos);
    EXPECT_FALSE(has(sixels, "\x1b_G"));

    // The same xterm without them asked for gets block symbols.
    const std::string blocks = written_in_xterm(false, quoted(render_command) + " " + quoted(file), dir);
    EXPECT_FALSE(has(blocks, "\x1bP"));
    EXPECT_TRUE(has(blocks, "\xe2\x96"));
}

// Whether `bytes` hold a sixel image: a device control string whose
// parameters end in q.
bool has_sixels(const std::string& bytes) {
    for (auto at = bytes.find("\x1bP"); at != std::string::npos; at = bytes.find("\x1bP", at + 1)) {
        std::size_t end = at + 2;
        while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
        if (end < bytes.size() && bytes[end] == 'q') return true;
    }
    return false;
}

// galvinor-render in a pane of a real tmux, inside a real xterm started as
// a VT340: what xterm was sent, and the pane's lines as tmux shows them once
// the drawing and a line after it are written.
struct TmuxRun {
    std::string xterm_got;
    std::vector<std::string> pane;
};

TmuxRun drawn_in_tmux(bool passthrough, const std::string& file, const TempDir& dir) {
    const std::string config = (dir / "tmux.conf").string();
    std::ofstream(config) << "set -g allow-passthrough " << (passthrough ? "on" : "off") << "\nset -g status off\n";
    const std::string pane_file = (dir / "pane.txt").string();
    const std::string script = (dir / "pane.sh").string();
    std::ofstream(script) << quoted(render_command) << " " << quoted(file) << "\necho AFTER\ntmux capture-pane -p > "
                          << quoted(pane_file) << "\n";
    // A server of the test's own, on its own socket, which ends with its
    // one pane.
    const std::string socket = (dir / "tmux.socket").string();
    TmuxRun run;
    run.xterm_got = written_in_xterm(
        true, "tmux -S " + quoted(socket) + " -f " + quoted(config) + " new-session " + quoted("sh " + script), dir);
    std::ifstream lines(pane_file);
    for (std::string line; std::getline(lines, line);) run.pane.push_back(line);
    return run;
}

TEST(RenderView, InTmuxWithPassthroughTheLabelGoesToTheOuterXterm) {
    TempDir dir;
    const std::string file = (dir / "label.prn").string();
    std::ofstream(file, std::ios::binary) << label;
    const TmuxRun run = drawn_in_tmux(true, file, dir);

    EXPECT_TRUE(has_sixels(run.xterm_got)) << run.xterm_got.substr(0, 400);
    EXPECT_FALSE(has(run.xterm_got, "tmux;"));  // tmux took its passthrough off
    // In the pane, the lines the picture lies on are blank, and what comes
    // next is below them.
    const auto after = std::find(run.pane.begin(), run.pane.end(), "AFTER");
    ASSERT_NE(after, run.pane.end()) << ::testing::PrintToString(run.pane);
    EXPECT_GE(after - run.pane.begin(), 8);
    for (auto line = run.pane.begin(); line != after; ++line) EXPECT_EQ(*line, "");
}

TEST(RenderView, InTmuxWithoutPassthroughTheLabelIsTextAcrossThePane) {
    TempDir dir;
    const std::string file = (dir / "label.prn").string();
    std::ofstream(file, std::ios::binary) << label;
    const TmuxRun run = drawn_in_tmux(false, file, dir);

    EXPECT_FALSE(has_sixels(run.xterm_got));
    const auto after = std::find(run.pane.begin(), run.pane.end(), "AFTER");
    ASSERT_NE(after, run.pane.end()) << ::testing::PrintToString(run.pane);
    ASSERT_GE(after - run.pane.begin(), 8);
    bool braille = false;
    for (auto line = run.pane.begin(); line != after; ++line) {
        EXPECT_EQ(glyph_count(*line), 80) << *line;  // the pane's width
        braille = braille || has(*line, "\xe2\xa0") || has(*line, "\xe2\xa1") || has(*line, "\xe2\xa2") ||
                  has(*line, "\xe2\xa3");
    }
    EXPECT_TRUE(braille);
}

}  // namespace
}  // namespace galvinor::e2e
