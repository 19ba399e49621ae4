// A label as the user types it into the real program and as the printer
// gets it, and LPT1 pointed at a printer, for the end-to-end tests that print.
#pragma once

#include <array>
#include <cstddef>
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

// Leading blanks that centre n characters in width columns; a half goes to
// the even neighbour.
inline std::size_t centre_offset(int width, std::size_t n) {
    int free = width - static_cast<int>(n);
    int half = free / 2;
    if (free % 2 != 0 && half % 2 != 0) ++half;
    return static_cast<std::size_t>(half);
}

inline std::string label_bytes(const Label& label) {
    const std::string esc = "\x1b";
    const std::string new_line = "\r\n";
    const std::string& title = label[0].printed;
    std::string out = esc + "@" + esc + "x" + '\x01' + esc + "E";
    if (title.size() <= 12)
        out += esc + "W" + '\x01' + std::string(centre_offset(12, title.size()), ' ') + title + esc + "W" + '\0';
    else out += esc + "w" + '\x01' + std::string(centre_offset(24, title.size()), ' ') + title + esc + "w" + '\0';
    out += new_line + esc + "F" + new_line;
    for (std::size_t i = 1; i < label.size(); ++i) {
        const std::string& text = label[i].printed;
        if (!text.empty()) out += std::string(centre_offset(24, text.size()), ' ') + text;
        out += new_line;
    }
    out += esc + "@";
    for (int i = 0; i < 3; ++i) out += new_line;
    return out;
}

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
