#include "render/render.hpp"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace galvinor::render {
namespace {

using escp::Dot;
using escp::Strip;
using escp::units_per_inch;

constexpr double mm_per_inch = 25.4;
constexpr double units_per_mm = units_per_inch / mm_per_inch;

// The paper, in millimetres from the top left corner of one pitch: the
// label's outline whole inside it at its top, the gap below.
constexpr double page_width_mm = 73;
constexpr double label_left_mm = 2;
constexpr double label_width_mm = 69;
constexpr double label_height_mm = 36;
constexpr double label_corner_mm = 3;
constexpr double outline_width_mm = 0.25;
constexpr double label_top_mm = outline_width_mm / 2;
// The strip is loaded so that a label's first line has the head's top pin
// 5 mm below the label's top edge, and its 24 columns centred across: column
// 0 begins 4 mm into the label, 6 mm from the page's edge (each to the
// nearest printer unit, so that every dot stays on the grid).
constexpr double first_line_mm = label_top_mm + 5;
constexpr double column_0_mm = label_left_mm + 4;
constexpr auto first_line = static_cast<std::int64_t>(first_line_mm * units_per_mm + 0.5);
constexpr auto column_0 = static_cast<std::int64_t>(column_0_mm * units_per_mm + 0.5);

// The page a drawing is cut into: a pitch of the label strip, or a sheet
// of paper, whose dots are measured from its top edge.
struct Page {
    std::int64_t width = 0;
    std::int64_t length = 0;
    std::int64_t column_0 = 0;
    std::int64_t first_line = 0;  // the top of the paper's first line, below the page's top edge
    bool label_outline = false;
};
constexpr Page strip_page{static_cast<std::int64_t>(page_width_mm * units_per_mm + 0.5), label_pitch, column_0,
                          first_line, true};
Page sheet_page(const escp::Paper& paper) { return {paper.width, paper.length, paper.column_0, 0, false}; }

constexpr double outline_ink = 0.25;  // light grey on white
// A 9-pin head's dot is 1/72 inch across: the dots of a stroke, 1/72 inch
// apart or less, touch as on paper. A 24-pin head's are smaller; each strip
// says which.
constexpr std::int64_t dot_diameter = escp::nine_pin_dot;
// One strike of the ribbon leaves dark grey; a place struck again (the
// passes of emphasized and double strike) goes darker, as ink on ink does.
constexpr double strike_ink = 0.8;
constexpr int most_passes = 3;

// The colours of a ribbon's bands and of ESC/P 2 inks, as each prints on
// white paper; where they overstrike, the light each lets through is
// multiplied, as with inks on paper. Black is the planes of its passes;
// each ink here has a plane of its own after them.
struct InkColour {
    std::uint8_t ink;
    std::array<unsigned char, 3> rgb;
};
constexpr std::array<InkColour, 7> ink_colours = {{
    {escp::magenta_ink, {236, 0, 140}},
    {escp::cyan_ink, {0, 174, 239}},
    {escp::yellow_ink, {255, 236, 0}},
    {escp::light_ink | escp::magenta_ink, {244, 154, 193}},
    {escp::light_ink | escp::cyan_ink, {140, 210, 245}},
    {escp::light_ink | escp::yellow_ink, {196, 160, 0}},  // dark yellow
    {escp::light_ink, {140, 140, 140}},                   // light black
}};
constexpr int ink_planes = static_cast<int>(ink_colours.size());

// The planes a dot inks: its pass's for black; for a colour, each of the
// inks it is mixed from (violet is magenta and cyan from a ribbon).
// Returns how many, at most three.
inline int planes_of(const Dot& d, std::array<int, 3>& planes) {
    if (d.ink == 0) [[likely]] {
        planes[0] = std::min<int>(d.pass, most_passes - 1);
        return 1;
    }
    const std::uint8_t light = d.ink & escp::light_ink;
    int count = 0;
    for (const std::uint8_t colour : {escp::magenta_ink, escp::cyan_ink, escp::yellow_ink})
        if ((d.ink & colour) != 0)
            for (int i = 0; i < ink_planes; ++i)
                if (ink_colours[static_cast<std::size_t>(i)].ink == (light | colour)) planes[count++] = most_passes + i;
    if (count == 0) planes[count++] = most_passes + ink_planes - 1;
    return count;
}

// No dot is ever struck farther above the head's line than a line of
// double height reaches: a pitch is drawn once the head is this far past it.
constexpr std::int64_t reach_above_head = units_per_inch / 4;

constexpr int png_dpi = 360;
constexpr std::int64_t units_per_pixel = units_per_inch / png_dpi;
constexpr double points_per_inch = 72;
constexpr double metres_per_inch = 0.0254;

// 73 mm at 360 dpi, to the pixel above; a sheet's width to the pixel above.
int png_width(const Page& page) {
    return page.label_outline ? picture_width : static_cast<int>((page.width + units_per_pixel - 1) / units_per_pixel);
}
int png_page_height(const Page& page) { return static_cast<int>(page.length / units_per_pixel); }
static_assert(picture_width == static_cast<int>(page_width_mm / mm_per_inch * png_dpi) + 1);
static_assert(picture_height == label_pitch / units_per_pixel);

static_assert(png_most_pitches * picture_height <= png_most_rows);

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Dots in order of `major`, and of `minor_before` where the major is the
// same. A page of graphics has hundreds of thousands of dots, struck band
// by band and column by column: they are counted into place by their major
// key, a sort of its own for each, which is then nearly in order already.
template <typename Major, typename MinorBefore>
void sort_dots(std::vector<Dot>& dots, Major major, MinorBefore minor_before) {
    if (dots.size() < 2) return;
    const auto [low, high] =
        std::minmax_element(dots.begin(), dots.end(), [&](const Dot& a, const Dot& b) { return major(a) < major(b); });
    const std::int64_t base = major(*low);
    // Counted in unsigned: the dots of any stream at all may lie far apart.
    const std::uint64_t spread = static_cast<std::uint64_t>(major(*high)) - static_cast<std::uint64_t>(base);
    const auto before = [&](const Dot& a, const Dot& b) {
        return major(a) != major(b) ? major(a) < major(b) : minor_before(a, b);
    };
    constexpr std::uint64_t most_keys = std::uint64_t{1} << 22;
    if (spread >= most_keys || spread >= 4 * dots.size() + 1024) {
        std::sort(dots.begin(), dots.end(), before);
        return;
    }
    // The counts and the copy are kept from one sort to the next: a page is
    // sorted band after band, and fresh memory each time costs more than
    // the sort.
    thread_local std::vector<std::size_t> start;
    thread_local std::vector<Dot> placed;
    start.assign(static_cast<std::size_t>(spread) + 2, 0);
    const auto key = [&](const Dot& d) {
        return static_cast<std::size_t>(static_cast<std::uint64_t>(major(d)) - static_cast<std::uint64_t>(base));
    };
    for (const Dot& d : dots) ++start[key(d) + 1];
    for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    placed.resize(dots.size());
    for (const Dot& d : dots) placed[start[key(d)]++] = d;
    dots.swap(placed);
    for (auto run = dots.begin(); run != dots.end();) {
        const auto end = std::find_if(run, dots.end(), [&](const Dot& d) { return major(d) != major(*run); });
        if (!std::is_sorted(run, end, minor_before)) std::sort(run, end, minor_before);
        run = end;
    }
}

// The order a page is drawn in: row by row, left to right, the passes of
// one place one after the other.
void sort_for_drawing(std::vector<Dot>& dots) {
    sort_dots(
        dots, [](const Dot& d) { return d.y; },
        [](const Dot& a, const Dot& b) { return a.x != b.x ? a.x < b.x : a.pass < b.pass; });
}

// A dot's centre across its page, in printer units.
std::int64_t page_x(const Dot& d, const Page& page) { return page.column_0 + d.x; }

// What draws the pages of one geometry, one after the other. A page's dots
// come in any order, each batch with the offset that puts them on the page
// (d.y + dy from its top edge) and the diameter of the head's dots; its
// rows are done from the top down, and a drawing of pixels draws each row
// as soon as no dot to come can reach it.
class PageDrawer {
public:
    virtual ~PageDrawer() = default;
    virtual void add(std::span<const Dot> dots, std::int64_t dy, std::int64_t diameter) = 0;
    // No dot to come reaches above the page's row `row`.
    virtual void rows_done(int row) = 0;
    // The dots of a whole page, in order of y.
    virtual void add_page(std::span<const Dot> dots, std::int64_t dy, std::int64_t diameter) {
        add(dots, dy, diameter);
    }
    virtual void end_page() = 0;
    virtual void finish() = 0;
};

// A pixel holds 6 x 6 places of the printer's grid. A dot is drawn once for
// each place it can take within a pixel; drawing a page is then a copy of
// the right one at each dot, far quicker than filling thousands of circles.
constexpr int phases = static_cast<int>(units_per_pixel);
constexpr int stamp_size = 7;  // the dot's 5 pixels, and its edge at any phase
constexpr int stamp_centre = stamp_size / 2;

struct Stamp {
    std::array<unsigned char, stamp_size * stamp_size> ink{};
    // The rows and columns that have ink: a 24-pin head's small dot covers
    // a few pixels of the seven.
    int first_row = 0;
    int last_row = stamp_size;
    int first_column = 0;
    int last_column = stamp_size;
    // Each row eight wide, the last column blank: a dot whole inside its
    // row is one stroke of eight bytes.
    std::array<std::array<unsigned char, stamp_size + 1>, stamp_size> wide{};
    // A row of dots a pixel apart, seven or more: along each row of the
    // stamp the ink rises to its most, rising[k] the most of columns 0 to
    // k, stays there (most), and falls, falling[k] the most of columns k
    // to 6.
    std::array<std::array<unsigned char, stamp_size>, stamp_size> rising{};
    std::array<unsigned char, stamp_size> most{};
    std::array<std::array<unsigned char, stamp_size>, stamp_size> falling{};
};
using Stamps = std::array<Stamp, phases * phases>;

// How much of a pixel a shape covers, from samples x samples points over
// the pixel, as ink of 0 to 255 (rounded to the nearest).
template <int samples, typename Inside>
constexpr unsigned char coverage(double left, double top, double ink, Inside inside) {
    int in = 0;
    for (int sy = 0; sy < samples; ++sy)
        for (int sx = 0; sx < samples; ++sx)
            in += inside(left + (sx + 0.5) / samples, top + (sy + 0.5) / samples) ? 1 : 0;
    return static_cast<unsigned char>(255 * ink * in / (samples * samples) + 0.5);
}

constexpr Stamps make_stamps(std::int64_t diameter) {
    Stamps made{};
    const double radius = static_cast<double>(diameter) / 2 / units_per_pixel;
    for (int fy = 0; fy < phases; ++fy) {
        for (int fx = 0; fx < phases; ++fx) {
            const double cx = stamp_centre + static_cast<double>(fx) / phases;
            const double cy = stamp_centre + static_cast<double>(fy) / phases;
            const auto in_dot = [&](double x, double y) {
                return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
            };
            Stamp& stamp = made[static_cast<std::size_t>(fy * phases + fx)];
            for (int y = 0; y < stamp_size; ++y)
                for (int x = 0; x < stamp_size; ++x)
                    stamp.ink[static_cast<std::size_t>(y * stamp_size + x)] = coverage<8>(x, y, strike_ink, in_dot);
        }
    }
    for (Stamp& stamp : made) {
        const auto inked = [&](int x, int y) { return stamp.ink[static_cast<std::size_t>(y * stamp_size + x)] != 0; };
        stamp.first_row = stamp.first_column = stamp_size;
        stamp.last_row = stamp.last_column = 0;
        for (int y = 0; y < stamp_size; ++y)
            for (int x = 0; x < stamp_size; ++x)
                if (inked(x, y)) {
                    stamp.first_row = std::min(stamp.first_row, y);
                    stamp.last_row = std::max(stamp.last_row, y + 1);
                    stamp.first_column = std::min(stamp.first_column, x);
                    stamp.last_column = std::max(stamp.last_column, x + 1);
                }
        for (std::size_t y = 0; y < stamp_size; ++y) {
            const unsigned char* row = stamp.ink.data() + y * stamp_size;
            std::copy_n(row, stamp_size, stamp.wide[y].begin());
            unsigned char up = 0;
            unsigned char down = 0;
            for (std::size_t x = 0; x < stamp_size; ++x) {
                stamp.rising[y][x] = up = std::max(up, row[x]);
                stamp.falling[y][stamp_size - 1 - x] = down = std::max(down, row[stamp_size - 1 - x]);
            }
            stamp.most[y] = up;
        }
    }
    return made;
}

// The dots of both heads, worked out as the program is built: the first
// label drawn is no slower than the next for want of them.
constexpr Stamps nine_pin_stamps = make_stamps(dot_diameter);
constexpr Stamps twenty_four_pin_stamps = make_stamps(escp::twenty_four_pin_dot);

// A 9-pin head's dots, or a 24-pin head's.
const Stamps& dot_stamps(std::int64_t diameter) {
    return diameter == escp::twenty_four_pin_dot ? twenty_four_pin_stamps : nine_pin_stamps;
}

// The label's outline at 360 dpi, as ink: a stroke along a rectangle with
// rounded corners. Along the straight strokes a row (top and bottom) or a
// column (the sides) is the same all the way, so the outline is kept as
// what differs: each row across the corners, whole but for its straight
// middle, which is one ink, and the columns of the sides, one row of them.
// It is worked out as the program is built, in well under a second.
namespace outline_geometry {
constexpr double px_per_mm = png_dpi / mm_per_inch;
constexpr double left = label_left_mm * px_per_mm;
constexpr double right = (label_left_mm + label_width_mm) * px_per_mm;
constexpr double top = label_top_mm * px_per_mm;
constexpr double bottom = (label_top_mm + label_height_mm) * px_per_mm;
constexpr double r = label_corner_mm * px_per_mm;
constexpr double half_stroke = outline_width_mm * px_per_mm / 2;
constexpr double cx = (left + right) / 2;
constexpr double cy = (top + bottom) / 2;
constexpr int margin = static_cast<int>(half_stroke) + 2;
constexpr int straight_left = static_cast<int>(left + r) + 1;
constexpr int straight_right = static_cast<int>(right - r) - 1;
constexpr int straight_top = static_cast<int>(top + r) + 1;
constexpr int straight_bottom = static_cast<int>(bottom - r) - 1;
constexpr int middle_x = static_cast<int>(cx);
constexpr int middle_y = static_cast<int>(cy);
constexpr int side_columns = 2 * margin + 1;
constexpr std::array<int, 2> side_first = {static_cast<int>(left) - margin, static_cast<int>(right) - margin};
constexpr int corner_rows = straight_top + (picture_height - 1 - straight_bottom);
constexpr int right_part = picture_width - 1 - straight_right;

constexpr double absolute(double v) { return v < 0 ? -v : v; }

// Whether a point is within `reach` of the outline's path: a quarter circle
// of radius r at each corner, straight lines between.
constexpr bool within(double x, double y, double reach) {
    const double qx = absolute(x - cx) - ((right - left) / 2 - r);
    const double qy = absolute(y - cy) - ((bottom - top) / 2 - r);
    if (qx > 0 && qy > 0) {
        const double squared = qx * qx + qy * qy;
        return (r - reach) * (r - reach) <= squared && squared <= (r + reach) * (r + reach);
    }
    return absolute((qx > qy ? qx : qy) - r) <= reach;
}

constexpr unsigned char ink_at(int x, int y) {
    // A pixel's samples are within a pixel of its centre.
    if (x < 0 || x >= picture_width || !within(x + 0.5, y + 0.5, half_stroke + 1)) return 0;
    return coverage<4>(x, y, outline_ink, [](double px, double py) { return within(px, py, half_stroke); });
}

struct CornerRow {
    std::array<unsigned char, straight_left> left{};
    unsigned char middle = 0;
    std::array<unsigned char, right_part> right{};
};

struct LabelOutline {
    std::array<CornerRow, corner_rows> corners{};
    std::array<std::array<unsigned char, side_columns>, 2> sides{};
};

constexpr LabelOutline make_outline() {
    LabelOutline outline{};
    int row = 0;
    for (int y = 0; y < picture_height; ++y) {
        if (y >= straight_top && y <= straight_bottom) continue;
        CornerRow& corner = outline.corners[static_cast<std::size_t>(row++)];
        for (int x = 0; x < straight_left; ++x) corner.left[static_cast<std::size_t>(x)] = ink_at(x, y);
        corner.middle = ink_at(middle_x, y);
        for (int x = 0; x < right_part; ++x)
            corner.right[static_cast<std::size_t>(x)] = ink_at(straight_right + 1 + x, y);
    }
    for (std::size_t side = 0; side < 2; ++side)
        for (int x = 0; x < side_columns; ++x)
            outline.sides[side][static_cast<std::size_t>(x)] = ink_at(side_first[side] + x, middle_y);
    return outline;
}

}  // namespace outline_geometry

constexpr outline_geometry::LabelOutline label_outline = outline_geometry::make_outline();

// Rows [first_row, first_row + rows) of the outline, onto a plane of that
// many rows of picture_width pixels that holds no ink yet.
void paint_outline(unsigned char* plane, int first_row, int rows) {
    using namespace outline_geometry;
    for (int y = first_row; y < first_row + rows; ++y, plane += picture_width) {
        if (y >= straight_top && y <= straight_bottom) {
            for (std::size_t side = 0; side < 2; ++side)
                std::copy(label_outline.sides[side].begin(), label_outline.sides[side].end(), plane + side_first[side]);
            continue;
        }
        const CornerRow& corner =
            label_outline
                .corners[static_cast<std::size_t>(y < straight_top ? y : y - (straight_bottom + 1 - straight_top))];
        std::copy(corner.left.begin(), corner.left.end(), plane);
        std::fill(plane + straight_left, plane + straight_right + 1, corner.middle);
        std::copy(corner.right.begin(), corner.right.end(), plane + straight_right + 1);
    }
}

// PNG, written by hand with its pHYs chunk, its resolution. The
// image data is deflated a band of rows at a time as they are drawn; the
// file goes out at the end, when its height is known.
void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void put_chunk(const Sink& out, std::string_view type, std::string_view data) {
    std::string chunk;
    chunk.reserve(data.size() + 12);
    put_u32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk += type;
    chunk += data;
    const auto* typed = reinterpret_cast<const unsigned char*>(chunk.data() + 4);
    // ISA-L's reflected CRC-32 is zlib's, PNG's.
    put_u32(chunk, crc32_gzip_refl(0, typed, data.size() + 4));
    out(chunk);
}

// The working memory of one drawing, kept in this thread once the drawing
// is done for the next one to use: a drawing that finds it there runs on
// memory already faulted in, which a fresh allocation of this size is not
// (glibc hands it straight from the system and back). A drawing made while
// another holds it gets its own; `Owner` keeps apart the memory of two
// kinds of drawing made side by side (a printout's PNG and PDF).
template <typename Memory, typename Owner = Memory>
class Kept {
public:
    Kept() : memory_(std::exchange(slot(), nullptr)) {
        if (!memory_) memory_ = std::make_unique<Memory>();
    }
    ~Kept() {
        if (!slot()) slot() = std::move(memory_);
    }
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;

