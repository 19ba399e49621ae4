// The print modes beyond the label's: super- and subscript, extra space
// between characters, proportional letters, CAN and DEL, and the mode
// combinations a 9-pin head cannot strike as asked.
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

using Dots = std::vector<Dot>;

constexpr std::int64_t pin = 30;
constexpr std::int64_t pica = 216;

Dots sorted(Dots dots) {
    std::sort(dots.begin(), dots.end(), [](const Dot& a, const Dot& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    dots.erase(std::unique(dots.begin(), dots.end()), dots.end());
    return dots;
}

Dots dots_of(std::string_view stream) {
    Interpreter interpreter;
    interpreter.feed(stream);
    return sorted(interpreter.take_strip().dots);
}

Dots moved(Dots dots, std::int64_t dx, std::int64_t dy) {
    for (Dot& d : dots) d = {d.x + dx, d.y + dy};
    return sorted(dots);
}

Dots both(Dots a, const Dots& b) {
    a.insert(a.end(), b.begin(), b.end());
    return sorted(a);
}

// Half as high: rows 2r and 2r + 1 of the letter on pin r, from pin `top`.
Dots halved(const Dots& dots, std::int64_t top) {
    Dots out;
    for (const Dot& d : dots) out.push_back({d.x, (top + d.y / pin / 2) * pin});
    return sorted(out);
}

const std::string esc = "\x1B";

struct ModeCase {
    const char* name;
    std::string stream;
    Dots (*expected)();
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class Modes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(Modes, StrikeAsThePrinterDoes) { EXPECT_EQ(dots_of(GetParam().stream), GetParam().expected()); }

INSTANTIATE_TEST_SUITE_P(
    Escp, Modes,
    ::testing::Values(
        ModeCase{"superscript_is_half_high_at_the_top", esc + "S0A", [] { return halved(dots_of("A"), 0); }},
        ModeCase{"subscript_is_half_high_at_the_bottom", esc + "S1A", [] { return halved(dots_of("A"), 4); }},
        ModeCase{"esc_t_ends_either", esc + "S1" + esc + "TA", [] { return dots_of("A"); }},
        ModeCase{"script_keeps_the_cell", esc + "S0AA",
                 [] { return both(halved(dots_of("A"), 0), moved(halved(dots_of("A"), 0), pica, 0)); }},
        ModeCase{"extra_space_in_120ths", esc + " \x06" + "AA",
                 [] { return both(dots_of("A"), moved(dots_of("A"), pica + 108, 0)); }},
        ModeCase{"extra_space_is_doubled_in_expanded", esc + " \x06" + esc + "W1AA",
                 [] { return both(dots_of(esc + "W1A"), moved(dots_of(esc + "W1A"), 2 * pica + 216, 0)); }},
        ModeCase{"esc_at_ends_extra_space", esc + " \x06" + esc + "@AA", [] { return dots_of("AA"); }},
        ModeCase{"can_drops_the_line_not_yet_printed",
                 "AB\x18"
                 "C",
                 [] { return dots_of("C"); }},
        ModeCase{"can_keeps_a_line_a_carriage_return_printed",
                 "AB\r\x18"
                 "C",
                 [] { return both(dots_of("AB"), dots_of("C")); }},
        // ESC J prints the line in the buffer before the paper moves.
        ModeCase{"can_keeps_a_line_the_paper_moved_past",
                 "AB" + esc +
                     "J\x01\x18"
                     "C",
                 [] { return both(dots_of("AB"), dots_of(esc + "J\x01\rC")); }},
        ModeCase{"del_drops_the_last_character",
                 "AB\x7F"
                 "C",
                 [] { return dots_of("AC"); }},
        ModeCase{"del_twice_drops_two",
                 "AB\x7F\x7F"
                 "C",
                 [] { return dots_of("C"); }},
        ModeCase{"del_reaches_no_printed_line",
                 "AB\r\n\x7F"
                 "C",
                 [] { return both(dots_of("AB"), dots_of("\r\nC")); }},
        // A 9-pin head prints emphasized with condensed as emphasized only.
        ModeCase{"emphasized_with_condensed_is_emphasized", esc + "E\x0F" + "AA", [] { return dots_of(esc + "EAA"); }},
        ModeCase{"condensed_again_when_emphasized_ends", esc + "E\x0F" + esc + "FAA",
                 [] {
                     return dots_of("\x0F"
                                    "AA");
                 }},
        ModeCase{"double_strike_has_no_nlq_pass", esc + "x1" + esc + "GA", [] { return dots_of(esc + "x1A"); }},
        ModeCase{"proportional_is_only_for_nlq", esc + "p1ii", [] { return dots_of("ii"); }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The leftmost dot of each of two letters: how far apart they lie.
std::int64_t spacing(std::string_view pair, std::string_view modes) {
    const Dots first = dots_of(std::string(modes) + std::string(1, pair[0]));
    const Dots whole = dots_of(std::string(modes) + std::string(pair));
    const auto left = [](const Dots& dots) {
        return std::min_element(dots.begin(), dots.end(), [](const Dot& a, const Dot& b) { return a.x < b.x; })->x;
    };
    Dots second;
    std::set_difference(whole.begin(), whole.end(), first.begin(), first.end(), std::back_inserter(second),
                        [](const Dot& a, const Dot& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return left(second) - left(first);
}

TEST(Proportional, LettersInNlqTakeTheirOwnWidth) {
    const std::string nlq = esc + "x1";
    const std::string proportional = nlq + esc + "p1";
    EXPECT_EQ(spacing("ii", nlq), pica);
    EXPECT_LT(spacing("ii", proportional), pica);
    // In the serifed 10x20 letters an i is as wide as an M; the stops are
    // the narrow ones.
    EXPECT_GT(spacing("MM", proportional), spacing("..", proportional));
    // ESC p 0 goes back to the fixed cell.
    EXPECT_EQ(spacing("ii", proportional + esc + "p0"), pica);
}

}  // namespace
}  // namespace galvinor::escp
