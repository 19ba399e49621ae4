// The virtual printer's drawing: ESC/P bytes through the interpreter, the
// strip of dots (or the sheets of paper) out as PNG and PDF, or labels
// placed on a sheet of labels.
#include <vector>

#include "escp/interpreter.hpp"
#include "printers/job_drawing.hpp"
#include "printers/printer_parts.hpp"
#include "render/render.hpp"
#include "sheets/sheet_drawing.hpp"

namespace galvinor::host {

PrintoutPictures draw_printout(escp::Interpreter& printer, std::string_view stream, const escp::Paper& paper,
                               bool stream_ends) {
    PrintoutPictures pictures;
    const auto to = [](std::string& file) { return [&file](std::string_view bytes) { file += bytes; }; };
    if (paper.length == 0) {
        // A printout too long for one picture (a long screen copy) still
        // has every page in the PDF; its PNG shows the first pitches.
        render::Drawing png(render::Format::png, to(pictures.png), false);
        render::Drawing pdf(render::Format::pdf, to(pictures.pdf));
        const auto both = [&](const escp::Strip& strip) {
            png.add(strip);
            pdf.add(strip);
        };
        printer.feed(stream, both);
        if (stream_ends) printer.finish(both);
        else both(printer.take_strip());
        png.finish();
        pdf.finish();
        pictures.pages = pdf.pages();
        return pictures;
    }
    // Sheets, drawn a band at a time as the paper moves past them; the one
    // in the printer at the end when something is on it or it is the only
    // one (the paper a form feed has just loaded is not printed). The PNG
    // holds the first it can.
    render::SheetDrawing pdf(render::Format::pdf, paper, to(pictures.pdf));
    render::SheetDrawing png(render::Format::png, paper, to(pictures.png));
    const auto band = [&](const escp::Strip& strip) {
        pdf.add_band(strip);
        if (strip.top / paper.length < render::png_most_sheets(paper)) png.add_band(strip);
    };
    printer.feed(stream, band);
    if (stream_ends) printer.finish(band);
    else band(printer.take_strip());
    pdf.finish();
    png.finish();
    pictures.pages = pdf.sheets();
    return pictures;
}

namespace {

// The label printer: 9 pins, the strip, code page 850, its state going on
// from one label to the next.
class EscpDrawing final : public PreviewDrawing {
public:
    void draw(std::string_view document, std::string& png, std::string& pdf) override {
        PrintoutPictures pictures = draw_printout(printer_, document, escp::papers[0], false);
        png = std::move(pictures.png);
        pdf = std::move(pictures.pdf);
    }

private:
    escp::Interpreter printer_;
};

std::unique_ptr<PreviewDrawing> make_drawing() { return std::make_unique<EscpDrawing>(); }

// A label as full as any, drawn by a printer of its own whose state no
// printout sees: the memory a drawing works in is faulted in and left to
// the next drawing, so that the first label takes no longer than the ones
// after it.
void prepare_drawing() {
    using namespace std::string_literals;
    std::string label = "\x1b@\x1bx\x01\x1b"
                        "E\x1bW\x01HHHHHHHHHHHH\x1bW\x00\r\n"s;
    for (int line = 2; line <= 5; ++line)
        label += "\x1b"
                 "F" +
                 std::string(24, '#') + "\r\n";
    label += "\r\n\r\n\r\n\r\n";
    std::string png;
    std::string pdf;
    EscpDrawing().draw(label, png, pdf);
}

void draw_sheet(const sheets::SheetLayout& layout, const sheets::Offset& offset,
                std::span<const sheets::PlacedLabel> labels, bool calibration, std::string* pdf, std::string* png) {
    const escp::Strip sheet =
        calibration ? sheets::calibration_sheet(layout, offset) : sheets::labels_on_sheet(layout, offset, labels);
    if (pdf != nullptr)
        sheets::draw_sheet(sheet, layout, render::Format::pdf, [pdf](std::string_view bytes) { *pdf += bytes; });
    if (png != nullptr)
        sheets::draw_sheet(sheet, layout, render::Format::png, [png](std::string_view bytes) { *png += bytes; });
}

}  // namespace

const PreviewPart& preview_part() {
    static const PreviewPart part{parts_layout, &make_drawing, &draw_sheet, &prepare_drawing};
    return part;
}

}  // namespace galvinor::host