    Memory& operator*() const { return *memory_; }
    Memory* operator->() const { return memory_.get(); }

private:
    static std::unique_ptr<Memory>& slot() {
        thread_local std::unique_ptr<Memory> kept;
        return kept;
    }
    std::unique_ptr<Memory> memory_;
};

// The planes of a picture, one block: a drawing finds it where the last
// one left it, faulted in, and takes it up a plane at a time.
struct RasterMemory {
    std::unique_ptr<unsigned char[]> block;
    std::size_t size = 0;
};

// The rows a picture is drawn and deflated in at a time, once no dot to
// come can reach them: few enough that their planes stay in the
// processor's cache.
constexpr int picture_band_rows = 32;

// Dots in order of y, each d.y + dy down its page, a band of rows at a
// time: `take` is given the dots that can reach the band, then `done` the
// row above which no dot to come reaches, so that a picture holds a band of
// rows and not the page.
template <typename Take, typename Done>
void down_the_page(std::span<const Dot> dots, std::int64_t dy, std::int64_t diameter, const Take& take,
                   const Done& done) {
    // A dot's ink reaches above its centre by its radius, and a stamp's
    // edge into the pixel above.
    const std::int64_t reach = diameter + 3 * units_per_pixel;
    constexpr std::int64_t band = picture_band_rows;
    for (std::size_t at = 0; at < dots.size();) {
        // The band the next dot reaches into, and every dot that reaches
        // above its end.
        const std::int64_t row = (floor_div(floor_div(dots[at].y + dy - reach, units_per_pixel), band) + 1) * band;
        std::size_t end = at;
        while (end < dots.size() && dots[end].y + dy < row * units_per_pixel + reach) ++end;
        take(dots.subspan(at, end - at));
        at = end;
        done(row);
    }
}

// A page as planes of ink at 360 dpi, 0 none to 255 the most: black a
// plane for each pass, every other ink a plane of its own, each made at
// its first dot. The dots are stamped as they come, and the rows drawn
// from the top down, the planes laid one over another (and over a label's
// outline): the planes hold only the rows from the first not drawn yet to
// the lowest a dot has reached, a ring that grows as far as a band of the
// paper reaches, so that what a sheet needs is a band of rows whatever its
// ink.
class Raster {
public:
    explicit Raster(const Page& page)
        : page_(page),
          width_(png_width(page)),
          height_(png_page_height(page)),
          band_rows_(std::max(std::min(height_, picture_band_rows), 1)),
          // A row has a byte to spare: a dot whole inside it is stamped
          // eight bytes at a time.
          stride_(static_cast<std::size_t>(width_) + 1),
          held_(4 * band_rows_),
          outline_row_(page.label_outline ? static_cast<std::size_t>(width_) : 0),
          light_(static_cast<std::size_t>(width_)),
          mixed_(3 * static_cast<std::size_t>(width_)) {
        take_block(held_);
        make_plane(0);
        start_page();
    }

