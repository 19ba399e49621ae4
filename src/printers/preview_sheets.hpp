// The virtual printer given sheets of labels (preview:DIR with --sheet):
// each label takes the next place of the sheet, and the sheet is drawn
// again as it fills, sheet-NNNN.pdf and sheet-NNNN.png, as the printer
// would print it. The folder is the printer: it keeps the sheet's state
// (sheets.state) and, for each sheet, which label set sits at which place
// (sheet-NNNN.labels), so that a later run goes on with the same sheet.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/printer_device.hpp"
#include "printers/preview_device.hpp"
#include "printers/sheet_feeder.hpp"

namespace galvinor::host {

// The state file of a preview folder's sheet.
std::string preview_state_file(const std::string& directory);

class PreviewSheets {
public:
    PreviewSheets(std::string directory, SheetSetup setup, PreviewOps& ops);

    // The sheet's state read, and what the command line set kept;
    // StateFault when it cannot be.
    void load();

    // The printout `document`, whose bytes were written as the label set
    // `set` (label-0042), at the next place: its sheet drawn again with
    // it. Raises 27 (a full disk), 68 or 57, as when the files of the
    // labels already on it cannot be read, leaving the sheet as it was.
    void print(const std::string& set, const std::string& document);

    // --calibrate: calibration-NNNN.pdf and .png; gives the name.
    bool calibrating() const { return setup_.request.calibrate; }
    std::string calibrate();

    std::optional<SheetPlace> next_place() const { return feeder_.place(); }

private:
    // The sheet the next label goes on: its number and the sets on it.
    struct Sheet {
        long long number = 0;
        std::vector<std::pair<int, std::string>> sets;  // place, set name
    };
    Sheet current_sheet();
    void draw(const sheets::SheetLayout& layout, const std::vector<sheets::PlacedLabel>& labels, bool calibration,
              std::string& pdf, std::string& png) const;
    // Every file written beside its name before any is renamed over it: a
    // failure on the way leaves the sheet as it was (a rename in the
    // folder just written to fails only when the folder itself goes).
    void replace(const std::vector<std::pair<std::string, std::string>>& files);

    std::string directory_;
    SheetSetup setup_;
    PreviewOps& ops_;
    SheetFeeder feeder_;
    // A new sheet was fed (--sheet-start, or another layout than the one
    // kept): the next label starts a sheet file of its own.
    bool new_sheet_ = false;
};

}  // namespace galvinor::host
