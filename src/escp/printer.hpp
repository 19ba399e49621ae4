// The second layer of the printer: what its commands do. It keeps the
// modes, the head's position, the margins and the line spacing, and strikes
// the dots of every character on the strip.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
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
    void take_full_strips(std::function<void(Strip)> take) { take_full_ = std::move(take); }

private:
    enum class Script { none, superscript, subscript };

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

    void initialise();
    void print(char32_t c, bool italic);
    void strike(std::int64_t x, std::int64_t y, std::uint8_t pass = 0);
    void feed(std::int64_t units);
    void close_sheet();
    void line_printed();
    void cancel_line();
    void delete_last_character();
    std::int64_t advance(std::span<const Pixel> shape, std::int64_t column);
    void new_line();
    void form_feed();
    void tab();
    void set_tabs(const Command& command);
    void set_page_length(const Command& command);

    // Bit images, raster lines and the ESC ( commands (printer_graphics.cpp).
    void bit_image(const Command& command, std::optional<ImageMode> mode, std::size_t first_data);
    void raster(const Command& command);
    void extended(const Command& command);
    void move_down_to(std::int64_t y);
    std::int64_t defined_units(std::int64_t n) const;

    Quality quality() const { return modes_.nlq ? Quality::nlq : Quality::draft; }
    std::int64_t pitch() const;
    std::int64_t cell() const;
    bool on_first_line() const;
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
    // ESC ( U: the unit of the ESC ( moves and page formats, in 1/3600
    // inch; once set, ESC $ and ESC \ count in it too.
    std::int64_t unit_3600_ = 10;
    bool unit_set_ = false;
    std::int64_t top_margin_ = 0;   // below the top of the form
    std::int64_t extra_space_ = 0;  // ESC SP: after each character

    // The line not yet printed, which CAN and DEL take back: where its dots
    // begin, and where each of its characters' dots and head position did.
    static constexpr std::size_t max_deletable = 256;
    std::size_t line_dots_ = 0;
    std::vector<std::pair<std::size_t, std::int64_t>> line_characters_;
    int shape_left_ = 0;  // the first column of a proportional letter

    std::int64_t strip_top_ = 0;
    Strip strip_;
    std::vector<Strip> sheets_;  // the sheets the paper has moved past
    std::function<void(Strip)> take_full_;
};

}  // namespace galvinor::escp
