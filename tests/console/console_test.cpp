/*
 * Drives a Console over a scripted host and checks the 25-row screen it keeps: the text, the
 * colour of each cell, the cursor and the errors it throws. Most tests walk a table and build a
 * new ConsoleOnScreen for each case, so nothing carries over from one case to the next. A case
 * puts the cursor in place, runs one step and compares the result with rows built by line and
 * overlay. Many cases turn on the pending column: after the last cell of a row is written, the
 * cursor stays on that row at width + 1 and wraps only when more is written.
 */
#include "console/console.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "errors/basic_error.hpp"
#include "scripted_host.hpp"

namespace galvinor {
namespace {

using namespace galvinor::test;

// locate refuses column 41 with error 5, so a test gets there by writing the last cell of the row.
constexpr int pending = 41;  // the column after the last one of a 40-column row
// An attribute is the foreground plus 16 times the background: 7 on 0 gives 7, 7 on 1 gives 23 and
// 14 on 1 gives 30.
constexpr std::uint8_t grey_on_black = 7;
constexpr std::uint8_t grey_on_blue = 23;
constexpr std::uint8_t yellow_on_blue = 30;
// One full row of letters that all differ, so a cell that is overwritten, blanked or shifted shows
// up in a comparison.
const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";  // 40 characters

// A row of the given width holding text from column col, blanks elsewhere.
std::string line(int width, int col, std::string_view text = "") {
    // The text has to fit between col and the right edge. A longer one makes the string longer
    // than the width, and the comparison with a screen row then fails.
    std::string row(static_cast<std::size_t>(width), ' ');
    row.replace(static_cast<std::size_t>(col - 1), text.size(), text);
    return row;
}

// Puts a UTF-8 text over an ASCII row, one cell per character.
std::string overlay(std::string row, int col, std::string_view text) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted. A three-byte glyph is
    // thus one cell: it replaces one blank or letter, and a 40-byte row becomes 42 bytes long. The
    // row passed in must still be ASCII, because col is used as a byte position.
    std::size_t cells = 0;
    for (char c : text) cells += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    row.replace(static_cast<std::size_t>(col - 1), cells, text);
    return row;
}

// The alphabet starts again after Z, so a text longer than a row can be made: letters(64) ends in
// L, since 63 % 26 is 11.
std::string letters(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>('A' + i % 26));
    return out;
}

// Turns the outcome of a step into a number for the tables: 0 when nothing is thrown, else the
// number of the BasicError. Another type of exception passes through and fails the test.
int error_of(const std::function<void()>& step) {
    try {
        step();
    } catch (const BasicError& error) {
        return error.number;
    }
    return 0;
}

// Compares the cells up to max_width, not just to the current width, so a change to the right of a
// 40-column screen counts too. It stops at the first cell that differs, so a cleared screen gives
// one failure and not thousands. The colours set for later writing are not compared here; a test
// that needs them asks the console.
void expect_same_screen(const Screen& before, const Screen& after) {
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.cursor_row, before.cursor_row);
    EXPECT_EQ(after.cursor_col, before.cursor_col);
    EXPECT_EQ(after.cursor_shape, before.cursor_shape);
    for (int r = 1; r <= Screen::rows; ++r)
        for (int c = 1; c <= Screen::max_width; ++c)
            if (!(after.at(r, c) == before.at(r, c))) {
                ADD_FAILURE() << "cell " << r << "," << c << " changed";
                return;
            }
}

// The program's usual screen: 40 columns, cleared, grey on black.
struct ConsoleOnScreen {
    ConsoleOnScreen() {
        console.start_console();
        console.set_width(40);
        console.clear_screen();
    }

    // Moves to (row, col); col 41 writes the last column so that the cursor
    // is pending, with the pattern's own letter.
    void place(int row, int col) {
        // The letter written is the one fill_rows has put in that cell: at width 40 the index is
        // 39, an N. A row filled beforehand therefore still equals the alphabet once the cursor is
        // pending.
        if (col == console.width() + 1) {
            console.locate(row, console.width());
            console.put_char(static_cast<std::uint8_t>(alphabet[static_cast<std::size_t>(console.width() - 1) % 40]));
        } else {
            console.locate(row, col);
        }
    }

