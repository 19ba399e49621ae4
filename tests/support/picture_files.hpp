// What a PNG says of its size and resolution, and what poppler's pdfinfo
// says of a PDF's pages: the figures a user's viewer would show.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

namespace galvinor::test {

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::uint32_t> pixels_per_metre_x;  // from pHYs, when there
    std::optional<std::uint32_t> pixels_per_metre_y;
    int unit = -1;  // 1: the metre
};

inline std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// The chunks before the image data; nothing when the signature is not PNG's.
inline std::optional<PngHeader> png_header(std::string_view png) {
    if (!png.starts_with("\x89PNG\r\n\x1a\n")) return std::nullopt;
    PngHeader header;
    std::size_t at = 8;
    while (at + 8 <= png.size()) {
        const std::uint32_t length = big_endian(png, at);
        const std::string_view type = png.substr(at + 4, 4);
        const std::size_t data = at + 8;
        if (data + length + 4 > png.size()) return std::nullopt;
        if (type == "IHDR" && length >= 8) {
            header.width = big_endian(png, data);
            header.height = big_endian(png, data + 4);
        } else if (type == "pHYs" && length == 9) {
            header.pixels_per_metre_x = big_endian(png, data);
            header.pixels_per_metre_y = big_endian(png, data + 4);
            header.unit = static_cast<unsigned char>(png[data + 8]);
        } else if (type == "IDAT") {
            break;
        }
        at = data + length + 4;
    }
    return header;
}

// Standard output of a command, or nothing when it failed.
inline std::optional<std::string> command_output(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    return ::pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

struct PdfPages {
    int count = 0;
    double width_pt = 0;  // of the first page
    double height_pt = 0;
};

inline std::optional<PdfPages> pdf_pages(const std::string& path) {
    const auto info = command_output("pdfinfo '" + path + "' 2>/dev/null");
    if (!info) return std::nullopt;
    std::smatch pages;
    std::smatch size;
    if (!std::regex_search(*info, pages, std::regex("Pages: +([0-9]+)")) ||
        !std::regex_search(*info, size, std::regex("Page size: +([0-9.]+) x ([0-9.]+) pts")))
        return std::nullopt;
    return PdfPages{std::stoi(pages[1]), std::stod(size[1]), std::stod(size[2])};
}

inline constexpr double points_per_mm = 72 / 25.4;
// 360 dots per inch in the metres of pHYs.
inline constexpr std::uint32_t pixels_per_metre_360_dpi = 14173;

}  // namespace galvinor::test
