#include "render/render.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace galvinor::render {
namespace {

using escp::Dot;
using escp::Strip;
using escp::units_per_inch;

constexpr double mm_per_inch = 25.4;
constexpr double units_per_mm = units_per_inch / mm_per_inch;

// The paper, in millimetres from the top left corner of one pitch.
constexpr double page_width_mm = 73;
constexpr double label_left_mm = 2;
constexpr double label_width_mm = 69;
constexpr double label_height_mm = 36;
constexpr double label_corner_mm = 3;
constexpr double outline_width_mm = 0.25;
// The strip is loaded so that the 24 columns of a label line sit centred:
// column 0 begins 4 mm into the label, 6 mm from the page's edge (to the
// nearest printer unit, so that every dot stays on the grid).
constexpr double column_0_mm = label_left_mm + 4;
constexpr auto column_0 = static_cast<std::int64_t>(column_0_mm * units_per_mm + 0.5);

// The page a drawing is cut into: a pitch of the strip, or a sheet.
struct Page {
    std::int64_t width = 0;
    std::int64_t length = 0;
    std::int64_t column_0 = 0;
    bool label_outline = false;
};
constexpr Page strip_page{static_cast<std::int64_t>(page_width_mm * units_per_mm + 0.5), label_pitch, column_0, true};
Page sheet_page(const escp::Paper& paper) { return {paper.width, paper.length, paper.column_0, false}; }

constexpr double outline_ink = 0.25;  // light grey on white
constexpr std::int64_t dot_diameter = units_per_inch / 72;

constexpr int png_dpi = 360;
constexpr std::int64_t units_per_pixel = units_per_inch / png_dpi;
constexpr double points_per_inch = 72;
constexpr double metres_per_inch = 0.0254;

int png_width(const Page& page) {
    return page.label_outline ? static_cast<int>(std::ceil(page_width_mm / mm_per_inch * png_dpi))
                              : static_cast<int>((page.width + units_per_pixel - 1) / units_per_pixel);
}
int png_page_height(const Page& page) { return static_cast<int>(page.length / units_per_pixel); }

// cairo and zlib are C: an exception from a sink waits here until they have
// returned.
struct SinkCall {
    const Sink& sink;
    std::exception_ptr error;