    int width() const { return width_; }
    int height() const { return height_; }
    // The rows drawn at a time, at most.
    int band_rows() const { return band_rows_; }
    // The first row not drawn yet.
    int first_row() const { return first_row_; }
    // Whether an ink besides black has been struck.
    bool colour() const { return colour_; }

    // The next page, nothing struck on it.
    void start_page() {
        first_row_ = 0;
        start_ = 0;
    }

    // Stamps each dot, d.y + dy down the page, on the plane of its pass
    // or of each ink it is mixed from. What reaches past the page's edges
    // or into the rows already drawn is lost.
    void strike(std::span<const Dot> dots, std::int64_t dy, std::int64_t diameter) {
        const Stamps& stamps = dot_stamps(diameter);
        for (std::size_t i = 0; i < dots.size();) {
            // The dots after it on its row, of its pass and its ink, a step
            // apart that a pixel holds a whole number of times: a line of
            // a raster, most often.
            const Dot& d = dots[i];
            std::size_t count = 1;
            const std::int64_t step = i + 1 < dots.size() ? dots[i + 1].x - d.x : 0;
            if (step > 0 && phases % step == 0)
                while (i + count < dots.size() && dots[i + count].y == d.y && dots[i + count].pass == d.pass &&
                       dots[i + count].ink == d.ink && dots[i + count].x - dots[i + count - 1].x == step)
                    ++count;
            strike_row(dots.subspan(i, count), count > 1 ? step : phases, dy, stamps);
            i += count;
        }
    }

    // Writes the next `rows` rows of the page, `width()` pixels each, to
    // `out`, a row every `out_stride` bytes: grey, or with rgb three bytes
    // a pixel. A grey row shows each ink by its lightness. The rows drawn
    // leave the planes.
    void draw(int rows, bool rgb, unsigned char* out, std::size_t out_stride) {
        const auto width = static_cast<std::size_t>(width_);
        for (int i = 0; i < rows; ++i, out += out_stride) {
            const bool held = i < held_;
            const std::size_t at = held ? slot(first_row_ + i) : 0;
            const auto inked = [&](std::size_t p) { return held && planes_[p] && inked_[p][at] != 0; };
            const auto ink_of = [&](std::size_t p) { return planes_[p] + at * stride_; };
            bool colours = false;
            for (std::size_t p = most_passes; p < plane_count; ++p) colours = colours || inked(p);
            // Black's light first: where there is no colour, the row itself.
            unsigned char* grey = colours || rgb ? light_.data() : out;
            if (page_.label_outline) {
                // The outline under the dots: where they overlap, the
                // darker wins, as on one plane.
                unsigned char* outline = outline_row_.data();
                std::fill_n(outline, width, 0);
                paint_outline(outline, first_row_ + i, 1);
                if (inked(0)) {
                    const unsigned char* ink = ink_of(0);
                    for (std::size_t x = 0; x < width; ++x)
                        grey[x] = static_cast<unsigned char>(255 - std::max(ink[x], outline[x]));
                } else {
                    for (std::size_t x = 0; x < width; ++x) grey[x] = static_cast<unsigned char>(255 - outline[x]);
                }
            } else if (inked(0)) {
                const unsigned char* ink = ink_of(0);
                for (std::size_t x = 0; x < width; ++x) grey[x] = static_cast<unsigned char>(255 - ink[x]);
            } else {
                std::fill_n(grey, width, 255);
            }
            // What each further pass's ink lets through, one over another.
            for (std::size_t p = 1; p < most_passes; ++p) {
                if (!inked(p)) continue;
                const unsigned char* more = ink_of(p);
                for (std::size_t x = 0; x < width; ++x)
                    grey[x] = static_cast<unsigned char>(static_cast<unsigned>(grey[x]) * (255u - more[x]) / 255u);
            }
            if (colours || rgb) {
                unsigned char* mixed = rgb ? out : mixed_.data();
                for (std::size_t x = 0; x < width; ++x) mixed[3 * x] = mixed[3 * x + 1] = mixed[3 * x + 2] = grey[x];
                // What each ink lets through of each primary, where it is.
                for (std::size_t p = most_passes; p < plane_count; ++p) {
                    if (!inked(p)) continue;
                    const unsigned char* cover = ink_of(p);
                    const auto& colour_of = ink_colours[p - most_passes].rgb;
                    for (std::size_t x = 0; x < width; ++x) {
                        if (cover[x] == 0) continue;
                        for (std::size_t c = 0; c < 3; ++c) {
                            const unsigned through = 255u - cover[x] * (255u - colour_of[c]) / 255u;
                            mixed[3 * x + c] = static_cast<unsigned char>(mixed[3 * x + c] * through / 255u);
                        }
                    }
                }
                if (!rgb)
                    for (std::size_t x = 0; x < width; ++x)
                        out[x] = static_cast<unsigned char>(
                            (299u * mixed[3 * x] + 587u * mixed[3 * x + 1] + 114u * mixed[3 * x + 2] + 500u) / 1000u);
            }
        }
        skip(rows);
    }

