// The printer on sheets of paper: an 80-column listing whole on fanfold,
// long lines broken at the right margin, and the sheets the paper moves
// past handed over one by one, each measured from its own top edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "escp/interpreter.hpp"
#include "escp/paper.hpp"
#include "escp_dots.hpp"

namespace galvinor::escp {
namespace {

using namespace dots;

constexpr std::int64_t pica = 216;
constexpr std::int64_t line = 360;
constexpr std::int64_t inch = units_per_inch;

PrinterModel on(std::string_view paper) { return PrinterModel{Pins::nine, paper_named(paper)->length}; }

Dots bar_at(std::int64_t x, std::int64_t y) {
    Interpreter interpreter;
    interpreter.feed("|");
    Dots dots = interpreter.take_strip().dots;
    for (Dot& d : dots) d = {d.x + x, d.y + y};
    return dots;
}

// A row of `count` bars from column `from`, on line `row`.
Dots bars(int from, int count, int row) {
    Dots dots;
    for (int c = from; c < from + count; ++c) {
        const Dots bar = bar_at(c * pica, row * line);
        dots.insert(dots.end(), bar.begin(), bar.end());
    }
    return sorted(dots);
}

TEST(Fanfold, PrintsEveryColumnOfAnEightyColumnListing) {
    Interpreter printer(on("fanfold"));
    printer.feed(std::string(80, '|') + "\r\n");
    EXPECT_EQ(sorted(printer.take_strip().dots), bars(0, 80, 0));
}

TEST(Fanfold, BreaksALineOfAHundredCharactersAtTheEightiethColumn) {
    Interpreter printer(on("fanfold"));
    printer.feed(std::string(100, '|') + "\r\n|");
    // The twenty that do not fit go to the next line; the line feed after
    // them moves one line more.
    EXPECT_EQ(sorted(printer.take_strip().dots), both(both(bars(0, 80, 0), bars(0, 20, 1)), bars(0, 1, 2)));
}

TEST(Fanfold, HandsOverEachSheetTheFormFeedMovesPast) {
    Interpreter printer(on("fanfold"));
    printer.feed("|\x0C\x0C\r\n|");
    const std::vector<Strip> sheets = printer.take_sheets();
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].dots, bar_at(0, 0));
    EXPECT_EQ(sheets[0].length, 11 * inch);
    EXPECT_TRUE(sheets[1].dots.empty());
    // The third sheet is in the printer, its line measured from its top.
    EXPECT_EQ(printer.take_strip().dots, bar_at(0, line));
    EXPECT_TRUE(printer.take_sheets().empty());
}

TEST(Fanfold, SixtySixLinesFillASheet) {
    Interpreter printer(on("fanfold"));
    std::string page;
    for (int i = 0; i < 66; ++i) page += "|\r\n";
    printer.feed(page + "|");
    const std::vector<Strip> sheets = printer.take_sheets();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sorted(sheets[0].dots), [] {
        Dots dots;
        for (int row = 0; row < 66; ++row) dots = both(dots, bars(0, 1, row));
        return dots;
    }());
    EXPECT_EQ(printer.take_strip().dots, bar_at(0, 0));
}

TEST(SingleSheets, OfA4AreAFormFeedLong) {
    // At power-on the page is the sheet, so a form feed ejects it.
    Interpreter printer(on("a4"));
    printer.feed("|\x0C|");
    const std::vector<Strip> sheets = printer.take_sheets();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].length, paper_named("a4")->length);
    EXPECT_EQ(printer.take_strip().dots, bar_at(0, 0));
}

TEST(SingleSheets, TakeTheirPageLengthFromEscC) {
    // A page of 3 inches: three form feeds fill a little less than a letter
    // sheet; the fourth goes onto the next.
    Interpreter printer(on("letter"));
    printer.feed(std::string("\x1B"
                             "C\x00\x03",
                             4) +
                 "\x0C\x0C\x0C|\x0C|");
    const std::vector<Strip> sheets = printer.take_sheets();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].dots, bar_at(0, 9 * inch));
    EXPECT_EQ(printer.take_strip().dots, bar_at(0, inch));
}

// Taken as galvinor-render takes it, a stream on sheets comes a band of the
// paper at a time however dense it is: the dots of each band were struck
// with the head within a quarter inch of paper, so that what draws them
// holds a band of rows, and the bands together are the sheets.
TEST(SingleSheets, AreHandedOverABandOfPaperAtATime) {
    std::string text;
    for (int row = 0; row < 60; ++row) text += std::string(80, 'W') + "\r\n";
    // Eight-dot columns, every pin, a line 3/216 inch below the last.
    std::string image;
    for (int row = 0; row < 200; ++row)
        image += std::string("\x1B*\x01\xE0\x01", 5) + std::string(480, '\xFF') + "\r\x1BJ\x03";
    struct Case {
        const char* what;
        std::string stream;
    };
    const std::string one_line = image.substr(0, image.size() / 200);
    for (const Case& c : {Case{"80 x 60 characters", text}, Case{"bit image lines 3/216 inch apart", image},
                          Case{"two bit image lines an inch apart", one_line + "\x1BJ\xD8" + one_line}}) {
        SCOPED_TRACE(c.what);
        // Letter as galvinor-render loads it: cut, its top of form below the
        // edge.
        const PrinterModel letter = loaded_with(*paper_named("letter"));
        Interpreter printer(letter);
        std::vector<Strip> bands;
        const auto take = [&bands](const Strip& band) { bands.push_back(band); };
        printer.feed(c.stream, take);
        printer.finish(take);
        Dots dots;
        for (const Strip& band : bands) {
            if (band.dots.empty()) continue;
            const auto [highest, lowest] = std::minmax_element(band.dots.begin(), band.dots.end(),
                                                               [](const Dot& a, const Dot& b) { return a.y < b.y; });
            // A quarter inch of head travel, and the height of one line.
            EXPECT_LE(lowest->y - highest->y, inch / 4 + inch / 6);
            for (const Dot& d : band.dots) dots.push_back({d.x, band.top + d.y});
        }
        Interpreter whole(letter);
        whole.feed(c.stream);
        whole.finish();
        Dots kept;
        for (const Strip& sheet : whole.take_sheets())
            for (const Dot& d : sheet.dots) kept.push_back({d.x, sheet.top + d.y});
        const Strip last = whole.take_strip();
        for (const Dot& d : last.dots) kept.push_back({d.x, last.top + d.y});
        EXPECT_EQ(sorted(dots), sorted(kept));
        EXPECT_GT(dots.size(), 1000u);
    }
}

TEST(BadPaper, PageLengthsOfZeroOrMoreThanTwentyTwoInchesAreIgnored) {
    for (const std::string& set :
         {std::string("\x1B"
                      "C\x00\x00",
                      4),
          std::string("\x1B"
                      "C\x00\x17",
                      4),
          std::string("\x1B(C\x02\x00\x00\x00", 7), std::string("\x1B(C\x02\x00\xFF\xFF", 7)}) {
        Interpreter printer(on("fanfold"));
        printer.feed(set + "\r\n\x0C|");
        EXPECT_EQ(printer.take_sheets().size(), 1u);
        EXPECT_EQ(printer.take_strip().dots, bar_at(0, 0));
    }
}

}  // namespace
}  // namespace galvinor::escp
