// A label typed into the real program's form, and LPT1 pointed at a printer.
#pragma once

#include <gtest/gtest.h>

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

// From the title screen to the action prompt, every line typed and entered.
inline void type_label(Harness& h, const Label& label) {
    ASSERT_TRUE(wait_for_grid_text(h, 23, 3, title_prompt)) << h.screen_text();
    h.type(" ");
    ASSERT_TRUE(wait_for_grid_text(h, 6, 3, title_field)) << h.screen_text();
    for (const Line& line : label) h.type(line.typed + "\r");
    ASSERT_TRUE(at_action_prompt(h)) << h.screen_text();
}

inline HarnessOptions printer_at(const std::string& target) {
    HarnessOptions options;
    options.env = {"GALVINOR_LPT1=" + target};
    return options;
}

}  // namespace galvinor::e2e
