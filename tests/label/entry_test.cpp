// The entry form, the typing of the five label lines into it, and the New
// and Modify actions, seen through the whole program on a scripted
// keyboard: what the screen shows at each wait for a key, what the Label
// holds, how often the bell rang.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "form_screens.hpp"
#include "label/entry_form.hpp"
#include "part_bench.hpp"

namespace galvinor {
namespace {

using namespace galvinor::test;

// --- The Label and the form ------------------------------------------------

TEST(Label, StartsWithFivePromptsAndEmptyLines) {
    ProgramRun run(from_form());
    EXPECT_EQ(run.status, 1);  // the script ended while line 1 was asked
    EXPECT_EQ(run.label(), Lines{});
    const std::string_view prompts[] = {" Titre", "Ligne 2", "Ligne 3", "Ligne 4", "Ligne 5"};
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(run.program.label().prompt(i), prompts[i - 1]);
}

TEST(Form, ShowsTheRulerPromptsMarksAndLegendCellForCell) {
    ProgramRun run(from_form());
    const Screen& form = run.screen_at(1);
    expect_screen(form, form_rows());
    expect_cursor(form, field_row(1), field_column);
    EXPECT_EQ(form.at(17, 1).ch, 0xC4);  // the horizontal line of code page 850
}

TEST(Form, DrawnTwiceGivesTheSameScreen) {
    PartBench bench;
    Console& console = bench.console;
    Label label;
    EntryForm form({console, bench.editor, bench.runner}, label);
    console.set_width(40);
    console.set_colour(7, 1);
    form.create_label(5);
    form.draw_form();
    const Screen first = console.screen();
    // Something left on the screen does not survive the second drawing.
    console.locate(field_row(2), field_column);
    console.put_text("OLD TEXT");
    console.locate(6, 37);
    console.put_text(">");
    form.draw_form();
    const Screen& second = console.screen();
    expect_screen(second, form_rows());
    for (int r = 1; r <= Screen::rows; ++r) EXPECT_EQ(row_text(second, r), row_text(first, r)) << "row " << r;
    // The cursor is left just past the end of row 23.
    expect_cursor(second, 23, form_width + 1);
    EXPECT_EQ(first.cursor_row, second.cursor_row);
    EXPECT_EQ(first.cursor_col, second.cursor_col);
}

// --- Typing a line -----------------------------------------------------------

struct AcceptedCase {
    const char* name;
    std::vector<KeyEvent> keys;  // then Enter
    std::string stored;
};

void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.name; }

class AcceptedLine : public testing::TestWithParam<AcceptedCase> {};

// The text is stored as typed and the field shows it; line 2 is asked next.
TEST_P(AcceptedLine, IsStoredAndShownAndLineTwoIsAsked) {
    const AcceptedCase& c = GetParam();
    Script script = from_form();
    script.press(c.keys).press(key_enter());
    ProgramRun run(script);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.program.label().line_text(1), c.stored);
    const Screen& next = run.screen_at(script.next_wait());
    expect_screen(next, form_rows({c.stored}));
    expect_cursor(next, field_row(2), field_column);
    EXPECT_EQ(run.bells_before(script.next_wait()), 0);
}

const AcceptedCase accepted_cases[] = {
    {"one_letter", typing("A"), "A"},
    {"twenty_four_characters", typing(sample(24)), sample(24)},
    {"blanks_kept_around_the_text", typing("  DOS 6.22  "), "  DOS 6.22  "},
    {"a_single_blank", typing(" "), " "},
    {"accented_letters_typed_with_alt_and_the_keypad",
     {key_char('R'), key_byte(0x82), key_char('v'), key_byte(0x85)},
     "R\x82v\x85"},
    {"box_drawing_glyphs", {key_byte(0xC9), key_byte(0xCD), key_byte(0xBB)}, "\xC9\xCD\xBB"},
    // Control characters that are not editing commands are typed and shown
    // as their glyphs (smileys, arrows).
    {"control_characters_typed_with_ctrl",
     {key_ctrl('a'), key_ctrl('d'), key_ctrl('o'), key_ctrl('p'), key_ctrl('q'), key_ctrl('s'), key_ctrl('v'),
      key_ctrl('w'), key_ctrl('x'), key_ctrl('y'), key_ctrl('z')},
     "\x01\x04\x0F\x10\x11\x13\x16\x17\x18\x19\x1A"},
    {"soft_key_texts_run_together", {key_fn(5), key_char(' '), key_fn(6)}, "Evard MORVALEN"},
};