    // Each row gets its own locate, so nothing depends on wrapping. The cursor ends pending on the
    // last row filled, and filling row 24 does not scroll.
    void fill_rows(int first, int last) {
        for (int r = first; r <= last; ++r) {
            console.locate(r, 1);
            console.put_text(alphabet);
        }
    }

    // This is a reference to the live screen. A test that compares before and after must copy it
    // into a Screen first, or it would compare the screen with itself.
    const Screen& screen() const { return console.screen(); }
    std::string row(int r) const { return row_text(screen(), r); }
    std::pair<int, int> cursor() const { return {console.row(), console.column()}; }
    // Counts over all 25 rows, row 25 included. Tests set a colour that is nowhere on the screen
    // yet and use the count as the number of cells written since.
    int cells_with(std::uint8_t attr) const {
        int n = 0;
        for (int r = 1; r <= Screen::rows; ++r)
            for (int c = 1; c <= console.width(); ++c) n += screen().at(r, c).attr == attr ? 1 : 0;
        return n;
    }

    // The host stands before the console because members are built in order of declaration, and
    // the console is built from the host.
    ScriptedHost host;
    Console console{host};
};

// One text written from row 3, column col. The expected rows include blank ones, to show that
// nothing was written there.
struct FitCase {
    const char* name;
    int col;
    std::string text;
    std::vector<std::pair<int, std::string>> rows;  // rows 3 on
    std::pair<int, int> cursor;
};

// A text that does not fit in the rest of the row starts on a new row, unless the cursor is
// already in column 1. From column 17, 24 characters end at column 40 and stay; from column 20
// they would end at 43, so they move to row 4 and leave the cursor at 25. A text of 64 then still
// wraps, 40 cells on one row and 24 on the next.
TEST(Console, FitRule) {
    const std::string t24 = letters(24);
    const std::string t64 = letters(64);
    const std::vector<FitCase> cases = {
        {"40 characters from column 1 fill the row", 1, alphabet, {{3, alphabet}, {4, line(40, 1)}}, {3, pending}},
        {"24 characters at column 17 fit exactly", 17, t24, {{3, line(40, 17, t24)}, {4, line(40, 1)}}, {3, pending}},
        {"24 characters at column 20 start a new row", 20, t24, {{3, line(40, 1)}, {4, line(40, 1, t24)}}, {4, 25}},
        {"64 characters at column 5: new row, then wrap",
         5,
         t64,
         {{3, line(40, 1)}, {4, t64.substr(0, 40)}, {5, line(40, 1, t64.substr(40))}},
         {5, 25}},
        {"a text longer than a row from column 1 wraps in place",
         1,
         t64,
         {{3, t64.substr(0, 40)}, {4, line(40, 1, t64.substr(40))}},
         {4, 25}},
        {"an empty text at column 30 stays", 30, "", {{3, line(40, 1)}}, {3, 30}},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleOnScreen s;
        s.console.locate(3, c.col);
        s.console.put_text(c.text);
        for (const auto& [r, text] : c.rows) EXPECT_EQ(s.row(r), text) << "row " << r;
        EXPECT_EQ(s.cursor(), c.cursor);
    }
}

// The pending state belongs to the old row: the column reads 41, while the visible cursor stays on
// column 40.
TEST(Console, PendingColumn) {
    ConsoleOnScreen s;
    s.console.locate(3, 1);
    s.console.put_text(alphabet);
    EXPECT_EQ(s.screen().visible_cursor_col(), 40);

    // An empty text does not end the pending column.
    s.console.put_text("");
    EXPECT_EQ(s.cursor(), std::make_pair(3, pending));

    // The pending wrap and the new line do not add up: the cursor goes to row 4, not row 5.
    s.console.new_line();
    EXPECT_EQ(s.cursor(), std::make_pair(4, 1));

    // The x fits in the one cell left and makes the cursor pending again; only the y moves to the
    // next row.
    s.console.locate(3, 40);
    s.console.put_text("x");
    s.console.put_text("y");
    EXPECT_EQ(s.row(3), overlay(alphabet, 40, "x"));
    EXPECT_EQ(s.row(4), line(40, 1, "y"));
    EXPECT_EQ(s.cursor(), std::make_pair(4, 2));
}

