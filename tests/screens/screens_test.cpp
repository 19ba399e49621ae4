// The title screen and the instructions page, seen through the whole program
// on a scripted keyboard: what each shows, cell by cell, and which keys end
// their waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "part_bench.hpp"
#include "program_run.hpp"
#include "screens/title_screen.hpp"

namespace galvinor {
namespace {

using namespace galvinor::test;

constexpr std::uint8_t light_grey_on_blue = 7 | (1 << 4);  // 23
constexpr int form_field_row = 6;                          // line 1 of the form
constexpr int form_field_column = 13;
constexpr std::size_t form_field_cells = 28;  // columns 13-40

// The code page 850 bytes of the characters these screens use beyond ASCII,
// spelled out here so that the expectations do not lean on the program's
// own table.
struct Cp850Char {
    char32_t code_point;
    std::uint8_t byte;
};
constexpr Cp850Char cp850_chars[] = {
    {U'é', 0x82}, {U'è', 0x8A}, {U'à', 0x85}, {U'ê', 0x88}, {U'╔', 0xC9},
    {U'═', 0xCD}, {U'╗', 0xBB}, {U'║', 0xBA}, {U'╚', 0xC8}, {U'╝', 0xBC},
};

// A UTF-8 text as the code page 850 bytes it must be on the screen.
std::string cp850(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        const std::size_t n = (b & 0xF0) == 0xE0 ? 3 : 2;
        char32_t c = b & (n == 3 ? 0x0Fu : 0x1Fu);
        for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        i += n;
        const auto* known = std::find_if(std::begin(cp850_chars), std::end(cp850_chars),
                                         [c](const Cp850Char& k) { return k.code_point == c; });
        if (known == std::end(cp850_chars)) {
            ADD_FAILURE() << "no code page 850 byte listed for U+" << std::hex << static_cast<unsigned>(c);
            continue;
        }
        out.push_back(static_cast<char>(known->byte));
    }
    return out;
}

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The bytes of every cell of a row.
std::string row_bytes(const Screen& screen, int row) {
    std::string out;
    for (int c = 1; c <= screen.width; ++c) out.push_back(static_cast<char>(screen.at(row, c).ch));
    return out;
}

// A text (UTF-8) starting at a 1-based column.
struct Placed {
    int column;
    std::string text;
};

// A whole row of the given width: blanks, with the texts placed on them.
std::string expected_row(int width, const std::vector<Placed>& texts) {
    std::string row(static_cast<std::size_t>(width), ' ');
    for (const Placed& p : texts) {
        const std::string bytes = cp850(p.text);
        row.replace(static_cast<std::size_t>(p.column - 1), bytes.size(), bytes);
    }
    return row.substr(0, static_cast<std::size_t>(width));
}

struct ScreenRow {
    int row;
    std::vector<Placed> texts;  // none: a blank row
};

// Every row of the screen byte for byte, and every cell light grey on blue.
void expect_rows(const Screen& screen, int width, const std::vector<ScreenRow>& rows) {
    ASSERT_EQ(screen.width, width);
    for (int r = 1; r <= Screen::rows; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        const auto listed = std::find_if(rows.begin(), rows.end(), [r](const ScreenRow& s) { return s.row == r; });
        const std::string want = expected_row(width, listed == rows.end() ? std::vector<Placed>{} : listed->texts);
        EXPECT_EQ(row_bytes(screen, r), want) << "shows: [" << row_text(screen, r) << "]";
        EXPECT_EQ(row_attrs(screen, r), std::vector<std::uint8_t>(static_cast<std::size_t>(width), light_grey_on_blue));
    }
}

// The whole program run on a script of keys.
struct Session : ProgramRun {
    explicit Session(const std::vector<KeyEvent>& keys) : ProgramRun(Script().press(keys)) {}

