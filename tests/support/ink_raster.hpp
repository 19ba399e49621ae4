// Where a page has ink, on a printer's grid of dots, for the tests that
// compare galvinor-render's pictures with the raster a driver made a
// stream from: read from a PBM, from a PNG (galvinor-render's, or
// Ghostscript's), and compared within a dot both ways. Whoever includes it
// links libpng.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "grey_picture.hpp"

namespace galvinor::test {

// Text in three sizes, a thin and a thick rule, a ramp of ten greys and a
// filled disc, on a letter page: the page Ghostscript and CUPS print
// through their drivers, which halftone it as Ghostscript's one-bit raster
// does.
inline constexpr const char* grey_test_page = R"(%!PS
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
struct InkRaster {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> ink;
    bool at(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height && ink[static_cast<std::size_t>(y) * width + x] != 0;
    }
    void set(int x, int y) {
        if (x >= 0 && y >= 0 && x < width && y < height) ink[static_cast<std::size_t>(y) * width + x] = 1;
    }
};

inline InkRaster blank_raster(int width, int height) {
    return {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, 0)};
}

// A binary PBM (P4) as Ghostscript writes it, comments and all.
inline InkRaster read_pbm(const std::string& bytes) {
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
    InkRaster r;
    r.width = number();
    r.height = number();
    in.get();
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t row_bytes = (static_cast<std::size_t>(r.width) + 7) / 8;
    if (magic != "P4" || r.width <= 0 || data.size() < row_bytes * r.height) return {};
    r = blank_raster(r.width, r.height);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            if ((static_cast<std::uint8_t>(data[y * row_bytes + x / 8]) >> (7 - x % 8)) & 1) r.set(x, y);
    return r;
}

// A PNG of `png_dpi` read at a dpi_x x dpi_y grid: a cell is inked where any
// pixel of it has a primary darker than `threshold` (mid-grey for
// galvinor-render's dots, whose centre strikes at the top of their row;
// near white for a page's own solid colours). Empty when it is no PNG.
inline InkRaster read_png_ink(const std::string& png, int png_dpi, int dpi_x, int dpi_y, int threshold = 128) {
    const Rgb picture = decode_png_rgb(png);
    if (picture.bytes.empty()) return {};
    const std::vector<unsigned char>& pixels = picture.bytes;
    const auto width = static_cast<long>(picture.width);
    const auto height = static_cast<long>(picture.height);
    InkRaster r = blank_raster(static_cast<int>(width * dpi_x / png_dpi), static_cast<int>(height * dpi_y / png_dpi));
    for (long py = 0; py < height; ++py)
        for (long px = 0; px < width; ++px) {
            const unsigned char* p = pixels.data() + 3 * (py * width + px);
            if (p[0] < threshold || p[1] < threshold || p[2] < threshold)
                r.set(static_cast<int>(px * dpi_x / png_dpi), static_cast<int>(py * dpi_y / png_dpi));
        }
    return r;
}

// The ink spread by `sx` pixels across and `sy` down, each way.
inline InkRaster spread(const InkRaster& r, int sx, int sy) {
    InkRaster across = r;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            bool any = false;
            for (int d = -sx; d <= sx && !any; ++d) any = r.at(x + d, y);
            across.ink[static_cast<std::size_t>(y) * r.width + x] = any;
        }
    InkRaster out = across;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            bool any = false;
            for (int d = -sy; d <= sy && !any; ++d) any = across.at(x, y + d);
            out.ink[static_cast<std::size_t>(y) * r.width + x] = any;
        }
    return out;
}

// The shift of b against a that lines up the most ink, along one axis.
inline int best_shift(const std::vector<long>& a, const std::vector<long>& b, int range) {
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
    int dx = 0;      // where our drawing lies against the reference
    int dy = 0;
    double fraction() const {
        return 1.0 - static_cast<double>(missed + extra) / static_cast<double>(reference_ink + drawn_ink);
    }
};

// The drawing against the reference, each ink pixel looked for within
// (sx, sy) of the other's, once the drawing is shifted onto it.
inline Agreement compare(const InkRaster& reference, const InkRaster& drawn, int sx, int sy) {
    std::vector<long> ref_rows(reference.height), ref_cols(reference.width);
    std::vector<long> our_rows(drawn.height), our_cols(drawn.width);
    for (int y = 0; y < reference.height; ++y)
        for (int x = 0; x < reference.width; ++x)
            if (reference.at(x, y)) ++ref_rows[y], ++ref_cols[x];
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x)
            if (drawn.at(x, y)) ++our_rows[y], ++our_cols[x];
    Agreement a;
    a.dx = best_shift(ref_cols, our_cols, reference.width / 8);
    a.dy = best_shift(ref_rows, our_rows, reference.height / 8);
    const InkRaster near_ours = spread(drawn, sx, sy);
    const InkRaster near_reference = spread(reference, sx, sy);
    for (int y = 0; y < reference.height; ++y)
        for (int x = 0; x < reference.width; ++x) {
            if (reference.at(x, y)) {
                ++a.reference_ink;
                if (!near_ours.at(x + a.dx, y + a.dy)) ++a.missed;
            }
            if (drawn.at(x + a.dx, y + a.dy)) {
                ++a.drawn_ink;
                if (!near_reference.at(x, y)) ++a.extra;
            }
        }
    return a;
}

// One dot of spread, in pixels of a grid of `dpi`, rounded up, on each
// side: a 9-pin dot is 1/72 inch across, a 24-pin one 1/120.
inline int one_dot(int dpi, bool twenty_four_pins) {
    const int per_inch = twenty_four_pins ? 120 : 72;
    return (dpi + per_inch - 1) / per_inch;
}

}  // namespace galvinor::test
