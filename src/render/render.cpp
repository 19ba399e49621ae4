#include "render/render.hpp"

#include <cairo.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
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

constexpr double outline_ink = 0.25;  // light grey on white
// A pin's dot is 1/72 inch across: the dots of a stroke, 1/72 inch apart
// or less, touch as on paper.
constexpr std::int64_t dot_diameter = units_per_inch / 72;
// One strike of the ribbon leaves dark grey; a place struck again (the
// passes of emphasized and double strike) goes darker, as ink on ink does.
constexpr double strike_ink = 0.8;
constexpr int most_passes = 3;
// No dot is ever struck farther above the head's line than a line of
// double height reaches: a pitch is drawn once the head is this far past it.
constexpr std::int64_t reach_above_head = units_per_inch / 4;

constexpr int png_dpi = 360;
constexpr std::int64_t units_per_pixel = units_per_inch / png_dpi;
constexpr double points_per_inch = 72;
constexpr double metres_per_inch = 0.0254;

// 73 mm at 360 dpi, to the pixel above.
int png_width() { return picture_width; }
static_assert(picture_width == static_cast<int>(page_width_mm / mm_per_inch * png_dpi) + 1);
constexpr int png_pitch_height = picture_height;
static_assert(picture_height == label_pitch / units_per_pixel);

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// cairo is C: an exception from a sink waits here until it has returned.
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

bool drawing_before(const Dot& a, const Dot& b) {
    if (a.y != b.y) return a.y < b.y;
    if (a.x != b.x) return a.x < b.x;
    return a.pass < b.pass;
}