    // The next `rows` rows leave the planes, drawn or not: their slots are
    // blank again for the rows to come.
    void skip(int rows) {
        const auto width = static_cast<std::size_t>(width_);
        for (int i = 0; i < std::min(rows, held_); ++i) {
            const std::size_t at = slot(first_row_ + i);
            for (std::size_t p = 0; p < plane_count; ++p) {
                if (!planes_[p] || inked_[p][at] == 0) continue;
                std::fill_n(planes_[p] + at * stride_, width, 0);
                inked_[p][at] = 0;
            }
        }
        first_row_ += rows;
        start_ = (start_ + static_cast<std::size_t>(rows % held_)) % static_cast<std::size_t>(held_);
    }

private:
    static constexpr std::size_t plane_count = most_passes + ink_planes;

    // Where a row held lies in the ring.
    std::size_t slot(int row) const {
        const std::size_t at = start_ + static_cast<std::size_t>(row - first_row_);
        return at >= static_cast<std::size_t>(held_) ? at - static_cast<std::size_t>(held_) : at;
    }
    // A row held of a plane made, which is inked from now on.
    unsigned char* row_of(std::size_t plane, int row) {
        const std::size_t at = slot(row);
        inked_[plane][at] = 1;
        return planes_[plane] + at * stride_;
    }

    // The planes of `held` rows, one block: the kept one if it is large
    // enough, else a larger one, made without being written.
    unsigned char* take_block(int held) {
        const std::size_t size = plane_count * static_cast<std::size_t>(held) * stride_;
        if (memory_->size < size) {
            memory_->block = std::make_unique_for_overwrite<unsigned char[]>(size);
            memory_->size = size;
        }
        return block_ = memory_->block.get();
    }
    std::size_t plane_size() const { return static_cast<std::size_t>(held_) * stride_; }

    void make_plane(std::size_t plane) {
        if (planes_[plane] != nullptr) return;
        planes_[plane] = block_ + plane * plane_size();
        std::fill_n(planes_[plane], plane_size(), 0);
        inked_[plane].assign(static_cast<std::size_t>(held_), 0);
        if (plane >= most_passes) colour_ = true;
    }

    // The ring holds rows as far as `row`: a band taller than any before
    // makes it larger, the rows held keeping their ink.
    void hold(int row) {
        if (row < first_row_ + held_) return;
        const int held = std::min(std::max(2 * held_, row - first_row_ + 1), std::max(height_ - first_row_, 1));
        // The rows held move to a block of their own, which is kept.
        auto block =
            std::make_unique_for_overwrite<unsigned char[]>(plane_count * static_cast<std::size_t>(held) * stride_);
        const std::size_t size = static_cast<std::size_t>(held) * stride_;
        for (std::size_t p = 0; p < plane_count; ++p) {
            if (planes_[p] == nullptr) continue;
            unsigned char* plane = block.get() + p * size;
            std::vector<std::uint8_t> inked(static_cast<std::size_t>(held), 0);
            for (int i = 0; i < held_; ++i) {
                const std::size_t at = slot(first_row_ + i);
                std::copy_n(planes_[p] + at * stride_, stride_, plane + static_cast<std::size_t>(i) * stride_);
                inked[static_cast<std::size_t>(i)] = inked_[p][at];
            }
            std::fill(plane + plane_size(), plane + size, 0);
            planes_[p] = plane;
            inked_[p] = std::move(inked);
        }
        memory_->block = std::move(block);
        memory_->size = plane_count * size;
        block_ = memory_->block.get();
        held_ = held;
        start_ = 0;
    }

    // Dots of one row of the page, of one pass and ink, `step` apart.
    void strike_row(std::span<const Dot> row, std::int64_t step, std::int64_t dy, const Stamps& stamps) {
        const Dot& d = row.front();
        const std::int64_t uy = d.y + dy;
        const std::int64_t py = floor_div(uy, phases);
        // The rows its stamps can reach, on the page and not drawn yet.
        const std::int64_t top = std::max<std::int64_t>(py - stamp_centre, first_row_);
        const std::int64_t bottom = std::min<std::int64_t>(py + stamp_centre, height_ - 1);
        if (top > bottom) return;
        hold(static_cast<int>(bottom));
        std::array<int, 3> planes{};
        const int count = planes_of(d, planes);
        for (int p = 0; p < count; ++p) make_plane(static_cast<std::size_t>(planes[static_cast<std::size_t>(p)]));
        const std::span<const int> inks(planes.data(), static_cast<std::size_t>(count));
        const auto fy = static_cast<std::size_t>(uy - py * phases);
        const auto stamp_at = [&](const Dot& dot, std::int64_t& px) -> const Stamp& {
            const std::int64_t ux = page_x(dot, page_);
            px = floor_div(ux, phases);
            return stamps[fy * phases + static_cast<std::size_t>(ux - px * phases)];
        };
        // Seven dots or more a pixel apart are one run: a pixel holds
        // phases / step of them, each of its own place in the pixel.
        const auto per_pixel = static_cast<std::size_t>(phases / step);
        if (row.size() >= stamp_size * per_pixel) {
            for (std::size_t k = 0; k < per_pixel; ++k) {
                std::int64_t px = 0;
                const Stamp& stamp = stamp_at(row[k], px);
                stamp_run(stamp, px, py, (row.size() - k + per_pixel - 1) / per_pixel, inks, top, bottom);
            }
            return;
        }
        for (const Dot& dot : row) {
            std::int64_t px = 0;
            const Stamp& stamp = stamp_at(dot, px);
            stamp_one(stamp, px, py, inks, top, bottom);
        }
    }

    // Within one plane, ink already there stays: where dots overlap, the
    // darker wins.
    void stamp_one(const Stamp& stamp, std::int64_t px, std::int64_t py, std::span<const int> inks, std::int64_t top,
                   std::int64_t bottom) {
        const std::int64_t left = px - stamp_centre;
        const bool inside = left >= 0 && left + stamp_size <= width_;
        for (int sy = stamp.first_row; sy < stamp.last_row; ++sy) {
            const std::int64_t y = py - stamp_centre + sy;
            if (y < top || y > bottom) continue;
            for (const int p : inks) {
                unsigned char* row = row_of(static_cast<std::size_t>(p), static_cast<int>(y));
                if (inside) {
                    // Most dots lie whole inside the page's width.
                    const unsigned char* ink = stamp.wide[static_cast<std::size_t>(sy)].data();
                    unsigned char* at = row + left;
                    for (int sx = 0; sx <= stamp_size; ++sx) at[sx] = std::max(at[sx], ink[sx]);
                    continue;
                }
                for (int sx = stamp.first_column; sx < stamp.last_column; ++sx) {
                    const std::int64_t x = left + sx;
                    if (x < 0 || x >= width_) continue;
                    row[x] = std::max(row[x], stamp.ink[static_cast<std::size_t>(sy * stamp_size + sx)]);
                }
            }
        }
    }

