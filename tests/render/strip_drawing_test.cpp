// The strip drawn from the printer's dots: PNG and PDF at the paper's real
// size, each dot where a pin struck, on the label's outline.
#include <gtest/gtest.h>
#include "render/render.hpp"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "grey_picture.hpp"
#include "picture_files.hpp"
#include "temp_dir.hpp"

namespace galvinor::render {
namespace {

using escp::Dot;
using escp::Strip;
using test::TempDir;

// Strip coordinates count in this unit, so inch / 360 of them make one pixel at 360 dpi.
constexpr std::int64_t inch = escp::units_per_inch;

// The writer may hand its bytes over in several pieces; appending them in order rebuilds the file.
std::string png_of(const Strip& strip) {
    std::string out;
    write_png(strip, [&](std::string_view bytes) { out += bytes; });
    return out;
}

std::string pdf_of(const Strip& strip) {
    std::string out;
    write_pdf(strip, [&](std::string_view bytes) { out += bytes; });
    return out;
}

using test::decode_png;
using test::Grey;

// Page `page` of the PDF as poppler rasterizes it at 360 dpi.
Grey rasterize_pdf(const std::filesystem::path& pdf, int page) {
    // First and last page are the same number, so the output holds a single picture; -gray makes
    // it a PGM, hence the P5 expected next.
    const auto pgm = test::command_output("pdftoppm -r 360 -gray -f " + std::to_string(page) + " -l " +
                                          std::to_string(page) + " '" + pdf.string() + "'");
    if (!pgm || !pgm->starts_with("P5")) return {};
    Grey grey;
    int max = 0;
    int consumed = 0;
    // %n stores how far the scan got but does not count in the result, so a full header gives 3.
    if (std::sscanf(pgm->c_str(), "P5 %d %d %d%n", &grey.width, &grey.height, &max, &consumed) != 3) return {};
    // One whitespace byte ends the header. It is skipped by hand, since a space in the scan format
    // would also swallow first pixels that happen to have whitespace values.
    grey.pixels.assign(pgm->begin() + consumed + 1, pgm->end());
    return grey;
}

TEST(StripDrawing, EachPitchIsOneLabelAtItsRealSize) {
    struct Case {
        const char* what;
        Strip strip;
        std::uint32_t pitches;
    };
    // A pitch begun counts whole, and an empty strip still makes one label. Dots can lengthen the
    // strip: one at 2 * label_pitch + 10 needs a third label though the length says one. Dots
    // left, right or above the paper add nothing. Growth stops at 16 pitches, one more than the
    // longest strip, so a wild coordinate cannot ask for an endless picture.
    const std::vector<Case> cases = {
        {"nothing printed", {}, 1},
        {"one label", {{{0, 0}}, label_pitch, false}, 1},
        {"one line feed past it", {{}, label_pitch + inch / 6, false}, 2},
        {"a dot on the third label", {{{0, 2 * label_pitch + 10}}, label_pitch, false}, 3},
        {"dots off the paper on every side",
         {{{-inch, 0}, {100 * inch, 10}, {0, -inch}, {INT64_MIN / 2, 0}, {INT64_MAX / 2, 20}}, label_pitch, false},
         1},
        {"a strip as long as the printer goes", {{}, escp::max_strip_length, false}, 15},
        {"a dot far past it", {{{0, INT64_MAX / 2}}, label_pitch, false}, 16},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        const auto header = test::png_header(png_of(row.strip));
        ASSERT_TRUE(header);
        // 73 mm at 360 dpi is 1034.65 pixels, rounded up; a pitch of 38.1 mm is exactly 540.
        EXPECT_EQ(header->width, 1035u);
        EXPECT_EQ(header->height, 540u * row.pitches);
        EXPECT_EQ(header->pixels_per_metre_x, test::pixels_per_metre_360_dpi);
        EXPECT_EQ(header->pixels_per_metre_y, test::pixels_per_metre_360_dpi);
        // Unit 1 in a PNG's pHYs chunk means the density is per metre.
        EXPECT_EQ(header->unit, 1);

        TempDir dir;
        // The temporary stream closes at the end of this statement, so the PDF is complete on disk
        // before it is read back.
        std::ofstream(dir / "strip.pdf", std::ios::binary) << pdf_of(row.strip);
        const auto pages = test::pdf_pages((dir / "strip.pdf").string());
        ASSERT_TRUE(pages);
        EXPECT_EQ(pages->count, static_cast<int>(row.pitches));
        EXPECT_NEAR(pages->width_pt, 73 * test::points_per_mm, 0.01);
        EXPECT_NEAR(pages->height_pt, 38.1 * test::points_per_mm, 0.01);
    }
}

// Column 0 begins 6 mm from the page's edge (85 pixels at 360 dpi), the
// first line 5 mm under the label's top edge (72 pixels down); a dot is 5
// pixels across.
TEST(StripDrawing, DotsAreBlackOnWhiteInsideTheGreyOutlineInPngAndPdfAlike) {
    // The second dot lands at x = 85 + 360 = 445 and y = 72 + 180 = 252. The third lies exactly
    // one pitch lower, so it has the same place on page 2.
    const Strip strip{{{0, 0}, {inch, inch / 2}, {inch, label_pitch + inch / 2}}, 2 * label_pitch, false};
    struct Spot {
        const char* what;
        int page;
        int x;
        int y;
        int darkest;
        int lightest;
    };
    // Greys run from 0, black, to 255, white, both bounds included. The side edges at 28 and 1006
    // are 978 pixels apart, the label's 69 mm.
    const std::vector<Spot> spots = {
        {"a dot on column 0 of the first line", 1, 85, 72, 0, 60},
        {"paper above it", 1, 85, 66, 250, 255},
        {"a dot an inch across, half an inch down", 1, 445, 252, 0, 60},
        {"paper just beside it", 1, 450, 252, 250, 255},
        {"the same dot a label further on", 2, 445, 252, 0, 60},
        {"the label's top edge, whole inside the page", 1, 500, 1, 120, 230},
        {"the label's left edge", 1, 28, 270, 120, 230},
        {"the label's right edge", 1, 1006, 270, 120, 230},
        {"its lower edge", 1, 500, 512, 120, 230},
        {"the gap below the label", 1, 500, 530, 250, 255},
        {"outside its rounded corner", 1, 29, 1, 250, 255},
        {"paper inside the label", 1, 700, 400, 250, 255},
    };
    const Grey png = decode_png(png_of(strip));
    ASSERT_EQ(png.height, 1080);
    TempDir dir;
    std::ofstream(dir / "strip.pdf", std::ios::binary) << pdf_of(strip);
    for (int page = 1; page <= 2; ++page) {
        const Grey pdf = rasterize_pdf(dir / "strip.pdf", page);
        ASSERT_EQ(pdf.width, 1035);
        // Poppler may round the page up by a row; the spots all lie above row 540, so an extra one
        // does no harm.
        ASSERT_GE(pdf.height, 540);
        for (const Spot& spot : spots) {
            if (spot.page != page) continue;
            SCOPED_TRACE(spot.what);
            // The PNG stacks the labels in one picture while the PDF gives each a page: row 252 of
            // page 2 is PNG row 540 + 252 = 792.
            const int png_grey = png.at(spot.x, (page - 1) * 540 + spot.y);
            EXPECT_GE(png_grey, spot.darkest);
            EXPECT_LE(png_grey, spot.lightest);
            EXPECT_GE(pdf.at(spot.x, spot.y), spot.darkest);
            EXPECT_LE(pdf.at(spot.x, spot.y), spot.lightest);
        }
    }
}

// A colour struck on the strip (ESC r on a ribbon printer) is drawn in its
// ink, as on sheets: the PNG turns RGB, and the PNG's dot and the PDF's are
// magenta, not black.
TEST(StripDrawing, AColourIsDrawnInItsInk) {
    Strip strip{{{0, 0, 0, escp::magenta_ink}}, label_pitch, false};
    const test::Rgb png = test::decode_png_rgb(png_of(strip));
    ASSERT_EQ(png.width, 1035);
    EXPECT_TRUE(png.colour);
    TempDir dir;
    std::ofstream(dir / "strip.pdf", std::ios::binary) << pdf_of(strip);
    // Without -gray the picture is a PPM, P6, with three bytes to a pixel.
    const auto ppm = test::command_output("pdftoppm -r 360 -f 1 -l 1 '" + (dir / "strip.pdf").string() + "'");
    ASSERT_TRUE(ppm && ppm->starts_with("P6"));
    int width = 0;
    int height = 0;
    int max = 0;
    int consumed = 0;
    ASSERT_EQ(std::sscanf(ppm->c_str(), "P6 %d %d %d%n", &width, &height, &max, &consumed), 3);
    // Read as unsigned, since a plain char may be signed and bright values would then compare as
    // negative.
    const auto* pdf = reinterpret_cast<const unsigned char*>(ppm->data() + consumed + 1);
    // Both pointers lead to the red, green and blue of the pixel at column 85, row 72, the centre
    // of the dot at 0, 0.
    for (const unsigned char* dot : {png.at(85, 72), pdf + 3 * (72 * width + 85)}) {
        // Black ink would fail on red and blue, bare paper on green, and pure red on blue.
        EXPECT_GT(dot[0], 150) << "red";
        EXPECT_LT(dot[1], 80) << "green";
        EXPECT_GT(dot[2], 80) << "blue";
    }
}

// The sink throws at its first call, so each writer must call it at least once and let the
// exception through to its caller.
TEST(StripDrawing, ASinkThatFailsStopsTheDrawingWithItsError) {
    const Strip strip{{{0, 0}}, label_pitch, false};
    const auto failing = [](std::string_view) { throw std::runtime_error("disk full"); };
    EXPECT_THROW(write_png(strip, failing), std::runtime_error);
    EXPECT_THROW(write_pdf(strip, failing), std::runtime_error);
}

}  // namespace
}  // namespace galvinor::render
