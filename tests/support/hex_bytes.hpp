// Bytes written as "1B 40 0D 0A", so that a failing comparison of what
// reached the printer shows it byte by byte.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace galvinor::test {

inline std::string hex(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(c));
        if (!out.empty()) out.push_back(' ');
        out += pair;
    }
    return out;
}

// The bytes of a hex text such as "1B 40 0D 0A".
inline std::string from_hex(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 3)
        out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

// Hex texts one after the other, empty ones left out.
inline std::string join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out.push_back(' ');
        out += part;
    }
    return out;
}

}  // namespace galvinor::test