struct ZoneCase {
    int width;
    int before;  // width + 1: pending
    int after;   // 1: on the next row
};

// Zones are 14 columns wide and start at 1, 15, 29, 43 and 57. A zone is used only if all of it
// fits: on 80 columns the one from 71 would end at 84, and on 40 columns the one from 29 would end
// at 42, so both moves go to the next row.
TEST(Console, NextZone) {
    const std::vector<ZoneCase> cases = {
        {40, 1, 15},  {40, 14, 15}, {40, 15, 1},  {40, 28, 1},  {40, 40, 1},  {40, 41, 1},
        {80, 1, 15},  {80, 14, 15}, {80, 15, 29}, {80, 28, 29}, {80, 29, 43}, {80, 42, 43},
        {80, 43, 57}, {80, 56, 57}, {80, 57, 1},  {80, 80, 1},  {80, 81, 1},
    };
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " columns, column " << c.before);
        ConsoleOnScreen s;
        s.console.set_width(c.width);
        // Set after the width, because a switch clears the screen and can leave row 25 in the
        // current colours, which cells_with would count.
        s.console.set_colour(14, 1);
        if (c.before > c.width) {
            s.console.locate(5, c.width);
            s.console.put_char('*');
        } else {
            s.console.locate(5, c.before);
        }
        s.console.next_zone();
        // A move to the next row writes no blanks. The single coloured cell in the pending cases
        // is the star written to get there.
        if (c.after == 1) {
            EXPECT_EQ(s.cursor(), std::make_pair(6, 1));
            EXPECT_EQ(s.cells_with(yellow_on_blue), c.before > c.width ? 1 : 0);
        } else {
            EXPECT_EQ(s.cursor(), std::make_pair(5, c.after));
            // The move writes blanks in the current colours.
            EXPECT_EQ(s.cells_with(yellow_on_blue), c.after - c.before);
        }
    }
}

// The line of a prompt followed by its marker: the blanks end at column 33,
// the next zone has no room, so ">" starts row 7.
TEST(Console, PromptAndMarkerOnRowSix) {
    ConsoleOnScreen s;
    s.console.locate(6, 3);
    // The text takes columns 3 to 9 and the blanks 10 to 33. The empty text moves nothing, so the
    // cursor is at 34.
    s.console.put_text("Titre :");
    s.console.put_spaces(24);
    s.console.put_text("");
    EXPECT_EQ(s.cursor(), std::make_pair(6, 34));
    s.console.next_zone();
    s.console.put_text(">");
    s.console.new_line();
    EXPECT_EQ(s.row(6), line(40, 3, "Titre :"));
    EXPECT_EQ(s.row(7), line(40, 1, ">"));
    EXPECT_EQ(s.cursor(), std::make_pair(8, 1));
}

// The step starts on row 5 at column col, with width + 1 for pending; blanks is the number of
// cells it has to write.
struct BlanksCase {
    const char* name;
    int width;
    int col;
    bool tab;  // tab_to, else put_spaces
    int n;
    std::pair<int, int> cursor;  // from row 5
    int blanks;
};