    bool instructions_shown() const {
        const std::vector<Screen>& shown = frames();
        return std::any_of(shown.begin(), shown.end(), [](const Screen& s) {
            return s.width == 80 && text_at(s, 2, 30, 23) == "I N S T R U C T I O N S";
        });
    }
};

void expect_same_screen(const Screen& actual, const Screen& expected) {
    ASSERT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.cursor_row, expected.cursor_row);
    EXPECT_EQ(actual.cursor_col, expected.cursor_col);
    for (int r = 1; r <= Screen::rows; ++r) {
        EXPECT_EQ(row_text(actual, r), row_text(expected, r)) << "row " << r;
        EXPECT_EQ(row_attrs(actual, r), row_attrs(expected, r)) << "row " << r;
    }
}

// The form of the first label, waiting for its first line.
void expect_form_at_first_line(const Screen& screen) {
    ASSERT_EQ(screen.width, 40);
    EXPECT_EQ(text_at(screen, 4, 13, 20), "< large >  pica haut");
    EXPECT_EQ(text_at(screen, 6, 3, 7), " Titre:");
    EXPECT_EQ(text_at(screen, form_field_row, form_field_column, 24), std::string(24, ' '));
    EXPECT_EQ(screen.cursor_row, form_field_row);
    EXPECT_EQ(screen.cursor_col, form_field_column);
}

const std::string box_top = "╔" + repeat("═", 17) + "╗";
const std::string box_bottom = "╚" + repeat("═", 17) + "╝";

const std::vector<ScreenRow> title_rows = {
    {3, {{11, box_top}}},
    {4, {{11, "║"}, {13, "G A L V I N O R"}, {29, "║"}}},
    {5, {{11, box_bottom}}},
    {7, {{8, "Version 1.00 révision E"}}},
    {9, {{5, "Original - Aurlin Vessandrier"}}},
    {10, {{7, "Révisions - Evard Morvalen"}}},
    {14, {{2, "Impression d'étiquettes à Disquettes"}}},
    {15, {{11, "( 3'1/2 et 5'1/4 )"}}},
    {19, {{4, "1 étiquette 69X36 mm par rangée"}}},
    {23, {{3, "Tapez une touche  (I=Instructions)"}}},
};

TEST(TitleScreen, ShowsTheNameInItsBoxTheCreditsAndThePromptOnBlue) {
    Session session({});
    EXPECT_EQ(session.status, 1);  // the script ended at the title's wait
    const Screen& title = session.screen_at(0);
    expect_rows(title, 40, title_rows);
    // The prompt ends without a new line: the cursor waits after it.
    EXPECT_EQ(title.cursor_row, 23);
    EXPECT_EQ(title.cursor_col, 37);
}

TEST(TitleScreen, BoxCornersAndSidesAreTheDoubleLineGlyphs) {
    Session session({});
    const Screen& title = session.screen_at(0);
    struct Glyph {
        int row;
        int column;
        std::uint8_t byte;
    };
    const Glyph glyphs[] = {
        {3, 11, 0xC9}, {3, 12, 0xCD}, {3, 28, 0xCD}, {3, 29, 0xBB}, {4, 11, 0xBA},
        {4, 29, 0xBA}, {5, 11, 0xC8}, {5, 12, 0xCD}, {5, 28, 0xCD}, {5, 29, 0xBC},
    };
    for (const Glyph& g : glyphs)
        EXPECT_EQ(title.at(g.row, g.column).ch, g.byte) << "row " << g.row << ", column " << g.column;
}

struct CreditCase {
    std::string text;
    std::size_t length;
    int column;
};

TEST(TitleScreen, CreditsStartHalfTheFreeWidthRoundedDown) {
    const CreditCase cases[] = {
        {"Version 1.00 révision E", 23, 8},
        {"Original - Aurlin Vessandrier", 29, 5},
        {"Révisions - Evard Morvalen", 26, 7},
        {"( 3'1/2 et 5'1/4 )", 18, 11},
        {"Impression d'étiquettes à Disquettes", 36, 2},
        {"1 étiquette 69X36 mm par rangée", 31, 4},
    };
    PartBench bench;
    TitleScreen title({bench.console, bench.keyboard, bench.runner});
    title.prepare_credits();
    const auto& credits = title.credits();
    ASSERT_EQ(credits.size(), std::size(cases));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].text);
        EXPECT_EQ(credits[k].text, cp850(cases[k].text));
        EXPECT_EQ(credits[k].text.size(), cases[k].length);
        EXPECT_EQ(credits[k].column, cases[k].column);
    }
}

