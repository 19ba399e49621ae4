/*
 * Types scripted keys into the line editor on a 40-column screen and compares the returned text,
 * the cells, the cursor and the bells with what a user should get. Keys go from the host through
 * the keyboard to the editor, which echoes through the console. A line can end in three ways, and
 * the tests use them all: Enter returns the text, a break key throws BreakKey, and a script that
 * runs out throws InputEnded, which leaves the host's last frame showing the screen during the
 * wait. add_keys stands for keys typed one by one, add_batch for a burst that is there at once.
 */
#include "console/line_editor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors/basic_error.hpp"
#include "scripted_host.hpp"

namespace galvinor {
namespace {

using namespace galvinor::test;

constexpr int field_row = 6;
constexpr int field_column = 13;
// 40 - 13 + 1 = 28, so character 28 fills the row and character 29 opens the next one. The
// wrapping tests choose their text lengths by this.
constexpr int field_cells = 28;  // columns 13-40
constexpr std::string_view printer_prompt = "Imprimante NON PRETE !! Tapez ENTER "_cp850;

std::string dots(std::size_t n) { return std::string(n, '.'); }
// Neighbouring letters differ, so a text drawn one cell too far left or right does not match. The
// alphabet restarts after z: letters(28) ends in "ab".
std::string letters(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>('a' + i % 26));
    return out;
}

const KeyEvent home = key_ext(scan_codes::home);
const KeyEvent end = key_ext(scan_codes::end);
const KeyEvent left = key_ext(scan_codes::left);
const KeyEvent right = key_ext(scan_codes::right);
const KeyEvent insert = key_ext(scan_codes::insert);
const KeyEvent del = key_ext(scan_codes::del);
const KeyEvent ctrl_left = key_ext(scan_codes::left, shift_bits::ctrl);
const KeyEvent ctrl_right = key_ext(scan_codes::right, shift_bits::ctrl);
const KeyEvent ctrl_end = key_ext(scan_codes::end, shift_bits::ctrl);

// A 40-column screen and the editor on it, with a line about to be typed
// at row 6, column 13, as the label form does.
struct EditorOnScreen {
    EditorOnScreen() {
        console.start_console();
        console.set_width(40);
        console.clear_screen();
    }

    // Fills a row with c, so that a test sees which cells the editor wrote;
    // the cursor is left in the pending column of that row.
    void fill_row(int row, char c) {
        console.locate(row, 1);
        // Writes exactly one row. The move to the next row is put off until something more is
        // written, so even row 24 can be filled without scrolling the window.
        for (int i = 0; i < console.width(); ++i) console.put_char(static_cast<std::uint8_t>(c));
    }

    // The user types the keys one by one and presses Enter.
    Text type_line(const std::vector<KeyEvent>& typed, int flags = 1) {
        host.add_keys(typed);
        host.add_keys({key_enter()});
        // The locate has to come just before the read, since a test may have called fill_row,
        // which leaves the cursor at the end of some row.
        console.locate(field_row, field_column);
        return editor.read_line("", flags);
    }

    // The user types the keys one by one, then the keyboard ends while the
    // editor waits: the last frame is what the user saw then.
    void type_then_wait(const std::vector<KeyEvent>& typed) {
        host.add_keys(typed);
        console.locate(field_row, field_column);
        // The exception is the expected end here, not a failure. Look at host.last_frame
        // afterwards: on its way out the editor hides the console's cursor, so the console no
        // longer shows the state of the wait.
        EXPECT_THROW(editor.read_line("", 1), InputEnded);
    }

    const Screen& screen() const { return console.screen(); }
    std::string field() const { return text_at(screen(), field_row, field_column, field_cells); }

