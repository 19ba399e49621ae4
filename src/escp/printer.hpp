// The second layer of the printer: what its commands do. It keeps the
// modes, the head's position, the margins and the line spacing, and strikes
// the dots of every character on the strip. Which function does which
// command is the table's (commands.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "escp/bit_image.hpp"
#include "escp/character_tables.hpp"
#include "escp/glyphs.hpp"
#include "escp/interpreter.hpp"
#include "escp/parser.hpp"

namespace galvinor::escp {

class Printer : public CommandSink {
public:
    Printer(const Glyphs& glyphs, PrinterModel model);

    void text(std::uint8_t byte) override;
    void control(std::uint8_t code) override;
    void command(const Command& command) override;

    Strip take_strip();
    std::vector<Strip> take_sheets();
    // While set, a strip that is full is handed to `take` and the printer
    // goes on with a new one, instead of stopping at the strip's limits.
    void take_full_strips(std::function<void(const Strip&)> take) { take_full_ = std::move(take); }

    std::vector<Undrawn> undrawn() const;

    // What each command does, as the table calls it: false when the printer
    // read the command but did not carry it out.
    bool reset(const Command& c);
    bool set_mode(const Command& c);
    bool set_master_select(const Command& c);
    bool set_script(const Command& c);
    bool set_extra_space(const Command& c);
    bool set_double_height(const Command& c);
    bool set_line_spacing(const Command& c);
    bool feed_lines(const Command& c);
    bool set_page_length(const Command& c);
    bool set_tabs(const Command& c);
    bool set_left_margin(const Command& c);
    bool set_right_margin(const Command& c);
    bool set_skip(const Command& c);
    bool move_absolute(const Command& c);
    bool move_relative(const Command& c);
    bool select_table(const Command& c);
    bool select_country(const Command& c);
    bool select_colour(const Command& c);
    bool control_command(const Command& c);
    // Commands that change nothing on the paper: the print direction and
    // speed, the sheet feeder, the paper sensor, the job language.
    bool nothing_on_paper(const Command& c);

    // Bit images, raster lines and the ESC ( commands (printer_graphics.cpp).
    bool bit_image_klyz(const Command& c);
    bool bit_image_star(const Command& c);
    bool bit_image_nine(const Command& c);
    bool reassign_image_mode(const Command& c);
    bool raster(const Command& c);
    bool raster_i(const Command& c);
    bool set_unit(const Command& c);
    bool set_page_length_in_units(const Command& c);
    bool set_page_format(const Command& c);
    bool move_to_line(const Command& c);
    bool move_down(const Command& c);
    bool move_to_column(const Command& c);
    bool move_across(const Command& c);
    bool assign_table(const Command& c);
    bool print_as_characters(const Command& c);
    bool select_graphics(const Command& c);
    bool set_raster_resolution(const Command& c);
    bool select_ink(const Command& c);

private:
    enum class Script { none, superscript, subscript };

    // The binary commands of ESC . 2 and 3, which no row of the table has,
    // and what the images and rasters share.
    bool bit_image(const Command& command, std::optional<ImageMode> mode, std::size_t first_data);
    bool binary_raster(const Command& c);
    bool strike_raster_row(const std::uint8_t* row, std::size_t bytes, std::size_t bits, std::int64_t x, std::int64_t y,
                           std::int64_t column, std::uint8_t ink);
    void print_seed_rows();
    void strike_band(const Command& c, std::size_t rows, std::size_t row_bytes, std::size_t bits, std::int64_t row,
                     std::int64_t column);

    struct Modes {
        bool nlq = false;
        bool emphasized = false;
        bool double_strike = false;
        bool expanded = false;           // ESC W 1, ESC ! 32
        bool expanded_one_line = false;  // SO, until the line ends or DC4
        bool double_height = false;
        bool underline = false;
        bool italic = false;
        bool condensed = false;
        bool elite = false;
        bool proportional = false;
        Script script = Script::none;
        std::size_t table = 1;  // which of the four tables ESC t chose
        std::size_t country = 0;
    };

