// The national character sets of ESC R n: each gives its own characters to
// twelve byte values of the lower half.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace galvinor::escp {

inline constexpr std::array<std::uint8_t, 12> national_bytes = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D,
                                                                0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};

// ESC R 0 to 12: USA, France, Germany, UK, Denmark I, Sweden, Italy,
// Spain I, Japan, Norway, Denmark II, Spain II, Latin America.
inline constexpr std::array<std::array<char32_t, 12>, 13> national_sets = {{
    {U'#', U'$', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'},
    {U'#', U'$', U'à', U'°', U'ç', U'§', U'^', U'`', U'é', U'ù', U'è', U'¨'},
    {U'#', U'$', U'§', U'Ä', U'Ö', U'Ü', U'^', U'`', U'ä', U'ö', U'ü', U'ß'},
    {U'£', U'$', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'},
    {U'#', U'$', U'@', U'Æ', U'Ø', U'Å', U'^', U'`', U'æ', U'ø', U'å', U'~'},
    {U'#', U'¤', U'É', U'Ä', U'Ö', U'Å', U'Ü', U'é', U'ä', U'ö', U'å', U'ü'},
    {U'#', U'$', U'@', U'°', U'\\', U'é', U'^', U'ù', U'à', U'ò', U'è', U'ì'},
    {U'₧', U'$', U'@', U'¡', U'Ñ', U'¿', U'^', U'`', U'¨', U'ñ', U'}', U'~'},
    {U'#', U'$', U'@', U'[', U'¥', U']', U'^', U'`', U'{', U'|', U'}', U'~'},
    {U'#', U'¤', U'É', U'Æ', U'Ø', U'Å', U'Ü', U'é', U'æ', U'ø', U'å', U'ü'},
    {U'#', U'$', U'É', U'Æ', U'Ø', U'Å', U'Ü', U'é', U'æ', U'ø', U'å', U'ü'},
    {U'#', U'$', U'á', U'¡', U'Ñ', U'¿', U'é', U'`', U'í', U'ñ', U'ó', U'ú'},
    {U'#', U'$', U'á', U'¡', U'Ñ', U'¿', U'é', U'ü', U'í', U'ñ', U'ó', U'ú'},
}};

// The character of a lower-half byte in a national set, when the set
// changes it.
constexpr std::optional<char32_t> national_character(std::size_t set, std::uint8_t byte) {
    for (std::size_t i = 0; i < national_bytes.size(); ++i)
        if (national_bytes[i] == byte) return national_sets[set][i];
    return std::nullopt;
}

}  // namespace galvinor::escp
