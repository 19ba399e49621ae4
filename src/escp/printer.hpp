// The second layer of the printer: what its commands do. It keeps the
// modes, the head's position, the margins and the line spacing, and strikes
// the dots of every character on the strip.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "escp/glyphs.hpp"
#include "escp/interpreter.hpp"
#include "escp/parser.hpp"

namespace galvinor::escp {

class Printer : public CommandSink {
public:
    explicit Printer(const Glyphs& glyphs);

    void text(std::uint8_t byte) override;
    void control(std::uint8_t code) override;
    void command(const Command& command) override;

    Strip take_strip();
    // While set, a strip that is full is handed to `take` and the printer
    // goes on with a new one, instead of stopping at the strip's limits.
    void take_full_strips(std::function<void(Strip)> take) { take_full_ = std::move(take); }

private:
    enum class Table { italic, graphics };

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
        Table table = Table::graphics;
        std::size_t country = 0;
    };

    void initialise();
    void print(char32_t c, bool italic);
    void strike(std::int64_t x, std::int64_t y, std::uint8_t pass = 0);
    void feed(std::int64_t units);
    void new_line();
    void form_feed();
    void tab();
    void set_tabs(const Command& command);
    void set_page_length(const Command& command);

    Quality quality() const { return modes_.nlq ? Quality::nlq : Quality::draft; }
    std::int64_t pitch() const;
    std::int64_t cell() const;
    bool on_first_line() const;

    const Glyphs& glyphs_;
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

    std::int64_t strip_top_ = 0;
    Strip strip_;
    std::function<void(Strip)> take_full_;
};

}  // namespace galvinor::escp