const std::vector<ScreenRow> instruction_rows = {
    {2, {{30, "I N S T R U C T I O N S"}}},
    {4, {{1, "- Amenez sur l'imprimante le haut de la première étiquette à raz"}}},
    {5, {{1, " de la tête d'impression."}}},
    {7, {{1, "- Après la saisie des 5 lignes d'étiquette (24 caractères maxi),"}}},
    {8, {{1, " il suffira de presser l'une des lettres CHOIX d'ACTION. Un BIP"}}},
    {9, {{1, " prévient que le choix est effectif."}}},
    {11, {{1, "- Si le titre ne dépasse pas 12 caractères, il est imprimé en élargi,"}}},
    {12, {{1, " sinon en 'pica' double hauteur."}}},
    {14, {{1, "- Pour imprimer plusieurs étiquettes identiques, pressez I autant de"}}},
    {15, {{1, " fois que d'étiquettes désirées."}}},
    {17, {{1, "- L'option M (Modifier) évite d'avoir à retaper toute une étiquette: soit"}}},
    {18, {{1, " à cause d'une erreur, soit parceque l'étiquette suivante a de nombreuses"}}},
    {19, {{1, " lignes en commun avec la précédente. Il faut descendre par la touche"}}},
    {20, {{1, " RETURN sur la ligne à modifier et tapez les nouvelles données EN ENTIER."}}},
    {21, {{1, " Un RETURN à vide ne modifiera rien. Pour effacer 1 ligne, tapez un espace."}}},
    {23, {{1, "NOTA: On ne peux pas changer de ligne par les touches 'curseur' (flèches)"}}},
    {24, {{28, "Appuyez sur une touche SVP"}}},
};

TEST(InstructionsPage, ShowsTheGuideIn80ColumnsInTheTitleColours) {
    Session session({key_char('i')});
    EXPECT_EQ(session.status, 1);  // the script ended at the page's wait
    expect_rows(session.last_wait(), 80, instruction_rows);
}

// Called from a blue 40-column screen, the page gives back a cleared one in
// the same colours, with the key that closed it.
TEST(InstructionsPage, LeavesAClearedFortyColumnScreenAndTheClosingKey) {
    PartBench bench;
    Console& console = bench.console;
    console.set_width(40);
    console.set_colour(7, 1);
    console.clear_screen();
    bench.host.add_keys({key_fn(1)});
    InstructionsPage page({console, bench.keyboard, bench.runner});
    const Text key = page.show();
    expect_rows(console.screen(), 40, {});
    EXPECT_EQ(key, std::string("\0;", 2));  // F1 with no text: 0 and its code 59
}

