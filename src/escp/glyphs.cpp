#include "escp/glyphs.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <stdexcept>
#include <string>

#include "cp850/cp850.hpp"
#include "escp/character_tables.hpp"
#include "escp/national.hpp"

namespace galvinor::escp {

namespace {

constexpr const char* draft_font_path = "/usr/share/fonts/X11/misc/6x9.pcf.gz";
constexpr const char* nlq_font_path = "/usr/share/fonts/X11/misc/9x18.pcf.gz";

struct LibraryDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Library = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDeleter>;
using Face = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

[[noreturn]] void fail(const char* path, const char* what) {
    throw std::runtime_error(std::string("cannot read the printer font ") + path + ": " + what);
}

void add_shape(FT_Face face, const char* path, char32_t c, Glyphs::Font& font) {
    if (font.shapes.contains(c)) return;
    std::vector<Pixel>& pixels = font.shapes[c];
    const FT_UInt index = FT_Get_Char_Index(face, c);
    if (index == 0) return;
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) fail(path, "a glyph does not load");
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO) fail(path, "not a bitmap font");
    for (unsigned r = 0; r < bitmap.rows; ++r) {
        const int row = font.ascent - slot->bitmap_top + static_cast<int>(r);
        for (unsigned x = 0; x < bitmap.width; ++x) {
            const int col = slot->bitmap_left + static_cast<int>(x);
            const unsigned char bits = bitmap.buffer[static_cast<long>(r) * bitmap.pitch + x / 8];
            if (((bits >> (7 - x % 8)) & 1) == 0) continue;
            // A pixel outside the cell would be a pin the head does not have.
            if (row < 0 || row >= font.rows || col < 0 || col >= font.cols) continue;
            pixels.push_back({static_cast<std::uint8_t>(col), static_cast<std::uint8_t>(row)});
        }
    }
}

Glyphs::Font load(FT_Library library, const char* path, int cols, int rows) {
    FT_Face raw = nullptr;
    if (FT_New_Face(library, path, 0, &raw) != 0) fail(path, "FreeType cannot open it");
    const Face face(raw);
    if (face->num_fixed_sizes < 1 || face->available_sizes[0].width != cols || face->available_sizes[0].height != rows)
        fail(path, "not the expected cell size");
    if (FT_Select_Size(face.get(), 0) != 0) fail(path, "its size cannot be selected");
    // The ascent is that of the font's accelerator table, in whole pixels.
    const long font_ascent = face->size->metrics.ascender / 64;
    if (font_ascent < 1 || font_ascent > rows) fail(path, "its ascent is outside the cell");

    Glyphs::Font font;
    font.cols = cols;
    font.rows = rows;
    font.ascent = static_cast<int>(font_ascent);
    for (char32_t c : cp850_glyphs) add_shape(face.get(), path, c, font);
    for (const CharacterTable& table : character_tables)
        if (table.upper != nullptr)
            for (char32_t c : *table.upper) add_shape(face.get(), path, c, font);
    for (const auto& set : national_sets)
        for (char32_t c : set) add_shape(face.get(), path, c, font);
    return font;
}

}  // namespace

Glyphs::Glyphs() : Glyphs({draft_font_path, 6, 9}, {nlq_font_path, 9, 18}) {}

Glyphs::Glyphs(Source draft, Source nlq) {
    FT_Library raw = nullptr;
    if (FT_Init_FreeType(&raw) != 0) throw std::runtime_error("FreeType does not start");
    const Library library(raw);
    draft_ = load(library.get(), draft.path, draft.cols, draft.rows);
    nlq_ = load(library.get(), nlq.path, nlq.cols, nlq.rows);
}

const Glyphs& Glyphs::shared() {
    static const Glyphs glyphs;
    return glyphs;
}

std::span<const Pixel> Glyphs::shape(Quality quality, char32_t c) const {
    const Font& f = font(quality);
    const auto it = f.shapes.find(c);
    if (it == f.shapes.end()) return {};
    return it->second;
}

}  // namespace galvinor::escp
