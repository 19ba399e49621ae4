// galvinor-render against a program no one here wrote: Ghostscript prints a
// test page to 9-pin and 24-pin ESC/P, galvinor-render draws those streams,
// and the ink must fall where Ghostscript's own raster of the page has it.
//
// The printer devices are one bit deep: they halftone the grey ramp, which
// Ghostscript's grey raster (pnggray) leaves as greys; so the reference is
// its one-bit raster of the page at the device's resolution (pbmraw), which
// halftones with the same screen. galvinor-render's PNG (360 dpi, grey) is
// read back at the same grid.
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace galvinor::e2e {
namespace {

using test::file_content;
using test::TempDir;

const std::string render_command = GALVINOR_RENDER_BINARY;

// Text in three sizes, a thin and a thick rule, a ramp of ten greys and a
// filled disc, on a letter page.
constexpr const char* test_page = R"(%!PS
/Helvetica findfont 36 scalefont setfont 72 700 moveto (Galvinor 36) show
/Times-Roman findfont 12 scalefont setfont 72 660 moveto (Text at twelve points) show
/Courier findfont 8 scalefont setfont 72 645 moveto (small courier text at eight points) show
0.5 setlinewidth 72 620 moveto 540 620 lineto stroke
4 setlinewidth 72 600 moveto 540 600 lineto stroke
0 1 9 { /i exch def i 10 div setgray 72 i 46 mul add 500 46 60 rectfill } for
0 setgray 300 300 100 0 360 arc fill
showpage
)";

// One bit a pixel, true where there is ink.
struct Raster {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> ink;
    bool at(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height && ink[static_cast<std::size_t>(y) * width + x] != 0;
    }
};

// A binary PBM (P4) as Ghostscript writes it, comments and all.
Raster read_pbm(const std::string& bytes) {
    std::istringstream in(bytes);
    std::string magic;
    in >> magic;
    auto number = [&in] {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
        int n = 0;
        in >> n;
        return n;
    };
    Raster r;
    r.width = number();
    r.height = number();
    in.get();
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t row_bytes = (static_cast<std::size_t>(r.width) + 7) / 8;
    if (magic != "P4" || r.width <= 0 || data.size() < row_bytes * r.height) return {};
    r.ink.assign(static_cast<std::size_t>(r.width) * r.height, 0);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            const auto byte = static_cast<std::uint8_t>(data[y * row_bytes + x / 8]);
            r.ink[static_cast<std::size_t>(y) * r.width + x] = (byte >> (7 - x % 8)) & 1;
        }
    return r;
}

// The ink spread by `sx` pixels across and `sy` down, each way.
Raster spread(const Raster& r, int sx, int sy) {
    Raster across = r;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            bool any = false;
            for (int d = -sx; d <= sx && !any; ++d) any = r.at(x + d, y);
            across.ink[static_cast<std::size_t>(y) * r.width + x] = any;
        }
    Raster out = across;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            bool any = false;
            for (int d = -sy; d <= sy && !any; ++d) any = across.at(x, y + d);
            out.ink[static_cast<std::size_t>(y) * r.width + x] = any;
        }
    return out;
}

std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return v;
}

// galvinor-render's own PNG: 8-bit grey, every row unfiltered, as its
// writer makes it; read at a dpi_x x dpi_y grid. Anything else is an empty raster, which the test refuses.
Raster read_png_at(const std::string& png, int dpi_x, int dpi_y) {
    constexpr int png_dpi = 360;
    if (png.size() < 33 || png.compare(1, 3, "PNG") != 0) return {};
    const auto width = static_cast<int>(big_endian(png, 16));
    const auto height = static_cast<int>(big_endian(png, 20));
    std::string deflated;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::uint32_t length = big_endian(png, at);
        if (png.compare(at + 4, 4, "IDAT") == 0) deflated += png.substr(at + 8, length);
        at += 12 + length;
    }
    const std::size_t stride = static_cast<std::size_t>(width) + 1;
    std::vector<unsigned char> pixels(stride * height);
    uLongf size = pixels.size();
    if (uncompress(pixels.data(), &size, reinterpret_cast<const Bytef*>(deflated.data()), deflated.size()) != Z_OK ||
        size != pixels.size())
        return {};
    for (int y = 0; y < height; ++y)
        if (pixels[y * stride] != 0) return {};
    Raster r;
    r.width = static_cast<int>(static_cast<long>(width) * dpi_x / png_dpi);
    r.height = static_cast<int>(static_cast<long>(height) * dpi_y / png_dpi);
    r.ink.assign(static_cast<std::size_t>(r.width) * r.height, 0);
    // A device pixel is inked where any PNG pixel of its area is darker than
    // mid-grey: the pins of a 72-dpi band strike at the top of their row.
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            bool inked = false;
            for (long py = y * png_dpi / dpi_y; py < (y + 1L) * png_dpi / dpi_y && py < height && !inked; ++py)
                for (long px = x * png_dpi / dpi_x; px < (x + 1L) * png_dpi / dpi_x && px < width && !inked; ++px)
                    inked = pixels[py * stride + 1 + px] < 128;
            r.ink[static_cast<std::size_t>(y) * r.width + x] = inked;
        }
    return r;
}

