// The printer's character shapes, from the public-domain misc-fixed fonts:
// 6x10 for draft (its rows on the nine pins, capitals seven pins high) and
// 10x20 for near letter quality (its rows on the eighteen half-pin rows of
// the two passes, capitals thirteen of them). Each file is read and inflated
// once, and its glyphs are taken from memory. A 24-pin head has fonts of
// its own, a row for each of its pins (glyphs_24.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

namespace galvinor::escp {

enum class Quality { draft, nlq };

// One inked pixel of a character cell: col counts the font's columns from
// the left, row the pin rows (draft) or half-pin rows (NLQ) from the top pin.
struct Pixel {
    std::uint8_t col = 0;
    std::uint8_t row = 0;
};

class Glyphs {
public:
    // The shapes of both fonts for the whole program, each font loaded the
    // first time a character of its quality prints; that print throws
    // std::runtime_error when the font cannot be read.
    static const Glyphs& shared();
    // The shapes of a 24-pin head, from a source of their own (glyphs_24.cpp).
    static const Glyphs& shared_24_pin();

    struct Font {
        int cols = 0;    // font columns of a cell
        int rows = 0;    // pin rows of a cell
        int ascent = 0;  // rows above the baseline
        int margin = 0;  // blank printer columns before the font's first column
        std::unordered_map<char32_t, std::vector<Pixel>> shapes;
    };

    const Font& font(Quality quality) const;
    // The pixels of a character; none for one that the font lacks.
    std::span<const Pixel> shape(Quality quality, char32_t c) const;
    // Line and block characters run on into the next cell, so that rules
    // and boxes join.
    static bool joins(char32_t c) { return c >= 0x2500 && c <= 0x259F; }

    // Where a font's rows go on the head: the font's first row struck by the
    // top pin, and how many rows the head has.
    struct FontFile {
        const char* path;
        int cols;
        int height;     // rows of the font's cell
        int first_row;  // the font row that the top pin strikes
        int pin_rows;
        int margin;
    };

private:
    Glyphs(FontFile draft, FontFile nlq);
    std::array<FontFile, 2> files_;  // draft, near letter quality
    mutable std::array<std::once_flag, 2> loaded_;
    mutable std::array<Font, 2> fonts_;
};

}  // namespace galvinor::escp
