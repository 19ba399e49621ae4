#include "cp850/cp850.hpp"

#include <algorithm>
#include <cstdio>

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

std::size_t utf8_lead_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

std::optional<char32_t> next_code_point(std::string_view utf8, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = utf8_lead_length(lead);
    if (length == 0 || i + length > utf8.size()) return std::nullopt;
    if (length == 1) {
        ++i;
        return lead;
    }
    char32_t c = lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(utf8[i + k]);
        if ((next & 0xC0u) != 0x80u) return std::nullopt;
        c = (c << 6) | (next & 0x3Fu);
    }
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    i += length;
    return c;
}

std::string code_point_name(char32_t c) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
    return name;
}

std::string visible_text(std::string_view outside) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    while (!outside.empty()) {
        std::size_t length = 0;
        const std::optional<char32_t> code_point = next_code_point(outside, length);
        const std::string_view sequence = outside.substr(0, code_point ? length : 1);
        if (code_point && !is_control(*code_point)) {
            out += sequence;
        } else {
            for (char c : sequence) {
                const auto b = static_cast<unsigned char>(c);
                out += "\\x";
                out += hex[b >> 4];
                out += hex[b & 0x0F];
            }
        }
        outside.remove_prefix(sequence.size());
    }
    return out;
}

}  // namespace galvinor
