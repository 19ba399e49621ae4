// A label typed into the real program's form, and LPT1 pointed at a printer.
#pragma once

#include <array>
#include <string>

#include "harness.hpp"
#include "program_view.hpp"

namespace galvinor::e2e {

// One label line as typed (UTF-8) and as the printer gets it (code page 850).
struct Line {
    std::string typed;
    std::string printed;
};
using Label = std::array<Line, 5>;

// From the title screen to the action prompt, every line typed and entered;
// false when a screen on the way did not come.
inline bool type_label(Harness& h, const Label& label) {
    if (!at_title(h)) return false;
    h.type(" ");
    if (!at_form(h)) return false;
    for (const Line& line : label) h.type(line.typed + "\r");
    return at_action_prompt(h);
}

inline HarnessOptions printer_at(const std::string& target) {
    HarnessOptions options;
    options.env = {"GALVINOR_LPT1=" + target};
    return options;
}

}  // namespace galvinor::e2e