    // n dots a pixel apart at one place in their pixels, n at least seven:
    // along each row the ink of the first dot's left edge, the most of the
    // stamp's row across the middle, the last dot's right edge.
    void stamp_run(const Stamp& stamp, std::int64_t px, std::int64_t py, std::size_t n, std::span<const int> inks,
                   std::int64_t top, std::int64_t bottom) {
        const std::int64_t left = px - stamp_centre;
        const auto length = static_cast<std::int64_t>(n);
        const std::int64_t from = std::max<std::int64_t>(0, -left);
        const std::int64_t to = std::min<std::int64_t>(length + stamp_size - 1, width_ - left);
        if (from >= to) return;
        const std::int64_t rise_end = std::min<std::int64_t>(to, stamp_size);
        const std::int64_t middle_end = std::min<std::int64_t>(to, length);
        for (int sy = stamp.first_row; sy < stamp.last_row; ++sy) {
            const std::int64_t y = py - stamp_centre + sy;
            if (y < top || y > bottom) continue;
            const auto& rising = stamp.rising[static_cast<std::size_t>(sy)];
            const auto& falling = stamp.falling[static_cast<std::size_t>(sy)];
            const unsigned char most = stamp.most[static_cast<std::size_t>(sy)];
            for (const int p : inks) {
                unsigned char* at = row_of(static_cast<std::size_t>(p), static_cast<int>(y)) + left;
                std::int64_t j = from;
                for (; j < rise_end; ++j) at[j] = std::max(at[j], rising[static_cast<std::size_t>(j)]);
                for (; j < middle_end; ++j) at[j] = std::max(at[j], most);
                for (; j < to; ++j) at[j] = std::max(at[j], falling[static_cast<std::size_t>(j - length + 1)]);
            }
        }
    }

    Page page_;
    int width_;
    int height_;
    int band_rows_;
    std::size_t stride_;
    // The ring: held_ rows from first_row_, whose slot is start_.
    int held_;
    int first_row_ = 0;
    std::size_t start_ = 0;
    Kept<RasterMemory> memory_;
    unsigned char* block_ = nullptr;
    std::array<unsigned char*, plane_count> planes_{};
    // Whether each slot of a plane has ink: a row none reached is not
    // laid over the others, nor cleared.
    std::array<std::vector<std::uint8_t>, plane_count> inked_;
    bool colour_ = false;
    std::vector<unsigned char> outline_row_;
    std::vector<unsigned char> light_;
    std::vector<unsigned char> mixed_;
};

// A drawing of pixels: each batch of dots stamped as it comes, the rows
// drawn a band at a time as they are done, and the rest of a page at its
// end.
class PictureDrawer : public PageDrawer {
public:
    explicit PictureDrawer(const Page& page) : raster_(page) {}

    void add(std::span<const Dot> dots, std::int64_t dy, std::int64_t diameter) override {
        raster_.strike(dots, dy, diameter);
    }
    void rows_done(int row) override {
        while (std::min(row, raster_.height()) - raster_.first_row() >= raster_.band_rows())
            put_rows(raster_.band_rows());
    }
    // A band of rows at a time, so that the planes hold a band.
    void add_page(std::span<const Dot> dots, std::int64_t dy, std::int64_t diameter) override {
        down_the_page(
            dots, dy, diameter, [&](std::span<const Dot> band) { add(band, dy, diameter); },
            [&](std::int64_t row) { rows_done(static_cast<int>(std::clamp<std::int64_t>(row, 0, raster_.height()))); });
    }
    void end_page() override {
        while (raster_.first_row() < raster_.height())
            put_rows(std::min(raster_.band_rows(), raster_.height() - raster_.first_row()));
        page_done();
        raster_.start_page();
    }

protected:
    // Draws the raster's next `rows` rows, at most band_rows().
    virtual void put_rows(int rows) = 0;
    virtual void page_done() = 0;

    Raster raster_;
};

class PixelsDrawer final : public PictureDrawer {
public:
    PixelsDrawer(Sink sink, const Page& page)
        : PictureDrawer(page),
          sink_(std::move(sink)),
          grey_(static_cast<std::size_t>(raster_.width()) * static_cast<std::size_t>(raster_.height())) {}

    void finish() override {}

private:
    void put_rows(int rows) override {
        const auto width = static_cast<std::size_t>(raster_.width());
        raster_.draw(rows, false, grey_.data() + static_cast<std::size_t>(raster_.first_row()) * width, width);
    }
    void page_done() override { sink_(std::string_view(reinterpret_cast<const char*>(grey_.data()), grey_.size())); }

    Sink sink_;
    std::vector<unsigned char> grey_;
};

// A deflate stream, the PNG's picture data or a PDF's stream, made by
// ISA-L's igzip at its fastest level: the same zlib stream that zlib makes,
// in a seventh of the time and a little smaller. A label's picture is 559
// KB of grey bytes, nearly all white, and zlib's fastest level spent 0.55
// ms on each, more than the rest of the preview together; and with zlib
// gone, a preview: target loads one library fewer at start-up. Its state
// is kept from one picture to the next, with the small level buffer: the
// default one, 276 KB, came fresh from the system for every label, and
// bands of 32 rows deflate no larger with the small one.
struct DeflateMemory {
    isal_zstream z{};
    std::vector<std::uint8_t> level_buffer = std::vector<std::uint8_t>(ISAL_DEF_LVL1_SMALL);
    std::vector<std::uint8_t> step = std::vector<std::uint8_t>(std::size_t{1} << 14);
};

class PictureDeflate {
public:
    explicit PictureDeflate(DeflateMemory& memory) : memory_(memory), z_(memory.z) { reset(); }

    // A new stream, nothing deflated yet.
    void reset() {
        z_ = isal_zstream{};
        isal_deflate_init(&z_);
        z_.level = 1;
        z_.level_buf = memory_.level_buffer.data();
        z_.level_buf_size = static_cast<std::uint32_t>(memory_.level_buffer.size());
        z_.gzip_flag = IGZIP_ZLIB;
    }

    // Everything deflated so far onto `out`, whole bytes that inflate can
    // read; the stream goes on.
    void flush(std::string& out) {
        z_.flush = SYNC_FLUSH;
        add(nullptr, 0, false, out);
        z_.flush = NO_FLUSH;
    }
    PictureDeflate(const PictureDeflate&) = delete;
    PictureDeflate& operator=(const PictureDeflate&) = delete;

    // Deflates `size` bytes onto `out`; with `last`, ends the stream.
    void add(const unsigned char* data, std::size_t size, bool last, std::string& out) {
        constexpr std::size_t most_in = std::size_t{1} << 30;
        std::vector<std::uint8_t>& step = memory_.step;
        do {
            const std::size_t taken = std::min(size, most_in);
            z_.next_in = const_cast<std::uint8_t*>(data);
            z_.avail_in = static_cast<std::uint32_t>(taken);
            z_.end_of_stream = last && taken == size ? 1 : 0;
            data += taken;
            size -= taken;
            do {
                z_.next_out = step.data();
                z_.avail_out = static_cast<std::uint32_t>(step.size());
                if (isal_deflate(&z_) != COMP_OK) throw std::runtime_error("isal_deflate failed");
                out.append(reinterpret_cast<const char*>(step.data()), step.size() - z_.avail_out);
            } while (z_.avail_in > 0 || z_.avail_out == 0 ||
                     (z_.end_of_stream != 0 && z_.internal_state.state != ZSTATE_END));
        } while (size > 0);
    }

private:
    DeflateMemory& memory_;
    isal_zstream& z_;
};

class PngDrawer final : public PictureDrawer {
public:
    // A label strip has at most png_most_pitches in its picture; a run of
    // sheets is counted before it is drawn.
    PngDrawer(Sink sink, const Page& page, bool refuse_long)
        : PictureDrawer(page),
          sink_(std::move(sink)),
          refuse_long_(refuse_long),
          most_pages_(page.label_outline ? png_most_pitches : std::int64_t{1} << 40),
          rows_(static_cast<std::size_t>(raster_.width() + 1) * static_cast<std::size_t>(raster_.band_rows())) {}

    // Past the picture's last page, the dots are not drawn.
    void add(std::span<const Dot> dots, std::int64_t dy, std::int64_t diameter) override {
        if (pages_ < most_pages_ || refuse_long_) PictureDrawer::add(dots, dy, diameter);
    }

    void finish() override {
        deflate_.add(nullptr, 0, true, data_);
        std::string start = "\x89PNG\r\n\x1a\n";
        sink_(start);
        std::string header;
        put_u32(header, static_cast<std::uint32_t>(raster_.width()));
        put_u32(header, static_cast<std::uint32_t>(pages_ * raster_.height()));
        // 8-bit grey (or RGB once a colour is struck), deflate, no filter, no
        // interlace.
        header += std::string{8, colour_ ? '\2' : '\0', 0, 0, 0};
        put_chunk(sink_, "IHDR", header);
        std::string density;
        const auto per_metre = static_cast<std::uint32_t>(std::lround(png_dpi / metres_per_inch));
        put_u32(density, per_metre);
        put_u32(density, per_metre);
        density.push_back(1);  // the unit is the metre
        put_chunk(sink_, "pHYs", density);
        constexpr std::size_t chunk_size = 1 << 16;
        for (std::size_t at = 0; at < data_.size(); at += chunk_size)
            put_chunk(sink_, "IDAT", std::string_view(data_).substr(at, chunk_size));
        put_chunk(sink_, "IEND", "");
    }

private:
    // The rows, each after its filter byte (0, none), deflated in one go:
    // a pitch of the strip is one band.
    void put_rows(int rows) override {
        if (pages_ >= most_pages_) {
            if (refuse_long_)
                throw TooLong("a strip of more than " + std::to_string(png_most_pitches) +
                              " labels is too long for a PNG");
            raster_.skip(rows);
            return;
        }
        if (!colour_ && raster_.colour()) to_colour();
        const std::size_t row_bytes = (colour_ ? 3u : 1u) * static_cast<std::size_t>(raster_.width()) + 1;
        raster_.draw(rows, colour_, rows_.data() + 1, row_bytes);
        deflate_.add(rows_.data(), row_bytes * static_cast<std::size_t>(rows), false, data_);
    }
    void page_done() override {
        if (pages_ < most_pages_) ++pages_;
    }

