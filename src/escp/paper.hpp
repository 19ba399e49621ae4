// The paper in the printer: the label strip, continuous fanfold, or single
// sheets. A sheet ends where the next one begins; the strip goes on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "escp/interpreter.hpp"

namespace galvinor::escp {

struct Paper {
    std::string_view name;
    std::int64_t width = 0;   // in printer units
    std::int64_t length = 0;  // of one sheet; 0 for the endless strip
    // Where the head's column 0 lies, from the paper's left edge: the
    // eight inches of a carriage centred on the sheet.
    std::int64_t column_0 = 0;
    // Where the head's top pin lies below the sheet's top edge once the
    // paper is loaded: the top of the form.
    std::int64_t top_of_form = 0;
    // Single sheets, whose dots stay on them; fanfold goes on across the
    // perforation.
    bool cut = false;
};

namespace paper_size {
constexpr std::int64_t inch = units_per_inch;
// Where loading leaves the paper, continuous or single sheet: the print
// head's first line 8.5 mm (0.33 inch) below its top edge. No reference at
// hand confirms that figure. Epson's user guides (the DFX-8500's glossary
// among them) make the top-of-form position the first printable line,
// where the printer feeds the paper as it loads it and which micro feed
// moves, with no distance from the edge; the ESC/P reference measures
// ESC ( c's margins from that edge and sets a single sheet's top margin
// at the top of the form by default. CUPS's Epson drivers expect the
// printable area 0.25 inch down (their PPDs' HWMargins): their pages land
// 2.15 mm lower than CUPS placed them.
constexpr std::int64_t loaded_top = 85 * inch / 254;
// A4 is given in millimetres; its sides are the nearest printer units.
constexpr std::int64_t a4_width = 210 * inch * 10 / 254;
constexpr std::int64_t a4_length = 297 * inch * 10 / 254;
}  // namespace paper_size

// The label strip's own measures are the renderer's: it draws the labels.
inline constexpr std::array<Paper, 4> papers = {{
    {"strip", 0, 0, 0},
    {"fanfold", 17 * paper_size::inch / 2, 11 * paper_size::inch, paper_size::inch / 4, paper_size::loaded_top, false},
    {"a4", paper_size::a4_width, paper_size::a4_length, (paper_size::a4_width - 8 * paper_size::inch) / 2,
     paper_size::loaded_top, true},
    {"letter", 17 * paper_size::inch / 2, 11 * paper_size::inch, paper_size::inch / 4, paper_size::loaded_top, true},
}};

constexpr std::optional<Paper> paper_named(std::string_view name) {
    for (const Paper& p : papers)
        if (p.name == name) return p;
    return std::nullopt;
}

// `model` with `paper` loaded: the length of its sheets, where loading
// leaves the head, and whether dots stay on the sheet they are struck on.
constexpr PrinterModel loaded_with(const Paper& paper, PrinterModel model = {}) {
    model.sheet_length = paper.length;
    model.top_of_form = paper.top_of_form;
    model.cut_sheets = paper.cut;
    return model;
}

}  // namespace galvinor::escp
