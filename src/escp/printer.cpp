#include "escp/printer.hpp"

#include <algorithm>
#include <span>

#include "cp850/cp850.hpp"
#include "escp/national.hpp"

namespace galvinor::escp {

namespace {

constexpr std::int64_t inch = units_per_inch;
constexpr std::int64_t pica = inch / 10;
constexpr std::int64_t elite = inch / 12;
constexpr std::int64_t condensed = inch * 7 / 120;  // 17.14 characters per inch
constexpr std::int64_t condensed_elite = inch / 20;
constexpr std::int64_t carriage_width = 80 * pica;  // eight inches
constexpr std::int64_t default_page_length = 11 * inch;
constexpr std::int64_t default_line_spacing = inch / 6;
// The narrowest the margins may leave the line: one expanded pica character.
constexpr std::int64_t narrowest_line = 2 * pica;

constexpr std::int64_t pin_pitch = inch / 72;            // between two pins of the head
constexpr std::int64_t nlq_column = inch / 120;          // between two columns of an NLQ character
constexpr std::int64_t double_strike_drop = inch / 216;  // the paper moves this between the passes
constexpr std::int64_t italic_slant = inch / 120;        // the shift of each band of rows

constexpr std::size_t max_tabs = 32;

bool is_on(std::uint8_t n) { return n == 1 || n == '1'; }
bool is_off(std::uint8_t n) { return n == 0 || n == '0'; }

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

Printer::Printer(const Glyphs& glyphs) : glyphs_(glyphs) {
    initialise();
    strip_.dots.reserve(16384);
}

// Power-on and ESC @: every mode back to its default, the margins cancelled,
// six lines to the inch, a tab every eight characters, and the paper's
// present position taken as the top of the form.
void Printer::initialise() {
    modes_ = Modes{};
    left_margin_ = 0;
    right_margin_ = carriage_width;
    line_spacing_ = default_line_spacing;
    top_of_form_ = head_y_;
    page_length_ = default_page_length;
    double_height_held_ = false;
    tabs_set_ = false;
    tabs_.clear();
    head_x_ = 0;
}

// Near letter quality prints only at pica, and double height overrides
// condensed.
std::int64_t Printer::pitch() const {
    if (modes_.nlq) return pica;
    if (modes_.condensed && !modes_.double_height) return modes_.elite ? condensed_elite : condensed;
    return modes_.elite ? elite : pica;
}

std::int64_t Printer::cell() const { return modes_.expanded || modes_.expanded_one_line ? 2 * pitch() : pitch(); }

bool Printer::on_first_line() const { return head_y_ >= top_of_form_ && (head_y_ - top_of_form_) % page_length_ == 0; }

void Printer::strike(std::int64_t x, std::int64_t y, std::uint8_t pass) {
    if (strip_.cut_short) return;
    if (strip_.dots.size() >= max_strip_dots) {
        if (!take_full_) {
            strip_.cut_short = true;
            return;
        }
        take_full_(take_strip());
    }
    strip_.dots.push_back({x, y - strip_top_, pass});
}

// The paper moves up by units; past the strip's length limit it stops and
// the strip is cut short.
void Printer::feed(std::int64_t units) {
    if (units <= 0) return;
    double_height_held_ = false;
    if (head_y_ - strip_top_ + units > max_strip_length && take_full_) take_full_(take_strip());
    if (head_y_ - strip_top_ + units > max_strip_length) {
        head_y_ = strip_top_ + max_strip_length;
        strip_.cut_short = true;
    } else {
        head_y_ += units;
    }
    strip_.length = head_y_ - strip_top_;
}

void Printer::new_line() {
    feed(line_spacing_);
    head_x_ = left_margin_;
    modes_.expanded_one_line = false;
}

void Printer::form_feed() {
    const std::int64_t pages = (head_y_ - top_of_form_) / page_length_ + 1;
    feed(top_of_form_ + pages * page_length_ - head_y_);
    head_x_ = left_margin_;
    modes_.expanded_one_line = false;
}

void Printer::tab() {
    std::int64_t stop = -1;
    if (!tabs_set_) {
        const std::int64_t every = 8 * cell();
        stop = left_margin_ + (floor_div(head_x_ - left_margin_, every) + 1) * every;
    } else {
        for (std::int64_t t : tabs_)
            if (t > head_x_) {
                stop = t;
                break;
            }
    }
    if (stop > head_x_ && stop < right_margin_) head_x_ = stop;
}

// ESC D: the columns of the tab stops, in ascending order, counted in the
// present pitch from the left margin; ESC D NUL clears them all.
void Printer::set_tabs(const Command& command) {
    tabs_set_ = true;
    tabs_.clear();
    std::uint8_t previous = 0;
    for (std::size_t i = 0; i < command.kept() && tabs_.size() < max_tabs; ++i) {
        const std::uint8_t column = command.data[i];
        if (column <= previous) break;
        previous = column;
        tabs_.push_back(left_margin_ + column * pitch());
    }
}

// ESC C n sets n lines of the present spacing, ESC C 0 n n inches; either
// way the present line becomes the top of the form.
void Printer::set_page_length(const Command& command) {
    std::int64_t length = 0;
    if (command.param(0) != 0) {
        if (command.param(0) <= 127) length = command.param(0) * line_spacing_;
    } else if (command.kept() == 1 && command.data[0] >= 1 && command.data[0] <= 22) {
        length = command.data[0] * inch;
    }
    if (length <= 0) return;
    page_length_ = length;
    top_of_form_ = head_y_;
}

void Printer::print(char32_t c, bool italic) {
    // A character that would cross the right margin goes to the next line,
    // where one-line expanded has ended.
    if (head_x_ + cell() > right_margin_) new_line();
    if (strip_.cut_short) return;
    const std::int64_t width = cell();

    const Quality q = quality();
    const Glyphs::Font& font = glyphs_.font(q);
    const std::int64_t column = q == Quality::nlq ? nlq_column : pitch() / font.cols;
    const std::int64_t row_pitch = q == Quality::nlq ? pin_pitch / 2 : pin_pitch;
    const std::int64_t rows_per_slant = q == Quality::nlq ? 4 : 2;
    const bool wide = width != pitch();
    const std::int64_t span = wide ? 2 * column : column;  // from one pixel to the next
    // Columns wider than a dot would leave white between the dots of a
    // stroke: the head strikes again halfway, as ink spreads on paper.
    const std::int64_t fill = column >= pin_pitch ? column / 2 : 0;
    const bool tall = modes_.double_height && !double_height_held_;
    // Emphasized needs the head at pica speed; double strike has no NLQ pass.
    const bool emphasized = modes_.emphasized && pitch() == pica;
    const bool double_strike = modes_.double_strike && q == Quality::draft;
    const std::int64_t baseline = head_y_ + font.ascent * row_pitch;

    auto strike_column = [&](std::int64_t x, std::int64_t y) {
        strike(x, y);
        if (emphasized) strike(x + column / 2, y, 1);
        if (double_strike) {
            strike(x, y + double_strike_drop, 1);
            if (emphasized) strike(x + column / 2, y + double_strike_drop, 2);
        }
    };
    // The pixel's own strikes, then those that join it to the next pixel
    // of its row, and for line characters to the edges of the cell.
    auto strike_row = [&](std::int64_t x, std::int64_t y, bool next_inked, bool first, bool last) {
        const std::int64_t step = fill > 0 ? fill : column;
        const std::int64_t own = wide ? column : 0;  // an expanded pixel is two columns
        std::int64_t reach = own;
        if (next_inked) reach = span - step;
        else if (last && Glyphs::joins(c)) reach = head_x_ + width - 1 - x;
        for (std::int64_t dx = 0; dx <= std::max(own, reach); dx += step) strike_column(x + dx, y);
        if (first && Glyphs::joins(c))
            for (std::int64_t dx = step; x - dx >= head_x_; dx += step) strike_column(x - dx, y);
    };

    // The pixels come row by row, left to right.
    const std::span<const Pixel> shape = glyphs_.shape(q, c);
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const Pixel& p = shape[i];
        const std::int64_t slant = italic ? floor_div(font.ascent - 1 - p.row, rows_per_slant) * italic_slant : 0;
        const std::int64_t x = head_x_ + (p.col + font.margin) * span + slant;
        const bool next = i + 1 < shape.size() && shape[i + 1].row == p.row && shape[i + 1].col == p.col + 1;
        const bool first = p.col == 0;
        const bool last = p.col + 1 == font.cols;
        if (tall) {
            // Twice as high, measured from the baseline.
            const std::int64_t y = baseline + 2 * (p.row - font.ascent) * row_pitch;
            strike_row(x, y, next, first, last);
            strike_row(x, y + row_pitch, next, first, last);
        } else {
            strike_row(x, head_y_ + p.row * row_pitch, next, first, last);
        }
    }
    if (modes_.underline) {
        const std::int64_t step = fill > 0 ? fill : column;
        for (std::int64_t x = 0; x < width; x += step) strike(head_x_ + x, head_y_ + (font.rows - 1) * row_pitch);
    }
    head_x_ += width;
}

void Printer::text(std::uint8_t byte) {
    if (byte == 0x7F) return;
    if (byte < 0x80) {
        const auto national = national_character(modes_.country, byte);
        print(national ? *national : char32_t{byte}, modes_.italic);
        return;
    }
    if (modes_.table == Table::graphics) {
        print(cp850_glyphs[byte], modes_.italic);
        return;
    }
    // The italic table: the upper half prints the lower half in italics,
    // its control-code range printing nothing.
    const auto low = static_cast<std::uint8_t>(byte - 0x80);
    if (low < 0x20 || low == 0x7F) return;
    const auto national = national_character(modes_.country, low);
    print(national ? *national : char32_t{low}, true);
}

void Printer::control(std::uint8_t code) {
    switch (code) {
        case 0x08:  // BS
            if (head_x_ - cell() >= left_margin_) head_x_ -= cell();
            break;
        case 0x09:  // HT
            tab();
            break;
        case 0x0A:  // LF
        case 0x0B:  // VT, with no vertical tabs set
            new_line();
            break;
        case 0x0C:  // FF
            form_feed();
            break;
        case 0x0D:  // CR
            head_x_ = left_margin_;
            break;
        case 0x0E:  // SO
            modes_.expanded_one_line = true;
            break;
        case 0x0F:  // SI
            modes_.condensed = true;
            break;
        case 0x12:  // DC2
            modes_.condensed = false;
            break;
        case 0x14:  // DC4
            modes_.expanded_one_line = false;
            break;
        default: break;
    }
}

void Printer::command(const Command& c) {
    const std::uint8_t n = c.param(0);
    auto set_mode = [n](bool& mode) {
        if (is_on(n)) mode = true;
        if (is_off(n)) mode = false;
    };
    switch (c.code) {
        case '@': initialise(); break;
        case 'E': modes_.emphasized = true; break;
        case 'F': modes_.emphasized = false; break;
        case 'G': modes_.double_strike = true; break;
        case 'H': modes_.double_strike = false; break;
        case 'M': modes_.elite = true; break;
        case 'P': modes_.elite = false; break;
        case '4': modes_.italic = true; break;
        case '5': modes_.italic = false; break;
        case 0x0E: control(0x0E); break;
        case 0x0F: control(0x0F); break;
        case 'W': set_mode(modes_.expanded); break;
        case 'w':
            set_mode(modes_.double_height);
            // The first line of a page is not doubled when ESC w comes on it.
            if (is_on(n) && on_first_line()) double_height_held_ = true;
            break;
        case 'x': set_mode(modes_.nlq); break;
        case '-': set_mode(modes_.underline); break;
        case '!':
            modes_.elite = (n & 0x01) != 0;
            modes_.condensed = (n & 0x04) != 0;
            modes_.emphasized = (n & 0x08) != 0;
            modes_.double_strike = (n & 0x10) != 0;
            modes_.expanded = (n & 0x20) != 0;
            modes_.italic = (n & 0x40) != 0;
            modes_.underline = (n & 0x80) != 0;
            break;
        case '0': line_spacing_ = inch / 8; break;
        case '1': line_spacing_ = inch * 7 / 72; break;
        case '2': line_spacing_ = inch / 6; break;
        case '3': line_spacing_ = n * (inch / 216); break;
        case 'A':
            if (n <= 85) line_spacing_ = n * (inch / 72);
            break;
        case 'J': feed(n * (inch / 216)); break;
        case 'C': set_page_length(c); break;
        case 'D': set_tabs(c); break;
        case 'l': {
            const std::int64_t margin = n * pitch();
            if (margin + narrowest_line <= right_margin_) {
                left_margin_ = margin;
                if (head_x_ < left_margin_) head_x_ = left_margin_;
            }
            break;
        }
        case 'Q': {
            const std::int64_t margin = n * pitch();
            if (margin <= carriage_width && margin >= left_margin_ + narrowest_line) right_margin_ = margin;
            break;
        }
        case '$': {
            // Absolute, in 1/60 inch from the left margin.
            const std::int64_t x = left_margin_ + (n + 256 * c.param(1)) * (inch / 60);
            if (x < right_margin_) head_x_ = x;
            break;
        }
        case '\\': {
            // Relative, in 1/120 inch, signed.
            const auto step = static_cast<std::int16_t>(static_cast<std::uint16_t>(n + 256 * c.param(1)));
            const std::int64_t x = head_x_ + step * (inch / 120);
            if (x >= left_margin_ && x < right_margin_) head_x_ = x;
            break;
        }
        case 't':
            if (n == 0 || n == '0') modes_.table = Table::italic;
            if (n == 1 || n == '1') modes_.table = Table::graphics;
            break;
        case 'R':
            if (n < national_sets.size()) modes_.country = n;
            break;
        default:
            // Bit images, ESC ( commands, vertical tabs and the commands a
            // label never needs: consumed, not drawn.
            break;
    }
}

Strip Printer::take_strip() {
    Strip taken = std::move(strip_);
    strip_ = Strip{};
    strip_.dots.reserve(16384);
    strip_top_ = head_y_;
    return taken;
}

}  // namespace galvinor::escp
