// Start-up, the main cycle, Quit and the action prompt, seen through the
// whole program on a scripted keyboard and a recording printer.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "form_screens.hpp"

namespace galvinor {
namespace {

using namespace galvinor::test;

// Expected only on the bottom row of the screen left after Quit; the rows above it keep the blue
// background.
constexpr std::uint8_t light_grey_on_black = 7;
constexpr int answer_row = 24;

// The empty fourth line is deliberate test data: a filled line follows it, so the screens and
// printouts compared below include a gap inside the label.
const Lines a_label{"DISQUETTE 1", "Sauvegarde", "du 07/03/94", "", "Evard MORVALEN"};

// A label typed in full; the action prompt waits at the returned script's
// next wait.
Script at_action_prompt(const Lines& lines = a_label) {
    Script s = from_form();
    s.lines(lines);
    return s;
}

// The width is tested first, so the 80-column screen left after Quit is never searched for the
// title. Eight letters with seven blanks between them make the 15 columns read.
bool shows_title(const Screen& screen) { return screen.width == 40 && text_at(screen, 4, 13, 15) == "G A L V I N O R"; }

// The printer bytes of one printout of the label.
std::string one_printout(const Lines& lines) {
    // Runs the whole program a second time to get the expected bytes, so callers check that
    // printouts agree with each other, not what a printout contains. The status must be 0 because
    // the script runs out back at the action prompt.
    Script script = at_action_prompt(lines);
    script.press(key_char('I'));
    ProgramRun run(script);
    EXPECT_EQ(run.status, 0);
    return run.printer.bytes;
}

// --- Start-up: the soft-key texts -----------------------------------------------

struct SoftKeyCase {
    int key;
    std::string text;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter in
// failure messages, which is why it sits in the same namespace as the type.
void PrintTo(const SoftKeyCase& c, std::ostream* os) { *os << "F" << c.key; }

class SoftKeyText : public testing::TestWithParam<SoftKeyCase> {};

TEST_P(SoftKeyText, IsTypedIntoTheLine) {
    const SoftKeyCase& c = GetParam();
    Script script = from_form();
    script.press(key_fn(c.key)).press(key_enter());
    ProgramRun run(script);
    EXPECT_EQ(run.program.label().line_text(1), c.text);
    // After Enter the typed text must still stand on its row of the form while the program waits
    // for the next line.
    expect_screen(run.screen_at(script.next_wait()), form_rows({c.text}));
}

// The F7 row sets no date of its own, so it depends on the scripted host starting with 7 March
// 1994. The trailing blanks in the F8 and F9 texts matter, since the comparison with the stored
// line is exact.
const SoftKeyCase soft_key_cases[] = {
    {5, "Evard"}, {6, "MORVALEN"}, {7, "07/03/94"}, {8, "Version "}, {9, "Exec. par "}, {10, "CTRL-ALT-Del"},
};

INSTANTIATE_TEST_SUITE_P(Keys, SoftKeyText, testing::ValuesIn(soft_key_cases),
                         [](const testing::TestParamInfo<SoftKeyCase>& param_info) {
                             return "F" + std::to_string(param_info.param.key);
                         });

TEST(StartUp, FunctionKeysOneToFourTypeNothing) {
    Script script = from_form();
    // The x and Enter after the four keys prove that the line was still being read and held
    // nothing: a stray character from F1 to F4 would stand before the x.
    script.press({key_fn(1), key_fn(2), key_fn(3), key_fn(4)}).line("x");
    ProgramRun run(script);
    EXPECT_EQ(run.program.label().line_text(1), "x");
}

struct DateCase {
    const char* name;
    Date date;
    std::string f7;
};

void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }

class DateOnF7 : public testing::TestWithParam<DateCase> {};

TEST_P(DateOnF7, IsDayMonthAndTwoDigitsOfTheYear) {
    const DateCase& c = GetParam();
    Script script = from_form();
    script.press(key_fn(7)).press(key_enter());
    // The setup function runs before the program starts, so the date is in place when the program
    // first asks for it.
    ProgramRun run(script, [&](ProgramRun& s) { s.host.date = c.date; });
    EXPECT_EQ(run.program.label().line_text(1), c.f7);
}

// Day, month and year are padded to two digits, and the year keeps only its last two: 2000 gives
// 00 and 2105 gives 05.
const DateCase date_cases[] = {
    {"seventh_of_march_1994", {1994, 3, 7}, "07/03/94"},
    {"new_year_2000", {2000, 1, 1}, "01/01/00"},
    {"last_day_of_2023", {2023, 12, 31}, "31/12/23"},
    {"past_2099", {2105, 6, 9}, "09/06/05"},
};

INSTANTIATE_TEST_SUITE_P(Dates, DateOnF7, testing::ValuesIn(date_cases),
                         [](const testing::TestParamInfo<DateCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST(StartUp, F7KeepsTheDateOfTheStartPastMidnight) {
    Script script = from_form();
    script.press(key_fn(7)).press(key_enter());
    ProgramRun run(script, [](ProgramRun& s) {
        // The program starts on the 7th, and the hook set next moves the host to the 8th as soon
        // as a screen is presented, before F7 is read. Asking for the date at the key press would
        // therefore type 08/03/94.
        s.host.date = {1994, 3, 7};
        // Midnight passes while the title screen waits.
        s.host.on_present = [&s](const Screen&) { s.host.date = {1994, 3, 8}; };
    });
    EXPECT_EQ(run.program.label().line_text(1), "07/03/94");
}

// --- Trapped keys ------------------------------------------------------------------

struct TrapKeyCase {
    const char* name;
    KeyEvent key;
};

struct PlaceCase {
    const char* name;
    std::vector<KeyEvent> before;  // the keys that lead there
    // A script that runs out ends the program with 1 at the title, the instructions or a line
    // being typed, and with 0 at the action prompt, so the status also confirms that the keys led
    // to the intended place.
    int status;                    // when the script ends there
};

class TrappedKey : public testing::TestWithParam<std::tuple<TrapKeyCase, PlaceCase>> {};

// Swallowed as it arrives: no bell, nothing on the screen, no key for the
// reader, which waits on.
TEST_P(TrappedKey, HasNoEffectOnTheScreen) {
    const auto& [trap, place] = GetParam();
    Script script;
    script.press(place.before);
    // Taken before the trapped key is added, so it is the index of the wait that receives that
    // key; the wait after it shows the screen the key left behind.
    const std::size_t pressed = script.next_wait();
    script.press(trap.key);
    ProgramRun run(script);
    EXPECT_EQ(run.status, place.status);
    expect_same_screen(run.screen_at(pressed + 1), run.screen_at(pressed));
    EXPECT_EQ(run.bells_between(pressed, pressed + 1), 0);
    EXPECT_TRUE(run.printer.bytes.empty());
}

// Keypad 8 with Num Lock is swallowed even though it carries the character '8'. Keypad 0 with Num
// Lock is missing here because it does type its digit, as the editing cases below show.
const TrapKeyCase trap_key_cases[] = {
    {"keypad_up", key_keypad(scan_codes::up)},
    {"keypad_left", key_keypad(scan_codes::left)},
    {"keypad_right", key_keypad(scan_codes::right)},
    {"keypad_down", key_keypad(scan_codes::down)},
    {"keypad_up_with_shift", key_keypad(scan_codes::up, shift_bits::shift)},
    {"keypad_left_with_ctrl", key_keypad(scan_codes::left, shift_bits::ctrl)},
    {"keypad_down_with_caps_lock", key_keypad(scan_codes::down, shift_bits::caps_lock)},
    {"keypad_8_with_num_lock", KeyEvent{scan_codes::up, false, shift_bits::num_lock, '8'}},
    {"keypad_ins", key_keypad(scan_codes::insert)},
    {"keypad_ins_with_caps_lock", key_keypad(scan_codes::insert, shift_bits::caps_lock)},
};

// Combined with the ten keys above, these five places give fifty tests. The key lists start from
// the title screen, so an empty list means staying there.
const PlaceCase place_cases[] = {
    {"title_screen", {}, 1},
    {"instructions_page", {key_char('i')}, 1},
    {"first_line", {key_enter()}, 1},
    {"line_with_text", keys({{key_enter()}, typing("ab")}), 1},
    {"action_prompt", keys({{key_enter()}, typed_lines({"A", "", "", "", ""})}), 0},
};

INSTANTIATE_TEST_SUITE_P(Everywhere, TrappedKey,
                         testing::Combine(testing::ValuesIn(trap_key_cases), testing::ValuesIn(place_cases)),
                         [](const auto& param_info) {
                             return std::string(std::get<0>(param_info.param).name) + "_on_" +
                                    std::get<1>(param_info.param).name;
                         });

struct EditingKeyCase {
    const char* name;
    KeyEvent key;  // pressed after "ab", then X and Enter
    std::string line;
};

void PrintTo(const EditingKeyCase& c, std::ostream* os) { *os << c.name; }

class KeyAfterTwoLetters : public testing::TestWithParam<EditingKeyCase> {};

// The keypad's cursor keys and Ins do nothing while a line is typed; the
// separate block's keys and keypad 0 with Num Lock still act.
TEST_P(KeyAfterTwoLetters, LeavesTheLineAsTyped) {
    const EditingKeyCase& c = GetParam();
    Script script = from_form();
    // Home puts the cursor back on the "a", so the X that follows shows by its position what the
    // key under test did to the cursor or the insert mode.
    script.press(typing("ab")).press(key_ext(scan_codes::home)).press(c.key).press(key_char('X')).press(key_enter());
    ProgramRun run(script);
    EXPECT_EQ(run.program.label().line_text(1), c.line);
}

// In the last case the 0 overwrites "a" and moves the cursor on, so X overwrites "b" and the line
// becomes "0X".
const EditingKeyCase editing_key_cases[] = {
    // Home, then a key, then X: X overwrites "a" unless the key moved the
    // cursor or switched insert mode on.
    {"keypad_right_is_swallowed", key_keypad(scan_codes::right), "Xb"},
    {"keypad_ins_is_swallowed", key_keypad(scan_codes::insert), "Xb"},
    {"keypad_ins_with_caps_lock_is_swallowed", key_keypad(scan_codes::insert, shift_bits::caps_lock), "Xb"},
    {"separate_right_moves", key_ext(scan_codes::right), "aX"},
    {"separate_insert_switches_insert_mode", key_ext(scan_codes::insert), "Xab"},
    {"keypad_0_with_num_lock_types_0", KeyEvent{scan_codes::insert, false, shift_bits::num_lock, '0'}, "0X"},
};

INSTANTIATE_TEST_SUITE_P(Keys, KeyAfterTwoLetters, testing::ValuesIn(editing_key_cases),
                         [](const testing::TestParamInfo<EditingKeyCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// --- The cycle ---------------------------------------------------------------------

TEST(Cycle, TitleScreenIsShownOnceThroughPrintModifyAndNew) {
    Script script = at_action_prompt();
    script.press(key_char('i')).press(key_char('m')).lines({"", "", "", "", ""});
    script.press(key_char('n')).lines({"A", "B", "C", "D", "E"}).press(key_char('q'));
    ProgramRun run(script);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(shows_title(run.screen_at(0)));
    // The loop starts at 1 because wait 0 is the title itself. It runs through to the last
    // recorded wait, so a title shown again after Print, Modify or New would be caught.
    for (std::size_t w = 1; w < run.wait_count(); ++w) EXPECT_FALSE(shows_title(run.screen_at(w))) << "wait " << w;
}

// The printer that cannot take its last bytes as the program ends (the
// screen copy sent after the last printout, to a full disk): the program
// still ends, but says so once the display is given back, and the status
// is the error's number. An error already reported keeps its own status.
TEST(Cycle, APrinterThatFailsAtTheEndIsReportedWithItsNumberAsTheStatus) {
    struct Case {
        const char* what;
        std::vector<KeyEvent> last_keys;
        bool interactive;
        int status;
    };
    // Both rows would end with status 0 if the printer closed normally, so 27 can only come from
    // the failing close. The second row leaves out Q and is not interactive, so the program ends
    // because its input does.
    const std::vector<Case> cases = {
        {"Quit", {key_char('i'), key_char('q')}, true, 27},
        {"the end of a script", {key_char('i')}, false, 27},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        Script script = at_action_prompt();
        script.press(row.last_keys);
        ProgramRun run(script, [&](ProgramRun& r) {
            r.host.is_interactive = row.interactive;
            r.printer.fail_close(27);
        });
        EXPECT_EQ(run.status, row.status);
        // Exactly one report is required: the failing close must be neither lost nor reported
        // twice.
        ASSERT_EQ(run.host.kept_report.size(), 1u);
        // The report is held in the program's code page, so it is converted before it is compared
        // with the UTF-8 text of this source.
        EXPECT_EQ(utf8(run.host.kept_report[0]),
                  "Attente papier dans ligne 64100 de module GALVINOR à l'adresse 1F6A:FA64");
    }
}

// Whatever stands between the program and the device (the frame sent
// before a wait, the count of printouts), a statement's bytes reach the
// device as one run, so that a device takes a label in a few calls and
// not one a byte.
TEST(Cycle, ALabelReachesTheDeviceInAFewRunsOfWholeStatements) {
    Script script = at_action_prompt();
    script.press({key_char('i'), key_char('q')});
    ProgramRun run(script);
    ASSERT_EQ(run.status, 0);
    // Gives the limit on runs its meaning: with more than 50 bytes in at most 20 runs, sending one
    // byte per run is ruled out.
    ASSERT_GT(run.printer.bytes.size(), 50u);
    EXPECT_GT(run.printer.runs, 0);
    EXPECT_LE(run.printer.runs, 20);
}

TEST(Cycle, PressingIThreeTimesPrintsThreeIdenticalLabelsWithABeepBeforeEachWait) {
    Script script = at_action_prompt();
    const std::size_t first_prompt = script.next_wait();
    script.press({key_char('I'), key_char('I'), key_char('I')});
    ProgramRun run(script);
    EXPECT_EQ(run.status, 0);  // the lines were not asked again
    const std::string one = one_printout(a_label);
    ASSERT_FALSE(one.empty());
    // Plain concatenation is expected, so nothing may be sent between printouts, such as a reset
    // or a form feed that a single printout lacks.
    EXPECT_EQ(run.printer.bytes, one + one + one);
    EXPECT_EQ(run.label(), a_label);
    // The first prompt rings before any printout, so three printouts make four prompts, each with
    // its own single beep.
    EXPECT_EQ(run.bells_between(first_prompt - 1, first_prompt), 1);
    for (std::size_t w = first_prompt + 1; w <= first_prompt + 3; ++w) {
        SCOPED_TRACE("prompt after printout " + std::to_string(w - first_prompt));
        expect_screen(run.screen_at(w), action_rows(a_label));
        EXPECT_EQ(run.bells_between(w - 1, w), 1);
    }
}

struct QuitCase {
    const char* name;
    char key;
};

class Quit : public testing::TestWithParam<QuitCase> {};

TEST_P(Quit, LeavesAClearedEightyColumnScreenAndStatusZero) {
    Script script = at_action_prompt();
    // The extra x is there to stay unread: one key left in the host afterwards shows that Q ended
    // the reading at once.
    script.press(key_char(GetParam().key)).press(key_char('x'));
    ProgramRun run(script);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.host.keys_left(), 1u);  // nothing is read after Q
    EXPECT_TRUE(run.printer.bytes.empty());
    const Screen& end = run.host.last_frame;
    ASSERT_EQ(end.width, 80);
    for (int r = 1; r <= Screen::rows; ++r) {
        EXPECT_EQ(row_text(end, r), std::string(80, ' ')) << "row " << r;
        // The bottom row is expected in a different colour from the other rows, so a single
        // attribute for the whole screen would fail here.
        const std::uint8_t attr = r == Screen::rows ? light_grey_on_black : light_grey_on_blue;
        EXPECT_EQ(row_attrs(end, r), std::vector<std::uint8_t>(80, attr)) << "row " << r;
    }
    expect_cursor(end, 1, 1);
    // The console's own copy of the screen must match the last frame handed to the host, so no
    // change is left unpresented at the end.
    expect_same_screen(run.program.console().screen(), end);
}

INSTANTIATE_TEST_SUITE_P(Keys, Quit, testing::Values(QuitCase{"capital_q", 'Q'}, QuitCase{"small_q", 'q'}),
                         [](const testing::TestParamInfo<QuitCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// --- The action prompt -------------------------------------------------------------

TEST(ActionPrompt, BeepsThenShowsTheMarkTheTextsAndTheAnswerLine) {
    Script script = at_action_prompt();
    ProgramRun run(script);
    EXPECT_EQ(run.status, 0);
    const std::size_t prompt = script.next_wait();
    EXPECT_EQ(run.bells_between(prompt - 1, prompt), 1);

    // The bell rings with only the action mark drawn.
    const WatchingHost::Event& bell = run.event_after(prompt - 1);
    ASSERT_TRUE(bell.is_bell);
    Rows at_bell = form_rows(a_label);
    // Adds just the action mark to the plain form; the words around it and the answer line may
    // appear only after the bell.
    put(at_bell, 11, 13, "_");
    expect_screen(bell.screen, at_bell);

    const Screen& waiting = run.screen_at(prompt);
    expect_screen(waiting, action_rows(a_label));
    EXPECT_EQ(text_at(waiting, 11, 1, 13), "> Action -> _");
    EXPECT_EQ(text_at(waiting, answer_row, 11, 17), "Réponse (I,M,N,Q)");
    expect_cursor(waiting, answer_row, 28);
    EXPECT_EQ(waiting.cursor_shape, CursorShape::hidden);
}

enum class Action { print, modify, new_label, quit };

struct SelectCase {
    char key;
    Action action;
};

void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.key; }

class ActionLetter : public testing::TestWithParam<SelectCase> {};

TEST_P(ActionLetter, SelectsItsActionAndClearsTheAnswerLine) {
    const SelectCase& c = GetParam();
    Script script = at_action_prompt();
    const std::size_t prompt = script.next_wait();
    script.press(key_char(c.key));
    ProgramRun run(script);

    // Whatever comes next first sees row 24 blank in columns 1-39.
    EXPECT_EQ(text_at(run.event_after(prompt).screen, answer_row, 1, 39), std::string(39, ' '));
    const std::size_t next = prompt + 1;
    switch (c.action) {
        case Action::print:
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.printer.bytes, one_printout(a_label));
            expect_screen(run.screen_at(next), action_rows(a_label));
            break;
        case Action::modify:
            EXPECT_EQ(run.status, 1);
            EXPECT_TRUE(run.printer.bytes.empty());
            expect_screen(run.screen_at(next), form_rows(a_label));
            expect_cursor(run.screen_at(next), field_row(1), field_column);
            EXPECT_EQ(run.label(), a_label);
            break;
        case Action::new_label:
            EXPECT_EQ(run.status, 1);
            EXPECT_TRUE(run.printer.bytes.empty());
            expect_screen(run.screen_at(next), form_rows());
            expect_cursor(run.screen_at(next), field_row(1), field_column);
            EXPECT_EQ(run.label(), Lines{});
            break;
        case Action::quit:
            EXPECT_EQ(run.status, 0);
            EXPECT_TRUE(run.printer.bytes.empty());
            EXPECT_EQ(run.screen_at(next).width, 80);
            EXPECT_EQ(run.wait_count(), next + 1);  // the end, no further wait
            break;
    }
    // Only Print comes back to the action prompt, whose beep is the one counted here; the accepted
    // letter itself makes no sound.
    EXPECT_EQ(run.bells_between(prompt, next), c.action == Action::print ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Letters, ActionLetter,
    testing::Values(SelectCase{'I', Action::print}, SelectCase{'i', Action::print}, SelectCase{'M', Action::modify},
                    SelectCase{'m', Action::modify}, SelectCase{'N', Action::new_label},
                    SelectCase{'n', Action::new_label}, SelectCase{'Q', Action::quit}, SelectCase{'q', Action::quit}),
    [](const testing::TestParamInfo<SelectCase>& param_info) {
        // The cast is needed because std::isupper is undefined for negative values, which a plain
        // char may hold.
        return std::string(std::isupper(static_cast<unsigned char>(param_info.param.key)) ? "capital_" : "small_") +
               param_info.param.key;
    });

struct RejectedCase {
    const char* name;
    KeyEvent key;
};

void PrintTo(const RejectedCase& c, std::ostream* os) { *os << c.name; }

class RejectedKey : public testing::TestWithParam<RejectedCase> {};

TEST_P(RejectedKey, GivesOneBeepAndChangesNothing) {
    Script script = at_action_prompt();
    const std::size_t prompt = script.next_wait();
    script.press(GetParam().key);
    ProgramRun run(script);
    EXPECT_EQ(run.status, 0);  // still waiting for a letter
    EXPECT_EQ(run.bells_between(prompt, prompt + 1), 1);
    // The first event after the key is the beep, and the screen recorded with it must equal the
    // one before the key, so even a brief change that is undone before the next wait would show.
    expect_same_screen(run.event_after(prompt).screen, run.screen_at(prompt));
    expect_screen(run.screen_at(prompt + 1), action_rows(a_label));
    expect_cursor(run.screen_at(prompt + 1), answer_row, 28);
    EXPECT_TRUE(run.printer.bytes.empty());
    EXPECT_EQ(run.label(), a_label);
}

const RejectedCase rejected_cases[] = {
    {"capital_a", key_char('A')},
    {"small_e_acute", key_byte(0x82)},
    {"capital_e_acute", key_byte(0x90)},
    {"digit_1", key_char('1')},
    {"space", key_char(' ')},
    {"enter", key_enter()},
    {"escape", key_esc()},
    {"backspace", key_backspace()},
    {"ctrl_c", key_ctrl('c')},
    {"ctrl_i", key_ctrl('i')},
    {"f1", key_fn(1)},
    {"f12", key_fn(12)},
    {"home", key_ext(scan_codes::home)},
    {"page_down", key_ext(scan_codes::page_down)},
    {"delete", key_ext(scan_codes::del)},
    {"separate_up", key_ext(scan_codes::up)},
    {"keypad_home", key_keypad(scan_codes::home)},
    {"alt_i", key_alt('i')},
    {"alt_q", key_alt('q')},
    {"ctrl_break", key_ctrl_break()},
};

INSTANTIATE_TEST_SUITE_P(Keys, RejectedKey, testing::ValuesIn(rejected_cases),
                         [](const testing::TestParamInfo<RejectedCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST(ActionPrompt, F9GivesTenBeepsAndSelectsNothing) {
    Script script = at_action_prompt();
    const std::size_t prompt = script.next_wait();
    script.press(key_fn(9));
    ProgramRun run(script);
    EXPECT_EQ(run.status, 0);
    // F9 delivers "Exec. par ", ten characters including two blanks. None of them is I, M, N or Q
    // in either case, so each is refused with one beep.
    EXPECT_EQ(run.bells_between(prompt, prompt + 1), 10);
    expect_screen(run.screen_at(prompt + 1), action_rows(a_label));
    EXPECT_TRUE(run.printer.bytes.empty());
}

// "Version ": V, e, r and s are refused, i prints, and "on " is left for
// the next reads: o is refused at the prompt after the printout, n starts
// a new label, and the blank is typed into its first line.
TEST(ActionPrompt, F8BeepsFourTimesThenItsIPrintsAndTheRestGoesOn) {
    Script script = at_action_prompt();
    const std::size_t prompt = script.next_wait();
    script.press(key_fn(8)).press(key_enter());
    ProgramRun run(script);
    EXPECT_EQ(run.status, 1);  // waiting for line 2 of the new label
    EXPECT_EQ(run.printer.bytes, one_printout(a_label));
    const std::size_t new_first_line = prompt + 1;
    EXPECT_EQ(run.bells_between(prompt, new_first_line), 4 + 1 + 1);  // V e r s, the prompt again, o
    // A typed blank looks the same as an empty field, so the rows are those of an empty form; the
    // cursor one column further on and the stored line show that it was typed.
    Rows blank_typed = form_rows();
    expect_screen(run.screen_at(new_first_line), blank_typed);
    expect_cursor(run.screen_at(new_first_line), field_row(1), field_column + 1);
    EXPECT_EQ(run.label(), (Lines{" "}));
}

TEST(ActionPrompt, AfterARejectedKeyTheNextLetterIsJudgedAfresh) {
    Script script = at_action_prompt();
    // Two refusals come first, one plain letter and one byte above 127, so that anything
    // remembered from a refused key would disturb the m that follows.
    script.press({key_char('x'), key_byte(0x82), key_char('m')});
    ProgramRun run(script);
    EXPECT_EQ(run.status, 1);  // Modify asks line 1
    expect_cursor(run.screen_at(script.next_wait()), field_row(1), field_column);
}

}  // namespace
}  // namespace galvinor