// The shift of b against a that lines up the most ink, along one axis:
// where the printer's first column and line fall on the sheet is the
// paper's loading, not the drawing.
int best_shift(const std::vector<long>& a, const std::vector<long>& b, int range) {
    int best = 0;
    long best_sum = -1;
    for (int s = -range; s <= range; ++s) {
        long sum = 0;
        for (int i = 0; i < static_cast<int>(a.size()); ++i)
            if (i + s >= 0 && i + s < static_cast<int>(b.size())) sum += a[i] * b[i + s];
        if (sum > best_sum) {
            best_sum = sum;
            best = s;
        }
    }
    return best;
}

struct Agreement {
    long reference_ink = 0;
    long missed = 0;  // reference ink with none of ours near it
    long drawn_ink = 0;
    long extra = 0;  // our ink with none of the reference's near it
    double fraction() const {
        return 1.0 - static_cast<double>(missed + extra) / static_cast<double>(reference_ink + drawn_ink);
    }
};

Agreement compare(const Raster& reference, const Raster& drawn, int sx, int sy) {
    std::vector<long> ref_rows(reference.height), ref_cols(reference.width);
    std::vector<long> our_rows(drawn.height), our_cols(drawn.width);
    for (int y = 0; y < reference.height; ++y)
        for (int x = 0; x < reference.width; ++x)
            if (reference.at(x, y)) ++ref_rows[y], ++ref_cols[x];
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x)
            if (drawn.at(x, y)) ++our_rows[y], ++our_cols[x];
    const int dx = best_shift(ref_cols, our_cols, reference.width / 8);
    const int dy = best_shift(ref_rows, our_rows, reference.height / 8);
    const Raster near_ours = spread(drawn, sx, sy);
    const Raster near_reference = spread(reference, sx, sy);
    Agreement a;
    for (int y = 0; y < reference.height; ++y)
        for (int x = 0; x < reference.width; ++x) {
            if (reference.at(x, y)) {
                ++a.reference_ink;
                if (!near_ours.at(x + dx, y + dy)) ++a.missed;
            }
            if (drawn.at(x + dx, y + dy)) {
                ++a.drawn_ink;
                if (!near_reference.at(x, y)) ++a.extra;
            }
        }
    return a;
}

bool run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Device {
    const char* name;
    const char* pins;
    int dpi_x;
    int dpi_y;
};

// One dot of spread: a 9-pin dot is 1/72 inch across, a 24-pin one 1/120;
// in pixels of the device's grid, rounded up, on each side.
int one_dot(int dpi, const char* pins) {
    const int per_inch = std::string(pins) == "24" ? 120 : 72;
    return (dpi + per_inch - 1) / per_inch;
}

// The figure each device must reach. What is left over is the round dots'
// own edge: a 1/72 inch dot on a 240-dpi grid covers more pixels than the
// halftone cell it stands for, about one per cent of the ink at worst
// (epson: 99.05 %; eps9mid, eps9high, lq850: 99.8 % and over). A wrong
// density, a lost column or a bit read from the wrong end loses whole
// strokes, tens of per cent.
constexpr double least_agreement = 0.985;

TEST(Ghostscript, PrintoutsOfItsPrinterDevicesComeBackAsItsOwnRaster) {
    TempDir dir;
    std::FILE* page = std::fopen((dir / "page.ps").c_str(), "w");
    ASSERT_NE(page, nullptr);
    std::fputs(test_page, page);
    std::fclose(page);
    const std::string gs = "cd '" + dir.path().string() + "' && gs -q -dNOPAUSE -dBATCH -dSAFER -sPAPERSIZE=letter ";
    for (const Device& device : {Device{"epson", "9", 240, 72}, Device{"eps9mid", "9", 240, 216},
                                 Device{"eps9high", "9", 240, 216}, Device{"lq850", "24", 360, 360}}) {
        SCOPED_TRACE(device.name);
        const std::string name = device.name;
        const std::string grid = " -r" + std::to_string(device.dpi_x) + "x" + std::to_string(device.dpi_y);
        ASSERT_TRUE(run(gs + "-sDEVICE=" + name + " -sOutputFile=" + name + ".prn page.ps"));
        ASSERT_TRUE(run(gs + "-sDEVICE=pbmraw" + grid + " -sOutputFile=" + name + ".pbm page.ps"));
        ASSERT_TRUE(run("cd '" + dir.path().string() + "' && '" + render_command +
                        "' --paper=letter --pins=" + device.pins + " " + name + ".prn " + name + ".png"));

        const Raster reference = read_pbm(file_content(dir / (name + ".pbm")));
        const Raster drawn = read_png_at(file_content(dir / (name + ".png")), device.dpi_x, device.dpi_y);
        ASSERT_GT(reference.width, 0);
        ASSERT_GT(drawn.width, 0) << "galvinor-render's PNG did not read back";
        // The same letter sheet, to a pixel of either's rounding.
        ASSERT_NEAR(drawn.width, reference.width, 1);
        ASSERT_NEAR(drawn.height, reference.height, 1);
        const Agreement a =
            compare(reference, drawn, one_dot(device.dpi_x, device.pins), one_dot(device.dpi_y, device.pins));
        std::cout << name << ": " << a.reference_ink << " pixels of ink, " << a.missed << " not drawn, " << a.extra
                  << " drawn beyond one dot of it; agreement " << 100 * a.fraction() << " %\n";
        RecordProperty(name, std::to_string(a.fraction()));
        EXPECT_GE(a.fraction(), least_agreement);
        EXPECT_GT(a.reference_ink, 100000) << "the test page came out empty";
    }
}

}  // namespace
}  // namespace galvinor::e2e