INSTANTIATE_TEST_SUITE_P(Keys, AcceptedLine, testing::ValuesIn(accepted_cases),
                         [](const testing::TestParamInfo<AcceptedCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST(Entry, ControlCharactersShowAsTheirGlyphs) {
    Script script = from_form();
    script.press({key_char('a'), key_ctrl('a'), key_ctrl('z'), key_char('b')}).press(key_enter());
    ProgramRun run(script);
    EXPECT_EQ(text_at(run.screen_at(script.next_wait()), field_row(1), field_column, 5), "a☺→b ");
}

TEST(Entry, EnterAloneLeavesTheLineEmpty) {
    Script script = from_form();
    script.lines({"", "", "", "", ""});
    ProgramRun run(script);
    EXPECT_EQ(run.status, 0);  // at the action prompt
    EXPECT_EQ(run.label(), Lines{});
    expect_screen(run.screen_at(script.next_wait()), action_rows());
}

struct NoCharacterCase {
    const char* name;
    KeyEvent key;
    int bells;
};

void PrintTo(const NoCharacterCase& c, std::ostream* os) { *os << c.name; }

class KeyWithoutCharacter : public testing::TestWithParam<NoCharacterCase> {};

// Pressed between "ab" and "c", a key that types no character adds nothing
// to the line and leaves the field as the text is.
TEST_P(KeyWithoutCharacter, AddsNothingToTheLine) {
    const NoCharacterCase& c = GetParam();
    Script script = from_form();
    script.press(typing("ab")).press(c.key).press(typing("c")).press(key_enter());
    ProgramRun run(script);
    EXPECT_EQ(run.program.label().line_text(1), "abc");
    expect_screen(run.screen_at(script.next_wait()), form_rows({"abc"}));
    EXPECT_EQ(run.bells_before(script.next_wait()), c.bells);
}

const NoCharacterCase no_character_cases[] = {
    {"f1_without_a_text", key_fn(1), 0},
    {"f4_without_a_text", key_fn(4), 0},
    {"f11", key_fn(11), 0},
    {"page_up", key_ext(scan_codes::page_up), 1},
    {"page_down", key_ext(scan_codes::page_down), 1},
    {"up_of_the_separate_block", key_ext(scan_codes::up), 1},
    {"down_of_the_separate_block", key_ext(scan_codes::down), 1},
    {"alt_a", key_alt('a'), 1},
    {"ctrl_home", key_ext(scan_codes::home, shift_bits::ctrl), 1},
    {"shift_f5", key_fn(5, shift_bits::shift), 1},
};

INSTANTIATE_TEST_SUITE_P(Keys, KeyWithoutCharacter, testing::ValuesIn(no_character_cases),
                         [](const testing::TestParamInfo<NoCharacterCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// --- Refused texts -----------------------------------------------------------

// The screen while line 1 is asked again after a refused text: the first 24
// characters in the field, the marker from column 37, and what ran past
// column 40 left on the rows below.
Rows refused_title_rows(const std::string& text) {
    Rows rows = form_rows();
    put_running(rows, field_row(1), field_column, text);
    // Past a character in column 40 the cursor went on to column 1 of the
    // next row, which blanked that cell.
    if (text.size() >= cells_on_field_row && (text.size() - cells_on_field_row) % form_width == 0) {
        const int row = field_row(1) + 1 + static_cast<int>((text.size() - cells_on_field_row) / form_width);
        put(rows, row, 1, " ");
    }
    put(rows, field_row(1), marker_column, ">   ");
    return rows;
}

class RefusedTitle : public testing::TestWithParam<std::size_t> {};

TEST_P(RefusedTitle, RingsOnceShowsTheMarkerAndAsksTheSameLineAgain) {
    const std::string text = sample(GetParam());
    Script script = from_form();
    script.line(text);
    const std::size_t asked_again = script.next_wait();
    script.press(key_enter());  // then Enter alone
    ProgramRun run(script);

    const Screen& again = run.screen_at(asked_again);
    expect_screen(again, refused_title_rows(text));
    expect_cursor(again, field_row(1), field_column);
    EXPECT_EQ(run.bells_before(asked_again), 1);
    EXPECT_EQ(run.program.label().line_text(1), "");

    // Enter alone keeps the line as it was (empty), and once the line is
    // settled the form shows what the Label holds: an empty field, no
    // marker, and the cells the echo ran over put back.
    const Screen& settled = run.screen_at(script.next_wait());
    expect_screen(settled, form_rows());
    expect_cursor(settled, field_row(2), field_column);
    EXPECT_EQ(run.bells_before(script.next_wait()), 1);
    EXPECT_EQ(run.label(), Lines{});
}

// 25: one too many; 28: ends in column 40; 29: over the ">" of row 7; 31:
// over "L" of "Ligne 2"; 68: the whole of row 7, and the ">" of row 8
// blanked by the cursor.
INSTANTIATE_TEST_SUITE_P(Lengths, RefusedTitle, testing::Values(25, 28, 29, 31, 68),
                         [](const testing::TestParamInfo<std::size_t>& param_info) {
                             return std::to_string(param_info.param) + "_characters";
                         });

TEST(Entry, RefusedTextStaysVisibleUnderWhatIsTypedAgain) {
    const std::string refused = sample(31);
    Script script = from_form();
    script.line(refused).press(typing("XYZ"));
    const std::size_t typing_again = script.next_wait();
    script.press(key_enter());
    ProgramRun run(script);

    // While the line is asked again, the new text covers the start of the
    // refused one; the rest of it and the marker still show.
    Rows rows = refused_title_rows(refused);
    put(rows, field_row(1), field_column, "XYZ");
    expect_screen(run.screen_at(typing_again), rows);

    EXPECT_EQ(run.program.label().line_text(1), "XYZ");
    expect_screen(run.screen_at(script.next_wait()), form_rows({"XYZ"}));
}

TEST(Entry, RefusedAsOftenAsTypedUntilATextFits) {
    Script script = from_form();
    script.line(sample(25)).line(sample(40)).press({key_fn(8), key_fn(9), key_fn(10)}).press(key_enter());
    script.line(sample(24));
    ProgramRun run(script);
    EXPECT_EQ(run.bells_before(script.next_wait()), 3);
    EXPECT_EQ(run.program.label().line_text(1), sample(24));
    expect_screen(run.screen_at(script.next_wait()), form_rows({sample(24)}));
}

TEST(Entry, LongestTextOnLineFiveFillsRowsTenToSixteenAndNoMore) {
    const std::string text = sample(longest_typed_line);
    Script script = from_form();
    script.line("TITRE").line("").line("").line("").press(typing(text));
    const std::size_t full = script.next_wait();
    script.press(key_char('!'));
    const std::size_t one_more = script.next_wait();
    script.press(key_enter());
    const std::size_t asked_again = script.next_wait();
    script.press(key_enter());
    ProgramRun run(script);

    Rows rows = form_rows({"TITRE"});
    put_running(rows, field_row(5), field_column, text);
    expect_screen(run.screen_at(full), rows);
    expect_cursor(run.screen_at(full), 16, 28);
    EXPECT_EQ(row_bytes(run.screen_at(full), 16), text.substr(228) + std::string(13, ' '));
    EXPECT_EQ(run.bells_before(full), 0);

    // The 256th character is refused with the bell and not shown.
    expect_screen(run.screen_at(one_more), rows);
    EXPECT_EQ(run.bells_before(one_more), 1);

    put(rows, field_row(5), marker_column, ">   ");
    expect_screen(run.screen_at(asked_again), rows);
    EXPECT_EQ(run.bells_before(asked_again), 2);

    // Enter alone: line 5 stays empty and the rows below come back blank.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.label(), (Lines{"TITRE"}));
    expect_screen(run.screen_at(script.next_wait()), action_rows({"TITRE"}));
}

TEST(Entry, KeysTypedAheadDuringTheBellGoToTheLineAskedAgain) {
    Script script = from_form();
    script.ahead(keys({typing(sample(30)),
                       {key_enter()},
                       typing("DISQUETTE 1"),
                       {key_enter()},
                       typing("MS-DOS"),
                       {key_enter()},
                       {key_enter()},
                       {key_enter()},
                       typing("6.22"),
                       {key_enter()}}));
    ProgramRun run(script);
    const Lines stored{"DISQUETTE 1", "MS-DOS", "", "", "6.22"};
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.label(), stored);
    // The refusal and the action prompt.
    EXPECT_EQ(run.bells_before(script.next_wait()), 2);
    expect_screen(run.screen_at(script.next_wait()), action_rows(stored));
}

// --- Whatever is typed -------------------------------------------------------

struct BadInputCase {
    const char* name;
    std::vector<KeyEvent> keys;  // on line 2, up to and including its last Enter
    std::string stored;
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public testing::TestWithParam<BadInputCase> {};

// Whatever is typed on line 2, the Label holds at most 24 characters a line
// and, at the action prompt, the screen is the form with exactly the Label.
TEST_P(BadInput, NeitherBreaksTheFormNorTheLabel) {
    const BadInputCase& c = GetParam();
    Script script = from_form();
    script.line("TITRE").press(c.keys).line("L3").line("L4").line("L5");
    ProgramRun run(script);
    const Lines stored{"TITRE", c.stored, "L3", "L4", "L5"};
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.label(), stored);
    for (int i = 1; i <= 5; ++i) EXPECT_LE(run.program.label().line_text(i).size(), field_length);
    expect_screen(run.screen_at(script.next_wait()), action_rows(stored));
}

const KeyEvent enter = key_enter();
const KeyEvent right = key_ext(scan_codes::right);

std::vector<KeyEvent> repeated(KeyEvent key, int n) { return std::vector<KeyEvent>(static_cast<std::size_t>(n), key); }

const BadInputCase bad_input_cases[] = {
    {"three_soft_keys_make_thirty_characters", {key_fn(8), key_fn(9), key_fn(10), enter, enter}, ""},
    {"longest_text_then_a_short_one", keys({typing(sample(255)), {enter}, typing("OK"), {enter}}), "OK"},
    {"three_hundred_characters", keys({typing(sample(300)), {enter}, {enter}}), ""},
    {"tabs_past_the_field", keys({repeated(key_tab(), 4), {enter, enter}}), ""},
    {"right_at_the_end_types_blanks_past_the_field", keys({repeated(right, 30), {enter, enter}}), ""},
    {"escape_after_typing", keys({typing("ERASED"), {key_esc()}, typing("KEPT"), {enter}}), "KEPT"},
    {"backspace_and_delete_on_nothing", {key_backspace(), key_ext(scan_codes::del), enter}, ""},
    {"soft_key_line_on_and_off", {key_ctrl('t'), key_ctrl('t'), key_char('x'), enter}, "x"},
    {"ctrl_j_ctrl_g_ctrl_l", {key_ctrl('j'), key_ctrl('g'), key_ctrl('l'), key_char('y'), enter}, "y"},
    {"refused_then_enter_alone_then_nothing_stored", keys({typing(sample(29)), {enter}, {enter}}), ""},
};

INSTANTIATE_TEST_SUITE_P(Keys, BadInput, testing::ValuesIn(bad_input_cases),
                         [](const testing::TestParamInfo<BadInputCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// --- Modify ------------------------------------------------------------------

const Lines full_label{"DISQUETTE NUMERO 1", "Sauvegarde", "Evard MORVALEN", "07/03/94", "Version 1.00"};

TEST(Modify, KeepsTheFormAndAsksLineOneAgain) {
    Script script = from_form();
    script.lines(full_label).press(key_char('m'));
    ProgramRun run(script);
    EXPECT_EQ(run.status, 1);
    // The action prompt, its mark and the answer line are gone; the rest of
    // the form and the typed texts stay.
    const Screen& screen = run.screen_at(script.next_wait());
    expect_screen(screen, form_rows(full_label));
    expect_cursor(screen, field_row(1), field_column);
    EXPECT_EQ(run.label(), full_label);
}

TEST(Modify, EnterAloneOnEveryLineKeepsTheLabel) {
    Script script = from_form();
    script.lines(full_label).press(key_char('M')).lines({"", "", "", "", ""});
    ProgramRun run(script);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.label(), full_label);
    expect_screen(run.screen_at(script.next_wait()), action_rows(full_label));
    EXPECT_EQ(run.bells_before(script.next_wait()), 2);  // one for each action prompt
}

struct ModifyCase {
    const char* name;
    std::vector<KeyEvent> keys;  // for the five lines, Enters included
    Lines stored;
};

void PrintTo(const ModifyCase& c, std::ostream* os) { *os << c.name; }

class ModifyLines : public testing::TestWithParam<ModifyCase> {};

// After Modify the Label holds the new texts, and each field shows exactly
// its line: nothing of a longer old text, nothing of a refused one.
TEST_P(ModifyLines, FieldsShowExactlyTheLabel) {
    const ModifyCase& c = GetParam();
    Script script = from_form();
    script.lines(full_label).press(key_char('m')).press(c.keys);
    ProgramRun run(script);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.label(), c.stored);
    expect_screen(run.screen_at(script.next_wait()), action_rows(c.stored));
}

const ModifyCase modify_cases[] = {
    {"a_single_blank_empties_a_line",
     keys({{enter}, typing(" "), {enter, enter, enter, enter}}),
     {"DISQUETTE NUMERO 1", " ", "Evard MORVALEN", "07/03/94", "Version 1.00"}},
    {"a_shorter_text_replaces_the_whole_line",
     keys({typing("ABC"), {enter, enter, enter, enter, enter}}),
     {"ABC", "Sauvegarde", "Evard MORVALEN", "07/03/94", "Version 1.00"}},
    {"every_line_changed",
     keys({typing("T"),
           {enter},
           typing("2"),
           {enter},
           typing("3"),
           {enter},
           typing("4"),
           {enter},
           typing("5"),
           {enter}}),
     {"T", "2", "3", "4", "5"}},
    {"a_refused_text_then_enter_alone_keeps_the_old_line",
     keys({{enter, enter}, typing(sample(33)), {enter, enter, enter, enter}}), full_label},
    {"a_refused_text_on_line_five_then_a_new_one",
     keys({{enter, enter, enter, enter}, typing(sample(100)), {enter}, typing("V2"), {enter}}),
     {"DISQUETTE NUMERO 1", "Sauvegarde", "Evard MORVALEN", "07/03/94", "V2"}},
};

INSTANTIATE_TEST_SUITE_P(Keys, ModifyLines, testing::ValuesIn(modify_cases),
                         [](const testing::TestParamInfo<ModifyCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST(Modify, BlanksColumnsTwoToThirtyNineOfRowsElevenThirteenAndFifteen) {
    PartBench bench;
    Console& console = bench.console;
    Label label;
    EntryForm form({console, bench.editor, bench.runner}, label);
    console.set_width(40);
    console.set_colour(7, 1);
    console.clear_screen();
    // Every row full, each with its own letter.
    for (int r = 1; r <= 24; ++r) {
        console.locate(r, 1);
        console.put_text(std::string(form_width, static_cast<char>('A' + r - 1)));
    }
    form.modify_label();
    const Screen& screen = console.screen();
    for (int r = 1; r <= 24; ++r) {
        const char letter = static_cast<char>('A' + r - 1);
        std::string want(form_width, letter);
        if (r == 11 || r == 13 || r == 15) want = letter + std::string(38, ' ') + letter;
        EXPECT_EQ(row_bytes(screen, r), want) << "row " << r;
    }
    EXPECT_EQ(row_bytes(screen, 25), std::string(form_width, ' '));
}

// --- New -----------------------------------------------------------------------

struct NewCase {
    const char* name;
    std::vector<KeyEvent> keys;  // from line 1 up to the action prompt
};

void PrintTo(const NewCase& c, std::ostream* os) { *os << c.name; }

class NewLabel : public testing::TestWithParam<NewCase> {};

TEST_P(NewLabel, EmptiesTheLabelAndDrawsTheFormAgain) {
    const NewCase& c = GetParam();
    Script script = from_form();
    script.press(c.keys).press(key_char('n'));
    ProgramRun run(script);
    EXPECT_EQ(run.status, 1);  // the script ended at line 1 of the new label
    EXPECT_EQ(run.label(), Lines{});
    const Screen& fresh = run.screen_at(script.next_wait());
    expect_screen(fresh, form_rows());
    expect_cursor(fresh, field_row(1), field_column);
    // The same screen as the first form of the run.
    for (int r = 1; r <= Screen::rows; ++r) EXPECT_EQ(row_text(fresh, r), row_text(run.screen_at(1), r));
}

const NewCase new_cases[] = {
    {"after_five_lines", typed_lines({"A", "B", "C", "D", "E"})},
    {"after_a_refused_title", keys({typing(sample(31)), {enter}, typed_lines({"T", "2", "3", "4", "5"})})},
    {"after_the_longest_text_on_line_five", keys({typed_lines({"", "", "", ""}), typing(sample(255)), {enter, enter}})},
    {"after_modify",
     keys({typed_lines({"A", "B", "C", "D", "E"}), {key_char('m')}, typed_lines({"Z", "", "", "", ""})})},
    {"after_a_printout", keys({typed_lines({"A", "B", "C", "D", "E"}), {key_char('i')}})},
    {"after_new", keys({typed_lines({"A", "B", "C", "D", "E"}), {key_char('N')}, typed_lines({"F", "G", "", "", ""})})},
};

INSTANTIATE_TEST_SUITE_P(Entries, NewLabel, testing::ValuesIn(new_cases),
                         [](const testing::TestParamInfo<NewCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace galvinor
