#include "console/console.hpp"

#include <algorithm>
#include <cstdlib>

#include "errors/basic_error.hpp"
#include "errors/error_numbers.hpp"

namespace galvinor {

namespace {

constexpr int zone_width = 14;
constexpr int tab_stop = 8;
constexpr int fit_limit = 255;  // an item longer than this always starts a row
constexpr std::uint8_t default_attribute = 7;

}  // namespace

Console::Console(ConsoleHost& host) : host_(host) {}

void Console::start_console() {
    // The terminal's alternate screen starts blank, 80 columns wide, with
    // the cursor at the top; the colours are the defaults.
    screen_ = Screen{};
    start_width_ = screen_.width;
    start_cursor_shape_ = CursorShape::underline;
    foreground_ = 7;
    background_ = 0;
    attribute_ = default_attribute;
    soft_key_line_on_ = false;
    screen_.cursor_shape = CursorShape::hidden;
}

void Console::shutdown_console() {
    if (screen_.width != start_width_) set_width(start_width_);
    foreground_ = 7;
    background_ = 0;
    attribute_ = default_attribute;
    if (soft_key_line_on_) {
        soft_key_line_on_ = false;
        blank_row(soft_key_row, default_attribute);
    }
    screen_.cursor_shape = start_cursor_shape_;
    present();
}

void Console::set_width(int columns) {
    if (columns != 40 && columns != 80) raise_error(error_illegal_function_call);
    if (columns == screen_.width) return;
    // A fresh display mode comes up light grey on black, whatever colours
    // the program has chosen.
    for (auto& r : screen_.cells) r.fill(Cell{' ', default_attribute});
    screen_.width = columns;
    draw_row_25();
    set_cursor(1, 1);
}

void Console::clear_screen() {
    for (int r = 1; r <= window_bottom; ++r) blank_row(r, attribute_);
    draw_row_25();
    set_cursor(1, 1);
}

void Console::set_colour(int foreground, int background) {
    if (foreground < 0 || foreground > 31 || background < 0 || background > 15)
        raise_error(error_illegal_function_call);
    foreground_ = foreground;
    background_ = background;
    attribute_ = static_cast<std::uint8_t>((foreground & 15) | ((background & 7) << 4) | (foreground >= 16 ? 128 : 0));
}

void Console::locate(int row, int column) {
    if (row > 255 || column > 255 || row < 1 || row > soft_key_row || (row == soft_key_row && soft_key_line_on_) ||
        column < 1 || column > screen_.width)
        raise_error(error_illegal_function_call);
    set_cursor(row, column);
}

void Console::put_text(std::string_view text) {
    if (text.empty()) return;
    const int length = static_cast<int>(std::min<std::size_t>(text.size(), 32767));
    const int room = screen_.width - screen_.cursor_col + 1;
    if ((length > fit_limit || length > room) && screen_.cursor_col != 1) new_line();
    for (char c : text) put_char(static_cast<std::uint8_t>(c));
}

void Console::put_number(std::int32_t value) {
    const std::int64_t v = value;
    Text text(1, v < 0 ? '-' : ' ');
    std::uint64_t magnitude = static_cast<std::uint64_t>(v < 0 ? -v : v);
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (n > 0) text.push_back(digits[--n]);
    text.push_back(' ');
    put_text(text);
}

void Console::next_zone() {
    const int p = screen_.cursor_col - 1;
    const int n = zone_width - p % zone_width;
    if (screen_.width - p >= n + zone_width) {
        for (int i = 0; i < n; ++i) put_char(' ');
    } else if (p != 0) {
        new_line();
    }
}

void Console::new_line() {
    copy('\r');
    row_advance();
}

void Console::put_spaces(int n) {
    const int count = std::max(n, 0) % screen_.width;
    for (int i = 0; i < count; ++i) put_char(' ');
}

void Console::tab_to(int n) {
    const int target = std::max(n - 1, 0) % screen_.width;
    const int p = screen_.cursor_col - 1;
    int blanks = target - p;
    if (target < p) {
        new_line();
        blanks = target;
    }
    for (int i = 0; i < blanks; ++i) put_char(' ');
}

void Console::beep() { host_.bell(); }

void Console::put_char(std::uint8_t b) {
    if (b >= 32) {
        copy(b);
        store(b);
        return;
    }
    Screen& s = screen_;
    switch (b) {
        case 7: beep(); break;
        case 8:
            if (s.cursor_col > 1) {
                --s.cursor_col;
                s.at(s.cursor_row, s.cursor_col) = Cell{' ', attribute_};
            }
            break;
        case 9:
            do put_char(' ');
            while ((s.cursor_col - 1) % tab_stop != 0);
            break;
        case 10:
        case 13: new_line(); break;
        case 11: set_cursor(1, 1); break;
        case 12: clear_screen(); break;
        case 21: set_soft_key_line(!soft_key_line_on_); break;
        case 28:
            if (s.cursor_col < s.width) {
                ++s.cursor_col;
            } else if (s.cursor_row < window_bottom) {
                ++s.cursor_row;
                s.cursor_col = 1;
            }
            break;
        case 29:
            if (s.cursor_col > 1) {
                s.cursor_col = std::min(s.cursor_col, s.width) - 1;
                if (s.cursor_col == 0) s.cursor_col = 1;
            } else if (s.cursor_row > 1) {
                --s.cursor_row;
                s.cursor_col = s.width;
            }
            break;
        case 30:
            if (s.cursor_row > 1) --s.cursor_row;
            break;
        case 31:
            if (s.cursor_row < window_bottom) ++s.cursor_row;
            break;
        default:
            copy(b);
            store(b);
            break;
    }
}

void Console::put_glyph(std::uint8_t b) { store(b); }

void Console::store(std::uint8_t b) {
    if (screen_.cursor_col > screen_.width) row_advance();
    screen_.at(screen_.cursor_row, screen_.cursor_col) = Cell{b, attribute_};
    ++screen_.cursor_col;
}

void Console::row_advance() {
    screen_.cursor_col = 1;
    if (screen_.cursor_row >= window_bottom) {
        screen_.cursor_row = window_bottom;
        scroll_window();
    } else {
        ++screen_.cursor_row;
    }
}

void Console::scroll_window() {
    for (int r = 1; r < window_bottom; ++r)
        screen_.cells[static_cast<std::size_t>(r - 1)] = screen_.cells[static_cast<std::size_t>(r)];
    blank_row(window_bottom, attribute_);
}

void Console::blank_row(int row, std::uint8_t attr) {
    auto& cells = screen_.cells[static_cast<std::size_t>(row - 1)];
    std::fill(cells.begin(), cells.begin() + screen_.width, Cell{' ', attr});
}

void Console::copy(std::uint8_t b) {
    if (printer_copy_on && printer_copy) printer_copy(b);
}

void Console::restore_rows(const Screen& saved, int first, int last) {
    for (int r = first; r <= last; ++r)
        screen_.cells[static_cast<std::size_t>(r - 1)] = saved.cells[static_cast<std::size_t>(r - 1)];
}

void Console::show_field(int row, int column, std::string_view text) {
    for (int c = column; c <= screen_.width; ++c) {
        const auto i = static_cast<std::size_t>(c - column);
        screen_.at(row, c) = Cell{i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '}, attribute_};
    }
}

void Console::set_soft_key_line(bool on) {
    soft_key_line_on_ = on;
    draw_row_25();
}

}  // namespace galvinor
