// The text screen: 25 rows of 40 or 80 cells, a cursor with its pending
// column, the colours, and the soft-key line that row 25 can show. Every
// screen of the program is drawn through these operations.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "console/host.hpp"
#include "console/screen.hpp"
#include "cp850/cp850.hpp"

namespace galvinor {

inline constexpr int window_bottom = 24;  // rows 1-24 scroll; row 25 never moves
inline constexpr int soft_key_row = 25;
inline constexpr int soft_key_count = 12;  // F1-F10, F11, F12

class Console {
public:
    explicit Console(ConsoleHost& host);

    void start_console();
    void shutdown_console();

    void set_width(int columns);
    void clear_screen();
    void set_colour(int foreground, int background);
    void locate(int row, int column);
    void put_text(std::string_view text);
    void put_number(std::int32_t value);
    void next_zone();
    void new_line();
    void put_spaces(int n);
    void tab_to(int n);
    void beep();

    // The character output: a control code acts, any other byte is stored.
    void put_char(std::uint8_t b);
    // Stores any byte, control codes included, as its glyph (the line
    // editor's echo).
    void put_glyph(std::uint8_t b);

    // The soft-key line of row 25 and the texts it shows.
    std::array<Text, soft_key_count> soft_key_texts{};
    bool soft_key_line_on() const { return soft_key_line_on_; }
    void set_soft_key_line(bool on);
    void draw_row_25();

    // A copy of screen output to the printer (Ctrl+PrtSc); the line
    // editor's echo and the soft-key line are not copied.
    std::function<void(std::uint8_t)> printer_copy;
    bool printer_copy_on = false;

    // Puts back the cells of rows first to last as they were in saved; the
    // cursor stays.
    void restore_rows(const Screen& saved, int first, int last);
    // Shows text from column to the end of the row, then blanks, as glyphs in
    // the current attribute; the cursor stays.
    void show_field(int row, int column, std::string_view text);

    void set_cursor_shape(CursorShape shape) { screen_.cursor_shape = shape; }
    void set_cursor(int row, int column) {
        screen_.cursor_row = row;
        screen_.cursor_col = column;
    }
    void present() { host_.present(screen_); }
    void show_before_printer() { host_.show_before_printer(screen_); }

    const Screen& screen() const { return screen_; }
    int width() const { return screen_.width; }
    int row() const { return screen_.cursor_row; }
    int column() const { return screen_.cursor_col; }
    std::uint8_t attribute() const { return attribute_; }
    int background() const { return background_; }

private:
    void store(std::uint8_t b);
    void row_advance();
    void scroll_window();
    void blank_row(int row, std::uint8_t attr);
    void copy(std::uint8_t b);

    ConsoleHost& host_;
    Screen screen_;
    int foreground_ = 7;
    int background_ = 0;
    std::uint8_t attribute_ = 7;
    bool soft_key_line_on_ = false;
    int start_width_ = 80;
    CursorShape start_cursor_shape_ = CursorShape::underline;
};

}  // namespace galvinor
