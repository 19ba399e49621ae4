// The parts of the printer room that need large libraries: the CUPS queues
// (libcups) and the virtual printer's drawing (ISA-L, and the letters built
// in). The program loads each as a module of its own when a target needs it, so that a
// character device or a socket maps none of them; the tests link them in.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "console/printer_device.hpp"
#include "printers/device_ops.hpp"
#include "printers/printer_target.hpp"
#include "printers/sheet_feeder.hpp"
#include "sheets/sheet_layout.hpp"
#include "sheets/sheet_state.hpp"

namespace galvinor::host {

// The pictures of a printout, as the virtual printer draws them. The
// printer's state (its modes, the head's place) goes on to the next.
class PreviewDrawing {
public:
    virtual ~PreviewDrawing() = default;
    // Throws std::exception when the pictures cannot be made.
    virtual void draw(std::string_view document, std::string& png, std::string& pdf) = 0;
};

// A sheet of labels as the virtual printer draws it: the labels at their
// places, or (calibration) every place outlined and the rulers, moved by
// the offset, as one PDF page and, when png is not null, one PNG. Throws
// std::exception when the drawing cannot be made.
using SheetDrawer = void (*)(const sheets::SheetLayout& layout, const sheets::Offset& offset,
                             std::span<const sheets::PlacedLabel> labels, bool calibration, std::string* pdf,
                             std::string* png);

// What a module hands over: a table of its entry points. A module built for
// another layout of the table is refused.
inline constexpr int parts_layout = 3;

struct CupsPart {
    int layout;
    // The device of a CUPS queue (empty: the default), on the program's own
    // system calls and signals; a queue that takes pages gets the sheet
    // `sheets` describes.
    std::unique_ptr<PrinterDevice> (*make_device)(const std::string& queue, DeviceOps& ops, const SheetSetup& sheets);
    // What --list-printers shows.
    std::string (*list_printers)(const Lpt1Choice& lpt1);
    // Asks the queue whether the sheet the command line describes can be
    // printed on it, and keeps what it sets: why not, in one line of
    // French, or nothing.
    std::string (*check_sheet)(const std::string& queue, const SheetSetup& sheets);
};

struct PreviewPart {
    int layout;
    std::unique_ptr<PreviewDrawing> (*make_drawing)();
    SheetDrawer draw_sheet;
    // Readies what a drawing works in, so that the first printout is drawn
    // as fast as the next; run when the part is loaded while the program
    // waits with its screen up.
    void (*prepare)();
};

// The tables as the parts define them.
const CupsPart& cups_part();
const PreviewPart& preview_part();

// The part as this program reaches it: linked in, or loaded once from the
// program's own library folder. Null when it cannot be had: the CUPS part's
// first call then writes one line on standard error that says why, or
// gives it in `why` (the program holds the terminal); the virtual
// printer's, which may be loaded with the terminal taken, only in
// say_why_no_preview_part.
const CupsPart* find_cups_part();
const CupsPart* find_cups_part(std::string& why);
const PreviewPart* find_preview_part();

// The virtual printer is the target: its part is to be loaded, not at
// start-up, where the module and the library it brings took a tenth of the
// time to the title, but by load_wanted_parts once the program waits with
// its screen up, or at the first printout. False, once one line on
// standard error has said so, when the module's file is not there at all.
bool want_preview_part();

// Loads the parts wanted: what the program does when it first waits for a
// key, its title on the screen.
void load_wanted_parts();

// The line of the virtual printer's part that could not be had, once; for
// when the terminal is the shell's again.
void say_why_no_preview_part();

}  // namespace galvinor::host
