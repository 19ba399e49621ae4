// The virtual printer's drawing on arbitrary ESC/P streams: whatever dots the
// interpreter strikes, the PNG and the PDF come out whole. Checks: nothing
// crashes, the PNG is 1035 pixels wide and a whole number of 540-pixel
// pitches high, as many as the PDF has pages, and both files end as their
// formats end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "escp/interpreter.hpp"
#include "render/render.hpp"

namespace {

constexpr std::uint32_t png_width = 1035;
constexpr std::uint32_t png_pitch_height = 540;

void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "preview_fuzz: %s\n", what);
    std::abort();
}

std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The character shapes are read once, as the program does.
    static galvinor::escp::Interpreter& printer = *new galvinor::escp::Interpreter;
    printer.feed(std::string_view(reinterpret_cast<const char*>(data), size));
    const galvinor::escp::Strip strip = printer.take_strip();

    std::string png;
    std::string pdf;
    galvinor::render::write_png(strip, [&](std::string_view b) { png += b; });
    galvinor::render::write_pdf(strip, [&](std::string_view b) { pdf += b; });
    const auto pitches = static_cast<std::uint32_t>(galvinor::render::pitch_count(strip));

    check(png.size() > 33 && png.substr(12, 4) == "IHDR", "the PNG starts with its header");
    check(big_endian(png, 16) == png_width, "the PNG is one pitch wide");
    check(big_endian(png, 20) == pitches * png_pitch_height, "the PNG is its pitches high");
    check(png.ends_with(std::string_view("IEND\xae\x42\x60\x82", 8)), "the PNG ends with IEND");
    check(pdf.starts_with("%PDF-") && pdf.find("%%EOF") != std::string::npos, "the PDF is whole");
    check(pdf.find("/Count " + std::to_string(pitches)) != std::string::npos, "the PDF has a page per pitch");
    return 0;
}