    // Each member is built on those above it, so this order has to be kept.
    ScriptedHost host;
    Console console{host};
    Keyboard keyboard{console, host};
    LineEditor editor{console, keyboard};
};

// One editing sequence with its text and its cells. The dots tell which cells were touched: "bc "
// and 25 dots means that three letters were drawn and the third cell was blanked after one was
// deleted.
struct EditCase {
    const char* name;
    std::vector<KeyEvent> keys;  // Enter follows
    std::string text;            // as UTF-8
    std::string field;           // row 6, columns 13-40, which held dots before
};

// Many rows end with X as a probe. Where it lands shows the position, and whether it replaces or
// pushes shows the mode: after "ab" and Home, X gives "Xb", while Home and Insert before it give
// "Xab".
TEST(LineEditor, EditingCommands) {
    // Positions count from 0. Tab after "ab" adds 6 blanks to reach 8, and at 0 it adds 8. In
    // "one, two", Ctrl+Left goes from 8 to 5 and then to 0, over the comma and the blank. In "aé
    // b", Ctrl+Right goes from 0 to 3, because é does not count as part of a word.
    const std::vector<EditCase> cases = {
        {"typed characters, blanks kept", typing(" a b "), " a b ", " a b " + dots(23)},
        {"Home then X overwrites", keys({typing("ab"), {home}, typing("X")}), "Xb", "Xb" + dots(26)},
        {"Home, Insert, X inserts", keys({typing("ab"), {home, insert}, typing("X")}), "Xab", "Xab" + dots(25)},
        {"Insert, Home, X: Home ends insert mode", keys({typing("ab"), {insert, home}, typing("X")}), "Xb",
         "Xb" + dots(26)},
        {"Insert twice is overwrite again", keys({typing("ab"), {home, insert, insert}, typing("X")}), "Xb",
         "Xb" + dots(26)},
        {"Backspace at 0 deletes the first character", keys({typing("abc"), {home, key_backspace()}}), "bc",
         "bc " + dots(25)},
        {"Backspace deletes before the position", keys({typing("abc"), {left, key_backspace()}}), "ac",
         "ac " + dots(25)},
        {"Backspace on an empty text does nothing", keys({{key_backspace()}, typing("x")}), "x", "x" + dots(27)},
        {"Backspace keeps insert mode", keys({typing("abc"), {left, insert, key_backspace()}, typing("X")}), "aXc",
         "aXc" + dots(25)},
        {"Delete at the end changes nothing", keys({typing("abc"), {del}}), "abc", "abc" + dots(25)},
        {"Delete at the position", keys({typing("abc"), {home, del}}), "bc", "bc " + dots(25)},
        {"Ctrl+Backspace (127) is Delete", keys({typing("abc"), {home, KeyEvent{14, false, shift_bits::ctrl, 127}}}),
         "bc", "bc " + dots(25)},
        {"Right at the end types a blank", keys({typing("ab"), {right}}), "ab ", "ab " + dots(25)},
        {"Right moves over a character", keys({typing("ab"), {home, right}, typing("X")}), "aX", "aX" + dots(26)},
        {"Left at 0 does nothing", keys({typing("a"), {home, left}, typing("X")}), "X", "X" + dots(27)},
        {"End goes past the last character", keys({typing("ab"), {home, end}, typing("c")}), "abc", "abc" + dots(25)},
        {"Esc erases the text and blanks its cells", keys({typing("abc"), {key_esc()}}), "", "   " + dots(25)},
        {"Ctrl+U erases the text", keys({typing("abc"), {key_ctrl('u')}}), "", "   " + dots(25)},
        {"Ctrl+End erases to the end", keys({typing("abcd"), {left, left, ctrl_end}}), "ab", "ab  " + dots(24)},
        {"Ctrl+E erases to the end", keys({typing("abcd"), {left, left, key_ctrl('e')}}), "ab", "ab  " + dots(24)},
        {"Tab types blanks to the next multiple of 8", keys({typing("ab"), {key_tab()}, typing("c")}), "ab      c",
         "ab      c" + dots(19)},
        {"Tab at a multiple of 8 types 8 blanks", keys({{key_tab()}, typing("x")}), "        x",
         "        x" + dots(19)},
        {"Ctrl+I is Tab", keys({typing("a"), {key_ctrl('i')}, typing("b")}), "a       b", "a       b" + dots(19)},
        {"Tab keeps insert mode", keys({typing("ab"), {home, insert, key_tab()}}), "        ab",
         "        ab" + dots(18)},
        {"Ctrl+Left goes to the start of the word", keys({typing("one, two"), {ctrl_left}, typing("X")}), "one, Xwo",
         "one, Xwo" + dots(20)},
        {"Ctrl+Left twice skips back over the signs", keys({typing("one, two"), {ctrl_left, ctrl_left}, typing("X")}),
         "Xne, two", "Xne, two" + dots(20)},
        {"Ctrl+Right goes to the next word", keys({typing("one, two"), {home, ctrl_right}, typing("X")}), "one, Xwo",
         "one, Xwo" + dots(20)},
        {"Ctrl+Right in the last word goes to the end", keys({typing("one"), {home, ctrl_right}, typing("X")}), "oneX",
         "oneX" + dots(24)},
        {"word moves see only ASCII letters and digits", keys({typing("aé b"_cp850), {home, ctrl_right}, typing("X")}),
         "aé X", "aé X" + dots(24)},
        {"Ctrl+B and Ctrl+F are the word moves",
         keys({typing("ab cd"), {key_ctrl('b'), key_ctrl('b'), key_ctrl('f')}, typing("X")}), "ab Xd",
         "ab Xd" + dots(23)},
        {"Ctrl+K and Ctrl+N are Home and End",
         keys({typing("ab"), {key_ctrl('k')}, typing("X"), {key_ctrl('n')}, typing("c")}), "Xbc", "Xbc" + dots(25)},
        {"Ctrl+] and Ctrl+\\ are Left and Right",
         keys({typing("ab"), {key_ctrl(']'), key_ctrl(']'), key_ctrl('\\')}, typing("X")}), "aX", "aX" + dots(26)},
        {"Ctrl+R switches insert mode", keys({typing("ab"), {home, key_ctrl('r')}, typing("X")}), "Xab",
         "Xab" + dots(25)},
        {"Ctrl+J does nothing but ends insert mode", keys({typing("ab"), {home, insert, key_ctrl('j')}, typing("X")}),
         "Xb", "Xb" + dots(26)},
        {"Ctrl+M is Enter", keys({typing("ab"), {key_ctrl('m')}, typing("cd")}), "ab", "ab" + dots(26)},
        {"control characters typed with Ctrl show as glyphs",
         keys({typing("a"), {key_ctrl('a'), key_ctrl('d'), key_ctrl('z')}, typing("b")}), "a☺♦→b", "a☺♦→b" + dots(23)},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        EditorOnScreen e;
        e.fill_row(field_row, '.');
        const Text text = e.type_line(c.keys);
        // The editor works in code page bytes, so é is one byte and one position there. The
        // conversion is needed because the table is written in UTF-8.
        EXPECT_EQ(utf8(text), c.text);
        EXPECT_EQ(e.field(), c.field);
        // Keys with nothing to do, such as Left at 0 or Backspace on an empty text, are accepted
        // silently too.
        EXPECT_EQ(e.host.bells, 0);
    }
}

// A key that leaves the line alone, with the number of bells expected: 0 for function keys without
// a text, 1 for the keys the editor refuses.
struct QuietKeyCase {
    const char* name;
    KeyEvent key;
    int bells;
};

// Between Insert and X: the key must neither move the cursor nor end insert
// mode, so the text is always Xab.
TEST(LineEditor, KeysThatOnlyRingOrDoNothing) {
    const std::vector<QuietKeyCase> cases = {
        {"F1 with an empty text", key_fn(1), 0},
        {"F10 with an empty text", key_fn(10), 0},
        {"F11 with an empty text", key_fn(11), 0},
        {"F12 with an empty text", key_fn(12), 0},
        {"Up", key_ext(scan_codes::up), 1},
        {"Down", key_ext(scan_codes::down), 1},
        {"Ctrl+Home", key_ext(scan_codes::home, shift_bits::ctrl), 1},
        {"Ctrl+PgDn", key_ext(scan_codes::page_down, shift_bits::ctrl), 1},
        {"Ctrl+PgUp", key_ext(scan_codes::page_up, shift_bits::ctrl), 1},
        {"PgUp", key_ext(scan_codes::page_up), 1},
        {"PgDn", key_ext(scan_codes::page_down), 1},
        {"Shift+Tab", KeyEvent{scan_codes::tab, false, shift_bits::shift, 0}, 1},
        {"Alt+A", key_alt('a'), 1},
        {"Alt+1", key_alt('1'), 1},
        {"Shift+F1", key_fn(1, shift_bits::shift), 1},
        {"Ctrl+F5", key_fn(5, shift_bits::ctrl), 1},
        {"Alt+F12", key_fn(12, shift_bits::alt), 1},
        {"Ctrl+G", key_ctrl('g'), 1},
        {"Ctrl+L", key_ctrl('l'), 1},
        {"Ctrl+^", key_ctrl('^'), 1},
        {"Ctrl+_", key_ctrl('_'), 1},
    };
    for (const QuietKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        EditorOnScreen e;
        // A key that ended insert mode would give "Xb", and one that moved the cursor would put X
        // after a letter. "Xab" rules out both.
        const Text text = e.type_line(keys({typing("ab"), {home, insert, c.key}, typing("X")}));
        EXPECT_EQ(text, "Xab");
        EXPECT_EQ(e.field(), "Xab" + std::string(25, ' '));
        EXPECT_EQ(e.host.bells, c.bells);
    }
}

// Cursor place and shape while the editor waits after these keys.
struct CursorCase {
    const char* name;
    std::vector<KeyEvent> keys;
    int row;
    int column;
    CursorShape shape;
};

TEST(LineEditor, CursorWhileWaitingForAKey) {
    // Fills the field up to column 40. With one more x the position is row 7, column 2; the first
    // Left goes to column 1, and the second has to go back to row 6, column 40.
    const std::string row_full = letters(field_cells);
    const std::vector<CursorCase> cases = {
        {"at the start", {}, 6, 13, CursorShape::underline},
        {"after the text", typing("ab"), 6, 15, CursorShape::underline},
        {"on the character after Left", keys({typing("ab"), {left}}), 6, 14, CursorShape::underline},
        {"insert mode shows a half block", keys({typing("ab"), {insert}}), 6, 15, CursorShape::half_block},
        {"Ctrl+R too", {key_ctrl('r')}, 6, 13, CursorShape::half_block},
        {"Home ends insert mode", keys({typing("ab"), {insert, home}}), 6, 13, CursorShape::underline},
        {"a bell key keeps insert mode", keys({typing("ab"), {insert, key_ext(scan_codes::up)}}), 6, 15,
         CursorShape::half_block},
        {"after a character in column 40: column 1 of the next row", typing(row_full), 7, 1, CursorShape::underline},
        {"back over the row start: column 40 of the row above", keys({typing(row_full + "x"), {left, left}}), 6, 40,
         CursorShape::underline},
    };
    for (const CursorCase& c : cases) {
        SCOPED_TRACE(c.name);
        EditorOnScreen e;
        e.type_then_wait(c.keys);
        EXPECT_EQ(e.host.last_frame.cursor_row, c.row);
        EXPECT_EQ(e.host.last_frame.cursor_col, c.column);
        EXPECT_EQ(e.host.last_frame.cursor_shape, c.shape);
        // The cursor shows during the wait only. Once read_line is left, here by the exception,
        // the console has it hidden again.
        EXPECT_EQ(e.screen().cursor_shape, CursorShape::hidden);
    }
}

// Keys the PC has no code for are dropped; typed in the same burst as a
// character, they must not keep that character off the screen.
TEST(LineEditor, DroppedKeyInTheSameBurstDoesNotHoldBackTheGroup) {
    const std::vector<std::pair<const char*, KeyEvent>> cases = {
        {"Ctrl+Up", key_ext(scan_codes::up, shift_bits::ctrl)},
        {"Alt+Up", key_ext(scan_codes::up, shift_bits::alt)},
        {"keypad 5 without Num Lock", key_keypad(76)},
    };
    for (const auto& [name, dropped] : cases) {
        SCOPED_TRACE(name);
        EditorOnScreen e;
        // One batch, so the dropped key is already there when the editor takes a. If the editor
        // counted it as more typing to come, it would hold a back and then wait with the letter
        // not yet drawn.
        e.host.add_batch({key_char('a'), dropped});
        e.console.locate(field_row, field_column);
        EXPECT_THROW(e.editor.read_line("", 1), InputEnded);
        // What the user saw while the editor waited for the next key.
        EXPECT_EQ(text_at(e.host.last_frame, field_row, field_column, 2), "a ");
        // The cursor has moved one cell, for the letter; the dropped key adds nothing.
        EXPECT_EQ(e.host.last_frame.cursor_row, field_row);
        EXPECT_EQ(e.host.last_frame.cursor_col, field_column + 1);
    }
}

TEST(LineEditor, TwentyEighthCharacterFillsColumn40AndTheNextRowStartIsBlanked) {
    EditorOnScreen e;
    e.fill_row(7, '.');
    e.fill_row(field_row, '.');
    const std::string typed = letters(field_cells);
    e.type_then_wait(typing(typed));
    EXPECT_EQ(e.field(), typed);
    // The cursor already stands at column 1 of row 7 before anything is typed there. That one cell
    // is blanked for it, and the 39 dots behind it must stay.
    EXPECT_EQ(row_text(e.host.last_frame, 7), " " + dots(39));
}

TEST(LineEditor, TwentyNinthCharacterGoesToColumn1OfTheNextRow) {
    EditorOnScreen e;
    e.fill_row(7, '.');
    const std::string typed = letters(field_cells + 1);
    // Enter comes right after the 29th letter, in row 7, and read_line then moves on, which is why
    // the cursor ends at row 8, column 1.
    const Text text = e.type_line(typing(typed));
    EXPECT_EQ(text, typed);
    EXPECT_EQ(e.field(), typed.substr(0, field_cells));
    EXPECT_EQ(row_text(e.screen(), 7), typed.substr(field_cells) + dots(39));
    EXPECT_EQ(e.console.row(), 8);
    EXPECT_EQ(e.console.column(), 1);
}

TEST(LineEditor, InsertingShiftsTheTextOverTheRowBoundary) {
    EditorOnScreen e;
    e.fill_row(7, '.');
    const std::string typed = letters(field_cells);
    const Text text = e.type_line(keys({typing(typed), {home, insert}, typing("X")}));
    EXPECT_EQ(text, "X" + typed);
    EXPECT_EQ(e.field(), "X" + typed.substr(0, field_cells - 1));
    // 28 letters and X make 29 characters. The last letter is pushed out of column 40 into row 7,
    // and only that cell of the row changes.
    EXPECT_EQ(row_text(e.screen(), 7), typed.substr(field_cells - 1) + dots(39));
}

TEST(LineEditor, DeletingBlanksTheCellTheTextNoLongerCovers) {
    EditorOnScreen e;
    e.fill_row(7, '.');
    const std::string typed = letters(field_cells + 1);
    const Text text = e.type_line(keys({typing(typed), {home, del}}));
    EXPECT_EQ(text, typed.substr(1));
    EXPECT_EQ(e.field(), typed.substr(1));
    // Going from 29 to 28 characters pulls the last letter back to column 40. Its old cell in row
    // 7 must be cleared, or the letter would appear twice.
    EXPECT_EQ(row_text(e.screen(), 7), " " + dots(39));
}

// From row 24 the echo scrolls the window; the places of the text move up
// with it, so editing back over the row start still lands on the text.
TEST(LineEditor, EchoScrollsAtRow24AndEditingFollowsTheText) {
    EditorOnScreen e;
    e.console.locate(2, 1);
    e.console.put_text("second row");
    e.console.locate(23, 1);
    e.console.put_text("row above");
    const std::string typed = letters(field_cells + 1);
    // The 29 letters reach past row 24 and scroll the window by one. Two backspaces leave 27
    // letters, which end in the row that is now 23, and Z takes the place of the 28th in column
    // 40.
    e.host.add_keys(keys({typing(typed), {key_backspace(), key_backspace()}, typing("Z"), {key_enter()}}));
    e.console.locate(24, field_column);
    // The flag keeps Enter from starting a new line, which from row 24 would scroll again and
    // shift all the rows checked below.
    const Text text = e.editor.read_line("", no_new_line_after_enter);

    EXPECT_EQ(text, typed.substr(0, field_cells - 1) + "Z");
    EXPECT_EQ(row_text(e.screen(), 1), "second row" + std::string(30, ' '));
    EXPECT_EQ(row_text(e.screen(), 22), "row above" + std::string(31, ' '));
    EXPECT_EQ(row_text(e.screen(), 23), std::string(12, ' ') + typed.substr(0, field_cells - 1) + "Z");
    EXPECT_EQ(row_text(e.screen(), 24), std::string(40, ' '));
    EXPECT_EQ(e.console.row(), 24);
    EXPECT_EQ(e.console.column(), 1);
}

// Describes a line that starts while the cursor is still pending after a full row.
struct PendingStartCase {
    int row;         // the row whose last column was just written
    int row_after;   // where that row's text is once the line starts
    int cursor_row;  // the line starts at column 1 of this row
};

TEST(LineEditor, StartInThePendingColumnMovesToTheNextRowAndBlanksItsFirstCell) {
    // From row 6 the line simply starts in row 7. From row 24 there is no row below in the window,
    // so the text moves up to 23 and the line starts in 24.
    const std::vector<PendingStartCase> cases = {
        {6, 6, 7}, {24, 23, 24},  // the window scrolls
    };
    for (const PendingStartCase& c : cases) {
        SCOPED_TRACE(c.row);
        EditorOnScreen e;
        // The row below is filled first, because the last fill_row decides where the cursor is
        // pending. On the window's last row there is nothing below to fill.
        if (c.row < window_bottom) e.fill_row(c.row + 1, '.');
        e.fill_row(c.row, 'x');
        e.host.add_keys({key_enter()});
        // No locate before this call: it would end the pending state that the test is about.
        const Text text = e.editor.read_line("", no_new_line_after_enter);
        EXPECT_EQ(text, "");
        EXPECT_EQ(row_text(e.screen(), c.row_after), std::string(40, 'x'));
        // Must be a blank where the dot was, since the cursor now stands on this cell.
        EXPECT_EQ(text_at(e.screen(), c.cursor_row, 1, 1), " ");
        EXPECT_EQ(e.console.row(), c.cursor_row);
        EXPECT_EQ(e.console.column(), 1);
    }
}

// Flags given to read_line and where the cursor is afterwards.
struct EnterCase {
    int flags;
    int row;
    int column;
};

TEST(LineEditor, EnterLeavesTheCursorAtThePositionAndReadLineMovesOnUnlessFlagsHas2) {
    // The value 3 contains the 2, so it keeps the cursor in place just as no_new_line_after_enter
    // does. The 1 makes no difference to the cursor.
    const std::vector<EnterCase> cases = {
        {0, 7, 1},
        {1, 7, 1},
        {no_new_line_after_enter, 6, 13},
        {3, 6, 13},
    };
    for (const EnterCase& c : cases) {
        SCOPED_TRACE(c.flags);
        EditorOnScreen e;
        // Home before Enter puts the position back to 0. The unmoved cursor is therefore at column
        // 13, not at 16 behind the text, and the whole text is still returned.
        const Text text = e.type_line(keys({typing("abc"), {home}}), c.flags);
        EXPECT_EQ(text, "abc");
        EXPECT_EQ(e.field(), "abc" + std::string(25, ' '));
        EXPECT_EQ(e.console.row(), c.row);
        EXPECT_EQ(e.console.column(), c.column);
        EXPECT_EQ(e.screen().cursor_shape, CursorShape::hidden);
    }
}

TEST(LineEditor, ReadLineWritesItsPromptFirst) {
    EditorOnScreen e;
    e.host.add_keys(keys({typing("x"), {key_enter()}}));
    e.console.locate(3, 1);
    // The prompt is written as given, without a question mark. read_item, tested further down, can
    // add one.
    EXPECT_EQ(e.editor.read_line("Nom : ", 1), "x");
    EXPECT_EQ(text_at(e.screen(), 3, 1, 8), "Nom : x ");
}

// The line holds 255 characters. A soft key of 8 would make 258 and is refused as a whole with one
// bell, not cut to fit. Five letters typed singly reach 255 exactly, and the "!" after them rings
// the second bell.
TEST(LineEditor, TextOf250RefusesAnEightCharacterSoftKeyWholeButTakesFiveTypedOnes) {
    EditorOnScreen e;
    e.keyboard.set_soft_key(5, "ABCDEFGH");
    const std::string first = letters(250);
    e.host.add_batch(typing(first));
    e.host.add_keys({key_fn(5)});
    e.host.add_keys(typing("VWXYZ"));
    e.host.add_keys(typing("!"));
    e.host.add_keys({key_enter()});
    e.console.locate(field_row, field_column);
    const Text text = e.editor.read_line("", 1);

    EXPECT_EQ(text, first + "VWXYZ");
    EXPECT_EQ(e.host.bells, 2);
    // 255 characters from column 13 take rows 6 to 12, the last in column 27.
    EXPECT_EQ(text_at(e.screen(), 11, 1, 40), first.substr(188, 40));
    // Row 6 takes 28 characters and rows 7 to 11 take 200, so row 12 starts at index 228: 22
    // letters, then the 5 typed ones, then the blank under the cursor.
    EXPECT_EQ(text_at(e.screen(), 12, 1, 28), first.substr(228) + "VWXYZ ");
}

TEST(LineEditor, KeysTypedAheadGoInByGroupsOfSixteen) {
    EditorOnScreen e;
    // 240 is 15 groups of sixteen, so the first x opens a new group. Another length would move the
    // group boundary and change which characters are refused.
    const std::string first = letters(240);
    e.host.add_batch(typing(first));
    e.host.add_batch(typing(std::string(17, 'x')));
    e.host.add_keys({key_enter()});
    e.console.locate(field_row, field_column);
    const Text text = e.editor.read_line("", 1);

    // The first sixteen would make 256 and are refused together; the
    // seventeenth, alone in its group, fits.
    EXPECT_EQ(text, first + "x");
    // A refused group rings once, not once for each of its sixteen characters.
    EXPECT_EQ(e.host.bells, 1);
}

// The soft-key line can be switched in the middle of a line. Ctrl+T adds no character and leaves
// the position alone, so a still lands in the first cell.
TEST(LineEditor, CtrlTShowsTheSoftKeyLineAndRow25IsThenRefused) {
    EditorOnScreen e;
    e.keyboard.set_soft_key(5, "JEAN");
    const Text text = e.type_line(keys({{key_ctrl('t')}, typing("a")}));

    EXPECT_EQ(text, "a");
    EXPECT_EQ(e.field(), "a" + std::string(27, ' '));
    EXPECT_EQ(row_text(e.screen(), 25), "1       2       3       4       5JEAN   ");
    std::vector<std::uint8_t> attrs(40, 7);
    // Indexes 33 to 38 are columns 34 to 39, the text part of key 5's field. Its number in column
    // 33 and the last cell in column 40 keep attribute 7.
    std::fill(attrs.begin() + 33, attrs.begin() + 39, 112);
    EXPECT_EQ(row_attrs(e.screen(), 25), attrs);
    try {
        e.console.locate(25, 1);
        // Reached only when locate returns normally; without it an accepted call would pass
        // unnoticed.
        ADD_FAILURE() << "locate to row 25 was accepted";
    } catch (const BasicError& error) {
        EXPECT_EQ(error.number, 5);
    }
}

TEST(LineEditor, CtrlTTwiceHidesTheSoftKeyLineAgain) {
    EditorOnScreen e;
    e.keyboard.set_soft_key(5, "JEAN");
    e.type_line({key_ctrl('t'), key_ctrl('t')});

    EXPECT_EQ(row_text(e.screen(), 25), std::string(40, ' '));
    // With the line hidden again, row 25 is free, so the same locate that was refused in the test
    // above has to succeed.
    EXPECT_NO_THROW(e.console.locate(25, 1));
}

// A burst of keys containing a break, and the field it leaves.
struct BreakCase {
    const char* name;
    std::vector<KeyEvent> batch;
    std::string field;
};

// The word goes after the end of the text, not at the cursor: Home has put the position at 0, yet
// "abc" is not overwritten. In the last row, "ab" arrives in the same burst as the break and must
// still be drawn before it.
TEST(LineEditor, BreakWritesRuptureAfterTheTextAndEmptiesTheTypeAhead) {
    const std::vector<BreakCase> cases = {
        {"Ctrl+C", keys({typing("abc"), {home, key_ctrl('c'), key_char('x')}}), "abc*Rupture*" + dots(16)},
        {"Ctrl+Break", keys({typing("abc"), {home, key_ctrl_break(), key_char('x')}}), "abc*Rupture*" + dots(16)},
        {"characters still pending go in first", keys({typing("ab"), {key_ctrl('c'), key_char('x')}}),
         "ab*Rupture*" + dots(17)},
    };
    for (const BreakCase& c : cases) {
        SCOPED_TRACE(c.name);
        EditorOnScreen e;
        e.fill_row(field_row, '.');
        // The x behind the break is part of the batch, so it is typed ahead when the break is
        // handled. The key_waiting check below proves that it was thrown away.
        e.host.add_batch(c.batch);
        e.console.locate(field_row, field_column);
        EXPECT_THROW(e.editor.read_line("", 1), BreakKey);
        EXPECT_EQ(e.field(), c.field);
        EXPECT_FALSE(e.keyboard.key_waiting());
        EXPECT_EQ(e.screen().cursor_shape, CursorShape::hidden);
    }
}

// 27 letters end in column 39. The first star takes column 40 and the rest continues in row 7, so
// the word is split by the row end instead of being moved down whole.
TEST(LineEditor, RuptureWrapsLikeAnyOutputWithoutMovingToANewRowFirst) {
    EditorOnScreen e;
    const std::string typed = letters(27);
    e.host.add_keys(keys({typing(typed), {key_ctrl('c')}}));
    e.console.locate(field_row, field_column);
    EXPECT_THROW(e.editor.read_line("", 1), BreakKey);
    EXPECT_EQ(e.field(), typed + "*");
    EXPECT_EQ(text_at(e.screen(), 7, 1, 9), "Rupture* ");
}

// Answers given in turn, the item accepted in the end, and how many answers were refused before
// it.
struct ItemCase {
    const char* name;
    std::vector<std::string> answers;  // each typed and ended with Enter
    std::string item;
    int refusals;
};

// Counts the refusals still visible in the window, by rows that begin with the message. A message
// that had scrolled away would be missed, so callers start near the top, at row 2.
int refusals_on(const Screen& screen) {
    int n = 0;
    for (int row = 1; row <= window_bottom; ++row)
        if (row_text(screen, row).starts_with("Recommencer depuis le début")) ++n;
    return n;
}

// Blanks around an unquoted item are dropped, and a comma makes a second item even when nothing
// follows it. Quotes protect commas and blanks, but after the closing quote only blanks may come.
// An empty answer is a valid item, so it ends the asking.
TEST(LineEditor, ReadItemTakesOneItem) {
    const std::vector<ItemCase> cases = {
        {"empty answer", {""}, "", 0},
        {"only blanks", {"   "}, "", 0},
        {"blanks around the item are dropped", {"  abc  "}, "abc", 0},
        {"a quoted item keeps its commas", {"\"a,b\""}, "a,b", 0},
        {"a quoted item keeps its blanks; blanks may follow", {"\"  x \"  "}, "  x ", 0},
        {"a quote that is not closed runs to the end", {"\"abc"}, "abc", 0},
        {"two items are refused and asked again", {"a,b", "c"}, "c", 1},
        {"a comma with nothing after it is refused", {"a,", "d"}, "d", 1},
        {"text after the closing quote is refused", {"\"a\"b", ""}, "", 1},
        {"refused twice", {"a,b", "1,2", "ok"}, "ok", 2},
    };
    for (const ItemCase& c : cases) {
        SCOPED_TRACE(c.name);
        EditorOnScreen e;
        for (const std::string& answer : c.answers) e.host.add_keys(keys({typing(answer), {key_enter()}}));
        e.console.locate(2, 2);
        const Text item = e.editor.read_item(printer_prompt, true);
        EXPECT_EQ(item, c.item);
        EXPECT_EQ(refusals_on(e.screen()), c.refusals);
        // Checks that every answer was used. If a bad answer were accepted, the next one would
        // still be with the host.
        EXPECT_EQ(e.host.keys_left(), 0u);
    }
}

TEST(LineEditor, RefusedItemIsAskedAgainOnTheRowsBelow) {
    EditorOnScreen e;
    // The first Enter ends "a,", which is refused; the second answers the repeated question with
    // nothing.
    e.host.add_keys(keys({typing("a,"), {key_enter(), key_enter()}}));
    e.console.locate(2, 2);
    EXPECT_EQ(e.editor.read_item(printer_prompt, true), "");

    // The prompt has 36 cells, from column 2 to 37, so "a," stands in 38 and 39 and the row still
    // has a blank at its end.
    EXPECT_EQ(row_text(e.screen(), 2), " Imprimante NON PRETE !! Tapez ENTER a, ");
    EXPECT_EQ(row_text(e.screen(), 3), std::string(40, ' '));
    EXPECT_EQ(row_text(e.screen(), 4), "Recommencer depuis le début" + std::string(13, ' '));
    // The question comes again from column 1, although it was first asked at column 2: the repeat
    // starts on a new row, not at the old place.
    EXPECT_EQ(row_text(e.screen(), 5), "Imprimante NON PRETE !! Tapez ENTER     ");
    EXPECT_EQ(e.console.row(), 6);
    EXPECT_EQ(e.console.column(), 1);
}

// With false, "? " is added to the prompt, so "Nom" becomes "Nom? " and the answer starts in
// column 6. With true, as in the tests above, the prompt stands as given.
TEST(LineEditor, ReadItemAsksWithAQuestionMarkUnlessToldNot) {
    EditorOnScreen e;
    e.host.add_keys(keys({typing("x"), {key_enter()}}));
    e.console.locate(3, 1);
    EXPECT_EQ(e.editor.read_item("Nom", false), "x");
    EXPECT_EQ(text_at(e.screen(), 3, 1, 7), "Nom? x ");
}

}  // namespace
}  // namespace galvinor
