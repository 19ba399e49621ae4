// The printout of a label on its own: a Label, the printer channel on a
// recording printer, the printer codes built as at start-up.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "console/printer_channel.hpp"
#include "label/label.hpp"
#include "part_bench.hpp"
#include "printing/printout.hpp"
#include "recording_printer.hpp"

namespace galvinor::test {

class PrintoutBench {
public:
    using Lines = std::array<std::string, 5>;

    PrintoutBench() { printout.build_printer_codes(); }

    // The bytes of one printout of the label with these lines.
    std::string print(const Lines& lines) {
        Label label;
        label.create(static_cast<int>(lines.size()));
        for (int i = 1; i <= label.line_count(); ++i) label.line_text(i) = lines[static_cast<std::size_t>(i - 1)];
        const std::size_t before = printer.bytes.size();
        printout.print_label(label);
        return printer.bytes.substr(before);
    }

    RecordingPrinter printer;
    PrinterChannel channel{printer};
    DirectRunner runner;
    Printout printout{{channel, runner}};
};

// The bytes the program sends for one label.
inline std::string printout_of(const PrintoutBench::Lines& lines) { return PrintoutBench().print(lines); }

}  // namespace galvinor::test
