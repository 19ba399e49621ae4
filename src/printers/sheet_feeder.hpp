// The sheet of labels in a printer that is given pages, not ESC/P: where
// the next label goes, the labels held for the job that fills the sheet,
// and the state kept for the next run, so that a partly used sheet fed
// again is filled in order. A job's place is taken only once the job is
// delivered: one the printer refuses or loses leaves its labels' places
// free for them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/printer_device.hpp"
#include "printers/sheet_state_file.hpp"
#include "sheets/sheet_layout.hpp"
#include "sheets/sheet_state.hpp"

namespace galvinor::host {

struct PreviewPart;

// What a device that prints on sheets is handed: the request, the folder
// of the states, and the way to the virtual printer's drawing (which the
// program loads as a module of its own).
struct SheetSetup {
    sheets::SheetRequest request;
    std::string state_folder;
    const PreviewPart* (*find_preview)() = nullptr;
};

class SheetFeeder {
public:
    SheetFeeder(SheetStateFile file, SheetSetup setup);

    // The sheet in the printer: the layout of --sheet, else the state's,
    // else the first for the printer's paper (an IPP media keyword); the
    // place of --sheet-start, else the state's (unless the layout changed),
    // else 1. What the command line set is kept at once. StateFault when
    // the state cannot be read or kept, or --sheet-start is past the sheet.
    void load(std::string_view media);
    bool loaded() const { return loaded_; }

    const sheets::SheetState& state() const { return state_; }
    // The place the next printout goes to, after those held.
    int next_place() const;
    // That place as the device tells it (PrinterDevice::next_sheet_place):
    // none before the sheet is loaded.
    std::optional<SheetPlace> place() const;
    int held() const { return static_cast<int>(held_.size()); }

    // The next `count` printouts come one after another: they may share a
    // job, a sheet's worth at most.
    void hold_next(int count) { to_come_ = count; }

    // A printout has ended: it takes the next place. True when its job is
    // to go now (the sheet is full, or no more printouts are to join it).
    bool add(std::string document);

    // The job: its printouts, and its sheet as one PDF page (std::exception
    // when it cannot be drawn). stage() writes the state the job leaves
    // aside (StateFault), delivered() puts it in place once the printer has
    // the job, failed() drops the job's last printout (it will be sent
    // again from its first byte) and keeps the others.
    const std::vector<std::string>& job() const { return held_; }
    std::string job_pdf() const;
    void stage();
    void delivered();
    void failed();
    // The labels held are never sent (the program ends before their sheet
    // was full).
    void abandon();

private:
    SheetStateFile file_;
    SheetSetup setup_;
    bool loaded_ = false;
    sheets::SheetState state_;
    std::vector<std::string> held_;
    int to_come_ = 1;
};

}  // namespace galvinor::host