// Both calls reduce a number beyond the width by whole widths: 100 on 80 columns is 20, and 32767
// on 40 columns is 7, as 819 x 40 is 32760. Zero and negative numbers mean column 1 for tab_to and
// no blanks for put_spaces. When the target lies left of the cursor, tab_to goes to the next row
// and writes blanks from column 1 there: 5 from column 30 writes four.
TEST(Console, TabToAndPutSpaces) {
    const std::vector<BlanksCase> cases = {
        {"tab_to 28 from column 1", 80, 1, true, 28, {5, 28}, 27},
        {"tab_to 5 from column 30 goes to a new row", 80, 30, true, 5, {6, 5}, 4},
        {"tab_to the cursor's own column", 80, 12, true, 12, {5, 12}, 0},
        {"tab_to 0 aims at column 1", 80, 1, true, 0, {5, 1}, 0},
        {"tab_to 1 from column 10", 80, 10, true, 1, {6, 1}, 0},
        {"tab_to a negative column is column 1", 80, 10, true, -7, {6, 1}, 0},
        {"tab_to 81 on 80 columns is column 1", 80, 1, true, 81, {5, 1}, 0},
        {"tab_to 100 on 80 columns is column 20", 80, 1, true, 100, {5, 20}, 19},
        {"tab_to 32767 on 40 columns is column 7", 40, 1, true, 32767, {5, 7}, 6},
        {"tab_to from the pending column", 40, 41, true, 10, {6, 10}, 9},
        {"put_spaces -3 writes nothing", 80, 1, false, -3, {5, 1}, 0},
        {"put_spaces 85 on 80 columns writes 5", 80, 1, false, 85, {5, 6}, 5},
        {"put_spaces 40 on 40 columns writes nothing", 40, 1, false, 40, {5, 1}, 0},
        {"put_spaces 24 on 40 columns", 40, 1, false, 24, {5, 25}, 24},
        {"put_spaces 32767 on 40 columns writes 7", 40, 1, false, 32767, {5, 8}, 7},
        {"put_spaces wraps at the right edge, without the fit rule", 40, 38, false, 5, {6, 3}, 5},
    };
    for (const BlanksCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleOnScreen s;
        s.console.set_width(c.width);
        s.console.set_colour(14, 1);
        if (c.col > c.width) {
            s.console.locate(5, c.width);
            s.console.put_char('*');
        } else {
            s.console.locate(5, c.col);
        }
        // Taken after the cursor is placed, so that the star of the pending case is not counted as
        // a blank.
        const int written_before = s.cells_with(yellow_on_blue);
        if (c.tab) s.console.tab_to(c.n);
        else s.console.put_spaces(c.n);
        EXPECT_EQ(s.cursor(), c.cursor);
        EXPECT_EQ(s.cells_with(yellow_on_blue) - written_before, c.blanks);
    }
}

// The step brings its own locate and must scroll the screen by exactly one row.
struct ScrollCase {
    const char* name;
    std::function<void(Console&)> step;
    std::pair<int, int> cursor;
    std::string row_23;
    std::string row_24;  // in yellow on blue, apart from the old content
};

// Only rows 1 to 24 scroll. A new line on row 25 also scrolls them and puts the cursor on row 24.
// In the text case the 40 letters replace row 24, and the 41st character forces the scroll that
// lifts them to row 23.
TEST(Console, ScrollingKeepsRow25) {
    const std::vector<ScrollCase> cases = {
        {"new_line on row 24",
         [](Console& c) {
             c.locate(24, 7);
             c.new_line();
         },
         {24, 1},
         "row 24",
         ""},
        {"new_line on row 25",
         [](Console& c) {
             c.locate(25, 7);
             c.new_line();
         },
         {24, 1},
         "row 24",
         ""},
        {"a text running past row 24",
         [](Console& c) {
             c.locate(24, 1);
             c.put_text(alphabet + "!");
         },
         {24, 2},
         alphabet,
         "!"},
        {"line feed code on row 24",
         [](Console& c) {
             c.locate(24, 1);
             c.put_char(10);
         },
         {24, 1},
         "row 24",
         ""},
    };
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleOnScreen s;
        for (int r = 1; r <= 24; ++r) {
            s.console.locate(r, 1);
            s.console.put_text("row " + std::to_string(r));
        }
        // The status text is written before the colour changes, so yellow on blue can come only
        // from the step.
        s.console.locate(25, 1);
        s.console.put_text("status");
        s.console.set_colour(14, 1);
        c.step(s.console);
        // A second scroll would bring "row 3" here.
        EXPECT_EQ(s.row(1), line(40, 1, "row 2"));
        EXPECT_EQ(s.row(22), line(40, 1, "row 23"));
        EXPECT_EQ(s.row(23), line(40, 1, c.row_23));
        EXPECT_EQ(s.row(24), line(40, 1, c.row_24));
        // The row that scrolls in takes the current colours over its whole width, not just under
        // the text.
        EXPECT_EQ(row_attrs(s.screen(), 24), std::vector<std::uint8_t>(40, yellow_on_blue));
        EXPECT_EQ(s.row(25), line(40, 1, "status"));
        EXPECT_EQ(row_attrs(s.screen(), 25), std::vector<std::uint8_t>(40, grey_on_black));
        EXPECT_EQ(s.cursor(), c.cursor);
    }
}