    // The first colour of the stream: the grey rows deflated so far are
    // inflated and deflated again as RGB, a band at a time, so that the
    // picture is grey for a stream that uses no colour and RGB for one
    // that does.
    void to_colour() {
        deflate_.flush(data_);
        const std::string grey = std::exchange(data_, std::string());
        deflate_.reset();
        colour_ = true;
        const auto width = static_cast<std::size_t>(raster_.width());
        const auto band = static_cast<std::size_t>(raster_.band_rows());
        rows_.assign((3 * width + 1) * band, 0);
        std::vector<unsigned char> grey_rows((width + 1) * band);
        const auto in = std::make_unique<inflate_state>();
        isal_inflate_init(in.get());
        in->crc_flag = ISAL_ZLIB;
        in->next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(grey.data()));
        in->avail_in = static_cast<std::uint32_t>(grey.size());
        // The stream was flushed, not ended: it has been read once all of it
        // is taken and no band came out whole.
        for (bool more = true; more;) {
            in->next_out = grey_rows.data();
            in->avail_out = static_cast<std::uint32_t>(grey_rows.size());
            if (isal_inflate(in.get()) != ISAL_DECOMP_OK) throw std::runtime_error("isal_inflate failed");
            more = in->avail_out == 0;
            const std::size_t count = (grey_rows.size() - in->avail_out) / (width + 1);
            for (std::size_t r = 0; r < count; ++r) {
                const unsigned char* from = grey_rows.data() + r * (width + 1) + 1;
                unsigned char* to = rows_.data() + r * (3 * width + 1) + 1;
                for (std::size_t x = 0; x < width; ++x) to[3 * x] = to[3 * x + 1] = to[3 * x + 2] = from[x];
            }
            deflate_.add(rows_.data(), (3 * width + 1) * count, false, data_);
        }
    }

    Sink sink_;
    bool refuse_long_;
    std::int64_t most_pages_;
    std::vector<unsigned char> rows_;
    Kept<DeflateMemory, PngDrawer> memory_;
    PictureDeflate deflate_{*memory_};
    std::string data_;
    std::int64_t pages_ = 0;
    bool colour_ = false;
};

// A PDF's deflate states, kept from one drawing to the next: one for the
// streams written whole, and one for each plane's stream of a page, made
// the first time that plane is struck.
struct PdfDeflateMemory {
    std::array<std::unique_ptr<DeflateMemory>, most_passes + ink_planes + 1> streams;
    DeflateMemory& stream(std::size_t at) {
        if (!streams[at]) streams[at] = std::make_unique<DeflateMemory>();
        return *streams[at];
    }
};

// PDF, written by hand as PNG is: each page goes out as soon as it is
// drawn, and only the place of each object stays until the end. The pages
// share one drawing of the outline; a page's dots are integers of the
// printer's grid, which the page's matrix turns into points.
class PdfDrawer final : public PageDrawer {
public:
    PdfDrawer(Sink sink, const Page& page) : sink_(std::move(sink)), page_(page) {
        put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
        begin_object(catalog);
        put("<< /Type /Catalog /Pages " + reference(pages) + " >>\nendobj\n");
        begin_object(strike_state);
        put("<< /Type /ExtGState /CA " + decimal(strike_ink) + " >>\nendobj\n");
        begin_object(outline_state);
        put("<< /Type /ExtGState /CA " + decimal(outline_ink) + " >>\nendobj\n");
        // A sheet has no outline: its object is there, empty, and no page
        // draws it.
        begin_object(outline);
        put_stream(page_.label_outline ? outline_drawing() : std::string());
    }

    // Each batch's runs of dots join the page's content, deflated as they
    // come, one stream for each plane: black a pass at a time, each over
    // the last, then each ink, its light multiplied with what is under it.
    // A plane's strokes are one path across its page, so that where dots
    // of two batches overlap the ink is not laid twice.
    void add(std::span<const Dot> dots, std::int64_t dy, std::int64_t diameter) override {
        diameter_ = diameter;
        for (std::vector<Dot>& plane : plane_dots_) plane.clear();
        for (const Dot& d : dots) {
            std::array<int, 3> planes{};
            const int count = planes_of(d, planes);
            const Dot at{page_x(d, page_), d.y + dy};
            for (int p = 0; p < count; ++p)
                plane_dots_[static_cast<std::size_t>(planes[static_cast<std::size_t>(p)])].push_back(at);
        }
        for (std::size_t plane = 0; plane < plane_dots_.size(); ++plane) {
            std::vector<Dot>& rows = plane_dots_[plane];
            if (rows.empty()) continue;
            // Row by row, left to right, each place once: a raster's dots
            // come that way already.
            const auto before = [](const Dot& a, const Dot& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; };
            if (!std::is_sorted(rows.begin(), rows.end(), before))
                sort_dots(
                    rows, [](const Dot& d) { return d.y; }, [](const Dot& a, const Dot& b) { return a.x < b.x; });
            rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
            std::string& content = content_;
            content.clear();
            content.reserve(rows.size() * 16 + 64);
            draw_runs(
                content, rows, [](const Dot& d) { return d.y; }, [](const Dot& d) { return d.x; }, columns_, diameter);
            sort_dots(
                columns_, [](const Dot& d) { return d.x; }, [](const Dot& a, const Dot& b) { return a.y < b.y; });
            draw_runs(
                content, columns_, [](const Dot& d) { return d.x; }, [](const Dot& d) { return d.y; }, rows, diameter);
            for (const Dot& d : rows) point(content, d);
            std::string start;
            if (plane >= most_passes) {
                const auto& rgb = ink_colours[plane - most_passes].rgb;
                start = "q /mix gs " + decimal(rgb[0] / 255.0) + " " + decimal(rgb[1] / 255.0) + " " +
                        decimal(rgb[2] / 255.0) + " RG\n";
            }
            planes_[plane].add(memory_->stream(plane), start, content);
        }
    }
    void rows_done(int) override {}

    void end_page() override {
        const int page_object = next_object_++;
        std::string contents = page_.label_outline ? reference(outline) : "";
        std::string mix;
        bool any = false;
        for (std::size_t plane = 0; plane < planes_.size(); ++plane) {
            PlaneStream& stream = planes_[plane];
            if (!stream.open) continue;
            if (!any) {
                // The page's grid and the dots' pen, before the first plane.
                const int start = next_object_++;
                contents += (contents.empty() ? "" : " ") + reference(start);
                begin_object(start);
                put_stream(matrix() + " cm " + std::to_string(diameter_) + " w 1 J 1 j /ink gs\n");
                any = true;
            }
            const bool ink = plane >= static_cast<std::size_t>(most_passes);
            if (ink && mix_state_ == 0) {
                // The state that mixes inks, written once, before the first
                // page that has colour.
                mix_state_ = next_object_++;
                begin_object(mix_state_);
                put("<< /Type /ExtGState /CA " + decimal(strike_ink) + " /BM /Multiply >>\nendobj\n");
            }
            if (ink) mix = " /mix " + reference(mix_state_);
            const int object = next_object_++;
            contents += " " + reference(object);
            begin_object(object);
            put_packed(stream.finish(ink ? "S Q\n" : "S\n"));
        }
        begin_object(page_object);
        put("<< /Type /Page /Parent " + reference(pages) + " /MediaBox [0 0 " + decimal(page_width_points()) + " " +
            decimal(page_height_points()) + "] /Resources << /ExtGState << /ink " + reference(strike_state) +
            " /edge " + reference(outline_state) + mix + " >> >> /Contents [" + contents + "] >>\nendobj\n");
        kids_.push_back(page_object);
    }

