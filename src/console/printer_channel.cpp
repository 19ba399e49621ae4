#include "console/printer_channel.hpp"

#include <algorithm>

namespace galvinor {

namespace {

constexpr unsigned char carriage_return = 0x0D;
constexpr unsigned char line_feed = 0x0A;
constexpr unsigned char backspace = 0x08;
constexpr int no_width_limit = 255;
constexpr std::size_t longest_item = 255;

bool printable(unsigned char b) { return b >= 32; }

}  // namespace

void PrinterChannel::printer_put_text(std::string_view text) {
    if (text.empty()) return;
    const bool too_long = text.size() > longest_item || static_cast<int>(text.size()) > width_ - column_;
    if (too_long && column_ != 0) printer_new_line();
    for (char c : text) put_byte(static_cast<unsigned char>(c));
}

void PrinterChannel::printer_put_spaces(int n) {
    const int count = std::max(n, 0) % width_;
    for (int i = 0; i < count; ++i) put_byte(' ');
}

void PrinterChannel::printer_new_line() { put_byte(carriage_return); }

// Each byte reaches the device before the next is looked at, so that a
// failure stops the operation exactly at the failing byte.
void PrinterChannel::put_byte(unsigned char b) {
    device_.open();
    if (printable(b)) ++column_;
    else if (b == carriage_return) column_ = 0;
    else if (b == backspace && column_ > 0) --column_;
    const char byte = static_cast<char>(b);
    device_.write(std::string_view(&byte, 1));
    if (b == carriage_return) {
        const char lf = static_cast<char>(line_feed);
        device_.write(std::string_view(&lf, 1));
    }
    if (printable(b) && column_ >= width_ && width_ != no_width_limit) put_byte(carriage_return);
}

}  // namespace galvinor
