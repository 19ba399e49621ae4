// galvinor-render against the ESC/P streams that Linux's own drivers write,
// programs no one here wrote: CUPS's rastertoepson with the Epson 9-pin and
// 24-pin PPDs of sample.drv (made by ppdc), at every resolution they offer,
// and Ghostscript's ESC/P 2 devices and uniprint setups. Each stream is
// drawn and compared with the raster it was made from: the CUPS raster
// itself, or Ghostscript's own rendering of the page at the device's
// resolution. Colour pages keep their hues.
#include <fcntl.h>
#include <unistd.h>

#include <cups/raster.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "command.hpp"
#include "ink_raster.hpp"
#include "temp_dir.hpp"

namespace galvinor::e2e {
namespace {

using test::file_content;
using test::TempDir;

const std::string render_command = GALVINOR_RENDER_BINARY;

void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Solid black and solid colours, which a colour driver's own dithering
// leaves solid: text, a rule, a disc and squares of red, yellow, green,
// cyan, blue and magenta, each 0.9 inch, their centres 1.5 inch above the
// page's bottom edge.
constexpr const char* colour_page = R"(%!PS
/Helvetica findfont 36 scalefont setfont 72 700 moveto (Galvinor 36) show
4 setlinewidth 72 650 moveto 540 650 lineto stroke
newpath 306 250 60 0 360 arc fill
/square { setrgbcolor 80 mul 72 add 76 65 65 rectfill } def
0 1 0 0 square 1 1 1 0 square 2 0 1 0 square 3 0 1 1 square 4 0 0 1 square 5 1 0 1 square
showpage
)";

// Where the squares of the colour page are across, and the hue each has.
struct Spot {
    const char* colour;
    double x_inch;
    double hue;
};
constexpr Spot spots[] = {{"red", 1.45, 0},    {"yellow", 2.56, 60}, {"green", 3.67, 120},
                          {"cyan", 4.78, 180}, {"blue", 5.89, 240},  {"magenta", 7.0, 300}};

// The agreement each comparison must reach both ways: each side's ink has
// the other's within one dot.
constexpr double least_agreement = 0.99;

void expect_agreement(const test::Agreement& a, const std::string& name) {
    const double found = 1.0 - static_cast<double>(a.missed) / static_cast<double>(a.reference_ink);
    const double kept = 1.0 - static_cast<double>(a.extra) / static_cast<double>(a.drawn_ink);
    std::cout << name << ": " << a.reference_ink << " pixels of ink, " << a.missed << " not drawn, " << a.extra
              << " drawn beyond one dot of it: " << 100 * found << " % and " << 100 * kept << " %, shifted by " << a.dx
              << ", " << a.dy << "\n";
    EXPECT_GT(a.reference_ink, 20000) << "the page came out empty";
    EXPECT_GE(found, least_agreement);
    EXPECT_GE(kept, least_agreement);
}

// The PPDs of sample.drv, made by ppdc once for the whole test program.
const std::filesystem::path& ppd_folder() {
    static TempDir folder;
    static const bool made =
        shell_succeeds("ppdc -d '" + folder.path().string() + "' /usr/share/cups/drv/sample.drv 2>/dev/null");
    EXPECT_TRUE(made) << "ppdc could not make the PPDs of sample.drv";
    return folder.path();
}

// A CUPS raster page, read with libcups, on a page-sized raster: CUPS
// rasterises the imageable area, and the PPD's HWMargins put it 0.25 inch
// from the left and the top edge.
test::InkRaster cups_page(const std::filesystem::path& raster, int& dpi_x, int& dpi_y) {
    const int fd = open(raster.c_str(), O_RDONLY);
    if (fd < 0) return {};
    cups_raster_t* in = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t header{};
    test::InkRaster page;
    if (in != nullptr && cupsRasterReadHeader2(in, &header) && header.cupsBitsPerPixel == 1) {
        dpi_x = static_cast<int>(header.HWResolution[0]);
        dpi_y = static_cast<int>(header.HWResolution[1]);
        page = test::blank_raster(static_cast<int>(header.PageSize[0] * dpi_x / 72),
                                  static_cast<int>(header.PageSize[1] * dpi_y / 72));
        const int left = static_cast<int>(header.ImagingBoundingBox[0] * dpi_x / 72);
        const int top = static_cast<int>((header.PageSize[1] - header.ImagingBoundingBox[3]) * dpi_y / 72);
        std::vector<unsigned char> row(header.cupsBytesPerLine);
        for (unsigned y = 0; y < header.cupsHeight; ++y) {
            if (cupsRasterReadPixels(in, row.data(), header.cupsBytesPerLine) == 0) break;
            for (unsigned x = 0; x < header.cupsWidth; ++x)
                if ((row[x / 8] >> (7 - x % 8)) & 1) page.set(left + static_cast<int>(x), top + static_cast<int>(y));
        }
    }
    if (in != nullptr) cupsRasterClose(in);
    close(fd);
    return page;
}

struct CupsCase {
    const char* ppd;
    const char* resolution;
    bool twenty_four;
};

void PrintTo(const CupsCase& c, std::ostream* os) { *os << c.ppd << " " << c.resolution; }

class CupsDriver : public ::testing::TestWithParam<CupsCase> {};

// The page comes back where CUPS placed it but for the paper's loading:
// CUPS's driver takes the printable area to start 0.25 inch down (the
// PPD's HWMargins), where the printer loads a sheet with its first line
// 8.5 mm down; so the drawing lies 2.15 mm lower, and where CUPS put it
// across. Both within one dot and the cell a dot's edge reaches into.
TEST_P(CupsDriver, PagesComeBackAsTheRasterCupsMadeThem) {
    const CupsCase& c = GetParam();
    TempDir dir;
    write(dir / "page.ps", test::grey_test_page);
    const std::string ppd = (ppd_folder() / c.ppd).string();
    const std::string in = "cd '" + dir.path().string() + "' && ";
    ASSERT_TRUE(shell_succeeds(in + "cupsfilter -p '" + ppd + "' -m application/vnd.cups-raster -o Resolution=" +
                               c.resolution + " page.ps >page.ras 2>/dev/null"));
    ASSERT_TRUE(shell_succeeds(in + "PPD='" + ppd +
                               "' /usr/lib/cups/filter/rastertoepson 1 user page 1 '' page.ras >page.prn"));
    ASSERT_TRUE(shell_succeeds(in + "'" + render_command + "' --strict --paper=letter --pins=" +
                               (c.twenty_four ? "24" : "9") + " page.prn page.png"));
    int dpi_x = 0;
    int dpi_y = 0;
    const test::InkRaster reference = cups_page(dir / "page.ras", dpi_x, dpi_y);
    ASSERT_GT(reference.width, 0) << "the CUPS raster did not read back";
    const test::InkRaster drawn = test::read_png_ink(file_content(dir / "page.png"), 360, dpi_x, dpi_y);
    ASSERT_NEAR(drawn.width, reference.width, 1);
    ASSERT_NEAR(drawn.height, reference.height, 1);
    const int dot_x = test::one_dot(dpi_x, c.twenty_four);
    const int dot_y = test::one_dot(dpi_y, c.twenty_four);
    const test::Agreement a = test::compare(reference, drawn, dot_x, dot_y);
    expect_agreement(a, std::string(c.ppd) + " " + c.resolution);
    const double lower = (8.5 / 25.4 - 0.25) * dpi_y;
    EXPECT_NEAR(a.dy, lower, dot_y + 1);
    EXPECT_NEAR(a.dx, 0, dot_x + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Resolutions, CupsDriver,
    ::testing::Values(CupsCase{"epson9.ppd", "60x72dpi", false}, CupsCase{"epson9.ppd", "120x72dpi", false},
                      CupsCase{"epson9.ppd", "240x72dpi", false}, CupsCase{"epson24.ppd", "60dpi", true},
                      CupsCase{"epson24.ppd", "120x60dpi", true}, CupsCase{"epson24.ppd", "180dpi", true},
                      CupsCase{"epson24.ppd", "360x180dpi", true}, CupsCase{"epson24.ppd", "360dpi", true}),
    [](const auto& param_info) {
        std::string name = std::string(param_info.param.ppd) + "_" + param_info.param.resolution;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

struct GhostscriptCase {
    const char* name;
    const char* device;  // -sDEVICE=... or @setup.upp
    int dpi;
    bool colour;
};

void PrintTo(const GhostscriptCase& c, std::ostream* os) { *os << c.name; }

class Escp2Device : public ::testing::TestWithParam<GhostscriptCase> {};

// A one-bit device halftones as Ghostscript's one-bit raster does; a
// colour one dithers in its own way, so its page is of solids, and the
// reference is where Ghostscript's own rendering of it is not white.
TEST_P(Escp2Device, PagesComeBackAsGhostscriptRenderedThem) {
    const GhostscriptCase& c = GetParam();
    TempDir dir;
    write(dir / "page.ps", c.colour ? colour_page : test::grey_test_page);
    const std::string gs = "cd '" + dir.path().string() + "' && gs -q -dNOPAUSE -dBATCH -dSAFER -sPAPERSIZE=letter ";
    const std::string grid = " -r" + std::to_string(c.dpi);
    ASSERT_TRUE(shell_succeeds(gs + c.device + " -sOutputFile=page.prn page.ps"));
    ASSERT_TRUE(shell_succeeds(gs + (c.colour ? "-sDEVICE=png16m" : "-sDEVICE=pbmraw") + grid +
                               " -sOutputFile=page.ref page.ps"));
    ASSERT_TRUE(shell_succeeds("cd '" + dir.path().string() + "' && '" + render_command +
                               "' --strict --paper=letter --pins=24 page.prn page.png"));
    const std::string ref = file_content(dir / "page.ref");
    const test::InkRaster reference =
        c.colour ? test::read_png_ink(ref, c.dpi, c.dpi, c.dpi, 250) : test::read_pbm(ref);
    const test::InkRaster drawn = test::read_png_ink(file_content(dir / "page.png"), 360, c.dpi, c.dpi);
    ASSERT_GT(reference.width, 0);
    ASSERT_NEAR(drawn.width, reference.width, 1);
    ASSERT_NEAR(drawn.height, reference.height, 1);
    const int dot = test::one_dot(c.dpi, true);
    expect_agreement(test::compare(reference, drawn, dot, dot), c.name);
}

INSTANTIATE_TEST_SUITE_P(Devices, Escp2Device,
                         ::testing::Values(GhostscriptCase{"st800", "-sDEVICE=st800", 360, false},
                                           GhostscriptCase{"stcolor", "-sDEVICE=stcolor", 360, true},
                                           GhostscriptCase{"uniprint_stc2", "@stc2.upp", 360, true},
                                           GhostscriptCase{"uniprint_stc800p", "@stc800p.upp", 720, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Ghostscript's photoex (ESC . 1 at 1/90 by 1/720 inch in bands of 32,
// ESC ( \ moves, six inks through ESC ( r) cannot be held to its source
// raster here: the photoex of this Ghostscript prints even an empty page
// as four dots in five. Its stream is read whole, every command drawn.
TEST(Photoex, StreamsAreReadWholeWithEveryCommandDrawn) {
    TempDir dir;
    write(dir / "page.ps", colour_page);
    ASSERT_TRUE(
        shell_succeeds("cd '" + dir.path().string() +
                       "' && gs -q -dNOPAUSE -dBATCH -dSAFER -sPAPERSIZE=letter -sDEVICE=photoex -sOutputFile=page.prn "
                       "page.ps"));
    ASSERT_TRUE(shell_succeeds("cd '" + dir.path().string() + "' && '" + render_command +
                               "' --strict --paper=letter --pins=24 page.prn page.png"));
    const test::InkRaster drawn = test::read_png_ink(file_content(dir / "page.png"), 360, 90, 90);
    long ink = 0;
    for (const std::uint8_t i : drawn.ink) ink += i;
    EXPECT_GT(ink, 10000);
}

// A picture as a viewer shows it, three bytes a pixel.
using test::Rgb;

// The middle, down column x, of the pixels that `inked` picks: where the
// page's square or disc came out, wherever the paper's loading put it.
template <typename Inked>
int middle_down(const Rgb& picture, int x, const Inked& inked) {
    std::vector<int> rows;
    for (int y = 0; y < picture.height; ++y)
        if (inked(picture.at(x, y))) rows.push_back(y);
    return rows.empty() ? -1 : rows[rows.size() / 2];
}

// The hue of the pixels within `half` of (x, y), in degrees; -1 when they
// have no colour to speak of.
double hue_around(const Rgb& picture, int x, int y, int half) {
    double sum[3] = {0, 0, 0};
    int n = 0;
    for (int py = y - half; py < y + half; ++py)
        for (int px = x - half; px < x + half; ++px, ++n)
            for (int c = 0; c < 3; ++c) sum[c] += picture.at(px, py)[c];
    const double r = sum[0] / n / 255;
    const double g = sum[1] / n / 255;
    const double b = sum[2] / n / 255;
    const double high = std::max({r, g, b});
    const double low = std::min({r, g, b});
    if (high - low < 0.1) return -1;
    double hue = high == r   ? (g - b) / (high - low)
                 : high == g ? 2 + (b - r) / (high - low)
                             : 4 + (r - g) / (high - low);
    hue *= 60;
    return hue < 0 ? hue + 360 : hue;
}

// Colour through a 24-pin ribbon printer (epsonc) and an ink jet
// (stcolor): the PNG is RGB, each square keeps its hue within 30 degrees,
// and the black disc stays without colour.
TEST(Colour, SampledSpotsOfAColourPageKeepTheirHue) {
    for (const char* device : {"epsonc", "stcolor"}) {
        SCOPED_TRACE(device);
        TempDir dir;
        write(dir / "page.ps", colour_page);
        ASSERT_TRUE(shell_succeeds("cd '" + dir.path().string() +
                                   "' && gs -q -dNOPAUSE -dBATCH -dSAFER -sPAPERSIZE=letter -sDEVICE=" + device +
                                   " -sOutputFile=page.prn page.ps"));
        ASSERT_TRUE(shell_succeeds("cd '" + dir.path().string() + "' && '" + render_command +
                                   "' --paper=letter --pins=24 page.prn page.png 2>/dev/null"));
        const std::string png = file_content(dir / "page.png");
        const Rgb picture = test::decode_png_rgb(png);
        ASSERT_FALSE(picture.bytes.empty());
        EXPECT_TRUE(picture.colour) << "the PNG of a colour page is RGB";
        for (const Spot& spot : spots) {
            SCOPED_TRACE(spot.colour);
            const int x = static_cast<int>(spot.x_inch * 360);
            const int y = middle_down(picture, x, [](const unsigned char* p) { return Rgb::spread(p) > 60; });
            ASSERT_GT(y, 0) << "no colour down the square's column";
            const double hue = hue_around(picture, x, y, 45);
            std::cout << device << " " << spot.colour << ": hue " << hue << "\n";
            ASSERT_GE(hue, 0) << "no colour there";
            EXPECT_LE(std::fabs(std::remainder(hue - spot.hue, 360.0)), 30);
        }
        const int disc_x = static_cast<int>(4.25 * 360);
        const int disc_y = middle_down(picture, disc_x, [](const unsigned char* p) {
            return std::max({p[0], p[1], p[2]}) < 100;
        });
        ASSERT_GT(disc_y, 0);
        EXPECT_LT(hue_around(picture, disc_x, disc_y, 45), 0) << "the black disc has a colour";
    }
}

}  // namespace
}  // namespace galvinor::e2e
