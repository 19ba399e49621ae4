// The virtual printer's drawing module (galvinor-preview.so): its one entry
// point.
#include "printers/printer_parts.hpp"

extern "C" [[gnu::visibility("default")]] const galvinor::host::PreviewPart* galvinor_preview_part() {
    return &galvinor::host::preview_part();
}
