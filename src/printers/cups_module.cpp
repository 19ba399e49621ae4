// The CUPS module (galvinor-cups.so): its one entry point.
#include "printers/printer_parts.hpp"

extern "C" [[gnu::visibility("default")]] const galvinor::host::CupsPart* galvinor_cups_part() {
    return &galvinor::host::cups_part();
}
