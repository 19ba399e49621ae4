// The ESC/P interpreter on any bytes: it must neither crash nor hang, its
// strip must stay within its limits, every dot must lie on the paper the
// head can reach, and the same stream cut into pieces anywhere must strike
// the same dots in the same order and name the same commands undrawn. On
// sheets the stream is taken a band at a time, as galvinor-render takes
// it, and no band outgrows its limits either.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "escp/interpreter.hpp"

namespace {

using galvinor::escp::Dot;
using galvinor::escp::Interpreter;
using galvinor::escp::max_strip_dots;
using galvinor::escp::max_strip_length;
using galvinor::escp::Pins;
using galvinor::escp::PrinterModel;
using galvinor::escp::Strip;
using galvinor::escp::units_per_inch;

// The carriage is eight inches wide; a character may lean or spread a
// little past the head's position, double height reaches up into the line
// above, and a raster band down from the head.
constexpr std::int64_t reach = units_per_inch / 4;
constexpr std::int64_t carriage = 8 * units_per_inch;

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "escp_fuzz: %s\n", what);
    std::abort();
}

__attribute__((no_sanitize("coverage"))) void check_bounds(const Strip& strip) {
    require(strip.length >= 0 && strip.length <= max_strip_length, "the strip outgrew its length limit");
    require(strip.dots.size() <= max_strip_dots, "the strip outgrew its dot limit");
    for (const Dot& d : strip.dots) {
        require(d.x > -reach && d.x < carriage + reach, "a dot off the carriage");
        // A raster band reaches down from the head; nothing else does.
        require(d.y > -reach && d.y < strip.length + galvinor::escp::tallest_band + reach, "a dot off the strip");
    }
}

__attribute__((no_sanitize("coverage"))) void check_same(const Strip& a, const Strip& b) {
    require(a.length == b.length && a.cut_short == b.cut_short, "a split stream moved the paper otherwise");
    require(a.dots == b.dots, "a split stream struck other dots");
}

// A letter sheet, loaded at the top of the form.
constexpr std::int64_t sheet = 11 * units_per_inch;

__attribute__((no_sanitize("coverage"))) void check_band(const Strip& band) {
    require(band.dots.size() <= max_strip_dots, "a band outgrew its dot limit");
    require(band.top >= 0 && band.top % sheet == 0, "a band begins off a sheet's top edge");
    require(band.length >= 0 && band.length <= sheet, "a band is longer than its sheet");
    for (const Dot& d : band.dots) require(d.y >= 0 && d.y < sheet, "a dot off its single sheet");
}

// The stream on letter sheets, every band it hands over, in order.
std::vector<Strip> bands_of(const PrinterModel& model, std::string_view stream, std::size_t piece) {
    Interpreter printer(model);
    std::vector<Strip> bands;
    const auto take = [&bands](Strip band) { bands.push_back(std::move(band)); };
    for (std::size_t at = 0; at < stream.size(); at += piece) printer.feed(stream.substr(at, piece), take);
    printer.finish(take);
    return bands;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view stream(reinterpret_cast<const char*>(data), size);

    // The first byte's low bit picks the head, so that the corpus reaches
    // both printers' commands.
    const PrinterModel model{size > 0 && (data[0] & 1) != 0 ? Pins::twenty_four : Pins::nine};
    Interpreter whole(model);
    whole.feed(stream);
    whole.finish();
    const Strip strip = whole.take_strip();
    check_bounds(strip);

    // The stream's own bytes choose where it is cut: pieces of 1 to 8 bytes.
    Interpreter pieces(model);
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = 1 + data[(at * 31 + 7) % size] % 8;
        pieces.feed(stream.substr(at, length));
        at += length;
    }
    pieces.finish();
    check_same(strip, pieces.take_strip());
    require(whole.undrawn() == pieces.undrawn(), "a split stream named other commands undrawn");

    // On single sheets, taken in bands; the same bytes in pieces of 7.
    if (size > 0 && (data[0] & 2) != 0) {
        const PrinterModel sheets{model.pins, sheet, 3, 85 * units_per_inch / 254, true};
        const std::vector<Strip> bands = bands_of(sheets, stream, stream.size());
        for (const Strip& band : bands) check_band(band);
        const std::vector<Strip> split = bands_of(sheets, stream, 7);
        std::size_t dots = 0;
        std::size_t split_dots = 0;
        for (const Strip& band : bands) dots += band.dots.size();
        for (const Strip& band : split) split_dots += band.dots.size();
        require(dots == split_dots, "a split stream struck another number of dots on sheets");
    }
    return 0;
}
