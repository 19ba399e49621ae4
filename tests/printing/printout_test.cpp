/*
 * Checks the bytes that printing a label sends to the printer, at two levels. Most tests print
 * five lines straight through a PrintoutBench, which returns the bytes of that one copy, and
 * compare them as hex text assembled from shared pieces. The PrintAction tests instead script the
 * keyboard of a whole program run, with hooks on its host that record the screen against the bytes
 * printed so far. The tables for the title and the label line vary a single text, with lengths
 * chosen around the points where centring or the title's print style changes.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "form_screens.hpp"
#include "hex_bytes.hpp"
#include "printout_bench.hpp"

namespace galvinor {
namespace {

using namespace galvinor::test;

// The hex of n blanks, with no space before the first or after the last: blanks(2) is "20 20" and
// blanks(0) is empty.
std::string blanks(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += i == 0 ? "20" : " 20";
    return out;
}

// Restarts one character after each match, so overlapping matches count separately.
std::size_t count_of(std::string_view haystack, std::string_view needle) {
    std::size_t n = 0;
    for (auto at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// The steps of a label around its first and other lines.
const std::string label_start = "1B 40 1B 78 01 1B 45";
// An empty title is still centred in the 12 columns of expanded print: (12 - 0) / 2 gives the six
// blanks between the on and off codes.
const std::string empty_title_line = "1B 57 01 20 20 20 20 20 20 1B 57 00 0D 0A";
const std::string second_printer_line = "1B 46 0D 0A";
// The closing reset comes before the three line feeds that end the copy. With the title, the line
// after it and the label's other four lines, they make nine line ends.
const std::string label_end = "1B 40 0D 0A 0D 0A 0D 0A";
const std::string empty_line = "0D 0A";

// The sum is 7 bytes of start, 14 of title line, 4 of second line, 4 x 2 of empty lines and 8 of
// end, which is 41. The stream is written out in full here, so that a mistake in the shared pieces
// cannot hide in both sides of the comparison.
TEST(Printout, ALabelOfFiveEmptyLinesIsTheFortyOneBytesOfTheWorkedExample) {
    PrintoutBench bench;
    const std::string sent = bench.print({});
    EXPECT_EQ(sent.size(), 41u);
    EXPECT_EQ(hex(sent),
              "1B 40 1B 78 01 1B 45 1B 57 01 20 20 20 20 20 20 1B 57 00 0D 0A 1B 46 0D 0A 0D 0A 0D 0A 0D 0A 0D 0A "
              "1B 40 0D 0A 0D 0A 0D 0A");
}

struct TitleCase {
    const char* name;
    Text title;
    std::string title_line;  // hex of printer line 1
};

class TitleLine : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleLine, IsExpandedUpTo12CharactersAndDoubleHeightBeyond) {
    PrintoutBench bench;
    const std::string sent = bench.print({GetParam().title, "", "", "", ""});
    EXPECT_EQ(hex(sent), join({label_start, GetParam().title_line, second_printer_line, empty_line, empty_line,
                               empty_line, empty_line, label_end}));
}

// Blanks are half the free columns, and an exact half goes to the even neighbour. Seven characters
// leave 5 of 12 columns, 2.5, so 2 blanks; thirteen no longer fit 12, so they are centred in 24,
// where 11 free columns give 5.5, so 6. The accented title is built from two literals because the
// "e" after \x82 is a hex digit and would be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Printout, TitleLine,
    ::testing::Values(
        TitleCase{"empty_title_is_expanded", "", empty_title_line},
        TitleCase{"one_character_gets_six_blanks", "A", join({"1B 57 01", blanks(6), "41 1B 57 00 0D 0A"})},
        TitleCase{"seven_characters_get_two_blanks", "ABCDEFG",
                  join({"1B 57 01", blanks(2), "41 42 43 44 45 46 47 1B 57 00 0D 0A"})},
        TitleCase{"eleven_characters_get_none", "ABCDEFGHIJK",
                  "1B 57 01 41 42 43 44 45 46 47 48 49 4A 4B 1B 57 00 0D 0A"},
        TitleCase{"twelve_characters_are_expanded_without_blanks", "ABCDEFGHIJKL",
                  "1B 57 01 41 42 43 44 45 46 47 48 49 4A 4B 4C 1B 57 00 0D 0A"},
        TitleCase{"thirteen_characters_are_double_height_with_six_blanks", "ABCDEFGHIJKLM",
                  join({"1B 77 01", blanks(6), "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 1B 77 00 0D 0A"})},
        TitleCase{
            "nineteen_characters_get_two_blanks", "ABCDEFGHIJKLMNOPQRS",
            join({"1B 77 01", blanks(2), "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 1B 77 00 0D 0A"})},
        TitleCase{"twenty_four_characters_fill_the_field", "ABCDEFGHIJKLMNOPQRSTUVWX",
                  "1B 77 01 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54 55 56 57 58 1B 77 00 0D 0A"},
        TitleCase{"accented_title_is_sent_in_code_page_850", Text("Donn\x82") + "es",
                  join({"1B 57 01", blanks(2), "44 6F 6E 6E 82 65 73 1B 57 00 0D 0A"})}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct LabelLineCase {
    const char* name;
    Text text;
    std::string printer_line;  // hex of printer line 3
};

class LabelLine : public ::testing::TestWithParam<LabelLineCase> {};

TEST_P(LabelLine, IsCentredInTwentyFourColumns) {
    PrintoutBench bench;
    const std::string sent = bench.print({"", GetParam().text, "", "", ""});
    EXPECT_EQ(hex(sent), join({label_start, empty_title_line, second_printer_line, GetParam().printer_line, empty_line,
                               empty_line, empty_line, label_end}));
}

// Only a text of length 0 skips the centring: it sends no blanks although its offset would be 12,
// whereas a single blank is centred like a letter, with 23 / 2 = 11.5 going to 12. Eleven
// characters leave 13 columns, 6.5, so 6 blanks.
INSTANTIATE_TEST_SUITE_P(
    Printout, LabelLine,
    ::testing::Values(LabelLineCase{"empty_line_is_an_empty_printer_line", "", "0D 0A"},
                      LabelLineCase{"single_blank_is_not_empty", " ", join({blanks(12), "20 0D 0A"})},
                      LabelLineCase{"one_character_gets_twelve_blanks", "X", join({blanks(12), "58 0D 0A"})},
                      LabelLineCase{"eleven_characters_get_six_blanks", "Version 2.1",
                                    join({blanks(6), "56 65 72 73 69 6F 6E 20 32 2E 31 0D 0A"})},
                      LabelLineCase{"twenty_three_characters_get_none", "ABCDEFGHIJKLMNOPQRSTUVW",
                                    "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54 55 56 57 0D 0A"},
                      LabelLineCase{"twenty_four_characters_get_none", "ABCDEFGHIJKLMNOPQRSTUVWX",
                                    "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54 55 56 57 58 0D 0A"},
                      LabelLineCase{"code_page_850_bytes_pass_unchanged", "\x82t\x82",
                                    join({blanks(10), "82 74 82 0D 0A"})}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The leading blanks of a text of n characters, n = 0 to the width.
constexpr std::array<int, 13> expanded_offsets = {6, 6, 5, 4, 4, 4, 3, 2, 2, 2, 1, 0, 0};
// Each odd number of free columns shows the rounding: n = 3 leaves 21, and 10.5 goes down to 10,
// while n = 5 leaves 19, and 9.5 goes up to 10. Hence the runs of three equal values.
constexpr std::array<int, 25> field_offsets = {12, 12, 11, 10, 10, 10, 9, 8, 8, 8, 7, 6, 6,
                                               6,  5,  4,  4,  4,  3,  2, 2, 2, 1, 0, 0};

TEST(CentreOffset, HalvesTheFreeColumnsWithHalvesGoingToTheEvenNeighbour) {
    // Both ends are included, so the table needs width + 1 entries.
    for (int n = 0; n <= 12; ++n)
        EXPECT_EQ(Printout::centre_offset(12, n), expanded_offsets[static_cast<std::size_t>(n)]) << "n = " << n;
    for (int n = 0; n <= 24; ++n)
        EXPECT_EQ(Printout::centre_offset(24, n), field_offsets[static_cast<std::size_t>(n)]) << "n = " << n;
}

struct CopyCase {
    const char* name;
    Lines lines;
};

class EveryCopy : public ::testing::TestWithParam<CopyCase> {};

// Both copies go through the same bench, so anything the first leaves behind in the channel or the
// printer would show up in the second.
TEST_P(EveryCopy, IsTheSameStreamOfNineLinesAndTwoResets) {
    PrintoutBench bench;
    const std::string first = bench.print(GetParam().lines);
    const std::string second = bench.print(GetParam().lines);

    EXPECT_EQ(hex(second), hex(first));
    EXPECT_EQ(count_of(first, "\r\n"), 9u);
    // With the same count as for "\r\n" above, this proves that no line feed is sent without its
    // carriage return.
    EXPECT_EQ(count_of(first, "\n"), 9u);
    EXPECT_EQ(count_of(first, "\x1B@"), 2u);
    EXPECT_EQ(first.substr(0, 2), "\x1B@");
    // A column left over from one copy would put the next one's count off.
    EXPECT_EQ(bench.channel.printer_column(), 0);
    // The printer is opened once and kept open across both copies.
    EXPECT_EQ(bench.printer.opens, 1);
    // The device hears of the end of each copy once its last line feed is sent.
    EXPECT_EQ(bench.printer.printout_ends, (std::vector<std::size_t>{first.size(), first.size() * 2}));
}

INSTANTIATE_TEST_SUITE_P(
    Printout, EveryCopy,
    ::testing::Values(CopyCase{"all_lines_empty", {}},
                      CopyCase{"a_typical_label", {"DISQUETTE 1", "Version 2.1", "", "Evard MORVALEN", "07/03/94"}},
                      CopyCase{"every_line_full",
                               {"ABCDEFGHIJKLMNOPQRSTUVWX", "ABCDEFGHIJKLMNOPQRSTUVWX", "ABCDEFGHIJKLMNOPQRSTUVWX",
                                "ABCDEFGHIJKLMNOPQRSTUVWX", "ABCDEFGHIJKLMNOPQRSTUVWX"}},
                      CopyCase{"blanks_only", {" ", " ", " ", " ", " "}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The label the print action test below types, its bytes written out here:
// that test takes its expectation from the printout itself.
TEST(Printout, ATypicalLabelIsTheseBytes) {
    PrintoutBench bench;
    // The title's 11 characters leave one column of 12, and 0.5 goes to 0 blanks. In 24 columns,
    // 11 characters get 6 blanks, 14 get 5 and 8 get 8; the empty third line is a bare line end.
    const std::string sent = bench.print({"DISQUETTE 1", "Version 2.1", "", "Evard MORVALEN", "07/03/94"});
    EXPECT_EQ(hex(sent), join({"1B 40 1B 78 01 1B 45", "1B 57 01 44 49 53 51 55 45 54 54 45 20 31 1B 57 00 0D 0A",
                               "1B 46 0D 0A", "20 20 20 20 20 20 56 65 72 73 69 6F 6E 20 32 2E 31 0D 0A", "0D 0A",
                               "20 20 20 20 20 45 76 61 72 64 20 4D 4F 52 56 41 4C 45 4E 0D 0A",
                               "20 20 20 20 20 20 20 20 30 37 2F 30 33 2F 39 34 0D 0A", "1B 40 0D 0A 0D 0A 0D 0A"}));
}

// What the user saw each time the program waited for an action letter.
struct ActionWait {
    int bells;
    // A running total since the start of the program, not the size of the latest copy.
    std::size_t printed_bytes;
    Screen screen;
};

// Printing touches neither the label nor the screen: each copy starts from
// the same form, and the Label still holds what was typed.
// The display is brought up to date before the printer is first called, and
// so before it can hold the program: the user sees row 24 and the action
// mark erased, not the prompt of the key wait before.
TEST(PrintAction, TheScreenIsShownWithRow24ErasedBeforeThePrinterIsWaitedOn) {
    const Lines typed = {"DISQUETTE 1", "Version 2.1", "", "Evard MORVALEN", "07/03/94"};
    std::vector<Screen> before_first_byte;
    std::vector<Screen> during_printout;
    const ProgramRun run(label_typed(typed).press(key_char('i')), [&](ProgramRun& r) {
        // Screens are sorted by whether the printer has received anything yet, so the first list
        // holds what the user saw while the printer could still be keeping the program waiting.
        r.host.on_printer_show = [&](const Screen& screen) {
            (r.printer.bytes.empty() ? before_first_byte : during_printout).push_back(screen);
        };
    });

    // Without a screen from before the first byte, front() below would be undefined.
    ASSERT_FALSE(before_first_byte.empty());
    const Screen& shown = before_first_byte.front();
    EXPECT_EQ(row_text(shown, 24), std::string(40, ' '));
    EXPECT_EQ(row_text(shown, 11).substr(0, 13), "> Action ->  ");
    // The prompt does appear in row 24 at a key wait, so the blank row above comes from erasing it
    // and not from a prompt that was never drawn.
    EXPECT_EQ(text_at(run.last_wait(), 24, 11, 17), "Réponse (I,M,N,Q)") << "the frame of the last key wait";
    // Every later call to the printer (a statement's bytes in one run) is
    // preceded by the screen as it stands.
    ASSERT_GT(run.printer.runs, 0);
    EXPECT_GE(before_first_byte.size() + during_printout.size(), static_cast<std::size_t>(run.printer.runs));
    for (const Screen& screen : during_printout) EXPECT_EQ(row_text(screen, 24), std::string(40, ' '));
}

TEST(PrintAction, PressingIThreeTimesPrintsThreeIdenticalLabelsWithThePromptBeforeEach) {
    const Lines typed = {"DISQUETTE 1", "Version 2.1", "", "Evard MORVALEN", "07/03/94"};
    std::vector<ActionWait> waits;
    const ProgramRun run(label_typed(typed).press({key_char('i'), key_char('I'), key_char('i')}), [&](ProgramRun& r) {
        r.host.on_present = [&waits, &r](const Screen& screen) {
            // Frames without the prompt are passed over, so only the waits for an action letter
            // are recorded.
            if (text_at(screen, 24, 11, 17) == "Réponse (I,M,N,Q)")
                waits.push_back({r.host.bells, r.printer.bytes.size(), screen});
        };
    });

    // The expected copy comes from a fresh bench, so nothing from the program run can leak into
    // it.
    const std::string one_label = PrintoutBench().print(typed);
    EXPECT_EQ(run.status, 0);  // the script ran out at the fourth action prompt
    EXPECT_EQ(hex(run.printer.bytes), hex(one_label + one_label + one_label));
    ASSERT_EQ(waits.size(), 4u);
    for (std::size_t k = 0; k < waits.size(); ++k) {
        // Wait 0 has seen no bytes and wait 3 three whole copies: a copy is sent completely before
        // the prompt returns.
        EXPECT_EQ(waits[k].printed_bytes, k * one_label.size()) << "wait " << k;
        // One bell for each press, counted from the first wait because earlier bells do not matter
        // here.
        EXPECT_EQ(waits[k].bells, waits[0].bells + static_cast<int>(k)) << "wait " << k;
        EXPECT_EQ(row_text(waits[k].screen, 11).substr(0, 13), "> Action -> _") << "wait " << k;
        EXPECT_EQ(row_text(waits[k].screen, 24), "          Réponse (I,M,N,Q)             ") << "wait " << k;
        expect_same_screen(waits[k].screen, waits[0].screen);
    }
    EXPECT_EQ(run.label(), typed);
    EXPECT_EQ(run.printer.opens, 1);
    EXPECT_EQ(run.printer.closes, 1);  // at the end of the program
}

}  // namespace
}  // namespace galvinor
