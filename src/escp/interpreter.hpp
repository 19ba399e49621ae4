// A 9-pin ESC/P printer in software: bytes in, dots on the printer's grid
// out. It knows nothing of labels, files or drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace galvinor::escp {

// Every position is an integer on one grid fine enough for each step the
// printer can take: 1/2160 inch is a multiple of 1/60, 1/72, 1/120, 1/144,
// 1/216, 1/240 and 1/360 inch.
inline constexpr std::int64_t units_per_inch = 2160;

// The centre of one pin strike. x counts from the left edge of column 0 at
// the left margin 0; y from the top of the strip's first line (for the
// first strip, the line at the head when the paper was loaded), growing
// down. The top pin of a line strikes at the line's own y. Double height
// reaches up into the line above, so a strip whose first line is doubled
// has dots a little above 0; the descenders of italics lean a half column
// left of their cell.
// pass tells the strikes of one place apart: 0 for a character's own dots,
// one more for each strike again over them (emphasized, double strike), so
// that the drawing can ink them darker.
// ink is the colour struck, as ESC r numbers it: 0 black, and the bits of
// magenta (1), cyan (2) and yellow (4), which a ribbon mixes for violet (3),
// orange (5) and green (6); with light_ink, the light (or dark yellow) ink
// of ESC ( r.
struct Dot {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::uint8_t pass = 0;
    std::uint8_t ink = 0;
    bool operator==(const Dot&) const = default;
};

inline constexpr std::uint8_t magenta_ink = 1;
inline constexpr std::uint8_t cyan_ink = 2;
inline constexpr std::uint8_t yellow_ink = 4;
inline constexpr std::uint8_t light_ink = 0x10;

// The ink of one pin: a 9-pin head's wires are 1/72 inch across, a 24-pin
// head's about 0.2 mm.
inline constexpr std::int64_t nine_pin_dot = units_per_inch / 72;
inline constexpr std::int64_t twenty_four_pin_dot = units_per_inch / 120;

struct Strip {
    std::vector<Dot> dots;    // in the order they were struck
    std::int64_t length = 0;  // how far the paper has advanced
    bool cut_short = false;   // the strip's length limit was reached
    std::int64_t dot_diameter = nine_pin_dot;
    // Where the strip's y = 0 lies on the paper, counted from the top of
    // the first strip (on sheets, from the first sheet's top edge).
    std::int64_t top = 0;
};

// The most a strip holds: 22 inches of paper (the longest page ESC C can
// set, some fourteen labels) and about a million dots (a 22-inch page of
// dense text has less than half that). Past either limit the paper no
// longer advances and nothing more is struck until the next strip; the
// strip says it was cut short. A stream fed with a `take` never stops
// there: each strip that fills goes to `take`, a band of the paper, and the
// next one goes on where it ended.
inline constexpr std::int64_t max_strip_length = 22 * units_per_inch;
inline constexpr std::size_t max_strip_dots = std::size_t{1} << 20;

// No head of the references prints a band taller than this in one pass
// (the 180 nozzles of a colour, 1/90 inch apart): the dots of a raster
// band reach this far below the head at most. A band said to be taller is
// drawn this far down, and named.
inline constexpr std::int64_t tallest_band = 2 * units_per_inch;

// A command the printer read and did not carry out, by the name the last
// line of galvinor-render gives it, and how many times it came.
struct Undrawn {
    std::string name;
    std::size_t count = 0;
    bool operator==(const Undrawn&) const = default;
};

// The head: the 9 pins of the label printer, or the 24 pins of a letter
// quality printer, which steps the paper in 1/180 and 1/360 inch and has
// the 24-dot bit images.
enum class Pins { nine, twenty_four };

struct PrinterModel {
    Pins pins = Pins::nine;
    // The length of one sheet of paper, which is also the page length at
    // power-on; 0 for the label strip, which does not end.
    std::int64_t sheet_length = 0;
    // The character table of the upper half at power-on, by its number in
    // ESC ( t: 3 is code page 850, which the labels are written in.
    std::uint8_t character_table = 3;
    // On sheets: how far below a sheet's top edge the head's top pin stands
    // when the sheet is loaded, the top of the form; and whether they are
    // single sheets, whose dots stay on them, or fanfold, whose dots past
    // the perforation land on the next page.
    std::int64_t top_of_form = 0;
    bool cut_sheets = false;
};

class Machine;

class Interpreter {
public:
    // The character shapes are built in: a printer is ready to print as
    // soon as it is made.
    explicit Interpreter(PrinterModel model = {});
    ~Interpreter();

    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // Reads the next bytes of the stream. A command may be split anywhere
    // between two calls: the stream parses as if it came in one piece.
    void feed(std::string_view bytes);

    // The stream has ended: a bit image or raster line whose data stops
    // short is drawn as far as its data goes. With `take`, a strip that
    // fills up meanwhile goes there as in feed(), and then the strip the
    // printer holds, the last: the stream is all handed over.
    void finish(const std::function<void(const Strip&)>& take = nullptr);

    // Reads the next bytes as feed() does, but hands each strip that fills
    // up to `take` and goes on with a new one where it ended, so that a
    // stream of any length passes whole, a strip at a time; take_strip()
    // still gives the last. A strip handed to `take` lasts as long as the
    // call: its memory goes on to hold the next. On sheets a strip is a
    // band of the paper: its dots are struck with the head within a
    // quarter inch of the line of the first.
    void feed(std::string_view bytes, const std::function<void(const Strip&)>& take);

    // Hands over the dots struck so far and how far the paper advanced, and
    // starts a new strip whose top is the head's current line. The printer
    // keeps its modes and any command it is in the middle of.
    Strip take_strip();

    // On sheets of paper: every sheet the paper has moved past since the
    // last call, each a strip of one sheet's length, its dots measured from
    // the sheet's top edge. take_strip then gives the sheet in the printer.
    // While strips go to a `take`, sheets go there too, in order.
    std::vector<Strip> take_sheets();

    // The commands read so far that were not drawn, in the order each first
    // came.
    std::vector<Undrawn> undrawn() const;

private:
    std::unique_ptr<Machine> machine_;
};

}  // namespace galvinor::escp