    void finish() override {
        begin_object(pages);
        std::string kids;
        for (int kid : kids_) kids += reference(kid) + " ";
        put("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kids_.size()) + " >>\nendobj\n");
        const std::uint64_t xref = written_;
        std::string table = "xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f \n";
        for (std::size_t i = 1; i < offsets_.size(); ++i) {
            std::array<char, 24> entry{};
            std::snprintf(entry.data(), entry.size(), "%010llu 00000 n \n",
                          static_cast<unsigned long long>(offsets_[i]));
            table += entry.data();
        }
        put(table);
        put("trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root " + reference(catalog) +
            " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    }

private:
    static constexpr int catalog = 1;
    static constexpr int pages = 2;
    static constexpr int strike_state = 3;
    static constexpr int outline_state = 4;
    static constexpr int outline = 5;

    double page_width_points() const {
        return page_.label_outline ? page_width_mm / mm_per_inch * points_per_inch
                                   : static_cast<double>(page_.width) / units_per_inch * points_per_inch;
    }
    double page_height_points() const { return static_cast<double>(page_.length) / units_per_inch * points_per_inch; }
    static std::string reference(int object) { return std::to_string(object) + " 0 R"; }
    static std::string decimal(double v) {
        std::array<char, 32> text{};
        std::snprintf(text.data(), text.size(), "%.4f", v);
        return text.data();
    }
    // Printer units, y growing down from the top of the page, to points.
    // The scale (1/30) has every digit a reader takes: four would put a dot
    // near the foot of an A4 sheet 0.3 mm from its place.
    std::string matrix() const {
        const double scale = points_per_inch / units_per_inch;
        std::array<char, 32> text{};
        std::snprintf(text.data(), text.size(), "%.10f", scale);
        const std::string exact = text.data();
        return exact + " 0 0 -" + exact + " 0 " + decimal(page_height_points());
    }

    // The label's outline, its corners quarter circles of four Bézier curves.
    std::string outline_drawing() const {
        const double r = label_corner_mm * units_per_mm;
        const double k = r * 0.5523;  // the control points of a quarter circle
        const double left = label_left_mm * units_per_mm;
        const double right = (label_left_mm + label_width_mm) * units_per_mm;
        const double top = label_top_mm * units_per_mm;
        const double bottom = (label_top_mm + label_height_mm) * units_per_mm;
        const auto point = [](double x, double y) { return decimal(x) + " " + decimal(y) + " "; };
        std::string path = "q " + matrix() + " cm /edge gs " + decimal(outline_width_mm * units_per_mm) + " w\n";
        path += point(left + r, top) + "m " + point(right - r, top) + "l ";
        path += point(right - r + k, top) + point(right, top + r - k) + point(right, top + r) + "c ";
        path += point(right, bottom - r) + "l ";
        path += point(right, bottom - r + k) + point(right - r + k, bottom) + point(right - r, bottom) + "c ";
        path += point(left + r, bottom) + "l ";
        path += point(left + r - k, bottom) + point(left, bottom - r + k) + point(left, bottom - r) + "c ";
        path += point(left, top + r) + "l ";
        path += point(left, top + r - k) + point(left + r - k, top) + point(left + r, top) + "c h S Q\n";
        return path;
    }

    static void number(std::string& out, std::int64_t v) {
        std::array<char, 24> text{};
        const auto end = std::to_chars(text.data(), text.data() + text.size(), v).ptr;
        out.append(text.data(), end);
        out += ' ';
    }
    // A dot on its own: a closed path of one point, which a round cap
    // draws as a filled circle, in half the bytes of a line of no length.
    static void point(std::string& out, const Dot& at) {
        number(out, at.x);
        number(out, at.y);
        out += "m h\n";
    }
    static void line(std::string& out, const Dot& from, const Dot& to) {
        number(out, from.x);
        number(out, from.y);
        out += "m ";
        number(out, to.x);
        number(out, to.y);
        out += "l\n";
    }

    // Each run of `dots` (in order of line, then place) whose steps leave
    // the dots running together becomes one line with round caps; the dots
    // on their own go to `single`, each later a line of no length, which PDF
    // draws as a filled circle.
    template <typename Line, typename Place>
    static void draw_runs(std::string& out, const std::vector<Dot>& dots, Line line_of, Place place_of,
                          std::vector<Dot>& single, std::int64_t diameter) {
        single.clear();
        std::size_t run = 0;
        for (std::size_t i = 1; i <= dots.size(); ++i) {
            if (i < dots.size() && line_of(dots[i]) == line_of(dots[i - 1]) &&
                place_of(dots[i]) - place_of(dots[i - 1]) <= diameter * 3 / 5)
                continue;
            if (i - run > 1) line(out, dots[run], dots[i - 1]);
            else single.push_back(dots[run]);
            run = i;
        }
    }

    void put(std::string_view bytes) {
        sink_(bytes);
        written_ += bytes.size();
    }
    void begin_object(int object) {
        if (offsets_.size() <= static_cast<std::size_t>(object)) offsets_.resize(static_cast<std::size_t>(object) + 1);
        offsets_[static_cast<std::size_t>(object)] = written_;
        put(std::to_string(object) + " 0 obj\n");
    }
    void put_stream(const std::string& content) {
        PictureDeflate deflate(memory_->stream(planes_.size()));
        std::string packed;
        deflate.add(reinterpret_cast<const unsigned char*>(content.data()), content.size(), true, packed);
        put_packed(packed);
    }
    void put_packed(const std::string& packed) {
        put("<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n");
        put(packed);
        put("\nendstream\nendobj\n");
    }

    // The strokes of one plane of a page, deflated as they come.
    class PlaneStream {
    public:
        // `start` opens the stream, before the page's first strokes.
        void add(DeflateMemory& memory, std::string_view start, std::string_view bytes) {
            if (!open) {
                if (!deflate_) deflate_.emplace(memory);
                else deflate_->reset();
                open = true;
                packed_.clear();
                deflate_some(start, false);
            }
            deflate_some(bytes, false);
        }
        // The plane's stream whole, `end` closing it; the plane is empty
        // again.
        std::string finish(std::string_view end) {
            deflate_some(end, true);
            open = false;
            std::string packed;
            packed.swap(packed_);
            return packed;
        }
        bool open = false;

    private:
        void deflate_some(std::string_view bytes, bool last) {
            deflate_->add(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), last, packed_);
        }

        std::optional<PictureDeflate> deflate_;
        std::string packed_;
    };

    Sink sink_;
    Page page_;
    Kept<PdfDeflateMemory, PdfDrawer> memory_;
    std::string content_;
    std::array<PlaneStream, most_passes + ink_planes> planes_;
    std::int64_t diameter_ = dot_diameter;
    int mix_state_ = 0;
    std::uint64_t written_ = 0;
    std::vector<std::uint64_t> offsets_{0};
    std::vector<int> kids_;
    int next_object_ = outline + 1;
    std::array<std::vector<Dot>, most_passes + ink_planes> plane_dots_;
    std::vector<Dot> columns_;
};

std::unique_ptr<PageDrawer> drawer(Format format, Sink sink, const Page& page, bool refuse_long) {
    switch (format) {
        case Format::png: return std::make_unique<PngDrawer>(std::move(sink), page, refuse_long);
        case Format::pdf: return std::make_unique<PdfDrawer>(std::move(sink), page);
        case Format::pixels: break;
    }
    return std::make_unique<PixelsDrawer>(std::move(sink), page);
}

}  // namespace

// The dots of the pitches not yet drawn, their y counted from the top of
// the first page.
class Drawing::Pages {
public:
    explicit Pages(std::unique_ptr<PageDrawer> drawer) : drawer_(std::move(drawer)) {}

    void add(const Strip& strip) {
        // No strip goes farther than the printer's limit and the line the
        // head stands on there: a dot beyond is none the printer struck.
        const std::int64_t top = offset_ + first_line;
        const std::int64_t lowest = top + std::max(strip.length, escp::max_strip_length) + label_pitch;
        for (const Dot& d : strip.dots) {
            const std::int64_t y = top + d.y;
            if (y > lowest) {
                last_dot_page_ = std::max(last_dot_page_, lowest / label_pitch);
                continue;
            }
            if (y + dot_diameter < next_page_ * label_pitch) continue;
            Dot at = d;
            at.y = y;
            dots_.push_back(at);
            if (y >= 0) last_dot_page_ = std::max(last_dot_page_, y / label_pitch);
        }
        offset_ += strip.length;
        diameter_ = strip.dot_diameter;
        const std::int64_t head = offset_ + first_line;
        draw_until(floor_div(head - reach_above_head - dot_diameter, label_pitch));
    }

    void finish() {
        const std::int64_t paper = (offset_ + label_pitch - 1) / label_pitch;
        draw_until(std::max({std::int64_t{1}, paper, last_dot_page_ + 1}));
        drawer_->finish();
    }

