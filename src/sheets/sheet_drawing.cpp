#include "sheets/sheet_drawing.hpp"

#include <cmath>
#include <string>

namespace galvinor::sheets {
namespace {

using escp::Dot;
using escp::Strip;

constexpr double mm_per_inch = 25.4;

// A line is dots 1/216 inch apart: they run together into one stroke, as
// the renderer draws touching dots.
constexpr std::int64_t line_step = escp::units_per_inch / 216;

// The rulers' ticks: each millimetre, longer each 5, longer still and
// numbered each 10.
constexpr double short_tick = 1.5;
constexpr double middle_tick = 2.5;
constexpr double long_tick = 4;
constexpr double number_gap = 1;
constexpr double ruler_end = 5;  // how close to the far edge a ruler goes
constexpr int first_tick = 10;

// A character of pica is 1/10 inch across; the capitals and figures are
// seven pins of 1/72 inch high.
constexpr std::int64_t character_width = escp::units_per_inch / 10;
constexpr std::int64_t figure_height = 6 * escp::units_per_inch / 72;

struct Point {
    std::int64_t x;
    std::int64_t y;
};

// The first strip of a printout, as the printer strikes it from the top of
// its first line; what a printout longer than a strip holds past it falls
// outside any place.
Strip first_strip(std::string_view document) {
    escp::Interpreter printer;
    Strip first;
    bool taken = false;
    const auto keep = [&](Strip strip) {
        if (!taken) first = std::move(strip);
        taken = true;
    };
    printer.feed(document, keep);
    printer.finish(keep);
    return first;
}

void add_line(Strip& sheet, Point from, Point to) {
    const std::int64_t dx = to.x - from.x;
    const std::int64_t dy = to.y - from.y;
    const std::int64_t length = std::max(std::abs(dx), std::abs(dy));
    const std::int64_t steps = std::max<std::int64_t>(1, (length + line_step - 1) / line_step);
    for (std::int64_t i = 0; i <= steps; ++i)
        sheet.dots.push_back({from.x + dx * i / steps, from.y + dy * i / steps, 0});
}

// Figures as the printer prints them, their cell's top left corner at `at`.
void add_text(Strip& sheet, const std::string& text, Point at) {
    const Strip printed = first_strip("\x1B@" + text);
    for (const Dot& d : printed.dots) sheet.dots.push_back({at.x + d.x, at.y + d.y, d.pass});
}

// The rulers meet at the top left corner: their first figures would be
// written over each other.
bool numbered(int mm) { return mm % 10 == 0 && mm > first_tick; }

std::int64_t tick_length(int mm) { return units(mm % 10 == 0 ? long_tick : mm % 5 == 0 ? middle_tick : short_tick); }

}  // namespace

std::int64_t units(double mm) { return std::llround(mm * escp::units_per_inch / mm_per_inch); }

escp::Paper sheet_paper(const SheetLayout& layout) {
    return {layout.paper.name, units(layout.paper.width), units(layout.paper.height), 0};
}

Strip labels_on_sheet(const SheetLayout& layout, const Offset& offset, std::span<const PlacedLabel> labels) {
    Strip sheet;
    sheet.length = units(layout.paper.height);
    for (const PlacedLabel& label : labels) {
        const Area place = layout.place(label.place);
        const Area held = layout.label_in_place(label.place);
        const std::int64_t column_0 = units(held.left + column_0_from_left + offset.x);
        const std::int64_t first_line = units(held.top + first_line_below_top + offset.y);
        const std::int64_t left = units(place.left + offset.x);
        const std::int64_t top = units(place.top + offset.y);
        const std::int64_t right = units(place.left + place.width + offset.x);
        const std::int64_t bottom = units(place.top + place.height + offset.y);
        for (const Dot& d : first_strip(label.document).dots) {
            const Dot at{column_0 + d.x, first_line + d.y, d.pass};
            if (at.x >= left && at.x <= right && at.y >= top && at.y <= bottom) sheet.dots.push_back(at);
        }
    }
    return sheet;
}

Strip calibration_sheet(const SheetLayout& layout, const Offset& offset) {
    Strip sheet;
    sheet.length = units(layout.paper.height);
    const auto at = [&](double x, double y) { return Point{units(x + offset.x), units(y + offset.y)}; };
    for (int place = 1; place <= layout.places(); ++place) {
        const Area a = layout.place(place);
        const double right = a.left + a.width;
        const double bottom = a.top + a.height;
        add_line(sheet, at(a.left, a.top), at(right, a.top));
        add_line(sheet, at(right, a.top), at(right, bottom));
        add_line(sheet, at(right, bottom), at(a.left, bottom));
        add_line(sheet, at(a.left, bottom), at(a.left, a.top));
    }
    // Along the top edge: a tick each millimetre from the left edge, down
    // from the ruler's line, the figures under the long ones.
    const int last_across = static_cast<int>(std::floor(layout.paper.width - ruler_end));
    add_line(sheet, at(first_tick, ruler_inset), at(last_across, ruler_inset));
    for (int mm = first_tick; mm <= last_across; ++mm) {
        const Point from = at(mm, ruler_inset);
        add_line(sheet, from, {from.x, from.y + tick_length(mm)});
        if (!numbered(mm)) continue;
        const std::string figures = std::to_string(mm);
        const auto width = static_cast<std::int64_t>(figures.size()) * character_width;
        add_text(sheet, figures, {from.x - width / 2, from.y + units(long_tick + number_gap)});
    }
    // Along the left edge: a tick each millimetre from the top edge, the
    // figures beside the long ones.
    const int last_down = static_cast<int>(std::floor(layout.paper.height - ruler_end));
    add_line(sheet, at(ruler_inset, first_tick), at(ruler_inset, last_down));
    for (int mm = first_tick; mm <= last_down; ++mm) {
        const Point from = at(ruler_inset, mm);
        add_line(sheet, from, {from.x + tick_length(mm), from.y});
        if (!numbered(mm)) continue;
        add_text(sheet, std::to_string(mm), {from.x + units(long_tick + number_gap), from.y - figure_height / 2});
    }
    return sheet;
}

void draw_sheet(const Strip& sheet, const SheetLayout& layout, render::Format format, const render::Sink& sink) {
    render::SheetDrawing drawing(format, sheet_paper(layout), sink);
    drawing.add(sheet);
    drawing.finish();
}

}  // namespace galvinor::sheets
