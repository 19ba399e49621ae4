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

namespace {

// The length of the valid UTF-8 sequence at the start of text, or 0 when it
// begins with a byte that starts none (a stray continuation byte, an
// overlong form, a surrogate, a code point past U+10FFFF, a cut sequence).
std::size_t utf8_sequence_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return 0;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    return length;
}

bool is_control(std::string_view sequence) {
    const auto lead = static_cast<unsigned char>(sequence[0]);
    if (sequence.size() == 1) return lead < 0x20 || lead == 0x7F;
    // C1 controls, U+0080 to U+009F.
    return lead == 0xC2 && static_cast<unsigned char>(sequence[1]) < 0xA0;
}

}  // namespace

std::string visible_text(std::string_view outside) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    while (!outside.empty()) {
        const std::size_t length = utf8_sequence_length(outside);
        const std::string_view sequence = outside.substr(0, length == 0 ? 1 : length);
        if (length != 0 && !is_control(sequence)) {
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