    std::int64_t pages() const { return next_page_; }

private:
    // Draws the pages before `end`.
    void draw_until(std::int64_t end) {
        if (next_page_ >= end) return;
        sort_for_drawing(dots_);
        dots_.erase(std::unique(dots_.begin(), dots_.end()), dots_.end());
        const auto by_y = [](const Dot& d, std::int64_t y) { return d.y < y; };
        for (; next_page_ < end; ++next_page_) {
            const std::int64_t top = next_page_ * label_pitch - dot_diameter;
            const std::int64_t bottom = (next_page_ + 1) * label_pitch + dot_diameter;
            const Dot* begin_of_dots = dots_.data();
            const Dot* end_of_dots = begin_of_dots + dots_.size();
            const Dot* first = std::lower_bound(begin_of_dots, end_of_dots, top, by_y);
            const Dot* last = std::lower_bound(first, end_of_dots, bottom, by_y);
            drawer_->add_page(std::span<const Dot>(first, last), -next_page_ * label_pitch, diameter_);
            drawer_->end_page();
        }
        const std::int64_t kept = next_page_ * label_pitch - dot_diameter;
        std::erase_if(dots_, [kept](const Dot& d) { return d.y < kept; });
    }

    std::unique_ptr<PageDrawer> drawer_;
    std::vector<Dot> dots_;
    std::int64_t offset_ = 0;
    std::int64_t next_page_ = 0;
    std::int64_t last_dot_page_ = 0;
    std::int64_t diameter_ = dot_diameter;
};

Drawing::Drawing(Format format, Sink sink, bool refuse_long)
    : pages_(std::make_unique<Pages>(drawer(format, std::move(sink), strip_page, refuse_long))) {}

Drawing::~Drawing() = default;

void Drawing::add(const Strip& strip) { pages_->add(strip); }

void Drawing::finish() { pages_->finish(); }

std::int64_t Drawing::pages() const { return pages_->pages(); }

std::int64_t pitch_count(const Strip& strip) {
    std::int64_t end = std::max<std::int64_t>((strip.length + label_pitch - 1) / label_pitch, 1);
    for (const Dot& d : strip.dots)
        if (d.y + first_line >= 0) end = std::max(end, (d.y + first_line) / label_pitch + 1);
    // No strip goes farther than the printer's limit and the line the head
    // stands on there: a dot beyond is none the printer struck.
    constexpr std::int64_t most = (escp::max_strip_length + label_pitch - 1) / label_pitch + 1;
    return std::min(end, most);
}

std::int64_t png_most_sheets(const escp::Paper& paper) {
    const std::int64_t rows = std::max<std::int64_t>(paper.length / units_per_pixel, 1);
    return std::max<std::int64_t>(png_most_rows / rows, 1);
}

void write_png(const Strip& strip, const Sink& sink) {
    Drawing drawing(Format::png, sink, false);
    drawing.add(strip);
    drawing.finish();
}

void write_pdf(const Strip& strip, const Sink& sink) {
    Drawing drawing(Format::pdf, sink);
    drawing.add(strip);
    drawing.finish();
}

// Sheets drawn as the paper moves past them: a dot is struck on the sheet
// its centre lies on, as soon as it comes, and a sheet's rows are drawn as
// soon as the head is far enough below them that no later dot reaches
// them. Only the dots of a band that reach the sheets below wait, for
// their sheet.
class SheetDrawing::Sheets {
public:
    Sheets(Format format, const escp::Paper& paper, Sink sink)
        : length_(paper.length),
          rows_(png_page_height(sheet_page(paper))),
          drawer_(drawer(format, std::move(sink), sheet_page(paper), false)) {}

    // A whole sheet, the next one: its dots go in order down the sheet, so
    // that each row is drawn once the dots after it can no longer reach it.
    void add(const Strip& sheet) {
        const std::int64_t top = sheets_ * length_;
        diameter_ = sheet.dot_diameter;
        std::vector<Dot>& dots = sorted_;
        dots.assign(sheet.dots.begin(), sheet.dots.end());
        sort_dots(
            dots, [](const Dot& d) { return d.y; }, [](const Dot&, const Dot&) { return false; });
        down_the_page(
            dots, 0, diameter_, [&](std::span<const Dot> band) { place(band, top); },
            [&](std::int64_t row) { draw_until(top + std::min(row * units_per_pixel, length_), false); });
        advance_ = std::max(advance_, top + length_);
        draw_until(advance_ - reach_above_head - diameter_, false);
    }

    // A band of the paper: no dot of it lies above its highest, and none
    // to come above the head's line, less what a line of double height
    // reaches. The rows above both are drawn before its dots are struck, so
    // that the rows held go no farther than the band.
    void add_band(const Strip& band, std::int64_t top, std::int64_t advance) {
        diameter_ = band.dot_diameter;
        std::int64_t highest = std::max(advance_, advance) - reach_above_head;
        for (const Dot& d : band.dots) highest = std::min(highest, top + d.y);
        draw_until(highest - diameter_, false);
        place(band.dots, top);
        advance_ = std::max(advance_, advance);
        draw_until(advance_ - reach_above_head - diameter_, false);
    }

    // Draws the sheets left: the one the paper is in counts only if
    // something is on it, or if no sheet came out before it.
    void finish() {
        draw_until(advance_ + length_, true);
        drawer_->finish();
    }

    std::int64_t sheets() const { return sheets_; }

private:
    // Each dot, top + d.y from the first sheet's top edge, to the sheet its
    // centre lies on: struck on the one being drawn, kept for one below,
    // lost on one drawn already.
    void place(std::span<const Dot> dots, std::int64_t top) {
        const std::int64_t dy = top - sheets_ * length_;
        std::size_t run = 0;
        for (std::size_t i = 0; i < dots.size(); ++i) {
            const std::int64_t y = dots[i].y + dy;
            if (y >= 0 && y < length_) continue;
            strike(dots.subspan(run, i - run), dy);
            if (y >= length_) below_.push_back({dots[i].x, dots[i].y + top, dots[i].pass, dots[i].ink});
            run = i + 1;
        }
        strike(dots.subspan(run), dy);
    }

    void strike(std::span<const Dot> dots, std::int64_t dy) {
        if (dots.empty()) return;
        // A sheet after the first is drawn once something is on it: its
        // rows the paper has moved past go first, blank.
        if (!has_dots_) {
            has_dots_ = true;
            drawer_->rows_done(done_rows_);
        }
        drawer_->add(dots, dy, diameter_);
    }

    // Draws every row above `y`; the sheets the paper has moved past whole.
    void draw_until(std::int64_t y, bool ending) {
        while (true) {
            const std::int64_t sheet_top = sheets_ * length_;
            const bool passed = advance_ >= sheet_top + length_;
            const bool last = ending && !passed;
            if (!passed && !last) {
                const std::int64_t done = (std::min(y, sheet_top + length_) - sheet_top) / units_per_pixel;
                done_rows_ = std::max(done_rows_, static_cast<int>(std::clamp<std::int64_t>(done, 0, rows_)));
                // The paper a form feed has just loaded is not printed
                // until something is on it.
                if (sheets_ == 0 || has_dots_) drawer_->rows_done(done_rows_);
                return;
            }
            if (last && sheets_ > 0 && !has_dots_) return;
            drawer_->end_page();
            ++sheets_;
            has_dots_ = false;
            done_rows_ = 0;
            std::vector<Dot> waiting = std::exchange(below_, {});
            place(waiting, 0);
            if (last) return;
        }
    }

    std::int64_t length_;
    int rows_;
    std::unique_ptr<PageDrawer> drawer_;
    std::vector<Dot> sorted_;
    std::vector<Dot> below_;  // the dots of sheets below, y from the first's top
    std::int64_t sheets_ = 0;
    std::int64_t advance_ = 0;
    int done_rows_ = 0;      // of the sheet being drawn, that no dot to come reaches
    bool has_dots_ = false;  // on the sheet being drawn
    std::int64_t diameter_ = dot_diameter;
};

SheetDrawing::SheetDrawing(Format format, const escp::Paper& paper, Sink sink)
    : sheets_(std::make_unique<Sheets>(format, paper, std::move(sink))) {}
SheetDrawing::~SheetDrawing() = default;

void SheetDrawing::add(const Strip& sheet) { sheets_->add(sheet); }
void SheetDrawing::add_band(const Strip& band) { sheets_->add_band(band, band.top, band.top + band.length); }
std::int64_t SheetDrawing::sheets() const { return sheets_->sheets(); }
void SheetDrawing::finish() { sheets_->finish(); }

void write_sheets_png(std::span<const Strip> sheets, const escp::Paper& paper, const Sink& sink) {
    SheetDrawing png(Format::png, paper, sink);
    for (const Strip& sheet : sheets) png.add(sheet);
    png.finish();
}

int sheet_picture_width(const escp::Paper& paper) { return png_width(sheet_page(paper)); }
int sheet_picture_height(const escp::Paper& paper) { return png_page_height(sheet_page(paper)); }

}  // namespace galvinor::render