    bool put(std::string_view bytes) {
        if (error) return false;
        try {
            sink(bytes);
            return true;
        } catch (...) {
            error = std::current_exception();
            return false;
        }
    }
    void rethrow() const {
        if (error) std::rethrow_exception(error);
    }
};

// The dots in the order a pitch is drawn, each place struck once: a second
// strike on the same place adds nothing a reader could see.
std::vector<Dot> drawing_order(const Strip& strip) {
    std::vector<Dot> dots = strip.dots;
    std::sort(dots.begin(), dots.end(), [](const Dot& a, const Dot& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    dots.erase(std::unique(dots.begin(), dots.end()), dots.end());
    return dots;
}

// The dots that touch pitch `index`, from a list in drawing order.
std::pair<const Dot*, const Dot*> dots_of_pitch(const std::vector<Dot>& dots, std::int64_t index, std::int64_t pitch) {
    const std::int64_t top = index * pitch - dot_diameter;
    const std::int64_t bottom = (index + 1) * pitch + dot_diameter;
    const auto by_y = [](const Dot& d, std::int64_t y) { return d.y < y; };
    const Dot* first = std::lower_bound(dots.data(), dots.data() + dots.size(), top, by_y);
    const Dot* last = std::lower_bound(first, dots.data() + dots.size(), bottom, by_y);
    return {first, last};
}

void draw_outline(cairo_t* cr) {
    cairo_set_source_rgba(cr, 0, 0, 0, outline_ink);
    cairo_set_line_width(cr, outline_width_mm * units_per_mm);
    const double r = label_corner_mm * units_per_mm;
    const double left = label_left_mm * units_per_mm;
    const double right = (label_left_mm + label_width_mm) * units_per_mm;
    const double top = 0;
    const double bottom = label_height_mm * units_per_mm;
    cairo_new_sub_path(cr);
    cairo_arc(cr, right - r, top + r, r, -M_PI / 2, 0);
    cairo_arc(cr, right - r, bottom - r, r, 0, M_PI / 2);
    cairo_arc(cr, left + r, bottom - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, left + r, top + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_stroke(cr);
}

// A dot's centre on the page of its pitch, in printer units.
std::int64_t page_x(const Dot& d, const Page& page) { return page.column_0 + d.x; }
std::int64_t page_y(const Dot& d, std::int64_t index, const Page& page) { return d.y - index * page.length; }

// The dots of a page as one path: each a line of no length with round caps,
// which PDF draws as a filled circle.
void draw_dots(cairo_t* cr, const Dot* first, const Dot* last, std::int64_t index, const Page& page,
               std::int64_t diameter) {
    if (first == last) return;
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, static_cast<double>(diameter));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (const Dot* d = first; d != last; ++d) {
        const auto x = static_cast<double>(page_x(*d, page));
        const auto y = static_cast<double>(page_y(*d, index, page));
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x, y);
    }
    cairo_stroke(cr);
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// A pixel holds 6 x 6 places of the printer's grid. A dot is drawn once for
// each place it can take within a pixel; drawing a page is then a copy of
// the right one at each dot, far quicker than filling thousands of circles.
constexpr int phases = static_cast<int>(units_per_pixel);
constexpr int stamp_size = 7;  // the dot's 5 pixels, and its edge at any phase
constexpr int stamp_centre = stamp_size / 2;

struct Stamp {
    std::array<unsigned char, stamp_size * stamp_size> ink{};
};
using Stamps = std::array<Stamp, phases * phases>;

// The stamps of a dot of the given diameter.
Stamps make_stamps(std::int64_t diameter) {
    Stamps made{};
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_A8, stamp_size, stamp_size));
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int fy = 0; fy < phases; ++fy) {
        for (int fx = 0; fx < phases; ++fx) {
            Context cr(cairo_create(surface.get()));
            cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
            cairo_paint(cr.get());
            cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
            const double radius = static_cast<double>(diameter) / 2 / units_per_pixel;
            cairo_arc(cr.get(), stamp_centre + static_cast<double>(fx) / phases,
                      stamp_centre + static_cast<double>(fy) / phases, radius, 0, 2 * M_PI);
            cairo_fill(cr.get());
            cairo_surface_flush(surface.get());
            const unsigned char* data = cairo_image_surface_get_data(surface.get());
            Stamp& stamp = made[static_cast<std::size_t>(fy * phases + fx)];
            for (int y = 0; y < stamp_size; ++y)
                std::copy_n(data + y * stride, stamp_size, stamp.ink.begin() + y * stamp_size);
        }
    }
    return made;
}

// A 9-pin head's dots, or a 24-pin head's.
const Stamps& dot_stamps(std::int64_t diameter) {
    if (diameter == escp::twenty_four_pin_dot) {
        static const Stamps small = make_stamps(escp::twenty_four_pin_dot);
        return small;
    }
    static const Stamps stamps = make_stamps(dot_diameter);
    return stamps;
}

// Ink already there stays: where dots overlap, the darker wins.
void stamp_dots(unsigned char* data, int stride, int width, int height, const Dot* first, const Dot* last,
                std::int64_t index, const Page& page, std::int64_t diameter) {
    const Stamps& stamps = dot_stamps(diameter);
    for (const Dot* d = first; d != last; ++d) {
        const std::int64_t ux = page_x(*d, page);
        const std::int64_t uy = page_y(*d, index, page);
        const std::int64_t px = (ux >= 0 ? ux / phases : (ux - phases + 1) / phases);
        const std::int64_t py = (uy >= 0 ? uy / phases : (uy - phases + 1) / phases);
        const auto& stamp = stamps[static_cast<std::size_t>((uy - py * phases) * phases + (ux - px * phases))];
        const std::int64_t left = px - stamp_centre;
        const std::int64_t top = py - stamp_centre;
        for (int sy = 0; sy < stamp_size; ++sy) {
            const std::int64_t y = top + sy;
            if (y < 0 || y >= height) continue;
            unsigned char* row = data + y * stride;
            for (int sx = 0; sx < stamp_size; ++sx) {
                const std::int64_t x = left + sx;
                if (x < 0 || x >= width) continue;
                row[x] = std::max(row[x], stamp.ink[static_cast<std::size_t>(sy * stamp_size + sx)]);
            }
        }
    }
}

