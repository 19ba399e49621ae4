// Sheets drawn as the paper moves past them, a band of rows held at a
// time: the picture of a stream handed over a band at a time is the one
// its sheets make drawn whole, through bands taller than any before, ink
// reaching over a perforation, double height, passes and colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "escp/interpreter.hpp"
#include "grey_picture.hpp"
#include "render/render.hpp"

namespace galvinor::render {
namespace {

using escp::Strip;
using namespace std::string_literals;

using Picture = test::Rgb;
const auto decode = test::decode_png_rgb;

escp::PrinterModel model_of(const escp::Paper& paper) { return escp::loaded_with(paper, {escp::Pins::twenty_four}); }

// As galvinor-render draws a stream: a band at a time, as it comes.
std::string in_bands(const std::string& stream, const escp::Paper& paper) {
    std::string png;
    SheetDrawing drawing(Format::png, paper, [&png](std::string_view bytes) { png += bytes; });
    escp::Interpreter printer(model_of(paper));
    const auto band = [&drawing](const Strip& strip) { drawing.add_band(strip); };
    printer.feed(stream, band);
    printer.finish(band);
    drawing.finish();
    return png;
}

// Each sheet whole, once the stream is done.
std::string whole(const std::string& stream, const escp::Paper& paper) {
    escp::Interpreter printer(model_of(paper));
    printer.feed(stream);
    printer.finish();
    std::vector<Strip> sheets = printer.take_sheets();
    sheets.push_back(printer.take_strip());
    std::string png;
    write_sheets_png(sheets, paper, [&png](std::string_view bytes) { png += bytes; });
    return png;
}

const std::string esc = "\x1B";

// ESC . 1 at 1/360 inch: `rows` rows of `width` dots each, run-length
// coded, every one inked.
std::string raster_band(int rows, int width) {
    std::string band = esc + ".\x01\x0A\x0A" + static_cast<char>(rows) + static_cast<char>(width % 256) +
                       static_cast<char>(width / 256);
    for (int row = 0; row < rows; ++row)
        for (int left = (width + 7) / 8; left > 0; left -= 128)
            band += std::string{static_cast<char>(257 - std::min(left, 128)), '\xAA'};
    return band + "\r";
}

TEST(SheetDrawing, ABandAtATimeIsTheSheetDrawnWhole) {
    std::string text = esc + "@";
    for (int line = 0; line < 70; ++line) {
        text += line % 7 == 3 ? esc + "w1" : esc + "w0";
        text += line % 5 == 1 ? esc + "E" : esc + "F";
        text += esc + "r" + static_cast<char>(line % 7);
        text += "Line " + std::to_string(line) + " |||#\r\n";
    }
    // A band of 200 rows (a taller one than the drawing has held yet)
    // low on the sheet, and one of 24 below it over the sheet's bottom edge.
    const std::string bands = esc + "@" + esc + "(U\x01\x00\x0A"s + esc + "(V\x02\x00\x3C\x03"s +
                              raster_band(200, 900) + esc + "(v\x02\x00\xE6\x00"s + esc + "r\x02" +
                              raster_band(24, 1000) + "\x0C" + raster_band(24, 1000);
    // Sheets of three inches square, small enough to draw quickly.
    constexpr std::int64_t three_inches = 3 * escp::units_per_inch;
    const escp::Paper fanfold{"fanfold", three_inches, three_inches, 0, escp::units_per_inch / 4, false};
    const escp::Paper sheets{"sheets", three_inches, three_inches, 0, escp::units_per_inch / 4, true};
    struct Case {
        const char* what;
        std::string stream;
        escp::Paper paper;
    };
    for (const Case& c :
         {Case{"text over perforations", text, fanfold}, Case{"text on sheets", text, sheets},
          Case{"tall bands over a perforation", bands, fanfold}, Case{"tall bands on sheets", bands, sheets}}) {
        SCOPED_TRACE(c.what);
        const escp::Paper& paper = c.paper;
        const Picture banded = decode(in_bands(c.stream, paper));
        const Picture kept = decode(whole(c.stream, paper));
        ASSERT_GT(banded.width, 0);
        EXPECT_EQ(banded.width, kept.width);
        EXPECT_EQ(banded.height, kept.height);
        EXPECT_GE(banded.height, 2 * sheet_picture_height(paper));
        EXPECT_TRUE(banded.colour);
        long ink = 0;
        for (const unsigned char v : banded.bytes) ink += 255 - v;
        EXPECT_GT(ink, 100000);
        EXPECT_TRUE(banded.bytes == kept.bytes) << "the pictures differ";
    }
}

// A row of a raster is stamped as one run; the same dots come out the same
// struck one by one (here in reverse, which no run is). Runs a pixel apart
// and two to a pixel, short ones, and ones that reach past either edge of
// the sheet.
TEST(SheetDrawing, ARowOfARasterIsDrawnAsItsDotsAre) {
    constexpr std::int64_t inch = escp::units_per_inch;
    const escp::Paper paper{"sheet", 2 * inch, 2 * inch, 0, 0, true};
    Strip forward;
    forward.dot_diameter = escp::twenty_four_pin_dot;
    struct Row {
        std::int64_t x;
        std::int64_t y;
        std::int64_t step;
        int dots;
    };
    for (const Row& row : {Row{100, 200, 6, 300}, Row{101, 400, 3, 301}, Row{-40, 602, 6, 50}, Row{4100, 805, 6, 80},
                           Row{3, 1003, 6, 6}, Row{9, 1201, 2, 40}, Row{30, 1400, 6, 7}})
        for (int i = 0; i < row.dots; ++i) forward.dots.push_back({row.x + i * row.step, row.y});
    Strip backward = forward;
    std::reverse(backward.dots.begin(), backward.dots.end());
    const auto drawn = [&paper](const Strip& sheet) {
        std::string png;
        write_sheets_png(std::vector<Strip>{sheet}, paper, [&png](std::string_view bytes) { png += bytes; });
        return decode(png);
    };
    const Picture runs = drawn(forward);
    const Picture dots = drawn(backward);
    ASSERT_GT(runs.width, 0);
    long ink = 0;
    for (const unsigned char v : runs.bytes) ink += 255 - v;
    EXPECT_GT(ink, 100000);
    EXPECT_TRUE(runs.bytes == dots.bytes) << "the runs differ from their dots";
}

}  // namespace
}  // namespace galvinor::render
