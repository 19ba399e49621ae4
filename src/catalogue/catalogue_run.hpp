// The printout of a whole catalogue: each label, each copy, one printout
// for the device, through the same printout as the form's; stopped cleanly
// at a failure or a signal, with what it takes to resume.
#pragma once

#include <string_view>

#include "catalogue/catalogue_file.hpp"
#include "console/printer_device.hpp"

namespace galvinor {

// What the run needs of the machine it runs on.
class CatalogueHost {
public:
    // Before each printout: `label` (1-based, the file's numbering) of
    // `last`, with its title in code page 850.
    virtual void progress(int label, int last, std::string_view title) = 0;
    // The printer was not ready at the first byte of a printout: whether to
    // send the printout again from its first byte.
    virtual bool retry_not_ready(int error_number) = 0;
    // 0, or the signal that stops the run once the label being sent is out.
    virtual int stop_signal() = 0;

protected:
    ~CatalogueHost() = default;
};

struct CatalogueOptions {
    int first = 1;  // the first label printed, 1-based
    int copies = 1;
};

// How a run ended.
struct CatalogueOutcome {
    int status = 0;   // 0, the error number, or 128 + the signal
    int error = 0;    // the error number that stopped it, 0 for a signal or none
    int printed = 0;  // labels printed whole, every copy
    // The label to resume at (1-based) when the run stopped early, else 0;
    // cut_short when some of its bytes went out, copies_done of its copies.
    int resume_at = 0;
    bool cut_short = false;
    int copies_done = 0;
};

CatalogueOutcome print_catalogue(const Catalogue& catalogue, CatalogueOptions options, PrinterDevice& device,
                                 CatalogueHost& host);

}  // namespace galvinor
