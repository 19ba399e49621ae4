// Code page 850: the one table from the screen's bytes to Unicode, and the
// compile-time literal that lets the program's French texts be written in
// UTF-8 in the source while living as code page 850 bytes at run time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace galvinor {

// A text of the program: a byte string in code page 850.
using Text = std::string;

// The glyph of every byte value. 0 is a blank; 1-31 and 127 are the PC
// glyphs of the control codes, so that no byte ever needs to reach a
// terminal as a control character.
// Eight glyphs a row, so that a row is a column of the code page chart.
// clang-format off
inline constexpr std::array<char32_t, 256> cp850_glyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

// The byte that types a Unicode character, or nothing when code page 850 does
// not have it. Control glyphs are not typed: they only show control codes.
std::optional<std::uint8_t> cp850_from_unicode(char32_t c);

// Appends the UTF-8 encoding of a code point.
void append_utf8(std::string& out, char32_t c);

// A code page 850 text as UTF-8, each byte by its glyph.
std::string cp850_to_utf8(std::string_view text);

// The characters of a UTF-8 text, not its bytes: the columns it takes.
int utf8_character_count(std::string_view utf8);

// The length of the UTF-8 sequence a lead byte begins (1 for ASCII), or 0
// for a byte that begins none (a continuation byte, C0, C1, F5-FF).
std::size_t utf8_lead_length(unsigned char lead);

// The next code point of a UTF-8 text at i, i moved past it; nothing, i
// left where it is, when the bytes there are no UTF-8 (a stray byte, a
// truncated or overlong form, a surrogate, a code point past U+10FFFF).
std::optional<char32_t> next_code_point(std::string_view utf8, std::size_t& i);

// A control character: C0, DEL or C1.
constexpr bool is_control(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

// A code point by its number, as "U+00E9".
std::string code_point_name(char32_t c);

// A text from outside the program (what a server calls its printers and
// their states, a value the user gave) as it may be written to a terminal:
// valid UTF-8 passes unchanged; a control character (C0, DEL, C1) and each
// byte that is not valid UTF-8 shows as \xHH, so that no such text can move
// the cursor, retitle the window or switch the screen.
std::string visible_text(std::string_view outside);

namespace detail {

template <std::size_t N>
struct Utf8Literal {
    char bytes[N]{};
    constexpr Utf8Literal(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) bytes[i] = s[i];
    }
};

// Decodes the next UTF-8 code point of s at i and advances i.
constexpr char32_t next_code_point(const char* s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        i += 1;
        return b;
    }
    if ((b & 0xE0) == 0xC0) {
        char32_t c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
        i += 2;
        return c;
    }
    if ((b & 0xF0) == 0xE0) {
        char32_t c = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                     (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
        i += 3;
        return c;
    }
    throw "code points beyond the BMP have no code page 850 byte";
}

constexpr std::uint8_t byte_for(char32_t c) {
    if (c < 0x80) return static_cast<std::uint8_t>(c);
    for (std::size_t b = 128; b < 256; ++b)
        if (cp850_glyphs[b] == c) return static_cast<std::uint8_t>(b);
    throw "character missing from code page 850";
}

template <Utf8Literal S>
constexpr std::size_t cp850_length() {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < sizeof(S.bytes);) {
        next_code_point(S.bytes, i);
        ++n;
    }
    return n;
}

template <Utf8Literal S>
constexpr auto cp850_encode() {
    std::array<char, cp850_length<S>() + 1> out{};
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < sizeof(S.bytes);)
        out[n++] = static_cast<char>(byte_for(next_code_point(S.bytes, i)));
    return out;
}

template <Utf8Literal S>
inline constexpr auto cp850_storage = cp850_encode<S>();

}  // namespace detail

// "Réponse ("_cp850 is the code page 850 text of the UTF-8 literal, checked
// at compile time: a character that code page 850 lacks does not compile.
template <detail::Utf8Literal S>
constexpr std::string_view operator""_cp850() {
    return {detail::cp850_storage<S>.data(), detail::cp850_storage<S>.size() - 1};
}

}  // namespace galvinor
