#include "escp/glyphs.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <zlib.h>

#include <array>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "cp850/cp850.hpp"
#include "escp/character_tables.hpp"
#include "escp/national.hpp"

namespace galvinor::escp {

namespace {

using FontFile = Glyphs::FontFile;

// 6x10: capitals on rows 1-7, descenders on 8-9, so rows 1-9 are the nine
// pins. 10x20: capitals on rows 3-15, descenders to 19, so rows 2-19 are
// the eighteen half-pin rows, and the 10 columns sit in the 12 of a pica
// cell with one free on each side.
constexpr FontFile draft_file{"/usr/share/fonts/X11/misc/6x10.pcf.gz", 6, 10, 1, 9, 0};
constexpr FontFile nlq_file{"/usr/share/fonts/X11/misc/10x20.pcf.gz", 10, 20, 2, 18, 1};

constexpr int most_rows = 32;
using Bitmap = std::array<std::uint32_t, most_rows>;  // a bit for each column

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

// The font file inflated whole: FreeType opening the .gz itself would
// inflate it again for every glyph.
std::string inflated(const char* path) {
    const std::unique_ptr<gzFile_s, int (*)(gzFile)> file(gzopen(path, "rb"), gzclose);
    if (!file) fail(path, "it cannot be opened");
    std::string bytes;
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const int got = gzread(file.get(), buffer.data(), static_cast<unsigned>(buffer.size()));
        if (got < 0) fail(path, "it does not inflate");
        if (got == 0) break;
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return bytes;
}

// A glyph whose accent rises above the top pin gives up rows under the
// accent, blank ones first, then the second row of its letter: an accented
// capital is a little shorter, as the printer's own are, and keeps its
// baseline.
std::vector<int> rows_struck(const Bitmap& bitmap, const FontFile& file) {
    int top = file.first_row;
    for (int r = 0; r < file.first_row; ++r)
        if (bitmap[static_cast<std::size_t>(r)] != 0) {
            top = r;
            break;
        }
    std::vector<int> rows;
    for (int r = top; r < file.first_row + file.pin_rows; ++r) rows.push_back(r);
    int excess = file.first_row - top;
    const int last_spare = file.first_row + excess + 2;
    for (auto it = rows.begin(); excess > 0 && it != rows.end() && *it <= last_spare;)
        if (bitmap[static_cast<std::size_t>(*it)] == 0 && *it > top) {
            it = rows.erase(it);
            --excess;
        } else {
            ++it;
        }
    for (int r = file.first_row + 1; excess > 0; ++r, --excess) std::erase(rows, r);
    return rows;
}

void add_shape(FT_Face face, const FontFile& file, int ascent, char32_t c, Glyphs::Font& font) {
    if (font.shapes.contains(c)) return;
    std::vector<Pixel>& pixels = font.shapes[c];
    const FT_UInt index = FT_Get_Char_Index(face, c);
    if (index == 0) return;
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) fail(file.path, "a glyph does not load");
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO) fail(file.path, "not a bitmap font");
    Bitmap cell{};
    for (unsigned r = 0; r < bitmap.rows; ++r) {
        const int row = ascent - slot->bitmap_top + static_cast<int>(r);
        for (unsigned x = 0; x < bitmap.width; ++x) {
            const int col = slot->bitmap_left + static_cast<int>(x);
            const unsigned char bits = bitmap.buffer[static_cast<long>(r) * bitmap.pitch + x / 8];
            if (((bits >> (7 - x % 8)) & 1) == 0) continue;
            if (row < 0 || row >= file.height || col < 0 || col >= file.cols) continue;
            cell[static_cast<std::size_t>(row)] |= std::uint32_t{1} << col;
        }
    }
    const std::vector<int> rows = rows_struck(cell, file);
    for (std::size_t pin = 0; pin < rows.size() && static_cast<int>(pin) < file.pin_rows; ++pin)
        for (int col = 0; col < file.cols; ++col)
            if ((cell[static_cast<std::size_t>(rows[pin])] >> col) & 1)
                pixels.push_back({static_cast<std::uint8_t>(col), static_cast<std::uint8_t>(pin)});
}

Glyphs::Font load(FT_Library library, const FontFile& file) {
    const std::string bytes = inflated(file.path);
    FT_Face raw = nullptr;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), static_cast<FT_Long>(bytes.size()),
                           0, &raw) != 0)
        fail(file.path, "FreeType cannot open it");
    const Face face(raw);
    if (face->num_fixed_sizes < 1 || face->available_sizes[0].width != file.cols ||
        face->available_sizes[0].height != file.height)
        fail(file.path, "not the expected cell size");
    if (FT_Select_Size(face.get(), 0) != 0) fail(file.path, "its size cannot be selected");
    // The ascent is that of the font's accelerator table, in whole pixels.
    const long font_ascent = face->size->metrics.ascender / 64;
    if (font_ascent <= file.first_row || font_ascent > file.height) fail(file.path, "its ascent is outside the cell");

    Glyphs::Font font;
    font.cols = file.cols;
    font.rows = file.pin_rows;
    font.ascent = static_cast<int>(font_ascent) - file.first_row;
    font.margin = file.margin;
    const int ascent = static_cast<int>(font_ascent);
    for (char32_t c : cp850_glyphs) add_shape(face.get(), file, ascent, c, font);
    for (const CharacterTable& table : character_tables)
        if (table.upper != nullptr)
            for (char32_t c : *table.upper) add_shape(face.get(), file, ascent, c, font);
    for (const auto& set : national_sets)
        for (char32_t c : set) add_shape(face.get(), file, ascent, c, font);
    return font;
}

Glyphs::Font load(const FontFile& file) {
    FT_Library raw = nullptr;
    if (FT_Init_FreeType(&raw) != 0) throw std::runtime_error("FreeType does not start");
    const Library library(raw);
    return load(library.get(), file);
}

}  // namespace

Glyphs::Glyphs(FontFile draft, FontFile nlq) : files_{draft, nlq} {}

const Glyphs& Glyphs::shared() {
    static const Glyphs glyphs(draft_file, nlq_file);
    return glyphs;
}

const Glyphs::Font& Glyphs::font(Quality quality) const {
    // A label prints in near letter quality only: the draft font is never
    // read for it. A font that cannot be read is tried again at the next
    // character, which fails as the first did.
    const std::size_t which = quality == Quality::nlq ? 1 : 0;
    std::call_once(loaded_[which], [&] { fonts_[which] = load(files_[which]); });
    return fonts_[which];
}

std::span<const Pixel> Glyphs::shape(Quality quality, char32_t c) const {
    const Font& f = font(quality);
    const auto it = f.shapes.find(c);
    if (it == f.shapes.end()) return {};
    return it->second;
}

}  // namespace galvinor::escp
