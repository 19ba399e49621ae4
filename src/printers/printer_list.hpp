// What --list-printers shows: the targets that could serve as LPT1 on this
// machine, and the one the program would use now. Nothing is ever opened
// for writing: the devices are only looked at, the CUPS server only asked.
#pragma once

#include <string>
#include <vector>

#include "printers/printer_target.hpp"

namespace galvinor::host {

struct ListedPrinter {
    std::string value;  // as --printer takes it
    std::string state;  // what the user should know of it, in French
    bool is_default_queue = false;
};

// The character devices matching the glob patterns, in order; anything else
// a pattern matches (a regular file, a directory) is left out.
std::vector<ListedPrinter> character_devices(const std::vector<std::string>& patterns);

struct CupsListing {
    bool answered = false;
    std::string server;  // as libcups names it (CUPS_SERVER, client.conf)
    std::vector<ListedPrinter> queues;
};

// The queues of the CUPS server, with their state, or answered false when
// no server answers.
CupsListing cups_queues();

// The listing: one line per target, the one in use marked with "*", then a
// line naming LPT1 (which may be a target of no list, such as a socket),
// with what is wrong with it now when lpt1_note says something.
std::string printer_listing(const std::vector<ListedPrinter>& devices, const CupsListing& cups, const Lpt1Choice& lpt1,
                            const std::string& lpt1_note = {});

// The listing of this machine: /dev/lp*, /dev/usb/lp* and the CUPS queues.
std::string list_printers(const Lpt1Choice& lpt1);

}  // namespace galvinor::host
