// The screens of the label form that the tests of the cycle and of the
// entry expect, cell for cell, and the whole program to run them on.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "program_run.hpp"

namespace galvinor::test {

inline constexpr int form_width = 40;
inline constexpr std::uint8_t light_grey_on_blue = 7 | (1 << 4);  // the title screen's colours: 23
inline constexpr int field_column = 13;
inline constexpr int marker_column = 37;
inline constexpr std::size_t field_length = 24;
inline constexpr std::size_t cells_on_field_row = 28;  // columns 13-40
inline constexpr std::size_t longest_typed_line = 255;

inline int field_row(int line) { return line + 5; }

using Rows = std::array<std::string, Screen::rows>;  // the bytes of every row

inline std::string row_bytes(const Screen& screen, int row) {
    std::string out;
    for (int c = 1; c <= screen.width; ++c) out.push_back(static_cast<char>(screen.at(row, c).ch));
    return out;
}

inline void put(Rows& rows, int row, int column, std::string_view bytes) {
    rows[static_cast<std::size_t>(row - 1)].replace(static_cast<std::size_t>(column - 1), bytes.size(), bytes);
}

// Puts a text that runs on over the following rows, as the echo does.
inline void put_running(Rows& rows, int row, int column, std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t room = static_cast<std::size_t>(form_width - column + 1);
        put(rows, row, column, bytes.substr(0, room));
        bytes.remove_prefix(std::min(room, bytes.size()));
        ++row;
        column = 1;
    }
}

struct Placed {
    int row;
    int column;
    std::string text;
};

inline const std::string horizontal_line(40, '\xC4');

// The form as draw_form leaves it; every other cell is blank.
inline const std::vector<Placed> form_cells = {
    {4, 13, "< large >  pica haut"},
    {6, 3, " Titre"},
    {6, 9, ":"},
    {7, 1, ">"},
    {7, 3, "Ligne 2"},
    {7, 10, ":"},
    {8, 1, ">"},
    {8, 3, "Ligne 3"},
    {8, 10, ":"},
    {9, 1, ">"},
    {9, 3, "Ligne 4"},
    {9, 10, ":"},
    {10, 1, ">"},
    {10, 3, "Ligne 5"},
    {10, 10, ":"},
    {11, 1, ">"},
    {17, 1, horizontal_line},
    {18, 1, "F5=Evard"},
    {18, 20, "F6=MORVALEN"},
    {20, 1, "F7=date"},
    {20, 20, "F8=Version"},
    {22, 1, "F9=Exec. par"},
    {22, 20, "F10=CTRL-ALT-Del"},
    {23, 1, horizontal_line},
};

inline Rows blank_rows() {
    Rows rows;
    rows.fill(std::string(form_width, ' '));
    return rows;
}

// The form showing the given lines in their fields.
inline Rows form_rows(const Lines& lines = {}) {
    Rows rows = blank_rows();
    for (const Placed& p : form_cells) put(rows, p.row, p.column, p.text);
    for (int i = 1; i <= 5; ++i) put(rows, field_row(i), field_column, lines[static_cast<std::size_t>(i - 1)]);
    return rows;
}

// The form with its lines, the action mark and the action prompt.
inline Rows action_rows(const Lines& lines = {}) {
    Rows rows = form_rows(lines);
    put(rows, 11, 13, "_");
    put(rows, 11, 3, "Action ->");
    put(rows, 13, 6, "Pressez une des initiales de");
    put(rows, 15, 2, "Imprimer,Modifier,Nouvelle,Quitter");
    put(rows, 24, 11, "R\x82ponse (I,M,N,Q)");
    return rows;
}

// Every cell of the 40-column screen, its character and its colour.
inline void expect_screen(const Screen& screen, const Rows& rows) {
    ASSERT_EQ(screen.width, form_width);
    for (int r = 1; r <= Screen::rows; ++r) {
        EXPECT_EQ(row_bytes(screen, r), rows[static_cast<std::size_t>(r - 1)])
            << "row " << r << " shows [" << row_text(screen, r) << "], expected ["
            << utf8(rows[static_cast<std::size_t>(r - 1)]) << "]";
        EXPECT_EQ(row_attrs(screen, r), std::vector<std::uint8_t>(form_width, light_grey_on_blue)) << "row " << r;
    }
}

inline void expect_cursor(const Screen& screen, int row, int column) {
    EXPECT_EQ(screen.cursor_row, row);
    EXPECT_EQ(screen.cursor_col, column);
}

inline void expect_same_screen(const Screen& actual, const Screen& expected) {
    ASSERT_EQ(actual.width, expected.width);
    for (int r = 1; r <= Screen::rows; ++r) {
        EXPECT_EQ(row_text(actual, r), row_text(expected, r)) << "row " << r;
        EXPECT_EQ(row_attrs(actual, r), row_attrs(expected, r)) << "row " << r;
    }
    EXPECT_EQ(actual.cursor_row, expected.cursor_row);
    EXPECT_EQ(actual.cursor_col, expected.cursor_col);
}

// Letters and digits, so that every character of a long text is typed as
// itself and each position can be told apart.
inline std::string sample(std::size_t n) {
    constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(alphabet[i % alphabet.size()]);
    return out;
}

// Each text typed and Enter, as one key after another.
inline std::vector<KeyEvent> typed_lines(std::initializer_list<std::string_view> texts) {
    std::vector<KeyEvent> out;
    for (std::string_view t : texts) {
        const std::vector<KeyEvent> typed = typing(t);
        out.insert(out.end(), typed.begin(), typed.end());
        out.push_back(key_enter());
    }
    return out;
}

}  // namespace galvinor::test
