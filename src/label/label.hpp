// The Label: five prompts and the five lines typed for them.
#pragma once

#include <array>
#include <vector>

#include "cp850/cp850.hpp"

namespace galvinor {

inline constexpr int max_line_length = 24;

class Label {
public:
    // Rows 0 to line_count; row 0 exists and is never used.
    void create(int line_count) { table_.assign(static_cast<std::size_t>(line_count) + 1, {}); }
    int rows() const { return static_cast<int>(table_.size()); }
    int line_count() const { return rows() - 1; }

    Text& prompt(int i) { return table_.at(static_cast<std::size_t>(i))[0]; }
    Text& line_text(int i) { return table_.at(static_cast<std::size_t>(i))[1]; }
    const Text& prompt(int i) const { return table_.at(static_cast<std::size_t>(i))[0]; }
    const Text& line_text(int i) const { return table_.at(static_cast<std::size_t>(i))[1]; }

private:
    std::vector<std::array<Text, 2>> table_;
};

}  // namespace galvinor