void draw_outline(cairo_t* cr) {
    cairo_set_source_rgba(cr, 0, 0, 0, outline_ink);
    cairo_set_line_width(cr, outline_width_mm * units_per_mm);
    const double r = label_corner_mm * units_per_mm;
    const double left = label_left_mm * units_per_mm;
    const double right = (label_left_mm + label_width_mm) * units_per_mm;
    const double top = label_top_mm * units_per_mm;
    const double bottom = (label_top_mm + label_height_mm) * units_per_mm;
    cairo_new_sub_path(cr);
    cairo_arc(cr, right - r, top + r, r, -M_PI / 2, 0);
    cairo_arc(cr, right - r, bottom - r, r, 0, M_PI / 2);
    cairo_arc(cr, left + r, bottom - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, left + r, top + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_stroke(cr);
}

// A dot's centre on the page of its pitch, in printer units; the dots the
// pages get have their y counted from the top of the first page.
std::int64_t page_x(const Dot& d) { return column_0 + d.x; }
std::int64_t page_y(const Dot& d, std::int64_t index) { return d.y - index * label_pitch; }

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

void check(cairo_status_t status) {
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(cairo_status_to_string(status));
}

// What draws the pages, one after the other: the dots that touch a page,
// in drawing order, each place struck once.
class PageDrawer {
public:
    virtual ~PageDrawer() = default;
    virtual void page(const Dot* first, const Dot* last, std::int64_t index) = 0;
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
};
using Stamps = std::array<Stamp, phases * phases>;

const Stamps& dot_stamps() {
    static const Stamps stamps = [] {
        Stamps made{};
        Surface surface(cairo_image_surface_create(CAIRO_FORMAT_A8, stamp_size, stamp_size));
        const int stride = cairo_image_surface_get_stride(surface.get());
        for (int fy = 0; fy < phases; ++fy) {
            for (int fx = 0; fx < phases; ++fx) {
                Context cr(cairo_create(surface.get()));
                cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
                cairo_paint(cr.get());
                cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
                cairo_set_source_rgba(cr.get(), 0, 0, 0, strike_ink);
                const double radius = static_cast<double>(dot_diameter) / 2 / units_per_pixel;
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
    }();
    return stamps;
}

// Within one pass, ink already there stays: where dots overlap, the darker
// wins. Each pass has its plane.
void stamp_dots(unsigned char* data, int stride, int width, int height, const Dot* first, const Dot* last,
                std::int64_t index) {
    const Stamps& stamps = dot_stamps();
    for (const Dot* d = first; d != last; ++d) {
        const std::int64_t ux = page_x(*d);
        const std::int64_t uy = page_y(*d, index);
        const std::int64_t px = floor_div(ux, phases);
        const std::int64_t py = floor_div(uy, phases);
        const auto& stamp = stamps[static_cast<std::size_t>((uy - py * phases) * phases + (ux - px * phases))];
        const std::int64_t left = px - stamp_centre;
        const std::int64_t top = py - stamp_centre;
        unsigned char* plane =
            data + static_cast<std::ptrdiff_t>(std::min<int>(d->pass, most_passes - 1)) * stride * height;
        for (int sy = 0; sy < stamp_size; ++sy) {
            const std::int64_t y = top + sy;
            if (y < 0 || y >= height) continue;
            unsigned char* row = plane + y * stride;
            for (int sx = 0; sx < stamp_size; ++sx) {
                const std::int64_t x = left + sx;
                if (x < 0 || x >= width) continue;
                row[x] = std::max(row[x], stamp.ink[static_cast<std::size_t>(sy * stamp_size + sx)]);
            }
        }
    }
}

// PNG, written by hand for its pHYs chunk, which cairo leaves out. The
// image data is deflated pitch by pitch as the pitches come; the file goes
// out at the end, when its height is known.
void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void put_chunk(const Sink& out, std::string_view type, std::string_view data) {
    std::string chunk;
    chunk.reserve(data.size() + 12);
    put_u32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk += type;
    chunk += data;
    const auto* typed = reinterpret_cast<const Bytef*>(chunk.data() + 4);
    put_u32(chunk, static_cast<std::uint32_t>(crc32(0, typed, static_cast<uInt>(data.size() + 4))));
    out(chunk);
}

// One pitch as grey pixels at 360 dpi, 0 black to 255 white: the outline
// drawn once by cairo, the dots stamped on a plane for each pass, and the
// planes laid one over another.
class Raster {
public:
    Raster() : width_(png_width()), outline_(cairo_image_surface_create(CAIRO_FORMAT_A8, width_, png_pitch_height)) {
        check(cairo_surface_status(outline_.get()));
        stride_ = cairo_image_surface_get_stride(outline_.get());
        planes_.resize(static_cast<std::size_t>(stride_) * png_pitch_height * most_passes);
        {
            Context cr(cairo_create(outline_.get()));
            cairo_scale(cr.get(), 1.0 / units_per_pixel, 1.0 / units_per_pixel);
            draw_outline(cr.get());
            check(cairo_status(cr.get()));
        }
        cairo_surface_flush(outline_.get());
    }

    int width() const { return width_; }

    // The page's rows, each `width()` pixels, one after the other in `grey`.
    void draw(const Dot* first, const Dot* last, std::int64_t index, unsigned char* grey) {
        std::fill(planes_.begin(), planes_.end(), 0);
        const unsigned char* outline = cairo_image_surface_get_data(outline_.get());
        std::copy_n(outline, static_cast<std::size_t>(stride_) * png_pitch_height, planes_.begin());
        stamp_dots(planes_.data(), stride_, width_, png_pitch_height, first, last, index);
        bool passes[most_passes] = {true, false, false};
        for (const Dot* d = first; d != last; ++d) passes[std::min<int>(d->pass, most_passes - 1)] = true;
        const std::size_t plane = static_cast<std::size_t>(stride_) * png_pitch_height;
        for (int y = 0; y < png_pitch_height; ++y) {
            const unsigned char* ink = planes_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride_);
            unsigned char* light = grey + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
            for (int x = 0; x < width_; ++x) light[x] = static_cast<unsigned char>(255 - ink[x]);
            // What each further pass's ink lets through, one over another.
            for (std::size_t p = 1; p < most_passes; ++p) {
                if (!passes[p]) continue;
                const unsigned char* more = ink + p * plane;
                for (int x = 0; x < width_; ++x)
                    if (more[x] != 0) light[x] = static_cast<unsigned char>(light[x] * (255u - more[x]) / 255u);
            }
        }
    }

private:
    int width_;
    Surface outline_;
    int stride_ = 0;
    std::vector<unsigned char> planes_;
};

class PixelsDrawer final : public PageDrawer {
public:
    explicit PixelsDrawer(Sink sink)
        : sink_(std::move(sink)), grey_(static_cast<std::size_t>(picture_width) * picture_height) {}

    void page(const Dot* first, const Dot* last, std::int64_t index) override {
        raster_.draw(first, last, index, grey_.data());
        sink_(std::string_view(reinterpret_cast<const char*>(grey_.data()), grey_.size()));
    }
    void finish() override {}

private:
    Sink sink_;
    Raster raster_;
    std::vector<unsigned char> grey_;
};

class PngDrawer final : public PageDrawer {
public:
    PngDrawer(Sink sink, bool refuse_long)
        : sink_(std::move(sink)),
          refuse_long_(refuse_long),
          grey_(static_cast<std::size_t>(raster_.width()) * png_pitch_height),
          row_(static_cast<std::size_t>(raster_.width()) + 1, 0) {
        if (deflateInit(&z_, Z_BEST_SPEED) != Z_OK) throw std::runtime_error("deflateInit failed");
    }
    ~PngDrawer() override { deflateEnd(&z_); }
    PngDrawer(const PngDrawer&) = delete;
    PngDrawer& operator=(const PngDrawer&) = delete;

    void page(const Dot* first, const Dot* last, std::int64_t index) override {
        if (index >= png_most_pitches) {
            if (refuse_long_)
                throw TooLong("a strip of more than " + std::to_string(png_most_pitches) +
                              " labels is too long for a PNG");
            return;
        }
        raster_.draw(first, last, index, grey_.data());
        const auto width = static_cast<std::size_t>(raster_.width());
        for (std::size_t y = 0; y < png_pitch_height; ++y) {
            std::copy_n(grey_.data() + y * width, width, row_.data() + 1);  // after the filter byte
            deflate_some(row_.data(), row_.size(), Z_NO_FLUSH);
        }
        ++pitches_;
    }

    void finish() override {
        deflate_some(nullptr, 0, Z_FINISH);
        std::string start = "\x89PNG\r\n\x1a\n";
        sink_(start);
        std::string header;
        put_u32(header, static_cast<std::uint32_t>(raster_.width()));
        put_u32(header, static_cast<std::uint32_t>(pitches_ * png_pitch_height));
        header += std::string{8, 0, 0, 0, 0};  // 8-bit grey, deflate, no filter, no interlace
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
    void deflate_some(unsigned char* data, std::size_t size, int flush) {
        z_.next_in = data;
        z_.avail_in = static_cast<uInt>(size);
        int status = Z_OK;
        do {
            z_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
            z_.avail_out = static_cast<uInt>(buffer_.size());
            status = deflate(&z_, flush);
            data_.append(buffer_.data(), buffer_.size() - z_.avail_out);
        } while (z_.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    }

    Sink sink_;
    bool refuse_long_;
    Raster raster_;
    std::vector<unsigned char> grey_;
    std::vector<unsigned char> row_;
    z_stream z_{};
    std::string data_;
    std::array<char, 1 << 16> buffer_{};
    std::int64_t pitches_ = 0;
};

// PDF, written by hand as PNG is: each page goes out as soon as it is
// drawn, and only the place of each object stays until the end. The pages
// share one drawing of the outline; a page's dots are integers of the
// printer's grid, which the page's matrix turns into points.
class PdfDrawer final : public PageDrawer {
public:
    explicit PdfDrawer(Sink sink) : sink_(std::move(sink)) {
        put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
        begin_object(catalog);
        put("<< /Type /Catalog /Pages " + reference(pages) + " >>\nendobj\n");
        begin_object(strike_state);
        put("<< /Type /ExtGState /CA " + decimal(strike_ink) + " >>\nendobj\n");
        begin_object(outline_state);
        put("<< /Type /ExtGState /CA " + decimal(outline_ink) + " >>\nendobj\n");
        begin_object(outline);
        put_stream(outline_drawing());
    }

    void page(const Dot* first, const Dot* last, std::int64_t index) override {
        std::string content;
        content.reserve(static_cast<std::size_t>(last - first) * 16 + 64);
        content += matrix() + " cm " + std::to_string(dot_diameter) + " w 1 J 1 j /ink gs\n";
        bool any = false;
        for (int pass = 0; pass < most_passes; ++pass) {
            rows_.clear();
            for (const Dot* d = first; d != last; ++d)
                if (std::min<int>(d->pass, most_passes - 1) == pass)
                    rows_.push_back({page_x(*d), page_y(*d, index), 0});
            if (rows_.empty()) continue;
            draw_runs(
                content, rows_, [](const Dot& d) { return d.y; }, [](const Dot& d) { return d.x; }, columns_);
            std::sort(columns_.begin(), columns_.end(),
                      [](const Dot& a, const Dot& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
            draw_runs(
                content, columns_, [](const Dot& d) { return d.x; }, [](const Dot& d) { return d.y; }, rows_);
            for (const Dot& d : rows_) line(content, d, d);
            content += "S\n";
            any = true;
        }
        const int page_object = next_object_++;
        std::string contents = reference(outline);
        if (any) {
            const int dots_object = next_object_++;
            contents += " " + reference(dots_object);
            begin_object(dots_object);
            put_stream(content);
        }
        begin_object(page_object);
        put("<< /Type /Page /Parent " + reference(pages) + " /MediaBox [0 0 " + decimal(page_width_points()) + " " +
            decimal(page_height_points()) + "] /Resources << /ExtGState << /ink " + reference(strike_state) +
            " /edge " + reference(outline_state) + " >> >> /Contents [" + contents + "] >>\nendobj\n");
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

    static double page_width_points() { return page_width_mm / mm_per_inch * points_per_inch; }
    static double page_height_points() { return static_cast<double>(label_pitch) / units_per_inch * points_per_inch; }
    static std::string reference(int object) { return std::to_string(object) + " 0 R"; }
    static std::string decimal(double v) {
        std::array<char, 32> text{};
        std::snprintf(text.data(), text.size(), "%.4f", v);
        return text.data();
    }
    // Printer units, y growing down from the top of the page, to points.
    static std::string matrix() {
        const double scale = points_per_inch / units_per_inch;
        return decimal(scale) + " 0 0 " + decimal(-scale) + " 0 " + decimal(page_height_points());
    }

    // The label's outline, its corners quarter circles of four Bézier curves.
    static std::string outline_drawing() {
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
                          std::vector<Dot>& single) {
        single.clear();
        std::size_t run = 0;
        for (std::size_t i = 1; i <= dots.size(); ++i) {
            if (i < dots.size() && line_of(dots[i]) == line_of(dots[i - 1]) &&
                place_of(dots[i]) - place_of(dots[i - 1]) <= dot_diameter * 3 / 5)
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
        uLongf size = compressBound(static_cast<uLong>(content.size()));
        std::string packed(size, '\0');
        if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(content.data()),
                      static_cast<uLong>(content.size()), Z_BEST_SPEED) != Z_OK)
            throw std::runtime_error("compress2 failed");
        packed.resize(size);
        put("<< /Length " + std::to_string(size) + " /Filter /FlateDecode >>\nstream\n");
        put(packed);
        put("\nendstream\nendobj\n");
    }

    Sink sink_;
    std::uint64_t written_ = 0;
    std::vector<std::uint64_t> offsets_{0};
    std::vector<int> kids_;
    int next_object_ = outline + 1;
    std::vector<Dot> rows_;
    std::vector<Dot> columns_;
};

std::unique_ptr<PageDrawer> drawer(Format format, Sink sink, bool refuse_long) {
    switch (format) {
        case Format::png: return std::make_unique<PngDrawer>(std::move(sink), refuse_long);
        case Format::pdf: return std::make_unique<PdfDrawer>(std::move(sink));
        case Format::pixels: break;
    }
    return std::make_unique<PixelsDrawer>(std::move(sink));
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
            dots_.push_back({d.x, y, d.pass});
            if (y >= 0) last_dot_page_ = std::max(last_dot_page_, y / label_pitch);
        }
        offset_ += strip.length;
        const std::int64_t head = offset_ + first_line;
        draw_until(floor_div(head - reach_above_head - dot_diameter, label_pitch));
    }

    void finish() {
        const std::int64_t paper = (offset_ + label_pitch - 1) / label_pitch;
        draw_until(std::max({std::int64_t{1}, paper, last_dot_page_ + 1}));
        drawer_->finish();
    }

private:
    // Draws the pages before `end`.
    void draw_until(std::int64_t end) {
        if (next_page_ >= end) return;
        std::sort(dots_.begin(), dots_.end(), drawing_before);
        dots_.erase(std::unique(dots_.begin(), dots_.end()), dots_.end());
        const auto by_y = [](const Dot& d, std::int64_t y) { return d.y < y; };
        for (; next_page_ < end; ++next_page_) {
            const std::int64_t top = next_page_ * label_pitch - dot_diameter;
            const std::int64_t bottom = (next_page_ + 1) * label_pitch + dot_diameter;
            const Dot* begin_of_dots = dots_.data();
            const Dot* end_of_dots = begin_of_dots + dots_.size();
            const Dot* first = std::lower_bound(begin_of_dots, end_of_dots, top, by_y);
            const Dot* last = std::lower_bound(first, end_of_dots, bottom, by_y);
            drawer_->page(first, last, next_page_);
        }
        const std::int64_t kept = next_page_ * label_pitch - dot_diameter;
        std::erase_if(dots_, [kept](const Dot& d) { return d.y < kept; });
    }

    std::unique_ptr<PageDrawer> drawer_;
    std::vector<Dot> dots_;
    std::int64_t offset_ = 0;
    std::int64_t next_page_ = 0;
    std::int64_t last_dot_page_ = 0;
};

Drawing::Drawing(Format format, Sink sink, bool refuse_long)
    : pages_(std::make_unique<Pages>(drawer(format, std::move(sink), refuse_long))) {}

Drawing::~Drawing() = default;

void Drawing::add(const Strip& strip) { pages_->add(strip); }

void Drawing::finish() { pages_->finish(); }

std::int64_t pitch_count(const Strip& strip) {
    std::int64_t end = std::max<std::int64_t>((strip.length + label_pitch - 1) / label_pitch, 1);
    for (const Dot& d : strip.dots)
        if (d.y + first_line >= 0) end = std::max(end, (d.y + first_line) / label_pitch + 1);
    // No strip goes farther than the printer's limit and the line the head
    // stands on there: a dot beyond is none the printer struck.
    constexpr std::int64_t most = (escp::max_strip_length + label_pitch - 1) / label_pitch + 1;
    return std::min(end, most);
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

}  // namespace galvinor::render
