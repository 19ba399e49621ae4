// The strip of labels, or the sheets of paper, drawn from the printer's
// dots: a PNG at 360 dots per inch and a PDF of vector dots, each pitch of
// strip (or each sheet) one image or one page. Only this room knows the
// label strip's measures; the interpreter knows only its grid.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>

#include "escp/interpreter.hpp"
#include "escp/paper.hpp"

namespace galvinor::render {

// Where the drawn bytes go, in order. A sink may throw; the error reaches the
// caller once the drawing library is out of the way.
using Sink = std::function<void(std::string_view bytes)>;

// One pitch of strip: nine lines at six lines per inch.
inline constexpr std::int64_t label_pitch = escp::units_per_inch * 3 / 2;

// An image is at most 32,767 pixels high, the tallest most viewers open:
// sixty pitches at 360 dpi.
inline constexpr std::int64_t png_most_rows = 32767;
inline constexpr std::int64_t png_most_pitches = 60;

// The most sheets of `paper` one PNG holds within those rows: eight of
// letter or fanfold, seven of A4. A longer run of sheets has its first in
// the PNG and all of them in the PDF.
std::int64_t png_most_sheets(const escp::Paper& paper);

// How many pitches it takes to show every dot and the whole paper advance;
// one at least, so that an empty printout still shows its label.
std::int64_t pitch_count(const escp::Strip& strip);

// A pitch's picture in pixels at 360 dpi, its resolution in a PNG.
inline constexpr int picture_width = 1035;
inline constexpr int picture_height = 540;

// pixels: each pitch handed to the sink in one call as picture_width x
// picture_height grey bytes, row after row, 0 black to 255 white.
enum class Format { png, pdf, pixels };

// A strip longer than one PNG holds.
class TooLong : public std::length_error {
public:
    using std::length_error::length_error;
};

// A strip drawn as it comes: the strips of one stream go in one after the
// other, each beginning where the last ended, and each pitch goes out to
// the sink as soon as no later dot can reach it, so that the memory used
// does not grow with the stream. A PNG past png_most_pitches throws TooLong
// when refuse_long, else shows only its first pitches.
class Drawing {
public:
    Drawing(Format format, Sink sink, bool refuse_long = true);
    ~Drawing();
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    void add(const escp::Strip& strip);
    // Draws the pitches left and ends the file.
    void finish();
    // The pitches drawn so far: the pages of the file once it is finished.
    std::int64_t pages() const;

    class Pages;

private:
    std::unique_ptr<Pages> pages_;
};

// The whole strip as one greyscale PNG, its resolution in its pHYs chunk
// (at most png_most_pitches of it).
void write_png(const escp::Strip& strip, const Sink& sink);

// One page of 73 x 38.1 mm per pitch.
void write_pdf(const escp::Strip& strip, const Sink& sink);

// Sheets of paper (the strips of Interpreter::take_sheets), the whole of
// each, with no label outline: one under the other in one PNG...
void write_sheets_png(std::span<const escp::Strip> sheets, const escp::Paper& paper, const Sink& sink);

// ...or drawn as they come, so that a long stream needs the memory of one
// sheet: a PDF page each, or (pixels) each sheet handed to the sink as the
// grey bytes of its picture, sheet_picture_width x sheet_picture_height. A
// PNG holds as many sheets as it is given: the caller counts them.
class SheetDrawing {
public:
    SheetDrawing(Format format, const escp::Paper& paper, Sink sink);
    ~SheetDrawing();
    SheetDrawing(const SheetDrawing&) = delete;
    SheetDrawing& operator=(const SheetDrawing&) = delete;

    // A whole sheet, the one after the last.
    void add(const escp::Strip& sheet);
    // A band of the paper as the interpreter hands it over (its dots and
    // advance measured from strip.top, the first sheet's top edge): each
    // sheet's rows are drawn as soon as no later dot can reach them.
    void add_band(const escp::Strip& band);
    // Writes the sheets left and the end of the file; the sink's error, if
    // any. The sheet the paper is in is drawn only if something is on it or
    // if it is the only one.
    void finish();
    // The sheets drawn so far.
    std::int64_t sheets() const;

    class Sheets;

private:
    std::unique_ptr<Sheets> sheets_;
};

class SheetPdf : public SheetDrawing {
public:
    SheetPdf(const escp::Paper& paper, const Sink& sink) : SheetDrawing(Format::pdf, paper, sink) {}
};

// A sheet's picture in pixels at 360 dpi.
int sheet_picture_width(const escp::Paper& paper);
int sheet_picture_height(const escp::Paper& paper);

}  // namespace galvinor::render
