// The device behind LPT1 for the target chosen at start-up.
#pragma once

#include <memory>

#include "console/printer_device.hpp"
#include "printers/printer_target.hpp"

namespace galvinor::host {

// Each kind of target is one PrinterDevice of its own, on the real system
// calls; nothing is opened before the first byte.
std::unique_ptr<PrinterDevice> make_printer(const PrinterTarget& target);

}  // namespace galvinor::host
