#include "printers/preview_sheets.hpp"

#include <exception>
#include <sstream>

#include "errors/basic_error.hpp"
#include "errors/error_numbers.hpp"
#include "printers/printer_parts.hpp"
#include "process/files.hpp"

namespace galvinor::host {
namespace {

constexpr std::string_view sheet_prefix = "sheet-";
constexpr std::string_view calibration_prefix = "calibration-";

// A file of the sheet read whole. One that cannot be read is the printer's
// error, as a file that cannot be written is: the sheet drawn without it
// would show a blank where a label was printed.
std::string read_whole(const std::string& path) {
    std::string bytes;
    try {
        read_to_end(InputStream(path), [&](std::string_view piece) { bytes += piece; });
    } catch (const FileError& error) {
        fail_with_errno(error.error);
    }
    return bytes;
}

}  // namespace

std::string preview_state_file(const std::string& directory) {
    return (directory.ends_with('/') ? directory : directory + "/") + "sheets.state";
}

PreviewSheets::PreviewSheets(std::string directory, SheetSetup setup, PreviewOps& ops)
    : directory_(directory.ends_with('/') ? std::move(directory) : std::move(directory) + "/"),
      setup_(setup),
      ops_(ops),
      feeder_(SheetStateFile(preview_state_file(directory_)), std::move(setup)) {}

void PreviewSheets::load() {
    const std::optional<sheets::SheetState> kept = SheetStateFile(preview_state_file(directory_)).load();
    feeder_.load("");
    new_sheet_ =
        setup_.request.start.has_value() || (kept && kept->layout.written() != feeder_.state().layout.written());
}

PreviewSheets::Sheet PreviewSheets::current_sheet() {
    const long long last = PrintoutSets(directory_, std::string(sheet_prefix), ops_).highest();
    if (new_sheet_ || feeder_.state().next_place == 1 || last == 0) return {last + 1, {}};
    Sheet sheet{last, {}};
    std::istringstream lines(read_whole(directory_ + set_name(sheet_prefix, last) + ".labels"));
    int place = 0;
    std::string set;
    while (lines >> place >> set)
        if (place >= 1 && place <= feeder_.state().layout.places()) sheet.sets.emplace_back(place, set);
    return sheet;
}

void PreviewSheets::draw(const sheets::SheetLayout& layout, const std::vector<sheets::PlacedLabel>& labels,
                         bool calibration, std::string& pdf, std::string& png) const {
    const PreviewPart* part = setup_.find_preview != nullptr ? setup_.find_preview() : nullptr;
    if (part == nullptr) raise_error(error_device_unavailable);
    try {
        part->draw_sheet(layout, feeder_.state().offset, labels, calibration, &pdf, &png);
    } catch (const std::exception&) {
        raise_error(error_device_io);
    }
}

void PreviewSheets::print(const std::string& set, const std::string& document) {
    Sheet sheet = current_sheet();
    const int place = feeder_.next_place();
    std::erase_if(sheet.sets, [place](const auto& entry) { return entry.first == place; });
    // The labels already on the sheet, from their sets' bytes.
    std::vector<std::string> documents;
    std::vector<int> places;
    std::string listing;
    for (const auto& [at, name] : sheet.sets) {
        documents.push_back(read_whole(directory_ + name + ".prn"));
        places.push_back(at);
        listing += std::to_string(at) + " " + name + "\n";
    }
    documents.push_back(document);
    places.push_back(place);
    listing += std::to_string(place) + " " + set + "\n";
    std::vector<sheets::PlacedLabel> labels;
    for (std::size_t i = 0; i < documents.size(); ++i) labels.push_back({places[i], documents[i]});

    feeder_.add(document);
    try {
        std::string pdf;
        std::string png;
        draw(feeder_.state().layout, labels, false, pdf, png);
        try {
            feeder_.stage();
        } catch (const StateFault&) {
            raise_error(error_device_io);
        }
        const std::string base = directory_ + set_name(sheet_prefix, sheet.number);
        replace({{base + ".pdf", pdf}, {base + ".png", png}, {base + ".labels", listing}});
    } catch (...) {
        feeder_.failed();
        throw;
    }
    feeder_.delivered();
    new_sheet_ = false;
}

void PreviewSheets::replace(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::string> written;
    try {
        for (const auto& [path, bytes] : files) {
            const std::string part = path + ".part";
            ops_.unlink(part);
            const int fd = ops_.create_exclusive(part);
            if (fd < 0) fail_with_errno(-fd);
            written.push_back(part);
            write_and_close(ops_, fd, bytes);
        }
        for (std::size_t i = 0; i < files.size(); ++i)
            if (const int status = ops_.rename(written[i], files[i].first); status < 0) fail_with_errno(-status);
    } catch (...) {
        for (const std::string& part : written) ops_.unlink(part);
        throw;
    }
}

std::string PreviewSheets::calibrate() {
    std::string pdf;
    std::string png;
    draw(feeder_.state().layout, {}, true, pdf, png);
    return PrintoutSets(directory_, std::string(calibration_prefix), ops_).write({{"pdf", pdf}, {"png", png}});
}

}  // namespace galvinor::host
