// The interpreter on whole printouts as the program sends them, and on
// streams no printer should ever get.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "cp850/cp850.hpp"
#include "escp/interpreter.hpp"
#include "escp_dots.hpp"
#include "printout_bench.hpp"

namespace galvinor::escp {
namespace {

using Lines = std::array<Text, 5>;

constexpr std::int64_t pitch = 3240;  // nine lines at six to the inch: 1.5 inch
constexpr std::int64_t pica = 216;
constexpr std::int64_t carriage = 80 * pica;

using test::printout_of;

Strip strip_of(std::string_view stream) {
    Interpreter interpreter;
    interpreter.feed(stream);
    return interpreter.take_strip();
}

TEST(Strip, OfNineLineFeedsIsExactlyOnePitch) {
    std::string stream;
    for (int i = 0; i < 9; ++i) stream += "\r\n";
    const Strip strip = strip_of(stream);
    EXPECT_EQ(strip.length, pitch);
    EXPECT_TRUE(strip.dots.empty());
    EXPECT_FALSE(strip.cut_short);
}

TEST(Strip, OfTheEmptyLabelIsOnePitchWithNoDot) {
    const std::string stream = printout_of({});
    ASSERT_EQ(stream.size(), 41u);
    const Strip strip = strip_of(stream);
    EXPECT_EQ(strip.length, pitch);
    EXPECT_TRUE(strip.dots.empty());
}

struct LabelCase {
    const char* name;
    Lines lines;
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

class Label : public ::testing::TestWithParam<LabelCase> {};

// The 24 columns of a label line at 10 to the inch across, the label's
// 36 mm down: every dot of a printout falls on the label.
TEST_P(Label, PrintsOnePitchWithEveryDotOnTheLabel) {
    const Strip strip = strip_of(printout_of(GetParam().lines));
    EXPECT_EQ(strip.length, pitch);
    EXPECT_FALSE(strip.cut_short);
    ASSERT_FALSE(strip.dots.empty());
    const std::int64_t label_height = 36 * units_per_inch * 10 / 254;
    for (const Dot& d : strip.dots) {
        ASSERT_GE(d.x, 0);
        ASSERT_LT(d.x, 24 * pica);
        ASSERT_GE(d.y, 0);
        ASSERT_LE(d.y, label_height);
    }
}

// Each printout begins where the last one ended, on the next label.
TEST_P(Label, PrintsTheSameDotsOnEveryCopy) {
    const std::string stream = printout_of(GetParam().lines);
    Interpreter interpreter;
    interpreter.feed(stream);
    const Strip first = interpreter.take_strip();
    interpreter.feed(stream);
    const Strip second = interpreter.take_strip();
    EXPECT_EQ(second.dots, first.dots);
    EXPECT_EQ(second.length, pitch);
}

INSTANTIATE_TEST_SUITE_P(
    Interpreter, Label,
    ::testing::Values(LabelCase{"expanded_title", {"DISQUETTE 1", "Version 2.1", "", "Evard MORVALEN", "07/03/94"}},
                      LabelCase{"double_height_title", {"SAUVEGARDE COMPTABILITE", "Exec. par Evard", "", "", ""}},
                      LabelCase{"accented_lines",
                                {Text("Donn\x82") + "es", Text("R\x82sum\x82 \x85 l'\x82t\x82"), "", "", ""}},
                      LabelCase{"every_line_full",
                                {"WWWWWWWWWWWWWWWWWWWWWWWW", "WWWWWWWWWWWWWWWWWWWWWWWW", "gjpqygjpqygjpqygjpqygjpq",
                                 "WWWWWWWWWWWWWWWWWWWWWWWW", "gjpqygjpqygjpqygjpqygjpq"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// What a reader sees of double height on a label: the title line sits on
// the first line of the page that ESC @ begins, and the references leave
// that line single height.
TEST(Label, DoubleHeightTitleOnTheFirstLinePrintsAsItsLettersInNlq) {
    const std::string stream = printout_of({"SAUVEGARDE COMPTABILITE", "", "", "", ""});
    const Strip title = strip_of(std::string("\x1B@\x1Bx\x01\x1B"
                                             "E") +
                                 "SAUVEGARDE COMPTABILITE");
    EXPECT_EQ(strip_of(stream).dots, title.dots);
}

// What a stream the printer was never meant to get does: it prints what it
// can, and the paper stops at the strip's length limit.
TEST(BadInput, AMillionLineFeedsStopAtTheLengthLimit) {
    Interpreter interpreter;
    interpreter.feed(std::string(1'000'000, '\n'));
    const Strip strip = interpreter.take_strip();
    EXPECT_TRUE(strip.cut_short);
    EXPECT_EQ(strip.length, max_strip_length);
    // The next strip starts afresh where the paper stopped.
    interpreter.feed("\r\nA");
    const Strip next = interpreter.take_strip();
    EXPECT_FALSE(next.cut_short);
    EXPECT_EQ(next.length, 360);
    EXPECT_EQ(next.dots, strip_of("\r\nA").dots);
}

TEST(BadInput, ALineFarPastTheRightMarginBreaksUntilTheStripEnds) {
    const Strip strip = strip_of(std::string(1'000'000, 'A'));
    EXPECT_TRUE(strip.cut_short);
    EXPECT_EQ(strip.length, max_strip_length);
    for (const Dot& d : strip.dots) {
        ASSERT_GE(d.x, 0);
        ASSERT_LT(d.x, carriage);
    }
}

TEST(BadInput, LinesThatNeverAdvanceStopAtTheDotLimit) {
    // No line spacing: every line falls on the last.
    const Strip strip = strip_of("\x1B"
                                 "3" +
                                 std::string(1, '\0') + std::string(500'000, '#'));
    EXPECT_TRUE(strip.cut_short);
    EXPECT_EQ(strip.length, 0);
    EXPECT_EQ(strip.dots.size(), max_strip_dots);
}

TEST(BadInput, ABitImageLongerThanTheStreamSwallowsTheRestAndNoMore) {
    Interpreter interpreter;
    interpreter.feed("A\x1BK\xFF\xFF");
    interpreter.feed(std::string(1000, 'B'));
    const Strip cut = interpreter.take_strip();
    EXPECT_EQ(cut.dots, strip_of("A").dots);
    // The count runs on into what comes next: the image of its "B"s reaches
    // the right margin, where the head stops, and text prints again on the
    // next line.
    interpreter.feed(std::string(65535 - 1000, 'B') + "A");
    // "B" is 01000010: the second and seventh pins, 1/72 inch apart.
    std::vector<Dot> expected;
    for (std::int64_t x = pica; x < carriage; x += 36) {
        expected.push_back({x, 30});
        expected.push_back({x, 180});
    }
    const Strip next_line = strip_of("\r\nA");
    expected.insert(expected.end(), next_line.dots.begin(), next_line.dots.end());
    EXPECT_EQ(interpreter.take_strip().dots, expected);
}

TEST(BadInput, AStreamCutInsideACommandGoesOnWithTheNextBytes) {
    Interpreter interpreter;
    interpreter.feed("A\x1B");
    EXPECT_EQ(interpreter.take_strip().dots, strip_of("A").dots);
    interpreter.feed("W\x01"
                     "A");
    EXPECT_EQ(interpreter.take_strip().dots, strip_of(" \x1BW\x01"
                                                      "A")
                                                 .dots);
}

TEST(BadInput, RandomBytesStayOnTheStrip) {
    std::mt19937 random(12);
    for (int round = 0; round < 8; ++round) {
        std::string bytes(64 * 1024, '\0');
        for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
        const Strip strip = strip_of(bytes);
        EXPECT_LE(strip.length, max_strip_length);
        EXPECT_LE(strip.dots.size(), max_strip_dots);
        for (const Dot& d : strip.dots) {
            ASSERT_GT(d.x, -pica);
            ASSERT_LT(d.x, carriage + pica);
            ASSERT_GT(d.y, -360);
            ASSERT_LT(d.y, max_strip_length + 360);
        }
    }
}

}  // namespace
}  // namespace galvinor::escp