// The row checked is often the one the cursor has left, to show that the move did not erase it.
// Only the code that rings needs to give bells.
struct ControlCase {
    const char* name;
    std::uint8_t code;
    std::pair<int, int> from;  // column 41: pending
    std::pair<int, int> to;
    int row;               // the row checked afterwards
    std::string row_text;  // as UTF-8
    int bells = 0;
};

// Rows 1-24 hold the alphabet pattern, so every cell written shows.
TEST(Console, ControlCodes) {
    // Tab stops lie every eight columns, at 1, 9, 17 and so on. From column 36 the next one is 41,
    // so five blanks fill 36 to 40 and the cursor ends pending. Codes 28 to 31 move without
    // writing and stop at the corners and edges of rows 1 to 24 instead of scrolling. The row for
    // code 21 is five fields of eight columns, each with its number and no text.
    const std::string& a = alphabet;
    const std::vector<ControlCase> cases = {
        {"7 rings and stays", 7, {5, 7}, {5, 7}, 5, a, 1},
        {"8 steps back over a blank", 8, {5, 7}, {5, 6}, 5, overlay(a, 6, " ")},
        {"8 in column 1 does nothing", 8, {5, 1}, {5, 1}, 5, a},
        {"8 in the pending column blanks the last column", 8, {5, pending}, {5, 40}, 5, overlay(a, 40, " ")},
        {"9 from column 1 to column 9", 9, {5, 1}, {5, 9}, 5, overlay(a, 1, "        ")},
        {"9 at a tab stop goes to the next one", 9, {5, 9}, {5, 17}, 5, overlay(a, 9, "        ")},
        {"9 from column 36 ends pending", 9, {5, 36}, {5, pending}, 5, overlay(a, 36, "     ")},
        {"10 starts the next row", 10, {5, 7}, {6, 1}, 5, a},
        {"13 starts the next row", 13, {5, 7}, {6, 1}, 5, a},
        {"11 goes home", 11, {5, 7}, {1, 1}, 1, a},
        {"12 clears the screen", 12, {5, 7}, {1, 1}, 5, line(40, 1)},
        {"21 shows the soft-key line", 21, {5, 7}, {5, 7}, 25, "1       2       3       4       5       "},
        {"28 moves right", 28, {5, 7}, {5, 8}, 5, a},
        {"28 from the last column to the next row", 28, {5, 40}, {6, 1}, 5, a},
        {"28 stays on the last column of row 24", 28, {24, 40}, {24, 40}, 24, a},
        {"29 moves left", 29, {5, 7}, {5, 6}, 5, a},
        {"29 from column 1 to the row above", 29, {5, 1}, {4, 40}, 5, a},
        {"29 stays in row 1, column 1", 29, {1, 1}, {1, 1}, 1, a},
        {"30 moves up", 30, {5, 7}, {4, 7}, 5, a},
        {"30 stays on row 1", 30, {1, 7}, {1, 7}, 1, a},
        {"31 moves down", 31, {5, 7}, {6, 7}, 5, a},
        {"31 stays on row 24", 31, {24, 7}, {24, 7}, 24, a},
        {"1 shows its glyph", 1, {5, 7}, {5, 8}, 5, overlay(a, 7, "☺")},
        {"27 shows its glyph", 27, {5, 7}, {5, 8}, 5, overlay(a, 7, "←")},
        {"0 shows as a blank", 0, {5, 7}, {5, 8}, 5, overlay(a, 7, " ")},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleOnScreen s;
        s.fill_rows(1, 24);
        // Comes after the fill, which moves the cursor itself.
        s.place(c.from.first, c.from.second);
        s.console.put_char(c.code);
        EXPECT_EQ(s.cursor(), c.to);
        EXPECT_EQ(s.row(c.row), c.row_text);
        EXPECT_EQ(s.host.bells, c.bells);
    }
}

