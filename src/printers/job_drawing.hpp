// A printout drawn as the virtual printer draws it, on the printer and the
// paper chosen: the strip's pitches, or the sheets, as a PNG and a PDF.
// The preview draws each label with it, and galvinor-render --listen each
// job that comes over the network.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "escp/interpreter.hpp"
#include "escp/paper.hpp"

namespace galvinor::host {

struct PrintoutPictures {
    std::string png;
    std::string pdf;
    std::int64_t pages = 0;  // of the PDF: pitches of the strip, or sheets
};

// `stream` through `printer`, whose state goes on from the last printout
// it drew. With `stream_ends`, a command the stream cuts short is drawn as
// far as it goes, as at the end of a file. Throws std::exception when the
// pictures cannot be made.
PrintoutPictures draw_printout(escp::Interpreter& printer, std::string_view stream, const escp::Paper& paper,
                               bool stream_ends);

}  // namespace galvinor::host
