// The catalogue reader on any bytes: it must neither crash nor hang, and a
// label it gives must be one the form could print: five lines of code page
// 850 text, each of 24 characters at most, with no control byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "catalogue/catalogue_file.hpp"

namespace {

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "catalogue_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const galvinor::CatalogueReading reading = galvinor::read_catalogue(bytes, "f.csv", false);
    for (int i = 0; i < reading.labels.size(); ++i) {
        require(reading.labels.file_line(i) >= 1, "a label before the first line");
        for (int n = 1; n <= galvinor::catalogue_fields; ++n) {
            const std::string_view line = reading.labels.line_text(i, n);
            require(line.size() <= static_cast<std::size_t>(galvinor::max_line_length), "a line too long");
            for (const char c : line) {
                const auto b = static_cast<unsigned char>(c);
                require(b >= 0x20 && b != 0x7F, "a control byte in a line");
            }
        }
    }
    for (const std::string& error : reading.errors) require(error.starts_with("f.csv:"), "an error without its file");
    return 0;
}
