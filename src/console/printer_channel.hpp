// The byte channel to the printer on LPT1: a column count for the printed
// line, the line break after the 80th printable byte, and CR that brings
// its own LF.
#pragma once

#include <string_view>

#include "console/printer_device.hpp"

namespace galvinor {

class PrinterChannel {
public:
    explicit PrinterChannel(PrinterDevice& device) : device_(device) {}

    void printer_put_text(std::string_view text);
    void printer_put_spaces(int n);
    void printer_new_line();

    int printer_column() const { return column_; }
    int printer_width() const { return width_; }

    void end_printout() { device_.end_printout(); }
    void close() { device_.close(); }

private:
    void put_byte(unsigned char b);

    PrinterDevice& device_;
    int width_ = 80;  // 255 would mean no limit; the program keeps 80
    int column_ = 0;
};

}  // namespace galvinor
