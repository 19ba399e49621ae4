// Letters and dots as the virtual printer puts them on paper, measured on
// the PNG at 360 dpi as a ruler would measure a printout.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "escp/interpreter.hpp"
#include "grey_picture.hpp"
#include "render/render.hpp"

namespace galvinor::render {
namespace {

constexpr double mm_per_pixel = 25.4 / 360;
constexpr int dark = 128;  // a pixel darker than this is ink

using test::Grey;

Grey picture_of(const escp::Strip& strip) {
    std::string png;
    write_png(strip, [&](std::string_view bytes) { png += bytes; });
    return test::decode_png(png);
}

Grey picture_of(const std::string& stream) {
    escp::Interpreter printer;
    printer.feed(stream);
    return picture_of(printer.take_strip());
}

// The box around every pixel of ink, away from the label's outline.
struct InkBox {
    int left = 1 << 30;
    int top = 1 << 30;
    int right = -1;
    int bottom = -1;
    double width_mm() const { return (right - left + 1) * mm_per_pixel; }
    double height_mm() const { return (bottom - top + 1) * mm_per_pixel; }
};

InkBox ink_box(const Grey& g) {
    InkBox box;
    for (int y = 10; y < g.height - 40; ++y)
        for (int x = 40; x < g.width - 40; ++x)
            if (g.at(x, y) < dark) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

// All the ink of a picture, in whole black pixels.
double ink_of(const Grey& g) {
    double ink = 0;
    for (unsigned char p : g.pixels) ink += (255 - p) / 255.0;
    return ink;
}

const std::string esc = "\x1B";
const std::string nlq = esc + "x\x01";

TEST(PrintedLetters, APicaCapitalIsSevenPinsHighAndFillsMostOfItsCell) {
    struct Case {
        const char* what;
        std::string stream;
        double least_height_mm, most_height_mm, least_width_mm, most_width_mm;
    };
    const std::vector<Case> cases = {
        {"draft H", "H", 2.3, 2.6, 1.7, 2.1},
        {"NLQ H", nlq + "H", 2.3, 2.6, 1.7, 2.1},
        // Lower case in proportion: an x-height of five pins, and a
        // descender of two below the baseline.
        {"draft x", "x", 1.5, 1.9, 1.5, 2.1},
        {"NLQ x", nlq + "x", 1.5, 1.9, 1.5, 2.1},
        {"draft p, with its descender", "p", 2.1, 2.6, 1.5, 2.1},
        {"NLQ p, with its descender", nlq + "p", 2.1, 2.6, 1.5, 2.1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        const InkBox box = ink_box(picture_of(row.stream));
        ASSERT_GE(box.right, 0);
        EXPECT_GE(box.height_mm(), row.least_height_mm);
        EXPECT_LE(box.height_mm(), row.most_height_mm);
        EXPECT_GE(box.width_mm(), row.least_width_mm);
        EXPECT_LE(box.width_mm(), row.most_width_mm);
    }
}

TEST(PrintedLetters, EmphasizedAndDoubleStrikeInkDarkerThanPlain) {
    const std::string text = "HENRI 1994 gjpq";
    struct Case {
        const char* what;
        std::string darker;
        std::string plain;
    };
    const std::vector<Case> cases = {
        {"draft emphasized", esc + "E" + text, text},
        {"draft double strike", esc + "G" + text, text},
        {"NLQ emphasized", nlq + esc + "E" + text, nlq + text},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_GT(ink_of(picture_of(row.darker)), 1.2 * ink_of(picture_of(row.plain)));
    }
}

// Across a row of rules or blocks, every column of the picture between the
// first and the last has ink.
TEST(PrintedLetters, LineAndBlockCharactersJoinFromCellToCell) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"draft single rule", std::string(10, '\xC4')}, {"NLQ single rule", nlq + std::string(10, '\xC4')},
        {"draft double rule", std::string(10, '\xCD')}, {"NLQ double rule", nlq + std::string(10, '\xCD')},
        {"draft block", std::string(10, '\xDB')},       {"NLQ block", nlq + std::string(10, '\xDB')},
    };
    for (const auto& [what, stream] : cases) {
        SCOPED_TRACE(what);
        const Grey g = picture_of(stream);
        const InkBox box = ink_box(g);
        ASSERT_GE(box.right, 0);
        EXPECT_GT(box.width_mm(), 25);  // ten cells of 2.54 mm
        for (int x = box.left; x <= box.right; ++x) {
            int darkest = 255;
            for (int y = box.top; y <= box.bottom; ++y) darkest = std::min(darkest, g.at(x, y));
            ASSERT_LT(darkest, dark) << "white column at x = " << x;
        }
    }
}

TEST(PrintedLetters, TwoDotsOfAVerticalStrokeLeaveNoWhiteBetweenThem) {
    constexpr std::int64_t pin = escp::units_per_inch / 72;
    // Every placement of the pair within a pixel.
    for (std::int64_t phase = 0; phase < 6; ++phase) {
        SCOPED_TRACE(phase);
        const Grey g = picture_of(escp::Strip{{{360, 360 + phase}, {360, 360 + phase + pin}}, label_pitch, false});
        const InkBox box = ink_box(g);
        ASSERT_GE(box.right, 0);
        const int centre = (box.left + box.right) / 2;
        // Where the two dots meet, each covers half a pixel: grey, not paper.
        for (int y = box.top; y <= box.bottom; ++y) EXPECT_LT(g.at(centre, y), 200) << "y = " << y;
    }
}

// On paper: the outline's top stroke whole inside the picture, and the
// first line's top pin 5 mm under it.
TEST(PrintedLetters, TheFirstLineSitsFiveMillimetresUnderTheLabelsTopEdge) {
    const Grey g = picture_of(escp::Strip{{{2 * escp::units_per_inch, 0}}, label_pitch, false});
    const int x = 85 + 2 * 360;
    // The outline's top stroke: grey rows from the very top of the picture.
    int edge_rows = 0;
    while (g.at(x, edge_rows) < 240) ++edge_rows;
    EXPECT_GE(edge_rows, 3);  // 0.25 mm, whole
    EXPECT_GT(g.at(x, edge_rows + 2), 250);
    // The dot's centre, its ink weighing each row.
    double weight = 0;
    double rows = 0;
    for (int y = edge_rows + 2; y < 200; ++y) {
        weight += 255 - g.at(x, y);
        rows += (255 - g.at(x, y)) * (y + 0.5);
    }
    ASSERT_GT(weight, 0);
    const double edge_mm = edge_rows / 2.0 * mm_per_pixel;
    EXPECT_NEAR(rows / weight * mm_per_pixel - edge_mm, 5.0, 0.1);
}

}  // namespace
}  // namespace galvinor::render