struct WaitCase {
    const char* name;
    std::vector<KeyEvent> keys;
    bool instructions;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class TitleWait : public testing::TestWithParam<WaitCase> {};

// Each script ends right after the form of the first label has come up, so
// the form must be waiting for line 1: the last key of the script is the one
// that ended the title screen (or the page), and no key was left over for
// line 1. A key that ended a wait too early would have reached line 1 and
// moved the form on.
TEST_P(TitleWait, LastKeyEndsTheWaitAndTheFormFollows) {
    const WaitCase& c = GetParam();
    Session session(c.keys);
    EXPECT_EQ(session.status, 1);
    EXPECT_EQ(session.host.keys_left(), 0u);
    EXPECT_EQ(session.instructions_shown(), c.instructions);
    expect_form_at_first_line(session.last_wait());
    // Whichever way it was reached, the form is drawn on a cleared screen:
    // nothing of the title or the page is left.
    Session direct({key_enter()});
    expect_same_screen(session.last_wait(), direct.last_wait());
}

const KeyEvent keypad_up = key_keypad(scan_codes::up);
const KeyEvent keypad_ins = key_keypad(scan_codes::insert);
const KeyEvent i_key = key_char('i');
const KeyEvent pause{scan_codes::num_lock, false, shift_bits::ctrl, 0};

const KeyEvent keypad_digit_0{scan_codes::insert, false, shift_bits::num_lock, '0'};
const KeyEvent shift_keypad_left = key_keypad(scan_codes::left, shift_bits::shift);
const KeyEvent caps_keypad_ins = key_keypad(scan_codes::insert, shift_bits::caps_lock);

const WaitCase wait_cases[] = {
    {"enter", {key_enter()}, false},
    {"escape", {key_esc()}, false},
    {"space", {key_char(' ')}, false},
    {"letter", {key_char('a')}, false},
    {"digit_of_the_keypad_with_num_lock", {keypad_digit_0}, false},
    {"f1_with_no_text", {key_fn(1)}, false},
    {"page_up", {key_ext(scan_codes::page_up)}, false},
    {"up_of_the_separate_block", {key_ext(scan_codes::up)}, false},
    {"alt_i", {key_alt('i')}, false},
    {"keypad_up_is_swallowed", {keypad_up, key_enter()}, false},
    {"shift_keypad_left_is_swallowed", {shift_keypad_left, key_enter()}, false},
    {"keypad_ins_is_swallowed", {keypad_ins, key_enter()}, false},
    {"keypad_ins_with_caps_lock_is_swallowed", {caps_keypad_ins, key_enter()}, false},
    {"ctrl_break_is_skipped", {key_ctrl_break(), key_enter()}, false},
    // The key that ends a Pause is swallowed with it.
    {"pause_then_a_letter_ends_the_hold_only", {pause, key_char('x'), key_enter()}, false},
    // The page opens on i or I; the key that closes it ends the title too.
    {"i_then_enter", {i_key, key_enter()}, true},
    {"capital_i_then_enter", {key_char('I'), key_enter()}, true},
    {"page_closed_by_escape", {i_key, key_esc()}, true},
    {"page_closed_by_a_letter", {i_key, key_char('x')}, true},
    {"page_closed_by_i_does_not_open_it_again", {i_key, i_key}, true},
    {"page_closed_by_f1_with_no_text", {i_key, key_fn(1)}, true},
    {"page_closed_by_page_down", {i_key, key_ext(scan_codes::page_down)}, true},
    {"page_swallows_keypad_up", {i_key, keypad_up, key_enter()}, true},
    {"page_swallows_keypad_ins", {i_key, keypad_ins, key_enter()}, true},
};

INSTANTIATE_TEST_SUITE_P(Keys, TitleWait, testing::ValuesIn(wait_cases),
                         [](const testing::TestParamInfo<WaitCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

struct SoftKeyCase {
    const char* name;
    std::vector<KeyEvent> keys;  // then Enter
    bool instructions;
    std::string first_line;
};

void PrintTo(const SoftKeyCase& c, std::ostream* os) { *os << c.name; }

class SoftKeyInWait : public testing::TestWithParam<SoftKeyCase> {};

// A function key with a text ends the wait with its first character; the
// rest of the text is typed into the first line of the form.
TEST_P(SoftKeyInWait, FirstCharacterEndsTheWaitAndTheRestReachesLineOne) {
    const SoftKeyCase& c = GetParam();
    std::vector<KeyEvent> script = c.keys;
    script.push_back(key_enter());
    Session session(script);
    EXPECT_EQ(session.status, 1);  // the script ended at line 2
    EXPECT_EQ(session.instructions_shown(), c.instructions);
    EXPECT_EQ(session.program.label().line_text(1), c.first_line);
    const Screen& form = session.last_wait();
    ASSERT_EQ(form.width, 40);
    const std::string blanks(form_field_cells - c.first_line.size(), ' ');
    EXPECT_EQ(text_at(form, form_field_row, form_field_column, form_field_cells), c.first_line + blanks);
    EXPECT_EQ(form.cursor_row, form_field_row + 1);
}

const SoftKeyCase soft_key_cases[] = {
    {"f5_on_the_title", {key_fn(5)}, false, "vard"},
    {"f6_on_the_page", {i_key, key_fn(6)}, true, "ORVALEN"},
};

INSTANTIATE_TEST_SUITE_P(Keys, SoftKeyInWait, testing::ValuesIn(soft_key_cases),
                         [](const testing::TestParamInfo<SoftKeyCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace galvinor