// PNG, written by hand for its pHYs chunk, which cairo leaves out, and so
// that a long strip goes out one pitch at a time.
void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void put_chunk(SinkCall& out, std::string_view type, std::string_view data) {
    std::string chunk;
    chunk.reserve(data.size() + 12);
    put_u32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk += type;
    chunk += data;
    const auto* typed = reinterpret_cast<const Bytef*>(chunk.data() + 4);
    put_u32(chunk, static_cast<std::uint32_t>(crc32(0, typed, static_cast<uInt>(data.size() + 4))));
    out.put(chunk);
}

class PngWriter {
public:
    PngWriter(SinkCall& out, int width, std::int64_t height, int level = Z_BEST_SPEED)
        : out_(out), row_(static_cast<std::size_t>(width) + 1, 0) {
        if (height > 0x7FFFFFFF) throw std::length_error("strip too long for a PNG");
        out_.put("\x89PNG\r\n\x1a\n");
        std::string header;
        put_u32(header, static_cast<std::uint32_t>(width));
        put_u32(header, static_cast<std::uint32_t>(height));
        header += std::string{8, 0, 0, 0, 0};  // 8-bit grey, deflate, no filter, no interlace
        put_chunk(out_, "IHDR", header);
        std::string density;
        const auto per_metre = static_cast<std::uint32_t>(std::lround(png_dpi / metres_per_inch));
        put_u32(density, per_metre);
        put_u32(density, per_metre);
        density.push_back(1);  // the unit is the metre
        put_chunk(out_, "pHYs", density);
        if (deflateInit2(&z_, level, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) throw std::runtime_error("deflateInit failed");
    }
    ~PngWriter() { deflateEnd(&z_); }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // One row of ink coverage (0 paper, 255 black), stored as grey.
    void put_row(const unsigned char* ink) {
        for (std::size_t i = 1; i < row_.size(); ++i) row_[i] = static_cast<unsigned char>(255 - ink[i - 1]);
        deflate_some(row_.data(), row_.size(), Z_NO_FLUSH);
    }
    void finish() {
        deflate_some(nullptr, 0, Z_FINISH);
        put_chunk(out_, "IEND", "");
    }

private:
    void deflate_some(unsigned char* data, std::size_t size, int flush) {
        z_.next_in = data;
        z_.avail_in = static_cast<uInt>(size);
        int status = Z_OK;
        do {
            z_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
            z_.avail_out = static_cast<uInt>(buffer_.size());
            status = deflate(&z_, flush);
            const std::size_t produced = buffer_.size() - z_.avail_out;
            if (produced > 0) put_chunk(out_, "IDAT", std::string_view(buffer_.data(), produced));
        } while (z_.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    }

    SinkCall& out_;
    z_stream z_{};
    std::vector<unsigned char> row_;
    std::array<char, 1 << 16> buffer_{};
};

void check(cairo_status_t status) {
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(cairo_status_to_string(status));
}

}  // namespace

std::int64_t pitch_count(const Strip& strip) {
    std::int64_t end = std::max<std::int64_t>(strip.length, 1);
    for (const Dot& d : strip.dots) end = std::max(end, d.y + dot_diameter / 2);
    // No strip goes farther than the printer's limit and the line the head
    // stands on there: a dot beyond is none the printer struck.
    constexpr std::int64_t most = (escp::max_strip_length + label_pitch - 1) / label_pitch + 1;
    return std::min((end + label_pitch - 1) / label_pitch, most);
}

namespace {

// Each page of each strip, one under the other in one PNG: the pitches of
// the label strip, or one sheet a strip.
void write_png_pages(std::span<const Strip> strips, const Sink& sink, const Page& page, bool one_page_each) {
    SinkCall out{sink, nullptr};
    const int width = png_width(page);
    const int page_height = png_page_height(page);
    std::int64_t pages = 0;
    for (const Strip& strip : strips) pages += one_page_each ? 1 : pitch_count(strip);
    {
        // A sheet is eight times a label's pixels: it is packed for speed.
        PngWriter png(out, width, pages * page_height);
        // Ink on an alpha-only surface: a quarter of the memory of colour,
        // and the grey of the file is simply what the ink leaves of white.
        Surface surface(cairo_image_surface_create(CAIRO_FORMAT_A8, width, page_height));
        check(cairo_surface_status(surface.get()));
        const int stride = cairo_image_surface_get_stride(surface.get());
        for (const Strip& strip : strips) {
            const std::vector<Dot> dots = drawing_order(strip);
            const std::int64_t count = one_page_each ? 1 : pitch_count(strip);
            for (std::int64_t index = 0; index < count && !out.error; ++index) {
                {
                    Context cr(cairo_create(surface.get()));
                    cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
                    cairo_paint(cr.get());
                    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
                    cairo_scale(cr.get(), 1.0 / units_per_pixel, 1.0 / units_per_pixel);
                    if (page.label_outline) draw_outline(cr.get());
                    check(cairo_status(cr.get()));
                }
                cairo_surface_flush(surface.get());
                unsigned char* data = cairo_image_surface_get_data(surface.get());
                const auto [first, last] = dots_of_pitch(dots, index, page.length);
                stamp_dots(data, stride, width, page_height, first, last, index, page, strip.dot_diameter);
                cairo_surface_mark_dirty(surface.get());
                for (int y = 0; y < page_height && !out.error; ++y) png.put_row(data + y * stride);
            }
        }
        if (!out.error) png.finish();
    }
    out.rethrow();
}

}  // namespace

void write_png(const Strip& strip, const Sink& sink) { write_png_pages({&strip, 1}, sink, strip_page, false); }

void write_sheets_png(std::span<const Strip> sheets, const escp::Paper& paper, const Sink& sink) {
    write_png_pages(sheets, sink, sheet_page(paper), true);
}

struct SheetPdf::Drawing {
    Drawing(const Sink& sink, const Page& page) : out{sink, nullptr}, geometry(page) {
        constexpr double points_per_unit = points_per_inch / units_per_inch;
        const auto write = [](void* closure, const unsigned char* data, unsigned int length) {
            auto* call = static_cast<SinkCall*>(closure);
            return call->put(std::string_view(reinterpret_cast<const char*>(data), length)) ? CAIRO_STATUS_SUCCESS
                                                                                            : CAIRO_STATUS_WRITE_ERROR;
        };
        const double width = page.label_outline ? page_width_mm / mm_per_inch * points_per_inch
                                                : static_cast<double>(page.width) * points_per_unit;
        surface.reset(cairo_pdf_surface_create_for_stream(write, &out, width,
                                                          static_cast<double>(page.length) * points_per_unit));
        cr.reset(cairo_create(surface.get()));
        cairo_scale(cr.get(), points_per_unit, points_per_unit);
    }

