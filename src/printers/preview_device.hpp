// The virtual printer behind LPT1 (preview:DIR): each printout becomes
// label-NNNN.prn, the bytes exactly as sent, and label-NNNN.png and .pdf,
// the label as a 9-pin printer would print it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/printer_device.hpp"
#include "printers/printout_sets.hpp"
#include "printers/sheet_feeder.hpp"

namespace galvinor::host {

class PreviewDrawing;
class PreviewSheets;

class PreviewDevice final : public PrinterDevice {
public:
    // With a sheet described (`sheets`), each label takes the next place of
    // a sheet of labels instead (preview_sheets.hpp).
    explicit PreviewDevice(std::string directory, PreviewOps& ops = posix_preview_ops(), SheetSetup sheets = {});
    ~PreviewDevice() override;
    PreviewDevice(const PreviewDevice&) = delete;
    PreviewDevice& operator=(const PreviewDevice&) = delete;

    // Makes sure the folder is there and may be written to; the files come
    // at the end of the printout.
    void open() override;
    bool is_open() const override;
    void write(std::string_view bytes) override;
    // Writes the printout's three files, and the bytes of a screen copy sent
    // since the last printout with them.
    void end_printout() override;
    // Bytes sent since the last printout become a set of their own; a set
    // that cannot be written raises, as at the end of a printout.
    void close() override;
    PrintoutHeld abandon_printout(std::size_t taken) override;
    // The first and last set the printouts made.
    std::optional<PrintoutFiles> printout_files() const override;
    // A printout's files are written at its end, or not at all.
    bool holds_printouts() const override { return true; }
    std::optional<SheetPlace> next_sheet_place() const override;

private:
    // The drawing, from the preview module; error 68 without it.
    void make_drawing();
    // Writes one set and gives its name (label-0042).
    std::string write_set(const std::string& document);
    // The label's bytes are a set of their own, and the label goes on the
    // sheet.
    void end_on_sheet(const std::string& document);
    void note_set(std::string set);

    std::string directory_;
    PrintoutSets sets_;
    bool open_ = false;
    std::string document_;
    std::unique_ptr<PreviewDrawing> drawing_;
    std::optional<PrintoutFiles> printout_files_;
    std::unique_ptr<PreviewSheets> sheets_;
    bool sheets_loaded_ = false;
};

}  // namespace galvinor::host
