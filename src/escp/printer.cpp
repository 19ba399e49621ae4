#include "escp/printer.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "cp850/cp850.hpp"
#include "escp/commands.hpp"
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
constexpr std::int64_t pin_pitch_24 = inch / 180;        // of a 24-pin head
constexpr std::int64_t nlq_column = inch / 120;          // between two columns of an NLQ character
constexpr std::int64_t double_strike_drop = inch / 216;  // the paper moves this between the passes
constexpr std::int64_t italic_slant = inch / 120;        // the shift of each band of rows

constexpr std::size_t max_tabs = 32;
// Taken, a strip on sheets goes a band of paper at a time: at most this
// many dots, small enough to stay in the processor's caches, struck on no
// more than this much paper, so that what draws it holds a band of rows
// whatever the ink.
constexpr std::size_t taken_band_dots = std::size_t{1} << 16;
constexpr std::int64_t taken_band_length = inch / 4;

bool is_on(std::uint8_t n) { return n == 1 || n == '1'; }
bool is_off(std::uint8_t n) { return n == 0 || n == '0'; }

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

Printer::Printer(const Glyphs& glyphs, PrinterModel model) : glyphs_(glyphs), model_(model) {
    const CharacterTable* power_on = table_numbered(model_.character_table, 0);
    if (power_on == nullptr) power_on = &pc850_table;
    tables_ = {&italic_table, power_on, power_on, &pc437_table};
    // Sheets are measured from the first one's top edge, and the head
    // starts where loading leaves the paper.
    head_y_ = model_.sheet_length > 0 ? model_.top_of_form : 0;
    initialise();
    strip_.dots.reserve(16384);
    strip_.dot_diameter = dot_diameter();
}

// Power-on and ESC @: every mode back to its default, the margins cancelled,
// six lines to the inch, a tab every eight characters, and the paper's
// present position taken as the top of the form.
void Printer::initialise() {
    modes_ = Modes{};
    extra_space_ = 0;
    left_margin_ = 0;
    right_margin_ = carriage_width;
    line_spacing_ = default_line_spacing;
    top_of_form_ = head_y_;
    page_length_ = model_.sheet_length > 0 ? model_.sheet_length : default_page_length;
    double_height_held_ = false;
    tabs_set_ = false;
    tabs_.clear();
    image_modes_ = default_image_modes;
    vertical_unit_ = horizontal_unit_ = page_unit_ = Unit{};
    unit_set_ = false;
    top_margin_ = 0;
    skip_ = 0;
    ink_ = 0;
    raster_row_ = raster_column_ = Unit{1, 360};
    binary_form_ = 0;
    seed_rows_.clear();
    head_x_ = 0;
}

// Near letter quality prints only at pica, and double height overrides
// condensed.
std::int64_t Printer::pitch() const {
    if (modes_.nlq) return pica;
    // A 9-pin head cannot strike emphasized at condensed speed: it prints
    // emphasized only.
    const bool condensed_too = modes_.condensed && !(modes_.emphasized && model_.pins == Pins::nine);
    if (condensed_too && !modes_.double_height) return modes_.elite ? condensed_elite : condensed;
    return modes_.elite ? elite : pica;
}

std::int64_t Printer::cell() const { return modes_.expanded || modes_.expanded_one_line ? 2 * pitch() : pitch(); }

bool Printer::on_first_line() const { return head_y_ >= top_of_form_ && (head_y_ - top_of_form_) % page_length_ == 0; }

void Printer::strike(std::int64_t x, std::int64_t y, std::uint8_t pass) {
    if (strip_.cut_short) return;
    // A single sheet's dots stay on it: past its edges the pins strike the
    // platen.
    if (model_.cut_sheets && (y < strip_top_ || y >= strip_top_ + model_.sheet_length)) return;
    // Taken, a strip goes on a band of paper at a time; kept, it holds up
    // to its limit.
    if (strip_.dots.size() >= (take_full_ && model_.sheet_length > 0 ? taken_band_dots : max_strip_dots)) {
        if (!take_full_) {
            strip_.cut_short = true;
            return;
        }
        hand_over();
    }
    if (strip_.dots.empty()) strip_head_ = head_y_;
    strip_.dots.push_back({x, y - strip_top_, pass, ink_});
}