    // The first `count` pages of a strip.
    void add(const Strip& strip, std::int64_t count) {
        const std::vector<Dot> dots = drawing_order(strip);
        for (std::int64_t index = 0; index < count && !out.error; ++index) {
            const auto [first, last] = dots_of_pitch(dots, index, geometry.length);
            if (geometry.label_outline) draw_outline(cr.get());
            draw_dots(cr.get(), first, last, index, geometry, strip.dot_diameter);
            cairo_show_page(cr.get());
        }
        out.rethrow();
    }

    void finish() {
        cr.reset();
        cairo_surface_finish(surface.get());
        out.rethrow();
        check(cairo_surface_status(surface.get()));
    }

    SinkCall out;
    Page geometry;
    Surface surface;
    Context cr;
};

SheetPdf::SheetPdf(const escp::Paper& paper, const Sink& sink)
    : sink_(sink), drawing_(std::make_unique<Drawing>(sink_, sheet_page(paper))) {}
SheetPdf::~SheetPdf() = default;

void SheetPdf::add(const Strip& sheet) { drawing_->add(sheet, 1); }
void SheetPdf::finish() { drawing_->finish(); }

void write_pdf(const Strip& strip, const Sink& sink) {
    SheetPdf::Drawing drawing(sink, strip_page);
    drawing.add(strip, pitch_count(strip));
    drawing.finish();
}

}  // namespace galvinor::render
