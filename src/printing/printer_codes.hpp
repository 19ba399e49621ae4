// The ESC/P control strings of the printout, built once at start-up. They
// are counted byte strings: ESC W 0 and ESC w 0 end with a 00 byte that
// must reach the printer.
#pragma once

#include "cp850/cp850.hpp"

namespace galvinor {

struct PrinterCodes {
    Text esc;
    Text reset;
    Text emphasized_on;
    Text emphasized_off;
    Text expanded_on;
    Text expanded_off;
    Text double_height_on;
    Text double_height_off;
    Text nlq_on;
};

}  // namespace galvinor