// The paper moves up by units; past the strip's length limit it stops and
// the strip is cut short. The line in the buffer is printed first: CAN and
// DEL no longer reach it.
void Printer::feed(std::int64_t units) {
    if (units <= 0) return;
    double_height_held_ = false;
    line_printed();
    if (model_.sheet_length > 0) {
        if (take_full_ && !strip_.dots.empty() && head_y_ + units - strip_head_ > taken_band_length) hand_over();
        head_y_ += units;
        while (head_y_ - strip_top_ >= model_.sheet_length) close_sheet();
        strip_.length = head_y_ - strip_top_;
        return;
    }
    if (head_y_ - strip_top_ + units > max_strip_length && take_full_) hand_over();
    if (head_y_ - strip_top_ + units > max_strip_length) {
        head_y_ = strip_top_ + max_strip_length;
        strip_.cut_short = true;
    } else {
        head_y_ += units;
    }
    strip_.length = head_y_ - strip_top_;
}

// The paper has moved past the end of a sheet: the sheet is done, and the
// next one's top edge is where the last one's bottom was.
void Printer::close_sheet() {
    strip_.length = model_.sheet_length;
    strip_.top = strip_top_;
    // While strips are being taken, the sheet goes the same way, in order.
    if (take_full_) {
        take_full_(strip_);
        strip_.dots.clear();
    } else {
        sheets_.push_back(std::move(strip_));
        strip_ = Strip{};
    }
    strip_.cut_short = false;
    strip_.dot_diameter = dot_diameter();
    strip_top_ += model_.sheet_length;
    strip_.length = 0;
    line_printed();
}

void Printer::new_line() {
    feed(line_spacing_);
    // Skip over perforation: a line that would fall in the last lines of
    // the page goes to the top of the next one instead.
    if (skip_ > 0) {
        const std::int64_t next_page = page_top() + page_length_;
        if (head_y_ > next_page - skip_ && head_y_ < next_page + top_margin_) feed(next_page + top_margin_ - head_y_);
    }
    head_x_ = left_margin_;
    modes_.expanded_one_line = false;
    line_printed();
}

// The line in the printer's buffer has gone to paper: CAN and DEL no
// longer reach it.
void Printer::line_printed() {
    line_dots_ = strip_.dots.size();
    line_characters_.clear();
}

// CAN: the text of the line not yet printed is dropped, and the head goes
// back to the left margin.
void Printer::cancel_line() {
    if (strip_.dots.size() > line_dots_) strip_.dots.resize(line_dots_);
    line_characters_.clear();
    head_x_ = left_margin_;
}

// DEL: the last character of the line not yet printed is dropped.
void Printer::delete_last_character() {
    if (line_characters_.empty()) return;
    const auto [dots, x] = line_characters_.back();
    line_characters_.pop_back();
    if (strip_.dots.size() > dots) strip_.dots.resize(dots);
    head_x_ = x;
}

