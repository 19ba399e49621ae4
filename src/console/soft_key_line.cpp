// Row 25: the soft-key line, or blanks.
#include <algorithm>
#include <string>

#include "console/console.hpp"

namespace galvinor {

namespace {

constexpr int key_columns = 8;
constexpr std::uint8_t highlight_on_black = 112;  // black on light grey
constexpr std::uint8_t highlight_on_colour = 7;   // light grey on black

// Inside a field some control codes get a glyph of their own, so that the
// line reads as the keys will type.
std::uint8_t field_glyph(std::uint8_t b) {
    // The result is again a code page 850 byte: 28, which moves the line editor right, shows as
    // 16, a triangle pointing right.
    switch (b) {
        case 13: return 27;
        case 10: return '<';
        case 0: return ' ';
        case 7: return 14;
        case 8: return 254;
        case 9: return 26;
        case 11: return 127;
        case 12: return 22;
        case 28: return 16;
        case 29: return 17;
        case 30: return 24;
        case 31: return 25;
        default: return b;
    }
}

}  // namespace

void Console::draw_row_25() {
    const int saved_row = screen_.cursor_row;
    const int saved_col = screen_.cursor_col;
    auto& row = screen_.cells[soft_key_row - 1];
    if (!soft_key_line_on_) {
        // Cells past the current width are left as they are.
        std::fill(row.begin(), row.begin() + screen_.width, Cell{' ', attribute_});
        return;
    }
    const std::uint8_t highlight = background_ == 0 ? highlight_on_black : highlight_on_colour;
    int col = 0;
    // Only whole fields are drawn: 10 keys at width 80, 5 at width 40. soft_key_texts needs an
    // entry for each.
    for (int key = 1; key <= screen_.width / key_columns; ++key) {
        const Text number = std::to_string(key);
        for (char c : number) row[static_cast<std::size_t>(col++)] = Cell{static_cast<std::uint8_t>(c), attribute_};
        const Text& text = soft_key_texts[static_cast<std::size_t>(key - 1)];
        // Number, field and closing blank make 8 columns together, so the field has 6 for keys 1
        // to 9 and 5 for key 10; a longer text is cut there.
        const int field = key_columns - 1 - static_cast<int>(number.size());
        // A key without a text keeps the plain attribute, so its field does not stand out.
        const std::uint8_t attr = text.empty() ? attribute_ : highlight;
        for (int i = 0; i < field; ++i) {
            const std::uint8_t b = i < static_cast<int>(text.size())
                                       ? field_glyph(static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]))
                                       : ' ';
            row[static_cast<std::size_t>(col++)] = Cell{b, attr};
        }
        row[static_cast<std::size_t>(col++)] = Cell{' ', attribute_};
    }
    screen_.cursor_row = saved_row;
    screen_.cursor_col = saved_col;
}

}  // namespace galvinor
