// The cells of the text screen as the program drew them: what a renderer
// shows. The Console owns one and changes it only through its operations.
#pragma once

#include <array>
#include <cstdint>

namespace galvinor {

enum class CursorShape : std::uint8_t { hidden, underline, half_block };

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 7;  // bits 0-3 foreground, 4-6 background, 7 blink
    friend bool operator==(const Cell&, const Cell&) = default;
};

struct Screen {
    static constexpr int rows = 25;
    static constexpr int max_width = 80;

    int width = 80;
    // 1-based; cursor_col is width + 1 in the pending column, where the
    // visible cursor stands on the last column.
    int cursor_row = 1;
    int cursor_col = 1;
    CursorShape cursor_shape = CursorShape::hidden;
    std::array<std::array<Cell, max_width>, rows> cells{};

    Cell& at(int row, int col) { return cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)]; }
    const Cell& at(int row, int col) const {
        return cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)];
    }
    int visible_cursor_col() const { return cursor_col > width ? width : cursor_col; }
    friend bool operator==(const Screen&, const Screen&) = default;
};

}  // namespace galvinor