void Printer::form_feed() {
    const std::int64_t pages = (head_y_ - top_of_form_) / page_length_ + 1;
    feed(top_of_form_ + pages * page_length_ + top_margin_ - head_y_);
    head_x_ = left_margin_;
    modes_.expanded_one_line = false;
    line_printed();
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
bool Printer::set_tabs(const Command& command) {
    tabs_set_ = true;
    tabs_.clear();
    std::uint8_t previous = 0;
    for (std::size_t i = 0; i < command.kept() && tabs_.size() < max_tabs; ++i) {
        const std::uint8_t column = command.data[i];
        if (column <= previous) break;
        previous = column;
        tabs_.push_back(left_margin_ + column * pitch());
    }
    return true;
}

// ESC C n sets n lines of the present spacing, ESC C 0 n n inches; either
// way the present line becomes the top of the form.
bool Printer::set_page_length(const Command& command) {
    std::int64_t length = 0;
    if (command.param(0) != 0) {
        if (command.param(0) <= 127) length = command.param(0) * line_spacing_;
    } else if (command.kept() == 1 && command.data[0] >= 1 && command.data[0] <= 22) {
        length = command.data[0] * inch;
    }
    if (length <= 0) return false;
    page_length_ = length;
    top_of_form_ = head_y_;
    return true;
}

// How far the head moves for a letter of this shape: its cell, or in
// proportional letter quality the letter's own inked columns and one blank
// column each side (half a cell for a space). Sets where the shape's first
// column lies in the advance.
std::int64_t Printer::advance(std::span<const Pixel> shape, std::int64_t column) {
    // A fixed-pitch letter's font columns begin after the font's margin.
    shape_left_ = -glyphs_.font(quality()).margin;
    if (!modes_.proportional || quality() != Quality::nlq) return cell();
    if (shape.empty()) return cell() / 2;
    int left = shape.front().col;
    int right = left;
    for (const Pixel& p : shape) {
        left = std::min<int>(left, p.col);
        right = std::max<int>(right, p.col);
    }
    shape_left_ = left - 1;
    return (right - left + 3) * column * (cell() / pitch());
}

void Printer::print(char32_t c, bool italic) {
    const Quality q = quality();
    const Glyphs::Font& font = glyphs_.font(q);
    const bool nine = model_.pins == Pins::nine;
    // A 24-pin letter is twelve columns of a pica cell wide and a pin
    // 1/180 inch high, in draft and letter quality alike.
    const std::int64_t column = !nine ? pitch() / 12 : q == Quality::nlq ? nlq_column : pitch() / font.cols;
    const std::int64_t row_pitch = !nine ? pin_pitch_24 : q == Quality::nlq ? pin_pitch / 2 : pin_pitch;
    const std::int64_t rows_per_slant = !nine || q == Quality::nlq ? 4 : 2;
    const std::span<const Pixel> shape = glyphs_.shape(q, c);
    const auto measure = [&] { return advance(shape, column) + (cell() != pitch() ? 2 : 1) * extra_space_; };
    // A character that would cross the right margin goes to the next line,
    // where one-line expanded has ended.
    if (head_x_ + measure() > right_margin_) new_line();
    if (strip_.cut_short) return;
    const bool wide = cell() != pitch();
    const std::int64_t width = measure();
    if (line_characters_.size() < max_deletable) line_characters_.push_back({strip_.dots.size(), head_x_});
    const std::int64_t span = wide ? 2 * column : column;  // from one pixel to the next
    // Columns wider than a 9-pin dot would leave white between the dots of
    // a stroke: the head strikes again halfway, as ink spreads on paper. A
    // 24-pin head's columns are never wider than its dots.
    const std::int64_t fill = nine && column >= pin_pitch ? column / 2 : 0;

    const bool tall = modes_.double_height && !double_height_held_ && modes_.script == Script::none;
    // Super- and subscript letters are half as high: two rows of the shape
    // on one pin, in the upper or the lower half of the line.
    const std::int64_t script_top =
        modes_.script == Script::subscript ? (font.rows - (font.rows + 1) / 2) * row_pitch : 0;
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
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const Pixel& p = shape[i];
        const std::int64_t slant = italic ? floor_div(font.ascent - 1 - p.row, rows_per_slant) * italic_slant : 0;
        const std::int64_t x = head_x_ + (p.col - shape_left_) * span + slant;
        const bool next = i + 1 < shape.size() && shape[i + 1].row == p.row && shape[i + 1].col == p.col + 1;
        const bool first = p.col == 0;
        const bool last = p.col + 1 == font.cols;
        if (modes_.script != Script::none) {
            strike_row(x, head_y_ + script_top + p.row / 2 * row_pitch, next, first, last);
        } else if (tall) {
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
    if (byte == 0x7F) {
        delete_last_character();
        return;
    }
    if (byte < 0x80) {
        const auto national = national_character(modes_.country, byte);
        print(national ? *national : char32_t{byte}, modes_.italic);
        return;
    }
    if (const UpperHalf* upper = tables_[modes_.table]->upper) {
        print((*upper)[byte - 0x80], modes_.italic);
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
            line_printed();
            break;
        case 0x18:  // CAN
            cancel_line();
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

// Each command goes to the function its row names. Of a command the stream
// ended inside, only an image is drawn, as far as its data goes; the rest
// is named on the last line.
void Printer::command(const Command& c) {
    if (c.binary) {
        if (!binary_raster(c) || c.cut_short) note_undrawn(c);
        return;
    }
    const CommandRow& row = Commands::of(c);
    if (c.cut_short && row.data != DataEnd::counted && row.data != DataEnd::raster) {
        note_undrawn(c);
        return;
    }
    if (row.does == nullptr || !(this->*row.does)(c) || c.cut_short) note_undrawn(c);
}

namespace {

bool is_on_or_off(std::uint8_t n) { return is_on(n) || is_off(n); }

}  // namespace

bool Printer::reset(const Command&) {
    initialise();
    return true;
}

bool Printer::nothing_on_paper(const Command&) { return true; }

// The modes each of one letter: ESC E and F, G and H, M and P, 4 and 5,
// and those with an on or off parameter.
bool Printer::set_mode(const Command& c) {
    const std::uint8_t n = c.param(0);
    const auto set = [n](bool& mode) {
        if (is_on(n)) mode = true;
        if (is_off(n)) mode = false;
        return is_on_or_off(n);
    };
    switch (c.code) {
        case 'E': modes_.emphasized = true; return true;
        case 'F': modes_.emphasized = false; return true;
        case 'G': modes_.double_strike = true; return true;
        case 'H': modes_.double_strike = false; return true;
        case 'M': modes_.elite = true; return true;
        case 'P': modes_.elite = false; return true;
        case 'T': modes_.script = Script::none; return true;
        case '4': modes_.italic = true; return true;
        case '5': modes_.italic = false; return true;
        case 'p': return set(modes_.proportional);
        case 'W': return set(modes_.expanded);
        case 'x': return set(modes_.nlq);
        case '-': return set(modes_.underline);
        default: return false;
    }
}

bool Printer::set_master_select(const Command& c) {
    const std::uint8_t n = c.param(0);
    modes_.elite = (n & 0x01) != 0;
    modes_.condensed = (n & 0x04) != 0;
    modes_.emphasized = (n & 0x08) != 0;
    modes_.double_strike = (n & 0x10) != 0;
    modes_.expanded = (n & 0x20) != 0;
    modes_.italic = (n & 0x40) != 0;
    modes_.underline = (n & 0x80) != 0;
    return true;
}

bool Printer::set_script(const Command& c) {
    const std::uint8_t n = c.param(0);
    if (is_on(n)) modes_.script = Script::subscript;
    if (is_off(n)) modes_.script = Script::superscript;
    return is_on_or_off(n);
}

// In 1/120 inch, or 1/180 in a 24-pin printer's letter quality.
bool Printer::set_extra_space(const Command& c) {
    extra_space_ = c.param(0) * (model_.pins == Pins::twenty_four && modes_.nlq ? inch / 180 : inch / 120);
    return true;
}

bool Printer::set_double_height(const Command& c) {
    const std::uint8_t n = c.param(0);
    if (is_on(n)) modes_.double_height = true;
    if (is_off(n)) modes_.double_height = false;
    // The first line of a page is not doubled when ESC w comes on it.
    if (is_on(n) && on_first_line()) double_height_held_ = true;
    return is_on_or_off(n);
}

// ESC 0, 1, 2, 3, + and A. A 24-pin printer steps the paper in 1/180 and
// 1/360 inch, a 9-pin one in 1/216.
bool Printer::set_line_spacing(const Command& c) {
    const std::uint8_t n = c.param(0);
    const bool nine_pins = model_.pins == Pins::nine;
    switch (c.code) {
        case '0': line_spacing_ = inch / 8; return true;
        case '1': line_spacing_ = inch * 7 / 72; return true;
        case '2': line_spacing_ = inch / 6; return true;
        case '3': line_spacing_ = n * (nine_pins ? inch / 216 : inch / 180); return true;
        case '+':
            if (nine_pins) return false;
            line_spacing_ = n * (inch / 360);
            return true;
        case 'A':
            if (nine_pins && n <= 85) line_spacing_ = n * (inch / 72);
            else if (!nine_pins && n <= 127) line_spacing_ = n * (inch / 60);
            else return false;
            return true;
        default: return false;
    }
}

bool Printer::feed_lines(const Command& c) {
    feed(c.param(0) * (model_.pins == Pins::nine ? inch / 216 : inch / 180));
    return true;
}

bool Printer::set_left_margin(const Command& c) {
    const std::int64_t margin = c.param(0) * pitch();
    if (margin + narrowest_line > right_margin_) return false;
    left_margin_ = margin;
    if (head_x_ < left_margin_) head_x_ = left_margin_;
    return true;
}

// A margin past the carriage is its edge: drivers for wide printers send
// them, and a line ends at the last column either way.
bool Printer::set_right_margin(const Command& c) {
    const std::int64_t margin = std::min(c.param(0) * pitch(), carriage_width);
    if (margin < left_margin_ + narrowest_line) return false;
    right_margin_ = margin;
    return true;
}

// ESC N n: n lines of the present spacing left blank at the bottom of each
// page; ESC O, and ESC N 0, none.
bool Printer::set_skip(const Command& c) {
    const std::int64_t skip = c.code == 'N' ? c.param(0) * line_spacing_ : 0;
    if (skip >= page_length_) return false;
    skip_ = skip;
    return true;
}

// ESC $: absolute, in 1/60 inch (or the unit of ESC ( U) from the left
// margin.
bool Printer::move_absolute(const Command& c) {
    const auto steps = static_cast<std::int64_t>(c.word(0));
    const std::int64_t x = left_margin_ + (unit_set_ ? in_units(steps, horizontal_unit_) : steps * (inch / 60));
    if (x >= right_margin_) return false;
    head_x_ = x;
    return true;
}

// ESC \: relative, signed: in 1/120 inch, or 1/180 in a 24-pin printer's
// letter quality, or the unit of ESC ( U.
bool Printer::move_relative(const Command& c) {
    const auto step = static_cast<std::int16_t>(static_cast<std::uint16_t>(c.word(0)));
    const std::int64_t unit = model_.pins == Pins::twenty_four && modes_.nlq ? inch / 180 : inch / 120;
    const std::int64_t x = head_x_ + (unit_set_ ? in_units(step, horizontal_unit_) : step * unit);
    if (x < left_margin_ || x >= right_margin_) return false;
    head_x_ = x;
    return true;
}

// Tables 2 and 3 are a 24-pin printer's.
bool Printer::select_table(const Command& c) {
    const std::uint8_t n = c.param(0);
    const std::size_t table = n >= '0' ? n - '0' : n;
    const std::size_t tables = model_.pins == Pins::twenty_four ? 4 : 2;
    if (table >= tables) return false;
    modes_.table = table;
    return true;
}

bool Printer::select_country(const Command& c) {
    if (c.param(0) >= national_sets.size()) return false;
    modes_.country = c.param(0);
    return true;
}

// ESC r n: black, magenta, cyan, violet, yellow, orange or green, from a
// colour ribbon's four bands (the mixed ones strike two of them) or from
// the inks of an ESC/P 2 printer.
bool Printer::select_colour(const Command& c) {
    if (c.param(0) > 6) return false;
    ink_ = c.param(0);
    return true;
}

// ESC SO and ESC SI do what SO and SI do.
bool Printer::control_command(const Command& c) {
    control(c.code);
    return true;
}

std::vector<Strip> Printer::take_sheets() { return std::exchange(sheets_, {}); }

Strip Printer::take_strip() {
    Strip taken = std::move(strip_);
    taken.top = strip_top_;
    strip_ = Strip{};
    strip_.dots.reserve(16384);
    strip_.dot_diameter = dot_diameter();
    // A sheet keeps its top edge; the strip begins anew at the head.
    if (model_.sheet_length == 0) strip_top_ = head_y_;
    line_printed();
    return taken;
}

// The strip as it stands goes to take_full_ and a new one begins where it
// ended, in the same memory: a page of graphics is a hundred strips.
void Printer::hand_over() {
    strip_.top = strip_top_;
    take_full_(strip_);
    strip_.dots.clear();
    strip_.length = 0;
    strip_.cut_short = false;
    strip_.top = 0;
    strip_.dot_diameter = dot_diameter();
    if (model_.sheet_length == 0) strip_top_ = head_y_;
    line_printed();
}

std::vector<Undrawn> Printer::undrawn() const { return undrawn_; }

void Printer::note_undrawn(const Command& c, const char* why) {
    std::string name = Commands::name(c);
    if (c.cut_short) name += " (coupée)";
    else if (why != nullptr) name += std::string(" (") + why + ")";
    for (Undrawn& u : undrawn_)
        if (u.name == name) {
            ++u.count;
            return;
        }
    undrawn_.push_back({std::move(name), 1});
}

}  // namespace galvinor::escp
