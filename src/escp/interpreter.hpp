// A 9-pin ESC/P printer in software: bytes in, dots on the printer's grid
// out. It knows nothing of labels, files or drawing.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace galvinor::escp {

// Every position is an integer on one grid fine enough for each step the
// printer can take: 1/2160 inch is a multiple of 1/60, 1/72, 1/120, 1/144,
// 1/216, 1/240 and 1/360 inch.
inline constexpr std::int64_t units_per_inch = 2160;

// The centre of one pin strike. x counts from the left edge of column 0 at
// the left margin 0; y from the top of the paper's first line as it was
// loaded, growing down the strip.
struct Dot {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const Dot&) const = default;
};

struct Strip {
    std::vector<Dot> dots;    // in the order they were struck
    std::int64_t length = 0;  // how far the paper has advanced
    bool cut_short = false;   // the strip's length limit was reached
};

}  // namespace galvinor::escp
