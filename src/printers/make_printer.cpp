#include "printers/make_printer.hpp"

#include <variant>

#include "printers/deferred_device.hpp"
#include "printers/lpt_device.hpp"
#include "printers/preview_device.hpp"
#include "printers/printer_parts.hpp"
#include "printers/sheet_check.hpp"
#include "printers/socket_device.hpp"

namespace galvinor::host {
namespace {

// A target whose part could not be had (its line is out): LPT1 with no port
// behind it, error 68 at every printout's first byte.
std::unique_ptr<PrinterDevice> no_port() { return std::make_unique<LptDevice>(std::string{}); }

}  // namespace

std::unique_ptr<PrinterDevice> make_printer(const PrinterTarget& target, const sheets::SheetRequest& sheet) {
    struct Maker {
        const sheets::SheetRequest& sheet;
        std::unique_ptr<PrinterDevice> operator()(const DeviceTarget& t) const {
            return std::make_unique<LptDevice>(t.path);
        }
        std::unique_ptr<PrinterDevice> operator()(const SocketTarget& t) const {
            return std::make_unique<SocketDevice>(t);
        }
        std::unique_ptr<PrinterDevice> operator()(const CupsTarget& t) const {
            const auto make = [queue = t.queue, setup = sheet_setup(sheet)](std::string& why) {
                const CupsPart* part = find_cups_part(why);
                return part != nullptr ? part->make_device(queue, posix_device_ops(), setup) : nullptr;
            };
            // A CUPS job holds the whole printout until its end.
            return std::make_unique<DeferredDevice>(make, true);
        }
        std::unique_ptr<PrinterDevice> operator()(const PreviewTarget& t) const {
            // Its module loads once the program is up. One that is not there
            // is said now, before the terminal is taken, so that its line
            // can be read.
            if (!want_preview_part()) return no_port();
            return std::make_unique<PreviewDevice>(t.directory, posix_preview_ops(), sheet_setup(sheet));
        }
    };
    return std::visit(Maker{sheet}, target);
}

}  // namespace galvinor::host