    // A unit of the ESC ( commands, as a fraction of an inch.
    struct Unit {
        std::int64_t per = 10;
        std::int64_t of = 3600;
    };

    void initialise();
    void print(char32_t c, bool italic);
    void strike(std::int64_t x, std::int64_t y, std::uint8_t pass = 0);
    void feed(std::int64_t units);
    void close_sheet();
    void hand_over();
    void line_printed();
    void cancel_line();
    void delete_last_character();
    std::int64_t advance(std::span<const Pixel> shape, std::int64_t column);
    void new_line();
    void form_feed();
    void tab();
    void note_undrawn(const Command& command, const char* why = nullptr);

    void move_down_to(std::int64_t y);
    std::int64_t in_units(std::int64_t n, Unit unit) const;
    std::int64_t defined_units(std::int64_t n) const { return in_units(n, vertical_unit_); }

    Quality quality() const { return modes_.nlq ? Quality::nlq : Quality::draft; }
    std::int64_t pitch() const;
    std::int64_t cell() const;
    bool on_first_line() const;
    std::int64_t page_top() const;
    std::int64_t dot_diameter() const { return model_.pins == Pins::nine ? nine_pin_dot : twenty_four_pin_dot; }

    const Glyphs& glyphs_;
    PrinterModel model_;
    Modes modes_;
    std::int64_t head_x_ = 0;
    std::int64_t head_y_ = 0;
    std::int64_t left_margin_ = 0;
    std::int64_t right_margin_ = 0;
    std::int64_t line_spacing_ = 0;
    std::int64_t top_of_form_ = 0;
    std::int64_t page_length_ = 0;
    // ESC w 1 came on the first line of a page: that line stays single height.
    bool double_height_held_ = false;
    bool tabs_set_ = false;
    std::vector<std::int64_t> tabs_;
    // The four tables ESC t chooses from, which ESC ( t assigns and ESC @
    // leaves as they are.
    std::array<const CharacterTable*, 4> tables_{};
    std::array<std::uint8_t, 4> image_modes_ = default_image_modes;  // K, L, Y, Z
    // ESC ( U: the units of the ESC ( moves and page formats, the vertical,
    // the horizontal and the page's; once set, ESC $ and ESC \ count in it
    // too.
    Unit vertical_unit_;
    Unit horizontal_unit_;
    Unit page_unit_;
    bool unit_set_ = false;
    std::int64_t top_margin_ = 0;   // below the top of the form
    std::int64_t extra_space_ = 0;  // ESC SP: after each character
    std::int64_t skip_ = 0;         // ESC N: the blank at the bottom of a page
    std::uint8_t ink_ = 0;          // ESC r, ESC ( r: the colour struck

    // ESC ( D: the raster of ESC i, its dots per inch down and across as
    // fractions of an inch.
    Unit raster_row_{1, 360};
    Unit raster_column_{1, 360};
    // The binary mode of ESC . 2 and 3: the form, the band's pitches, the
    // position across in dots, MOVX in bytes, and for delta rows (3) the
    // row of each ink that the next line starts from.
    std::uint8_t binary_form_ = 0;
    std::int64_t binary_row_ = 0;
    std::int64_t binary_column_ = 0;
    std::int64_t binary_x_ = 0;
    bool movx_bytes_ = false;
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> seed_rows_;

    // The line not yet printed, which CAN and DEL take back: where its dots
    // begin, and where each of its characters' dots and head position did.
    static constexpr std::size_t max_deletable = 256;
    std::size_t line_dots_ = 0;
    std::vector<std::pair<std::size_t, std::int64_t>> line_characters_;
    int shape_left_ = 0;  // the first column of a proportional letter

    std::int64_t strip_top_ = 0;
    std::int64_t strip_head_ = 0;  // the head's line at the strip's first dot
    Strip strip_;
    std::vector<Strip> sheets_;  // the sheets the paper has moved past
    std::function<void(const Strip&)> take_full_;
    std::vector<Undrawn> undrawn_;
};

}  // namespace galvinor::escp
