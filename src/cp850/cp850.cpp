#include "cp850/cp850.hpp"

#include <algorithm>

namespace galvinor {

namespace {

struct ReverseEntry {
    char32_t code_point;
    std::uint8_t byte;
};

// Bytes 32-126 and 128-255, sorted by code point for a binary search.
const std::array<ReverseEntry, 223> reverse_table = [] {
    std::array<ReverseEntry, 223> table{};
    std::size_t n = 0;
    for (int b = 32; b < 256; ++b) {
        if (b == 127) continue;
        table[n++] = {cp850_glyphs[static_cast<std::size_t>(b)], static_cast<std::uint8_t>(b)};
    }
    std::sort(table.begin(), table.end(),
              [](const ReverseEntry& a, const ReverseEntry& b) { return a.code_point < b.code_point; });
    return table;
}();

}  // namespace

std::optional<std::uint8_t> cp850_from_unicode(char32_t c) {
    auto it = std::lower_bound(reverse_table.begin(), reverse_table.end(), c,
                               [](const ReverseEntry& e, char32_t v) { return e.code_point < v; });
    if (it == reverse_table.end() || it->code_point != c) return std::nullopt;
    return it->byte;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string cp850_to_utf8(std::string_view text) {
    std::string utf8;
    for (char c : text) append_utf8(utf8, cp850_glyphs[static_cast<unsigned char>(c)]);
    return utf8;
}

int utf8_character_count(std::string_view utf8) {
    return static_cast<int>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace galvinor
