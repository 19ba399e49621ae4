#include "printers/make_printer.hpp"

#include <variant>

#include "printers/cups_device.hpp"
#include "printers/lpt_device.hpp"
#include "printers/preview_device.hpp"
#include "printers/socket_device.hpp"

namespace galvinor::host {

std::unique_ptr<PrinterDevice> make_printer(const PrinterTarget& target) {
    struct Maker {
        std::unique_ptr<PrinterDevice> operator()(const DeviceTarget& t) const {
            return std::make_unique<LptDevice>(t.path);
        }
        std::unique_ptr<PrinterDevice> operator()(const SocketTarget& t) const {
            return std::make_unique<SocketDevice>(t);
        }
        std::unique_ptr<PrinterDevice> operator()(const CupsTarget& t) const {
            return std::make_unique<CupsDevice>(t.queue);
        }
        std::unique_ptr<PrinterDevice> operator()(const PreviewTarget& t) const {
            return std::make_unique<PreviewDevice>(t.directory);
        }
    };
    return std::visit(Maker{}, target);
}

}  // namespace galvinor::host