// Row 25 can be reached only while the soft-key line is off. An error of 0 stands for an accepted
// call, which must land exactly where it was told.
TEST(Console, LocateLimits) {
    struct LocateCase {
        const char* name;
        int row;
        int col;
        bool soft_key_line;
        int error;
    };
    const std::vector<LocateCase> cases = {
        {"row 24, column 40", 24, 40, false, 0},
        {"row 25 with the soft-key line off", 25, 1, false, 0},
        {"row 25 with the soft-key line on", 25, 1, true, 5},
        {"row 24 with the soft-key line on", 24, 1, true, 0},
        {"row 24, column 41", 24, 41, false, 5},
        {"row 0", 0, 1, false, 5},
        {"row 26", 26, 1, false, 5},
        {"row 256", 256, 1, false, 5},
        {"negative row", -1, 1, false, 5},
        {"column 0", 1, 0, false, 5},
        {"column 256", 1, 256, false, 5},
    };
    for (const LocateCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleOnScreen s;
        // The line is switched on before the copy is taken, because showing it draws on row 25.
        s.console.set_soft_key_line(c.soft_key_line);
        s.fill_rows(1, 3);
        const Screen before = s.screen();
        EXPECT_EQ(error_of([&] { s.console.locate(c.row, c.col); }), c.error);
        // The macro expands to a complete if and else of its own, so the else below belongs to the
        // test of c.error.
        if (c.error == 0) EXPECT_EQ(s.cursor(), std::make_pair(c.row, c.col));
        else expect_same_screen(before, s.screen());
    }
}

// A refused call leaves everything as it was: cells, cursor (pending
// included), width and colours.
TEST(Console, RefusedArgumentsChangeNothing) {
    struct RefusedCase {
        const char* name;
        std::function<void(Console&)> step;
    };
    const std::vector<RefusedCase> cases = {
        {"set_width 60", [](Console& c) { c.set_width(60); }},
        {"set_width 0", [](Console& c) { c.set_width(0); }},
        {"set_width -40", [](Console& c) { c.set_width(-40); }},
        {"set_colour foreground 32", [](Console& c) { c.set_colour(32, 0); }},
        {"set_colour foreground -1", [](Console& c) { c.set_colour(-1, 0); }},
        {"set_colour background 16", [](Console& c) { c.set_colour(7, 16); }},
        {"set_colour background -1", [](Console& c) { c.set_colour(7, -1); }},
        {"locate row 25 under the soft-key line", [](Console& c) { c.locate(25, 1); }},
        {"locate column 41", [](Console& c) { c.locate(3, 41); }},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleOnScreen s;
        // These colours differ from the ones at start and from those in the refused calls. If
        // set_colour took one argument before refusing the other, the attribute would show it.
        s.console.set_colour(14, 1);
        s.console.set_soft_key_line(true);
        s.fill_rows(1, 3);  // leaves the cursor pending on row 3
        const Screen before = s.screen();
        EXPECT_EQ(error_of([&] { c.step(s.console); }), 5);
        expect_same_screen(before, s.screen());
        EXPECT_EQ(s.console.attribute(), yellow_on_blue);
        EXPECT_EQ(s.console.background(), 1);
        // The x has to wrap to row 4. On a cursor that was no longer pending it would land
        // elsewhere.
        s.console.put_text("x");
        EXPECT_EQ(s.row(4), line(40, 1, "x"));
    }
}

// The low four bits of the foreground, 16 times the low three bits of the background, and 128 more
// for a foreground from 16 up. For 30 on 9 that is 14 + 16 + 128 = 158; for 15 on 15 it is 15 +
// 112 = 127, as background 15 counts as 7.
TEST(Console, AttributeOfTheColours) {
    struct ColourCase {
        int foreground;
        int background;
        std::uint8_t attribute;
    };
    const std::vector<ColourCase> cases = {
        {7, 0, 7}, {7, 1, 23}, {14, 1, 30}, {0, 7, 112}, {15, 15, 127}, {30, 9, 158}, {16, 0, 128}, {31, 15, 255},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.foreground << " on " << c.background);
        ConsoleOnScreen s;
        s.console.set_colour(c.foreground, c.background);
        s.console.locate(2, 3);
        s.console.put_text("A");
        EXPECT_EQ(s.screen().at(2, 3).attr, c.attribute);
        // The next cell keeps its old attribute: a new colour touches only cells written after it.
        EXPECT_EQ(s.screen().at(2, 4).attr, grey_on_black);
    }
}

