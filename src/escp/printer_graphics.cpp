// The printer's bit images, raster lines and ESC ( commands: the dots of
// each column struck where the pins stand, and the head moved past them.
#include <cstdint>

#include "escp/printer.hpp"

namespace galvinor::escp {

namespace {

constexpr std::int64_t inch = units_per_inch;
constexpr std::int64_t longest_page = 22 * inch;

// The raster and the ESC ( moves count in 1/3600 inch; a multiple of five
// of them is a whole number of printer units, any other value the nearest.
std::int64_t from_3600ths(std::int64_t n) {
    const std::int64_t scaled = n * inch;
    return scaled >= 0 ? (scaled + 1800) / 3600 : -((-scaled + 1800) / 3600);
}

std::int64_t word_at(const Command& c, std::size_t at) {
    return at + 1 < c.data.size() ? c.data[at] + 256 * c.data[at + 1] : 0;
}

// A raster line's dot pitches: 1/720, 1/360 or 1/180 inch.
bool raster_pitch(std::uint8_t n) { return n == 5 || n == 10 || n == 20; }
// The head's 24 pins are the tallest band it strikes in one pass.
constexpr std::uint8_t tallest_raster = 24;

}  // namespace

std::int64_t Printer::defined_units(std::int64_t n) const { return from_3600ths(n * unit_3600_); }

// The column count sits in the parameters at `count_at`; the columns that
// arrived are drawn, and the head moves past them. A mode the printer lacks
// takes its data and prints nothing. Dots beyond the right margin are lost.
void Printer::bit_image(const Command& c, std::optional<ImageMode> mode, std::size_t count_at) {
    if (!mode) return;
    const std::size_t declared = c.param(count_at) + 256u * c.param(count_at + 1);
    const std::size_t arrived = c.data.size() / mode->bytes;
    const std::size_t columns = declared < arrived ? declared : arrived;
    std::array<bool, 24> struck_last{};
    for (std::size_t col = 0; col < columns; ++col) {
        const std::int64_t x = head_x_ + static_cast<std::int64_t>(col) * mode->column;
        if (x >= right_margin_) break;
        const std::uint8_t* bytes = c.data.data() + col * mode->bytes;
        for (std::size_t dot = 0; dot < mode->dots; ++dot) {
            const bool on = ((bytes[dot / 8] >> (7 - dot % 8)) & 1) != 0;
            const bool skipped = on && !mode->adjacent && struck_last[dot];
            if (on && !skipped) strike(x, head_y_ + static_cast<std::int64_t>(dot) * mode->row);
            struck_last[dot] = on && !skipped;
        }
    }
    head_x_ += static_cast<std::int64_t>(columns) * mode->column;
    if (head_x_ > right_margin_) head_x_ = right_margin_;
}

// ESC . c v h m nL nH: m rows of dots v/3600 inch apart, each of nL + 256 nH
// dots h/3600 inch apart, the parser having undone any run-length coding.
// The head moves to the end of the line; the paper stays.
void Printer::raster(const Command& c) {
    const std::uint8_t v = c.param(1);
    const std::uint8_t h = c.param(2);
    const std::uint8_t rows = c.param(3);
    const std::size_t width = c.param(4) + 256u * c.param(5);
    if (c.param(0) > 1 || !raster_pitch(v) || !raster_pitch(h) || rows > tallest_raster) return;
    const std::size_t row_bytes = (width + 7) / 8;
    const std::int64_t column = from_3600ths(h);
    const std::int64_t row = from_3600ths(v);
    for (std::size_t r = 0; r < rows; ++r) {
        const std::int64_t y = head_y_ + static_cast<std::int64_t>(r) * row;
        for (std::size_t b = 0; b < row_bytes && r * row_bytes + b < c.data.size(); ++b) {
            const std::uint8_t byte = c.data[r * row_bytes + b];
            if (byte == 0) continue;
            for (std::size_t bit = 0; bit < 8 && b * 8 + bit < width; ++bit) {
                const std::int64_t x = head_x_ + static_cast<std::int64_t>(b * 8 + bit) * column;
                if (x >= right_margin_) break;
                if ((byte >> (7 - bit)) & 1) strike(x, y);
            }
        }
    }
    head_x_ += static_cast<std::int64_t>(width) * column;
    if (head_x_ > right_margin_) head_x_ = right_margin_;
}

// The paper goes forward only: a position above the head is not reached.
void Printer::move_down_to(std::int64_t y) {
    if (y > head_y_) feed(y - head_y_);
}

// ESC ( c nL nH data: the letter names the command, the length word how
// many bytes it has; a command of the wrong length is ignored, as are
// those this printer has no use for.
void Printer::extended(const Command& c) {
    const std::size_t length = c.data.size();
    switch (c.param(0)) {
        case 'U':  // the unit, in 1/3600 inch
            if (length == 1 && c.data[0] > 0 && c.data[0] % 5 == 0) {
                unit_3600_ = c.data[0];
                unit_set_ = true;
            }
            break;
        case 'C': {  // the page length, from the top of the form
            const std::int64_t page = defined_units(word_at(c, 0));
            if (length == 2 && page > 0 && page <= longest_page) {
                page_length_ = page;
                top_margin_ = 0;
            }
            break;
        }
        case 'c': {  // the top and bottom margins, from the top of the form
            const std::int64_t top = defined_units(word_at(c, 0));
            const std::int64_t bottom = defined_units(word_at(c, 2));
            if (length == 4 && top < bottom && bottom <= longest_page) {
                top_margin_ = top;
                if (bottom > page_length_) page_length_ = bottom;
            }
            break;
        }
        case 'V': {  // the line, from the top margin of the present page
            if (length != 2) break;
            const std::int64_t page_top = top_of_form_ + (head_y_ - top_of_form_) / page_length_ * page_length_;
            move_down_to(page_top + top_margin_ + defined_units(word_at(c, 0)));
            break;
        }
        case 'v': {  // down from the present line, signed
            if (length != 2) break;
            const auto step = static_cast<std::int16_t>(static_cast<std::uint16_t>(word_at(c, 0)));
            move_down_to(head_y_ + defined_units(step));
            break;
        }
        case '$': {  // the column, from the left margin
            if (length != 4) break;
            const std::int64_t steps = word_at(c, 0) + 65536 * word_at(c, 2);
            const std::int64_t x = left_margin_ + defined_units(steps);
            if (x < right_margin_) head_x_ = x;
            break;
        }
        case 't':  // a character table into one of the four places of ESC t
            if (length != 3) break;
            if (const CharacterTable* table = table_numbered(c.data[1], c.data[2])) {
                const std::size_t place = c.data[0] >= '0' ? c.data[0] - '0' : c.data[0];
                if (place < tables_.size()) tables_[place] = table;
            }
            break;
        case '^':  // the data printed as characters, control codes and all
            for (std::uint8_t byte : c.data) text(byte);
            break;
        default: break;
    }
}

}  // namespace galvinor::escp
