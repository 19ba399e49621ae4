// The character encoding of a catalogue file: UTF-8, or the Windows-1252 that
// spreadsheets write their CSV in (LibreOffice's default export, Excel's "CSV
// (comma delimited)"), or the code page 850 of files written on DOS. Each
// field is turned into UTF-8 with the C library's iconv.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace galvinor {

enum class CsvEncoding : std::uint8_t { automatic, utf8, windows_1252, cp850 };

// The encoding --encoding names (utf-8, windows-1252, cp850, in any case),
// or nothing for a name it does not know.
std::optional<CsvEncoding> encoding_named(std::string_view name);
// The values --encoding takes, as its refusal lists them.
inline constexpr std::string_view encoding_names = "utf-8, windows-1252, cp850";
// As the messages name it: "UTF-8", "Windows-1252", "CP850".
std::string_view encoding_shown(CsvEncoding encoding);
// As --encoding names it: "utf-8", "windows-1252", "cp850".
std::string_view encoding_option_name(CsvEncoding encoding);

// One line that says how to save a file in UTF-8, shown once after the
// faults of the encoding.
inline constexpr std::string_view save_as_utf8 =
    "enregistrez le fichier en UTF-8 : LibreOffice, Enregistrer sous, Texte CSV, « Éditer les paramètres du "
    "filtre », Jeu de caractères « Unicode (UTF-8) » ; Excel, Enregistrer sous, « CSV UTF-8 (délimité par des "
    "virgules) » ; ou --encoding=windows-1252 ou cp850";

// The fields of one file turned into UTF-8. With CsvEncoding::automatic the
// file is UTF-8 until a field that is not shows it to be Windows-1252; the
// first field with any byte beyond ASCII decides (a byte-order mark decides
// UTF-8 at once).
class FieldDecoder {
public:
    explicit FieldDecoder(CsvEncoding encoding);
    ~FieldDecoder();
    FieldDecoder(const FieldDecoder&) = delete;
    FieldDecoder& operator=(const FieldDecoder&) = delete;

    // The file began with a UTF-8 byte-order mark.
    void saw_byte_order_mark();

    // The field as UTF-8: the field itself, or text of the decoder's own
    // that lasts until the next call. UTF-8 is handed on as it is, for the
    // reading of its characters to judge. Nothing, with `fault` set, for a
    // byte that no character of the encoding has.
    std::optional<std::string_view> decode(std::string_view field, std::string& fault);

    // The encoding the file was read in: UTF-8 while nothing told otherwise.
    CsvEncoding read_as() const { return encoding_ == CsvEncoding::automatic ? CsvEncoding::utf8 : encoding_; }

private:
    class Converter;
    std::optional<std::string_view> convert(std::string_view field, std::string& fault);

    CsvEncoding encoding_;
    std::unique_ptr<Converter> converter_;
    std::string converted_;
};

}  // namespace galvinor