TEST(Console, SetColourThenClearScreenTurnsAllRowsBlue) {
    ConsoleOnScreen s;
    s.fill_rows(1, 2);
    s.console.set_colour(7, 1);
    // Setting the colour repaints nothing; the rows turn blue only with the clear, which takes in
    // row 25 as well.
    EXPECT_EQ(row_attrs(s.screen(), 1), std::vector<std::uint8_t>(40, grey_on_black));
    s.console.clear_screen();
    for (int r = 1; r <= 25; ++r) {
        EXPECT_EQ(s.row(r), line(40, 1)) << "row " << r;
        EXPECT_EQ(row_attrs(s.screen(), r), std::vector<std::uint8_t>(40, grey_on_blue)) << "row " << r;
    }
    EXPECT_EQ(s.cursor(), std::make_pair(1, 1));
}

// Only a real switch clears. Asking for the width already in use must keep the text, the colours
// and the cursor.
TEST(Console, SetWidthToTheSameWidthChangesNothing) {
    ConsoleOnScreen s;
    s.console.set_colour(7, 1);
    s.fill_rows(1, 3);
    s.console.locate(9, 12);
    const Screen before = s.screen();
    s.console.set_width(40);
    expect_same_screen(before, s.screen());
}

TEST(Console, SetWidthSwitchClearsToGreyOnBlack) {
    ConsoleOnScreen s;
    s.console.set_colour(7, 1);
    s.console.clear_screen();
    s.fill_rows(1, 3);
    // The switch blanks rows 1 to 24 in grey on black although the current colours are grey on
    // blue.
    s.console.set_width(80);
    EXPECT_EQ(s.console.width(), 80);
    EXPECT_EQ(s.cursor(), std::make_pair(1, 1));
    for (int r = 1; r <= 24; ++r) {
        EXPECT_EQ(s.row(r), line(80, 1)) << "row " << r;
        EXPECT_EQ(row_attrs(s.screen(), r), std::vector<std::uint8_t>(80, grey_on_black)) << "row " << r;
    }
    // Row 25 is the exception and has the current colours. They outlive the switch, as the clear
    // below paints with them again.
    EXPECT_EQ(row_attrs(s.screen(), 25), std::vector<std::uint8_t>(80, grey_on_blue));

    s.console.clear_screen();
    for (int r = 1; r <= 25; ++r)
        EXPECT_EQ(row_attrs(s.screen(), r), std::vector<std::uint8_t>(80, grey_on_blue)) << "row " << r;
}

// A number is written with a blank in place of a plus sign and one blank after it: 6010 takes six
// cells, so from column 3 the cursor ends at 9.
TEST(Console, PutNumber) {
    struct NumberCase {
        const char* name;
        std::int32_t value;
        std::string text;
    };
    // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit in an
    // int literal.
    const std::vector<NumberCase> cases = {
        {"-5", std::int16_t{-5}, "-5 "},
        {"0", std::int16_t{0}, " 0 "},
        {"16-bit 6010", std::int16_t{6010}, " 6010 "},
        {"32-bit 6010", std::int32_t{6010}, " 6010 "},
        {"-32768", std::int16_t{-32768}, "-32768 "},
        {"32767", std::int16_t{32767}, " 32767 "},
        {"2147483647", std::int32_t{2147483647}, " 2147483647 "},
        {"-2147483648", std::int32_t{-2147483647 - 1}, "-2147483648 "},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleOnScreen s;
        s.console.locate(2, 3);
        s.console.put_number(c.value);
        EXPECT_EQ(s.row(2), line(40, 3, c.text));
        EXPECT_EQ(s.cursor(), std::make_pair(2, 3 + static_cast<int>(c.text.size())));
    }
}

