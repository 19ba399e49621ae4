// The renderer: turns the Screen into the bytes that make an xterm-compatible
// terminal show it. It keeps a copy of what the terminal shows (the front
// buffer) and sends only the difference, with the cheapest cursor motion and
// colour changes it can find. It writes into a caller's buffer only; the
// caller sends that buffer in one write().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/screen.hpp"

namespace galvinor::host {

enum class ColourMode { ansi16, truecolor };

// COLORTERM=truecolor or 24bit -> truecolor, else ansi16.
ColourMode colour_mode_from_env(const char* colorterm);

class Renderer {
public:
    explicit Renderer(ColourMode mode);

    // Appends to out the bytes that bring a terminal of term_rows x term_cols,
    // which shows what the previous frames sent, to showing `screen`.
    void frame(const Screen& screen, int term_rows, int term_cols, std::string& out);

    // The next frame repaints everything (start, window resize, SIGCONT,
    // return from "too small").
    void invalidate();

private:
    // A colour the terminal draws with: a PC colour 0-15, or the terminal's
    // own default.
    static constexpr int default_colour = -1;

    struct Pen {
        int fg = default_colour;
        int bg = default_colour;
        bool blink = false;
        friend bool operator==(const Pen&, const Pen&) = default;
    };

    enum class Visibility : std::uint8_t { unknown, hidden, shown };
    enum class Shape : std::uint8_t { unknown, underline, block };

    // How the cursor goes to a cell, and what that costs.
    struct Motion;

    // Cells of one grid row that differ from what the terminal shows,
    // columns first to last - 1.
    struct Run {
        int row;
        int first;
        int last;
    };
    static constexpr std::size_t no_run = static_cast<std::size_t>(-1);

    void show_too_small(int width, int term_rows, int term_cols, std::string& out);
    void sync_cursor(const Screen& screen, int width, std::string& out);
    void collect_runs(const Screen& screen, int width, bool repaint);
    bool worth_saving(const Screen& screen, std::size_t run) const;
    void move_to(int row, int col, std::string& out);
    // The cheapest way to (row, col): a full position, steps from where the
    // cursor stands (when it is known there), or steps from the saved
    // position; pen is the one in force on the way.
    Motion cheapest_motion(bool known, int from_row, int from_col, int row, int col, const Pen& pen) const;
    Motion steps(int from_row, int from_col, int row, int col, const Pen& pen) const;
    void emit(const Motion& motion, int row, int col, std::string& out) const;
    // Bytes needed to go from column from to column to on row by writing
    // again the cells in between, or -1 when that costs limit or more or
    // those cells cannot be rewritten as they are with pen.
    int rewrite_cost(int row, int from, int to, int limit, const Pen& pen) const;
    static Pen pen_of(std::uint8_t attr);
    void set_pen(const Pen& want, std::string& out);
    void append_colour_params(std::string& params, int colour, bool background) const;
    void reset_to_default_pen(std::string& out);

    ColourMode mode_;

    // What the terminal shows, in grid coordinates; only meaningful while
    // front_valid_.
    std::array<std::array<Cell, Screen::max_width>, Screen::rows> front_{};
    bool front_valid_ = false;
    int front_width_ = 0;
    int term_rows_ = 0;
    int term_cols_ = 0;
    int origin_row_ = 0;
    int origin_col_ = 0;

    // The terminal's cursor, 0-based in the window. Unknown after a write
    // into the last column, where terminals disagree about where it stands.
    bool cursor_known_ = false;
    int cursor_row_ = 0;
    int cursor_col_ = 0;

    bool pen_known_ = false;
    Pen pen_{};

    // The position saved in the terminal (DECSC) while this frame draws,
    // with the pen saved along with it.
    bool saved_known_ = false;
    int saved_row_ = 0;
    int saved_col_ = 0;
    Pen saved_pen_{};

    // This frame's runs in drawing order, and for each the next run that
    // starts in the same column further down (or no_run). Kept between
    // frames so that drawing allocates nothing.
    std::vector<Run> runs_;
    std::vector<std::size_t> below_;

    Visibility visibility_ = Visibility::unknown;
    Shape shape_ = Shape::unknown;

    bool too_small_shown_ = false;
    int too_small_rows_ = 0;
    int too_small_cols_ = 0;
    int too_small_width_ = 0;

    // Scratch space for comparing SGR forms, reused so that no frame
    // allocates per cell.
    std::string sgr_delta_;
    std::string sgr_reset_;
};

}  // namespace galvinor::host
