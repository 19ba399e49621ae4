#include "console/printer_channel.hpp"

#include <algorithm>
#include <utility>

namespace galvinor {

namespace {

constexpr unsigned char carriage_return = 0x0D;
constexpr unsigned char line_feed = 0x0A;
constexpr unsigned char backspace = 0x08;
constexpr int no_width_limit = 255;
constexpr std::size_t longest_item = 255;

bool printable(unsigned char b) { return b >= 32; }

// The column after byte b, as the printed line counts it.
int column_after(int column, unsigned char b) {
    if (printable(b)) return column + 1;
    if (b == carriage_return) return 0;
    if (b == backspace && column > 0) return column - 1;
    return column;
}

}  // namespace

void PrinterChannel::printer_put_text(std::string_view text) {
    if (text.empty()) return;
    const bool too_long = text.size() > longest_item || static_cast<int>(text.size()) > width_ - column_;
    if (too_long && column_ != 0) put_byte(carriage_return);
    for (char c : text) put_byte(static_cast<unsigned char>(c));
    send_unless_gathering();
}

void PrinterChannel::printer_put_spaces(int n) {
    const int count = std::max(n, 0) % width_;
    for (int i = 0; i < count; ++i) put_byte(' ');
    send_unless_gathering();
}

void PrinterChannel::printer_new_line() {
    put_byte(carriage_return);
    send_unless_gathering();
}

void PrinterChannel::put_byte(unsigned char b) {
    column_ = column_after(column_, b);
    pending_ += static_cast<char>(b);
    if (b == carriage_return) pending_ += static_cast<char>(line_feed);
    if (printable(b) && column_ >= width_ && width_ != no_width_limit) put_byte(carriage_return);
}

void PrinterChannel::send_unless_gathering() {
    if (!gathering_) send_pending();
}

// A failure leaves the column where one write per byte would have left it:
// counted up to the failing byte, that one included, or not moved at all
// when the device could not be opened.
void PrinterChannel::send_pending() {
    if (pending_.empty()) return;
    const std::string bytes = std::move(pending_);
    pending_.clear();
    const int from_column = std::exchange(pending_from_column_, column_);
    std::size_t taken = 0;
    try {
        device_.open();
    } catch (...) {
        column_ = pending_from_column_ = from_column;
        throw;
    }
    try {
        device_.write_run(bytes, taken);
    } catch (...) {
        int column = from_column;
        for (std::size_t i = 0; i <= taken && i < bytes.size(); ++i) {
            column = column_after(column, static_cast<unsigned char>(bytes[i]));
        }
        column_ = pending_from_column_ = column;
        throw;
    }
}

}  // namespace galvinor