// The trailing blank counts: " 6010 " needs six columns.
TEST(Console, PutNumberFitRule) {
    ConsoleOnScreen s;
    // From column 35 the six cells end exactly at column 40.
    s.console.locate(2, 35);
    s.console.put_number(6010);
    EXPECT_EQ(s.row(2), line(40, 35, " 6010 "));
    EXPECT_EQ(s.cursor(), std::make_pair(2, pending));

    // One column further the last blank would fall on column 41, so the whole number moves to row
    // 5 with its leading blank, and row 4 stays empty.
    s.console.locate(4, 36);
    s.console.put_number(6010);
    EXPECT_EQ(s.row(4), line(40, 1));
    EXPECT_EQ(s.row(5), line(40, 1, " 6010 "));
}

// The bell reaches the host once and leaves cells and cursor alone.
TEST(Console, BeepChangesNothingOnScreen) {
    ConsoleOnScreen s;
    s.fill_rows(1, 2);
    s.console.locate(2, 9);
    const Screen before = s.screen();
    s.console.beep();
    EXPECT_EQ(s.host.bells, 1);
    expect_same_screen(before, s.screen());
}

// As the program leaves it after Quit: 80 columns, blue, soft-key line on.
TEST(Console, ShutdownErasesTheSoftKeyLine) {
    ConsoleOnScreen s;
    s.console.set_colour(7, 1);
    s.console.set_width(80);
    s.console.clear_screen();
    // Index 4 is the fifth key. With fields of eight columns its field starts at 4 x 8 + 1 = 33,
    // the column looked up in the last frame below.
    s.console.soft_key_texts[4] = "EDIT";
    s.console.set_soft_key_line(true);
    s.console.put_text("Au revoir");
    s.console.locate(1, 1);

    // The width is already 80, so there is no switch to clear the screen: rows 1 to 24 keep their
    // text and their blue. Only row 25 is blanked in grey on black, and the colours for later
    // writing and the cursor shape are reset.
    s.console.shutdown_console();
    EXPECT_EQ(s.console.width(), 80);
    EXPECT_EQ(s.row(1), line(80, 1, "Au revoir"));
    for (int r = 1; r <= 24; ++r)
        EXPECT_EQ(row_attrs(s.screen(), r), std::vector<std::uint8_t>(80, grey_on_blue)) << "row " << r;
    EXPECT_EQ(s.row(25), line(80, 1));
    EXPECT_EQ(row_attrs(s.screen(), 25), std::vector<std::uint8_t>(80, grey_on_black));
    EXPECT_FALSE(s.console.soft_key_line_on());
    EXPECT_EQ(s.console.attribute(), grey_on_black);
    EXPECT_EQ(s.console.background(), 0);
    EXPECT_EQ(s.cursor(), std::make_pair(1, 1));
    EXPECT_EQ(s.screen().cursor_shape, CursorShape::underline);
    // The display was brought up to date with the last screen.
    EXPECT_EQ(s.host.last_frame.at(25, 33).ch, ' ');
    // The host's copy also has the first letter of the text, so the last frame holds the kept rows
    // and not just a blank row 25.
    EXPECT_EQ(s.host.last_frame.at(1, 1).ch, 'A');
}

TEST(Console, ShutdownSwitchesBackToTheStartWidth) {
    ConsoleOnScreen s;
    s.console.set_colour(7, 1);
    s.console.clear_screen();
    s.console.put_text("Titre");
    // From 40 columns the shutdown has to change the width, and that clears the screen. The title
    // and the blue are therefore gone, unlike after a shutdown at 80 columns.
    s.console.shutdown_console();
    EXPECT_EQ(s.console.width(), 80);
    EXPECT_EQ(s.cursor(), std::make_pair(1, 1));
    for (int r = 1; r <= 24; ++r) {
        EXPECT_EQ(s.row(r), line(80, 1)) << "row " << r;
        EXPECT_EQ(row_attrs(s.screen(), r), std::vector<std::uint8_t>(80, grey_on_black)) << "row " << r;
    }
    EXPECT_EQ(s.row(25), line(80, 1));
    EXPECT_EQ(s.console.attribute(), grey_on_black);
}

}  // namespace
}  // namespace galvinor
