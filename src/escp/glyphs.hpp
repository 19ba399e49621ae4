// The printer's character shapes, from the public-domain misc-fixed fonts:
// 6x10 for draft (its rows on the nine pins, capitals seven pins high) and
// 10x20 for near letter quality (its rows on the eighteen half-pin rows of
// the two passes, capitals thirteen of them). Each file is read and inflated
// once, and its glyphs are taken from memory.
#pragma once

#include <cstdint>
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

private:
    Glyphs() = default;
};

}  // namespace galvinor::escp
