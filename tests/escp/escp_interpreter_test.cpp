// The ESC/P interpreter on small streams: where each pin strikes, on the
// grid of 1/2160 inch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "escp/interpreter.hpp"
#include "escp_dots.hpp"

namespace galvinor::escp {
namespace {

using namespace dots;

constexpr std::int64_t draft_column = 36;  // 1/60 inch: a pixel of 6x10 at pica
constexpr std::int64_t half_column = 18;   // 1/120 inch: between two pixels of a draft stroke
constexpr std::int64_t nlq_column = 18;    // 1/120 inch: a pixel of 10x20
constexpr std::int64_t pin = 30;           // 1/72 inch
constexpr std::int64_t half_pin = 15;      // 1/144 inch, the second NLQ pass
constexpr std::int64_t line = 360;         // 1/6 inch

Dots dots_of(std::string_view stream) {
    Interpreter interpreter;
    interpreter.feed(stream);
    return sorted(interpreter.take_strip().dots);
}

// The dots of a picture whose '#' are pixels x_step apart across and
// y_step apart down.
Dots picture(std::vector<std::string> rows, std::int64_t x_step, std::int64_t y_step) {
    Dots dots;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            if (rows[r][c] == '#')
                dots.push_back({static_cast<std::int64_t>(c) * x_step, static_cast<std::int64_t>(r) * y_step});
    return sorted(dots);
}

// misc-fixed 6x10 "A" on the nine pins: its pixels 1/60 inch apart at
// pica, and a strike halfway between two pixels of a row, so that its
// crossbar is one stroke; the capital seven pins high.
const std::vector<std::string> draft_a_rows = {"....#....", "..#...#..", "#.......#", "#.......#", "#########",
                                               "#.......#", "#.......#", ".........", "........."};
Dots draft_a() { return picture(draft_a_rows, half_column, pin); }

// misc-fixed 10x20 "A": eighteen half-pin rows, columns 1/120 inch apart,
// one free column on each side of the 10 in the 12 of a pica cell.
Dots nlq_a() {
    return picture({"............", ".....##.....", "....####....", "...##..##...", "...##..##...", "..##....##..",
                    "..##....##..", "..##....##..", "..########..", "..##....##..", "..##....##..", "..##....##..",
                    "..##....##..", "..##....##..", "............", "............", "............", "............"},
                   nlq_column, half_pin);
}

// Draft "A" expanded: every pixel two columns wide, its strikes 1/120 inch
// apart, so that the strokes stay solid.
Dots expanded_draft_a() {
    return picture({"........###.........", "....###.....###.....", "###.............###", "###.............###",
                    "###################", "###.............###", "###.............###"},
                   half_column, pin);
}

// The same dots struck again by a later pass of the head.
Dots again(Dots dots, std::uint8_t pass) {
    for (Dot& d : dots) d.pass = pass;
    return sorted(dots);
}

// Every column twice: pixel column c strikes at columns 2c and 2c + 1.
Dots expanded(const Dots& dots, std::int64_t column) {
    Dots out;
    for (const Dot& d : dots) {
        out.push_back({2 * d.x, d.y, d.pass});
        out.push_back({2 * d.x + column, d.y, d.pass});
    }
    return sorted(out);
}

// Every row twice, measured from the baseline, which lies `ascent` rows
// below the top of the line.
Dots double_height(const Dots& dots, std::int64_t row, std::int64_t ascent) {
    const std::int64_t baseline = ascent * row;
    Dots out;
    for (const Dot& d : dots) {
        out.push_back({d.x, baseline + 2 * (d.y - baseline), d.pass});
        out.push_back({d.x, baseline + 2 * (d.y - baseline) + row, d.pass});
    }
    return sorted(out);
}

struct DotCase {
    const char* name;
    std::string stream;
    Dots (*expected)();
};

void PrintTo(const DotCase& c, std::ostream* os) { *os << c.name; }

class Strikes : public ::testing::TestWithParam<DotCase> {};

TEST_P(Strikes, FallWhereThePinsWould) { EXPECT_EQ(dots_of(GetParam().stream), GetParam().expected()); }

// A stream cut into single bytes parses as the whole stream does.
TEST_P(Strikes, AreTheSameForAStreamSplitAtEveryByte) {
    Interpreter interpreter;
    for (char c : GetParam().stream) interpreter.feed(std::string_view(&c, 1));
    EXPECT_EQ(sorted(interpreter.take_strip().dots), dots_of(GetParam().stream));
}

const std::string esc = "\x1B";

INSTANTIATE_TEST_SUITE_P(
    Interpreter, Strikes,
    ::testing::Values(
        DotCase{"draft_letter", "A", draft_a}, DotCase{"nlq_letter", esc + "x\x01" + "A", nlq_a},
        DotCase{"nlq_then_draft_again", esc + "x\x01" + esc + "x0A", draft_a},
        DotCase{"second_column_is_one_tenth_inch_on", " A", [] { return moved(draft_a(), 216, 0); }},
        DotCase{"expanded_doubles_every_draft_column", esc + "W\x01" + "A", expanded_draft_a},
        DotCase{"expanded_doubles_every_nlq_column", esc + "x\x01" + esc + "W\x01" + "A",
                [] { return expanded(nlq_a(), nlq_column); }},
        DotCase{"expanded_character_takes_two_columns", esc + "W\x01" + "A" + esc + std::string("W\x00", 2) + "A",
                [] { return both(expanded_draft_a(), moved(draft_a(), 432, 0)); }},
        DotCase{"one_line_expanded_ends_with_the_line",
                "\x0E"
                "A\r\nA",
                [] { return both(expanded_draft_a(), moved(draft_a(), 0, line)); }},
        DotCase{"double_height_doubles_every_draft_row", "\r\n" + esc + "w\x01" + "A",
                [] { return moved(double_height(draft_a(), pin, 7), 0, line); }},
        DotCase{"double_height_doubles_every_nlq_row", "\r\n" + esc + "x\x01" + esc + "w\x01" + "A",
                [] { return moved(double_height(nlq_a(), half_pin, 14), 0, line); }},
        DotCase{"double_height_sent_on_the_first_line_waits_for_the_next", esc + "w\x01" + "A\r\nA",
                [] { return both(draft_a(), moved(double_height(draft_a(), pin, 7), 0, line)); }},
        DotCase{"emphasized_adds_the_half_dot_in_draft", esc + "E" + "A",
                [] { return both(draft_a(), again(moved(draft_a(), 18, 0), 1)); }},
        DotCase{"emphasized_adds_the_half_dot_in_nlq", esc + "x\x01" + esc + "E" + "A",
                [] { return both(nlq_a(), again(moved(nlq_a(), 9, 0), 1)); }},
        DotCase{"emphasized_ends_with_esc_f", esc + "E" + esc + "F" + "A", draft_a},
        DotCase{"double_strike_adds_a_pass_one_216th_lower", esc + "G" + "A",
                [] { return both(draft_a(), again(moved(draft_a(), 0, 10), 1)); }},
        DotCase{"cr_lf_advances_one_sixth_inch", "\r\nA", [] { return moved(draft_a(), 0, line); }},
        DotCase{"cr_returns_to_the_left_margin", "AB\rA", [] { return both(draft_a(), dots_of("AB")); }},
        DotCase{"one_eighth_inch_spacing", esc + "0\r\nA", [] { return moved(draft_a(), 0, 270); }},
        DotCase{"n_216ths_spacing", esc + "3\x05\r\nA", [] { return moved(draft_a(), 0, 50); }},
        DotCase{"n_72nds_spacing", esc + "A\x05\r\nA", [] { return moved(draft_a(), 0, 150); }},
        DotCase{"esc_j_feeds_without_a_carriage_return", "A" + esc + "J\x03" + "A",
                [] { return both(draft_a(), moved(draft_a(), 216, 30)); }},
        DotCase{"esc_at_resets_every_mode",
                esc + "x\x01" + esc + "E" + esc + "W\x01" + esc + "-\x01" + esc + "G" + esc + "M" + esc + "3\x01" +
                    esc + "@" + "\r\nA",
                [] { return moved(draft_a(), 0, line); }},
        // ESC @ A is the image's data (00011011 01000000 01000001), not a reset.
        DotCase{"esc_k_consumes_exactly_its_n_bytes",
                esc + "W\x01" + esc + "K\x03" + std::string("\x00", 1) + esc + "@A" + "A",
                [] {
                    return both(picture({"...", ".##", "...", "#..", "#..", "...", "#..", "#.#"}, 36, pin),
                                moved(expanded_draft_a(), 3 * 36, 0));
                }},
        DotCase{"esc_star_counts_columns_of_its_mode", esc + "*\x27\x02" + std::string("\x00", 1) + "ABCDEF" + "A",
                draft_a},
        DotCase{"esc_paren_consumes_its_length_word", esc + "(U\x01" + std::string("\x00", 1) + "A" + "A", draft_a},
        DotCase{"unknown_esc_takes_one_byte", esc + "zA", draft_a},
        DotCase{"backspace_steps_back_one_character",
                "AB\x08\x08"
                "A",
                [] { return both(draft_a(), dots_of("AB")); }},
        DotCase{"tab_goes_to_every_eighth_column", "\tA", [] { return moved(draft_a(), 8 * 216, 0); }},
        DotCase{"esc_d_sets_the_tab_stops", esc + "D\x03\x05" + std::string("\x00", 1) + "\t\tA",
                [] { return moved(draft_a(), 5 * 216, 0); }},
        DotCase{"left_margin_in_columns", esc + "l\x03" + "A", [] { return moved(draft_a(), 3 * 216, 0); }},
        DotCase{"right_margin_breaks_the_line", esc + "Q\x02" + "AAA",
                [] { return both(both(draft_a(), moved(draft_a(), 216, 0)), moved(draft_a(), 0, line)); }},
        DotCase{"absolute_position_in_60ths", esc + "$\x0A" + std::string("\x00", 1) + "A",
                [] { return moved(draft_a(), 360, 0); }},
        DotCase{"relative_position_in_120ths", "A" + esc + "\\\xFE\xFF" + "A",
                [] { return both(draft_a(), moved(draft_a(), 216 - 36, 0)); }},
        DotCase{"elite_is_twelve_to_the_inch", esc + "M A",
                [] { return moved(picture(draft_a_rows, 15, pin), 180, 0); }},
        DotCase{"page_length_in_lines_then_form_feed",
                esc + "C\x02\x0C"
                      "A",
                [] { return moved(draft_a(), 0, 720); }},
        DotCase{"page_length_in_inches_then_form_feed",
                "\r\n" + esc + "C" + std::string("\x00\x01", 2) +
                    "\x0C"
                    "A",
                [] { return moved(draft_a(), 0, line + 2160); }},
        DotCase{"code_page_850_byte", "\x82", [] { return dots_of(esc + "R\x01{"); }},
        DotCase{"italic_table_prints_the_lower_half", esc + "t" + std::string("\x00", 1) + "\xC1",
                [] { return dots_of(esc + "4A"); }},
        DotCase{"control_codes_print_nothing", std::string("\x00\x01\x07\x7F", 4), [] { return Dots{}; }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Strikes, OfTheFrenchSetAreItsOwnCharacters) {
    // ESC R 1 gives "{" the shape of é; the two must not be the same dots.
    EXPECT_NE(dots_of("\x1BR\x01{"), dots_of("{"));
    EXPECT_FALSE(dots_of("\x82").empty());
}

TEST(Strikes, InItalicsLeanToTheRight) {
    const Dots upright = dots_of("A");
    const Dots italic = dots_of("\x1B"
                                "4A");
    ASSERT_EQ(italic.size(), upright.size());
    // The top row moves right of its upright place, the baseline row does not.
    EXPECT_GT(italic.front().x, upright.front().x);
    EXPECT_EQ(italic.back().x, upright.back().x);
}

TEST(Strikes, OfUnderlineRunUnderTheWholeCell) {
    const Dots dots = dots_of("\x1B-\x01 ");
    EXPECT_EQ(dots, picture({"", "", "", "", "", "", "", "", "############"}, half_column, pin));
}

}  // namespace
}  // namespace galvinor::escp
