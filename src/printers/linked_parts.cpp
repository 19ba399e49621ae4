// The parts linked into the program itself (the tests).
#include "printers/printer_parts.hpp"

namespace galvinor::host {

const CupsPart* find_cups_part() { return &cups_part(); }
const CupsPart* find_cups_part(std::string&) { return &cups_part(); }
const PreviewPart* find_preview_part() { return &preview_part(); }
bool want_preview_part() { return true; }
void load_wanted_parts() {}
void say_why_no_preview_part() {}

}  // namespace galvinor::host
