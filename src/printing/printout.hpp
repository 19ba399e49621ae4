// The printout of one label: its ESC/P control strings, built once, and the
// label's lines sent through the printer channel statement by statement, so
// that a failing byte is reported with the line that sent it.
#pragma once

#include "console/printer_channel.hpp"
#include "errors/statement_runner.hpp"
#include "label/label.hpp"
#include "printing/printer_codes.hpp"

namespace galvinor {

// The statement that sends a printout's first bytes: a printer not ready
// there has been sent nothing of the label yet.
inline constexpr int first_printer_step = 6010;
// The end of a printout: on a target that holds a printout whole until
// then, one that fails there has delivered nothing.
inline constexpr int printout_end = 6090;

// Whether a printout that failed at `line` goes again from its first byte
// once the printer is ready: it failed at its end on a target that holds a
// printout whole until then (`device_holds`), so nothing of it was delivered.
constexpr bool printout_goes_again(int line, bool device_holds) { return line == printout_end && device_holds; }

// Thrown by a statement runner once the printer is ready again after a
// printout that goes again (printout_goes_again): nothing of the label was
// delivered, so it goes again from its first byte (line 6010).
struct PrintoutAgain {};

class Printout {
public:
    struct Devices {
        PrinterChannel& printer;
        StatementRunner& runner;
    };

    explicit Printout(Devices devices) : devices_(devices) {}

    void build_printer_codes();
    // Prints the label on one pitch of the strip: the title, the other lines
    // centred, the line feeds down to the next label, and the end of the
    // printout; from its first byte again at each PrintoutAgain.
    void print_label(const Label& label);

    // The column offset of a text of `length` centred in `width`: half the
    // free columns, a half going to the even neighbour.
    static int centre_offset(int width, int length);

    const PrinterCodes& printer_codes() const { return codes_; }

private:
    void send_label(const Label& label);

    Devices devices_;
    PrinterCodes codes_;
};

}  // namespace galvinor
