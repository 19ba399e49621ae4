// The decimal numbers of the sheets' texts (a layout's measures, a state's
// offset): written in their shortest form, read back only when exactly
// that. Each caller trims and bounds them as its own text wants.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace galvinor::sheets {

// "0.5", "-1", "70": as the state file and --sheet write them.
inline std::string number_text(double value) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.10g", value);
    return text.data();
}

// French writes its decimals with a comma: "0,5", for the user.
inline std::string french(double value) {
    std::string text = number_text(value);
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

// A finite decimal number, a dot before its fraction and no sign but a
// minus, that is the whole of `text` (no space, no exponent).
inline std::optional<double> read_number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace galvinor::sheets
