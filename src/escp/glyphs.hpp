// The printer's character shapes: misc-fixed 6x9 for draft (nine rows, one
// for each pin) and 9x18 for near letter quality (eighteen rows, two passes
// half a pin apart), read once through FreeType.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace galvinor::escp {

enum class Quality { draft, nlq };

// One inked pixel of a character cell, counted from its top left.
struct Pixel {
    std::uint8_t col = 0;
    std::uint8_t row = 0;
};

class Glyphs {
public:
    // The shapes of both fonts, loaded on first use for the whole program;
    // throws std::runtime_error when a font cannot be read.
    static const Glyphs& shared();
    // The shapes of a 24-pin head, from a source of their own (glyphs_24.cpp).
    static const Glyphs& shared_24_pin();

    struct Font {
        int cols = 0;
        int rows = 0;
        int ascent = 0;  // rows above the baseline
        std::unordered_map<char32_t, std::vector<Pixel>> shapes;
    };

    const Font& font(Quality quality) const { return quality == Quality::nlq ? nlq_ : draft_; }
    // The pixels of a character; none for one that the font lacks.
    std::span<const Pixel> shape(Quality quality, char32_t c) const;

private:
    struct Source {
        const char* path;
        int cols;
        int rows;
    };
    Glyphs();
    Glyphs(Source draft, Source nlq);
    Font draft_;
    Font nlq_;
};

}  // namespace galvinor::escp
