#include "printers/preview_device.hpp"

#include <exception>
#include <utility>

#include "errors/basic_error.hpp"
#include "errors/error_numbers.hpp"
#include "printers/preview_sheets.hpp"
#include "printers/printer_parts.hpp"

namespace galvinor::host {

// The preview module loads once the program is up; the drawing is made at
// the first byte printed, which finds the module loaded, or loads it.
PreviewDevice::PreviewDevice(std::string directory, PreviewOps& ops, SheetSetup sheets)
    : directory_(std::move(directory)), sets_(directory_, "label-", ops) {
    if (sheets.request.any()) sheets_ = std::make_unique<PreviewSheets>(directory_, std::move(sheets), ops);
}

PreviewDevice::~PreviewDevice() {
    try {
        close();
    } catch (const BasicError&) {
        // Too late for anyone to be told: the program has ended.
    }
    // A module that would not load: said once the program is done with
    // the terminal.
    if (!drawing_) say_why_no_preview_part();
}

bool PreviewDevice::is_open() const { return open_; }

void PreviewDevice::open() {
    if (open_) return;
    if (!sheets_) make_drawing();
    sets_.check_folder();
    if (sheets_ && !sheets_loaded_) {
        try {
            sheets_->load();
        } catch (const StateFault&) {
            raise_error(error_device_unavailable);
        }
        sheets_loaded_ = true;
    }
    open_ = true;
}

void PreviewDevice::write(std::string_view bytes) {
    open();
    document_ += bytes;
}

void PreviewDevice::end_printout() {
    // The folder is looked at again at the first byte of the next printout,
    // so that one taken away in between gives the not-ready prompt.
    open_ = false;
    if (sheets_) {
        end_on_sheet(std::exchange(document_, {}));
        return;
    }
    note_set(write_set(std::exchange(document_, {})));
}

void PreviewDevice::note_set(std::string set) {
    if (!printout_files_) printout_files_ = PrintoutFiles{directory_, set, set};
    printout_files_->last = std::move(set);
}

// A sheet that cannot be drawn or written takes the label's set back.
void PreviewDevice::end_on_sheet(const std::string& document) {
    if (!sheets_loaded_) open();
    open_ = false;
    if (sheets_->calibrating()) {
        note_set(sheets_->calibrate());
        return;
    }
    const std::string set = sets_.write({{"prn", document}});
    try {
        sheets_->print(set, document);
    } catch (...) {
        sets_.take_back(set);
        throw;
    }
    note_set(set);
}

std::optional<SheetPlace> PreviewDevice::next_sheet_place() const {
    return sheets_ ? sheets_->next_place() : std::nullopt;
}

std::optional<PrintoutFiles> PreviewDevice::printout_files() const { return printout_files_; }

// A set is written whole or not at all: a printout given up left no file.
PrintoutHeld PreviewDevice::abandon_printout(std::size_t) {
    open_ = false;
    document_.clear();
    return {};
}

void PreviewDevice::close() {
    open_ = false;
    if (document_.empty()) return;
    if (sheets_) {
        end_on_sheet(std::exchange(document_, {}));
        return;
    }
    write_set(std::exchange(document_, {}));
}

void PreviewDevice::make_drawing() {
    if (drawing_) return;
    const PreviewPart* part = find_preview_part();
    if (part == nullptr) raise_error(error_device_unavailable);
    drawing_ = part->make_drawing();
}

std::string PreviewDevice::write_set(const std::string& document) {
    make_drawing();
    std::string png;
    std::string pdf;
    try {
        drawing_->draw(document, png, pdf);
    } catch (const std::exception&) {
        raise_error(error_device_io);
    }
    return sets_.write({{"prn", document}, {"png", png}, {"pdf", pdf}});
}

}  // namespace galvinor::host
