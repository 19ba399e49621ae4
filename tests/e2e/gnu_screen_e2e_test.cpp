// The program inside a real GNU screen with its default settings (no
// defbce, so screen erases in its own colours): what screen shows of the
// title, the form and the printer prompt, read back cell by cell from its
// own output, colours included, is what the program shows run directly.
#include "harness.hpp"
#include "program_view.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace galvinor::e2e {
namespace {

const std::string program = GALVINOR_BINARY;
const std::string screen_binary = "/usr/bin/screen";

constexpr int window_rows = 27;
constexpr int window_cols = 80;
// screen starts a shell of its own and the program in it: slower than the
// program alone, the more on a busy machine.
constexpr int screen_timeout_ms = 15000;

// One cell as a user sees it: its glyph and its colours.
struct Seen {
    std::string glyph;
    std::uint32_t fg;
    std::uint32_t bg;
    bool blink;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> grid_cells(const Harness& h) {
    std::vector<Seen> cells;
    for (int row = 1; row <= grid_rows; ++row) {
        for (int col = 1; col <= form_grid_width; ++col) {
            const CellView cell = h.grid_cell(row, col);
            cells.push_back({cell.glyph_utf8, cell.fg_rgb, cell.bg_rgb, cell.blink});
        }
    }
    return cells;
}

// The first cell that differs, as "row,col: what".
std::string first_difference(const std::vector<Seen>& want, const std::vector<Seen>& got) {
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (want[i] == got[i]) continue;
        char where[96];
        std::snprintf(where, sizeof where, "cell %zu,%zu: '%s' %06X on %06X, want '%s' %06X on %06X",
                      i / form_grid_width + 1, i % form_grid_width + 1, got[i].glyph.c_str(), got[i].fg, got[i].bg,
                      want[i].glyph.c_str(), want[i].fg, want[i].bg);
        return where;
    }
    return "";
}

struct Stop {
    const char* name;
    std::string keys;  // typed from the stop before
    std::function<bool(Harness&)> reached;
};

const std::vector<Stop> stops = {
    {"title", "", [](Harness& h) { return at_title(h); }},
    {"form", " ", [](Harness& h) { return at_form(h) && cursor_in_field(h, title_row, field_col); }},
    {"printer prompt", "\r\r\r\r\ri", [](Harness& h) { return at_not_ready_prompt(h); }},
};

// The printer behind LPT1 is missing (a device under /dev not plugged in),
// so that I brings the printer prompt. COLORTERM=truecolor, as GNOME
// Terminal and Konsole set it, reaches screen's window too, though GNU
// screen 4 shows no 24-bit colour.
HarnessOptions options_with(std::vector<std::string> env) {
    HarnessOptions options;
    options.rows = window_rows;
    options.cols = window_cols;
    options.env = {"COLORTERM=truecolor", "GALVINOR_LPT1=/dev/null/lpt1"};
    options.env.insert(options.env.end(), env.begin(), env.end());
    return options;
}

// Each stop's grid as the program draws it in a terminal with background
// colour erase.
std::vector<std::vector<Seen>> drawn_directly() {
    Harness h(options_with({}));
    h.start(program);
    std::vector<std::vector<Seen>> grids;
    for (const Stop& stop : stops) {
        h.type(stop.keys);
        if (!stop.reached(h) || !h.settle()) return {};
        grids.push_back(grid_cells(h));
    }
    return grids;
}

// screen runs its session in a process of its own that outlives the one
// the test started, and with it the program in the session. The session
// is ended by its own PID, which its socket's name begins with, however
// the test ends.
class SessionEnder {
public:
    explicit SessionEnder(std::filesystem::path sockets) : sockets_(std::move(sockets)) {}
    ~SessionEnder() {
        std::error_code error;
        for (const auto& socket : std::filesystem::directory_iterator(sockets_, error)) {
            const std::string name = socket.path().filename().string();
            const pid_t session = static_cast<pid_t>(std::atoi(name.c_str()));
            if (session <= 0 || ::kill(session, SIGTERM) != 0) continue;
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (::kill(session, 0) == 0 && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (::kill(session, 0) == 0) ::kill(session, SIGKILL);
        }
    }
    SessionEnder(const SessionEnder&) = delete;
    SessionEnder& operator=(const SessionEnder&) = delete;

private:
    std::filesystem::path sockets_;
};

TEST(GnuScreen, ScreensAreWholeWithoutBackgroundColourErase) {
    const std::vector<std::vector<Seen>> want = drawn_directly();
    ASSERT_EQ(want.size(), stops.size());

    // screen's sockets in a folder of the test's own, and no screenrc of
    // the machine's: the defaults of screen itself, with no start-up page.
    const test::TempDir dir;
    const std::filesystem::path sockets = dir / "sockets";
    std::filesystem::create_directory(sockets);
    ::chmod(sockets.c_str(), 0700);
    const std::filesystem::path screenrc = dir / "screenrc";
    std::ofstream(screenrc) << "startup_message off\n";
    Harness h(options_with({"SCREENDIR=" + sockets.string(), "SYSSCREENRC=/dev/null", "HOME=" + dir.path().string()}));
    h.start(screen_binary, {"-c", screenrc.string(), program});
    const SessionEnder ender(sockets);
    for (std::size_t i = 0; i < stops.size(); ++i) {
        SCOPED_TRACE(stops[i].name);
        h.type(stops[i].keys);
        ASSERT_TRUE(h.wait_for([&] { return stops[i].reached(h); }, screen_timeout_ms)) << h.screen_text();
        ASSERT_TRUE(h.settle(300, screen_timeout_ms));
        EXPECT_EQ(first_difference(want[i], grid_cells(h)), "");
    }
}

}  // namespace
}  // namespace galvinor::e2e
