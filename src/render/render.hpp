// The strip of labels drawn from the printer's dots: a PNG at 360 dots per
// inch and a PDF of vector dots, each pitch of strip one image or one page.
// Only this room knows the paper; the interpreter knows only its grid.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "escp/interpreter.hpp"

namespace galvinor::render {

// Where the drawn bytes go, in order. A sink may throw; the error reaches the
// caller once the drawing library is out of the way.
using Sink = std::function<void(std::string_view bytes)>;

// One pitch of strip: nine lines at six lines per inch.
inline constexpr std::int64_t label_pitch = escp::units_per_inch * 3 / 2;

// An image is at most 32,767 pixels high: sixty pitches at 360 dpi.
inline constexpr std::int64_t png_most_pitches = 60;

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

    class Pages;

private:
    std::unique_ptr<Pages> pages_;
};

// The whole strip as one greyscale PNG, its resolution in its pHYs chunk
// (at most png_most_pitches of it).
void write_png(const escp::Strip& strip, const Sink& sink);

// One page of 73 x 38.1 mm per pitch.
void write_pdf(const escp::Strip& strip, const Sink& sink);

}  // namespace galvinor::render
