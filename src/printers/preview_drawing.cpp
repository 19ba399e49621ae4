// The virtual printer's drawing: ESC/P bytes through the interpreter, the
// strip of dots out as PNG and PDF.
#include "escp/interpreter.hpp"
#include "printers/printer_parts.hpp"
#include "render/render.hpp"

namespace galvinor::host {
namespace {

class EscpDrawing final : public PreviewDrawing {
public:
    void draw(std::string_view document, std::string& png, std::string& pdf) override {
        printer_.feed(document);
        const escp::Strip strip = printer_.take_strip();
        render::write_png(strip, [&png](std::string_view bytes) { png += bytes; });
        render::write_pdf(strip, [&pdf](std::string_view bytes) { pdf += bytes; });
    }

private:
    escp::Interpreter printer_;
};

std::unique_ptr<PreviewDrawing> make_drawing() { return std::make_unique<EscpDrawing>(); }

}  // namespace

const PreviewPart& preview_part() {
    static const PreviewPart part{parts_layout, &make_drawing};
    return part;
}

}  // namespace galvinor::host
