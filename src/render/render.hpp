// The strip of labels drawn from the printer's dots: a PNG at 360 dots per
// inch and a PDF of vector dots, each pitch of strip one image or one page.
// Only this room knows the paper; the interpreter knows only its grid.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "escp/interpreter.hpp"
#include "escp/paper.hpp"

namespace galvinor::render {

// Where the drawn bytes go, in order. A sink may throw; the error reaches the
// caller once the drawing library is out of the way.
using Sink = std::function<void(std::string_view bytes)>;

// One pitch of strip: nine lines at six lines per inch.
inline constexpr std::int64_t label_pitch = escp::units_per_inch * 3 / 2;

// How many pitches it takes to show every dot and the whole paper advance;
// one at least, so that an empty printout still shows its label.
std::int64_t pitch_count(const escp::Strip& strip);

// The whole strip as one greyscale PNG, its resolution in its pHYs chunk.
void write_png(const escp::Strip& strip, const Sink& sink);

// One page of 73 x 38.1 mm per pitch.
void write_pdf(const escp::Strip& strip, const Sink& sink);

// Sheets of paper (the strips of Interpreter::take_sheets), the whole of
// each, with no label outline: one under the other in one PNG...
void write_sheets_png(std::span<const escp::Strip> sheets, const escp::Paper& paper, const Sink& sink);

// ...or one PDF page each, drawn as they come, so that a long stream needs
// the memory of one sheet.
class SheetPdf {
public:
    SheetPdf(const escp::Paper& paper, const Sink& sink);
    ~SheetPdf();
    SheetPdf(const SheetPdf&) = delete;
    SheetPdf& operator=(const SheetPdf&) = delete;

    void add(const escp::Strip& sheet);
    // Writes the end of the file; the sink's or cairo's error, if any.
    void finish();

    struct Drawing;

private:
    Sink sink_;
    std::unique_ptr<Drawing> drawing_;
};

}  // namespace galvinor::render
