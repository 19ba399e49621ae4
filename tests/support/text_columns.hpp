// The lines of a program's UTF-8 text wider than a terminal, so that a
// help page that wraps on an 80-column screen fails by naming the line.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace galvinor::test {

inline std::vector<std::string> lines_wider_than(const std::string& text, std::size_t columns) {
    std::vector<std::string> wide;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::size_t characters = 0;
        for (const char c : line) characters += (static_cast<unsigned char>(c) & 0xc0) != 0x80 ? 1 : 0;
        if (characters > columns) wide.push_back(line);
    }
    return wide;
}

}  // namespace galvinor::test
