// The virtual printer's drawing on arbitrary ESC/P streams: whatever dots the
// interpreter strikes, the PNG and the PDF come out whole. Checks: nothing
// crashes, the PNG is 1035 pixels wide and a whole number of 540-pixel
// pitches high, as many as the PDF has pages, and both files end as their
// formats end. On single sheets, taken a band at a time as galvinor-render
// takes them, the PNG is a whole number of sheets high, as many as the PDF
// has pages.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "escp/interpreter.hpp"
#include "escp/paper.hpp"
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

    // Sheets of two inches square, so that a picture is quick to draw; a
    // short input, so that its line feeds make a few of them.
    if (size == 0 || (data[0] & 2) == 0 || size > 512) return 0;
    constexpr std::int64_t two_inches = 2 * galvinor::escp::units_per_inch;
    const galvinor::escp::Paper small{"small", two_inches, two_inches, 0, galvinor::escp::units_per_inch / 4, true};
    const galvinor::escp::PrinterModel model = galvinor::escp::loaded_with(small, {galvinor::escp::Pins::twenty_four});
    std::string sheets_png;
    std::string sheets_pdf;
    galvinor::render::SheetDrawing png_sheets(galvinor::render::Format::png, small,
                                              [&](std::string_view b) { sheets_png += b; });
    galvinor::render::SheetDrawing pdf_sheets(galvinor::render::Format::pdf, small,
                                              [&](std::string_view b) { sheets_pdf += b; });
    galvinor::escp::Interpreter sheet_printer(model);
    const auto band = [&](const galvinor::escp::Strip& b) {
        png_sheets.add_band(b);
        pdf_sheets.add_band(b);
    };
    sheet_printer.feed(std::string_view(reinterpret_cast<const char*>(data), size), band);
    sheet_printer.finish(band);
    png_sheets.finish();
    pdf_sheets.finish();
    const auto count = static_cast<std::uint32_t>(png_sheets.sheets());
    check(count >= 1 && count == pdf_sheets.sheets(), "the PNG and the PDF have as many sheets");
    check(
        big_endian(sheets_png, 20) == count * static_cast<std::uint32_t>(galvinor::render::sheet_picture_height(small)),
        "the PNG of sheets is its sheets high");
    check(sheets_pdf.find("/Count " + std::to_string(count)) != std::string::npos, "the PDF has a page per sheet");
    return 0;
}
