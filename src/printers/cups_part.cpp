// The CUPS side of the printer room as one table: the queue device and the
// listing.
#include <chrono>

#include "printers/cups_device.hpp"
#include "printers/printer_list.hpp"
#include "printers/printer_parts.hpp"

namespace galvinor::host {
namespace {

constexpr auto no_progress_limit = std::chrono::seconds(10);

std::unique_ptr<PrinterDevice> make_device(const std::string& queue, DeviceOps& ops) {
    return std::make_unique<CupsDevice>(queue, no_progress_limit, ops);
}

}  // namespace

const CupsPart& cups_part() {
    static const CupsPart part{parts_layout, &make_device, &list_printers};
    return part;
}

}  // namespace galvinor::host
