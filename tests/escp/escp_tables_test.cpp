// The character tables: the upper half of each code page a PC stream may
// be written in, chosen with ESC ( t and ESC t or at power-on, each byte
// struck as the shape of its character.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "escp/glyphs.hpp"
#include "escp/interpreter.hpp"
#include "escp_dots.hpp"

namespace galvinor::escp {
namespace {

using namespace dots;

Dots dots_of(std::string_view stream, PrinterModel model = {}) {
    Interpreter interpreter(model);
    interpreter.feed(stream);
    return sorted(interpreter.take_strip().dots);
}

// The draft shape of a character, 1/60 inch between columns and 1/72 inch
// between rows, as the first character of a line: a strike halfway to the
// next pixel of a row, so that a stroke is solid, and a line character's
// last column run on to the edge of its cell, so that boxes join.
Dots draft(char32_t c) {
    const std::span<const Pixel> shape = Glyphs::shared().shape(Quality::draft, c);
    const int last_column = Glyphs::shared().font(Quality::draft).cols - 1;
    const auto inked = [&shape](int col, int row) {
        return std::any_of(shape.begin(), shape.end(), [&](const Pixel& p) { return p.col == col && p.row == row; });
    };
    Dots dots;
    for (const Pixel& p : shape) {
        dots.push_back({p.col * 36, p.row * 30});
        if (inked(p.col + 1, p.row) || (p.col == last_column && Glyphs::joins(c)))
            dots.push_back({p.col * 36 + 18, p.row * 30});
    }
    return sorted(dots);
}

const std::string esc = "\x1B";
// ESC ( t: table `number` into place `place` of ESC t.
std::string assign(int place, int number) {
    return esc + "(t" + std::string{3, 0, static_cast<char>(place), static_cast<char>(number), 0};
}

struct TableCase {
    const char* name;
    std::string stream;
    PrinterModel model;
    char32_t expected;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class Tables : public ::testing::TestWithParam<TableCase> {};

TEST_P(Tables, StrikeTheCharacterOfTheByte) {
    ASSERT_FALSE(draft(GetParam().expected).empty()) << "the font has no such character";
    EXPECT_EQ(dots_of(GetParam().stream, GetParam().model), draft(GetParam().expected));
}

constexpr PrinterModel nine_pins{};
constexpr PrinterModel twenty_four_pins{Pins::twenty_four, 0, 3};
constexpr PrinterModel powered_on_437{Pins::nine, 0, 1};

INSTANTIATE_TEST_SUITE_P(
    Escp, Tables,
    ::testing::Values(TableCase{"code_page_850_at_power_on", "\xD5", nine_pins, U'ı'},
                      TableCase{"code_page_437_box_corner", assign(1, 1) + "\xD5", nine_pins, U'╒'},
                      TableCase{"code_page_437_box_other_corner", assign(1, 1) + "\xB8", nine_pins, U'╕'},
                      TableCase{"code_page_437_cent", assign(1, 1) + "\x9B", nine_pins, U'¢'},
                      TableCase{"code_page_860", assign(1, 7) + "\x84", nine_pins, U'ã'},
                      TableCase{"code_page_863", assign(1, 8) + "\x84", nine_pins, U'Â'},
                      TableCase{"code_page_865", assign(1, 9) + "\x9B", nine_pins, U'ø'},
                      TableCase{"code_page_852", assign(1, 10) + "\xA5", nine_pins, U'ą'},
                      TableCase{"a table assigned to place 0 then chosen", assign(0, 1) + esc + "t0" + "\xD5",
                                nine_pins, U'╒'},
                      TableCase{"code_page_437_at_power_on", "\xD5", powered_on_437, U'╒'},
                      TableCase{"a_9_pin_printer_has_no_place_3", esc + "t\x03" + "\xD5", nine_pins, U'ı'},
                      TableCase{"esc_at_keeps_the_tables_assigned", assign(1, 1) + esc + "@" + "\xD5", nine_pins, U'╒'},
                      TableCase{"a_table_not_known_changes_nothing", assign(1, 99) + "\xD5", nine_pins, U'ı'},
                      TableCase{"a_place_not_known_changes_nothing",
                                assign(7, 1) + esc +
                                    "t\x07"
                                    "\xD5",
                                nine_pins, U'ı'},
                      TableCase{"the_lower_half_is_ascii_in_every_table", assign(1, 10) + "A", nine_pins, U'A'}),
    [](const auto& param_info) {
        std::string name = param_info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(Tables, ThePcBoxOfCodePage437IsNotTheLettersOf850) {
    const std::string box = "\xD5\xCD\xB8";
    EXPECT_NE(dots_of(assign(1, 1) + box), dots_of(box));
    EXPECT_EQ(dots_of(box, powered_on_437), dots_of(assign(1, 1) + box));
}

TEST(Tables, OfA24PinPrinterHave437InPlaceThree) {
    const std::string box = "\xD5\xCD\xB8";
    EXPECT_EQ(dots_of(esc + "t\x03" + box, twenty_four_pins), dots_of(assign(1, 1) + box, twenty_four_pins));
    EXPECT_NE(dots_of(esc + "t\x03" + box, twenty_four_pins), dots_of(box, twenty_four_pins));
}

TEST(Tables, TheItalicTableAssignedToPlaceOnePrintsTheLowerHalfSlanted) {
    EXPECT_EQ(dots_of(assign(1, 0) + "\xC1"), dots_of(esc + "4A"));
}

}  // namespace
}  // namespace galvinor::escp
