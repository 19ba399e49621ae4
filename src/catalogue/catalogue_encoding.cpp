#include "catalogue/catalogue_encoding.hpp"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace galvinor {

namespace {

struct Named {
    std::string_view name;
    CsvEncoding encoding;
    std::string_view shown;
    const char* iconv_name;
};

constexpr std::array<Named, 3> encodings = {{
    {"utf-8", CsvEncoding::utf8, "UTF-8", "UTF-8"},
    {"windows-1252", CsvEncoding::windows_1252, "Windows-1252", "WINDOWS-1252"},
    {"cp850", CsvEncoding::cp850, "CP850", "CP850"},
}};

const Named& named(CsvEncoding encoding) {
    for (const Named& n : encodings)
        if (n.encoding == encoding) return n;
    return encodings[0];
}

bool same_lower_case(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (c != lower[i]) return false;
    }
    return true;
}

bool is_ascii(std::string_view bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::string byte_fault(std::string_view format, unsigned char byte) {
    char text[96];
    std::snprintf(text, sizeof text, format.data(), byte);
    return text;
}

}  // namespace

std::optional<CsvEncoding> encoding_named(std::string_view name) {
    for (const Named& n : encodings)
        if (same_lower_case(name, n.name)) return n.encoding;
    return std::nullopt;
}

std::string_view encoding_shown(CsvEncoding encoding) { return named(encoding).shown; }

std::string_view encoding_option_name(CsvEncoding encoding) { return named(encoding).name; }

// One iconv conversion to UTF-8, opened once for the file.
class FieldDecoder::Converter {
public:
    explicit Converter(CsvEncoding from) : from_(from), cd_(::iconv_open("UTF-8", named(from).iconv_name)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
    }
    ~Converter() { ::iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    CsvEncoding from() const { return from_; }

    // The field in UTF-8 into out; false, with the offset of the first byte
    // that is no character of the encoding, when there is one.
    bool convert(std::string_view field, std::string& out, std::size_t& bad) {
        // Every byte of these encodings is at most three bytes of UTF-8,
        // and a UTF-8 field stays as long as it is.
        out.resize(field.size() * 3);
        char* in = const_cast<char*>(field.data());
        std::size_t in_left = field.size();
        char* to = out.data();
        std::size_t to_left = out.size();
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        const std::size_t done = ::iconv(cd_, &in, &in_left, &to, &to_left);
        out.resize(out.size() - to_left);
        if (done != static_cast<std::size_t>(-1)) return true;
        bad = field.size() - in_left;
        return false;
    }

private:
    CsvEncoding from_;
    iconv_t cd_;
};

FieldDecoder::FieldDecoder(CsvEncoding encoding) : encoding_(encoding) {}

FieldDecoder::~FieldDecoder() = default;

void FieldDecoder::saw_byte_order_mark() {
    if (encoding_ == CsvEncoding::automatic) encoding_ = CsvEncoding::utf8;
}

std::optional<std::string_view> FieldDecoder::decode(std::string_view field, std::string& fault) {
    if (is_ascii(field) || encoding_ == CsvEncoding::utf8) return field;
    if (encoding_ == CsvEncoding::automatic) {
        // The first field beyond ASCII: UTF-8 when it is that whole, else
        // the spreadsheet's Windows-1252.
        encoding_ = CsvEncoding::utf8;
        std::string ignored;
        if (convert(field, ignored)) return field;
        encoding_ = CsvEncoding::windows_1252;
    }
    return convert(field, fault);
}

std::optional<std::string_view> FieldDecoder::convert(std::string_view field, std::string& fault) {
    if (!converter_ || converter_->from() != encoding_) converter_ = std::make_unique<Converter>(encoding_);
    std::size_t bad = 0;
    if (converter_->convert(field, converted_, bad)) return std::string_view(converted_);
    fault = byte_fault("octet 0x%02X sans caractère en ", static_cast<unsigned char>(field[bad]));
    fault += encoding_shown(encoding_);
    return std::nullopt;
}

}  // namespace galvinor
