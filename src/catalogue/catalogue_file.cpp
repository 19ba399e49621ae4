#include "catalogue/catalogue_file.hpp"

#include <csv.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace galvinor {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr unsigned char quote = '"';
constexpr std::array<char, 3> separators = {',', ';', '\t'};

// The states of libcsv's parser that its struct shows: between two records,
// inside a field, and after a quote inside a quoted field.
constexpr int row_not_begun = 0;
constexpr int field_begun = 2;
constexpr int field_might_have_ended = 3;

// Blanks at either end of a field are the user's, as typed on the form:
// libcsv trims none.
int no_blank_is_trimmed(unsigned char) { return 0; }

std::string invalid_utf8(unsigned char byte) {
    char text[48];
    std::snprintf(text, sizeof text, "UTF-8 invalide (octet 0x%02X)", byte);
    return text;
}

// The invisible characters that turn a text around or hide in it: named by
// their number only, so that a message never carries them to a terminal.
bool is_invisible(char32_t c) {
    return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
           (c >= 0xE0000 && c <= 0xE007F);
}

// What is wrong with a field; `encoding` when its bytes are no text of the
// file's encoding, which saving the file in UTF-8 mends.
struct FieldFault {
    std::string text;
    bool encoding = false;
};

// A field's UTF-8 as the code page 850 line the form would hold, taken in
// pieces as it comes: a field of any length costs no more than a line, for
// past the line's length only the count goes on, and past its first fault
// nothing. The faults are those of the field whole, in its order. Each
// piece ends between two characters, and adds to `line`.
class FieldLine {
public:
    void take(std::string_view utf8, Text& line) {
        for (std::size_t i = 0; i < utf8.size() && !fault_;) {
            // Printable ASCII, most of any file, goes on as a run.
            std::size_t run = i;
            while (run < utf8.size() && static_cast<unsigned char>(utf8[run]) >= 0x20 &&
                   static_cast<unsigned char>(utf8[run]) < 0x7F)
                ++run;
            if (run > i) {
                add(utf8.substr(i, run - i), line);
                i = run;
                continue;
            }
            const auto byte = static_cast<unsigned char>(utf8[i]);
            const std::optional<char32_t> c = next_code_point(utf8, i);
            if (!c) fault_ = FieldFault{invalid_utf8(byte), true};
            else if (*c == '\n' || *c == '\r') fault_ = FieldFault{"retour à la ligne dans le champ"};
            else if (is_control(*c)) fault_ = FieldFault{"caractère de contrôle " + code_point_name(*c)};
            else if (const std::optional<std::uint8_t> cp850 = cp850_from_unicode(*c))
                add(std::string_view(reinterpret_cast<const char*>(&*cp850), 1), line);
            else fault_ = FieldFault{absent_from_code_page(*c)};
        }
    }

    // The first fault of the field, or nothing when its line is right; the
    // next field begins.
    std::optional<FieldFault> finish() {
        std::optional<FieldFault> fault = std::exchange(fault_, std::nullopt);
        if (!fault && characters_ > static_cast<std::size_t>(max_line_length))
            fault = FieldFault{"ligne de " + std::to_string(characters_) + " caractères, " +
                               std::to_string(max_line_length) + " au plus"};
        characters_ = 0;
        return fault;
    }

private:
    // Characters of code page 850 onto the line, as far as it goes.
    void add(std::string_view cp850, Text& line) {
        const auto room =
            static_cast<std::size_t>(max_line_length) - std::min(characters_, std::size_t{max_line_length});
        line.append(cp850.substr(0, room));
        characters_ += cp850.size();
    }

    static std::string absent_from_code_page(char32_t c) {
        std::string shown;
        if (!is_invisible(c)) {
            shown = "« ";
            append_utf8(shown, c);
            shown += " » ";
        }
        return "caractère absent de la page de codes 850 : " + shown + "(" + code_point_name(c) + ")";
    }

    std::size_t characters_ = 0;
    std::optional<FieldFault> fault_;
};

// The bytes at the end of `bytes` that begin a UTF-8 character whose end is
// not there yet: they wait for the next piece of their field.
std::size_t unfinished_character(std::string_view bytes) {
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0u) == 0x80u) continue;
        return utf8_lead_length(byte) > back ? back : 0;
    }
    return 0;
}

// The separator the first record holding any holds most of outside quotes,
// counted as the bytes come: decided at the end of that record.
class SeparatorCount {
public:
    // Where in `bytes` the deciding record ends (its line end), or npos.
    std::size_t look(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c == static_cast<char>(quote)) quoted_ = !quoted_;
            if (quoted_) continue;
            if ((c == '\n' || c == '\r') && counts_ != decltype(counts_){}) return i;
            for (std::size_t s = 0; s < separators.size(); ++s)
                if (c == separators[s]) ++counts_[s];
        }
        return std::string_view::npos;
    }

    // A comma when no record held any (one field a record).
    char separator() const {
        std::size_t best = 0;
        for (std::size_t s = 1; s < separators.size(); ++s)
            if (counts_[s] > counts_[best]) best = s;
        return separators[best];
    }

private:
    std::array<int, separators.size()> counts_{};
    bool quoted_ = false;
};

}  // namespace

// The records of one file, handed over by libcsv field by field. The file
// is fed one physical line at a time (a line ends with LF, CR LF or CR
// alone), so the line where each record begins is known.
class CatalogueReader::Records {
public:
    Records(std::string file_name, bool header, CsvEncoding encoding)
        : file_name_(std::move(file_name)), skip_record_(header), decoder_(encoding) {
        csv_init(&parser_, 0);
        csv_set_space_func(&parser_, no_blank_is_trimmed);
    }
    ~Records() { csv_free(&parser_); }
    Records(const Records&) = delete;
    Records& operator=(const Records&) = delete;

    void feed(std::string_view bytes) {
        if (stopped_) return;
        if (!opening_done_) {
            // The byte-order mark may come in pieces too.
            opening_ += bytes;
            if (opening_.size() < byte_order_mark.size() && byte_order_mark.starts_with(opening_)) return;
            opening_done_ = true;
            const std::string opening = std::exchange(opening_, {});
            std::string_view rest = opening;
            if (rest.starts_with(byte_order_mark)) {
                rest.remove_prefix(byte_order_mark.size());
                decoder_.saw_byte_order_mark();
            }
            feed_text(rest);
            return;
        }
        feed_text(bytes);
    }

    bool wants_more() const { return !stopped_; }

    CatalogueReading finish() {
        if (!opening_done_) {
            opening_done_ = true;
            feed_text(std::exchange(opening_, {}));
        }
        if (!separator_known_) decide_separator();
        if (!stopped_ && parser_.pstate == field_begun && parser_.quoted) {
            error("guillemet non fermé");
            csv_fini(&parser_, nullptr, nullptr, nullptr);
        } else if (!stopped_) {
            csv_fini(&parser_, on_field, on_record, this);
        }
        reading_.read_as = decoder_.read_as();
        return std::move(reading_);
    }

private:
    // Until the separator is known, the bytes from the first that could be
    // one are held; those before it parse the same whatever it turns out
    // to be, and go on at once, however long the record they begin.
    void feed_text(std::string_view bytes) {
        if (separator_known_) {
            parse(bytes);
            return;
        }
        const std::size_t end = separator_count_.look(bytes);
        const std::string_view looked = bytes.substr(0, end);
        if (held_.empty()) {
            const std::size_t candidate = looked.find_first_of(std::string_view(separators.data(), separators.size()));
            parse(looked.substr(0, candidate));
            if (candidate != std::string_view::npos) held_ = looked.substr(candidate);
        } else {
            held_ += looked;
        }
        if (end == std::string_view::npos && held_.size() <= separator_window) return;
        decide_separator();
        if (end != std::string_view::npos) parse(bytes.substr(end));
    }

    void decide_separator() {
        separator_known_ = true;
        csv_set_delim(&parser_, static_cast<unsigned char>(separator_count_.separator()));
        parse(std::exchange(held_, {}));
    }

    void parse(std::string_view bytes) {
        for (std::size_t start = 0; start < bytes.size() && !stopped_;) {
            if (std::exchange(after_carriage_return_, false) && bytes[start] == '\n') {
                // The LF of a CR LF cut apart: the line ended at the CR.
                csv(bytes.substr(start, 1));
                ++start;
                continue;
            }
            if (at_line_start_ && parser_.pstate == row_not_begun) record_line_ = line_;
            const std::size_t stop_at = line_end_or_nul(bytes, start);
            if (stop_at != std::string_view::npos && bytes[stop_at] == '\0') {
                csv(bytes.substr(start, stop_at - start));
                reading_.errors.push_back(file_name_ + ":" + std::to_string(line_) + ": " + nul_byte);
                stopped_ = true;
                return;
            }
            std::size_t end = stop_at == std::string_view::npos ? bytes.size() : stop_at + 1;
            if (stop_at != std::string_view::npos && bytes[stop_at] == '\r') {
                if (end == bytes.size()) after_carriage_return_ = true;
                else if (bytes[end] == '\n') ++end;
            }
            csv(bytes.substr(start, end - start));
            at_line_start_ = stop_at != std::string_view::npos;
            if (at_line_start_) ++line_;
            start = end;
        }
    }

    // Where the next line ends (its CR or LF), or the next NUL byte is.
    static std::size_t line_end_or_nul(std::string_view bytes, std::size_t from) {
        for (std::size_t i = from; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (static_cast<unsigned char>(c) <= '\r' && (c == '\n' || c == '\r' || c == '\0')) return i;
        }
        return std::string_view::npos;
    }

    // libcsv keeps the field it is reading whole; past a slice of it, what
    // it has so far goes on to the field's line, so that a field of any
    // length costs one slice.
    void csv(std::string_view bytes) {
        while (!bytes.empty() && !stopped_) {
            const std::string_view slice = bytes.substr(0, field_slice);
            if (csv_parse(&parser_, slice.data(), slice.size(), on_field, on_record, this) != slice.size()) {
                error("mémoire insuffisante");
                stopped_ = true;
            }
            bytes.remove_prefix(slice.size());
            if (parser_.entry_pos > field_slice) hand_on_field_so_far();
        }
    }

    // The bytes libcsv may still take back stay with it: the blanks it
    // counts, and a quote that may close the field. What goes on goes in
    // whole slices from the field's start, so that its pieces are the same
    // however the file was cut into blocks (the first slice of a field is
    // what tells a file's encoding when that field is the first beyond ASCII).
    void hand_on_field_so_far() {
        const std::size_t kept = parser_.spaces + (parser_.pstate == field_might_have_ended ? 1 : 0);
        if (parser_.entry_pos <= kept) return;
        const std::size_t given = (parser_.entry_pos - kept) / field_slice * field_slice;
        if (given == 0) return;
        field_part(std::string_view(reinterpret_cast<const char*>(parser_.entry_buf), given));
        std::memmove(parser_.entry_buf, parser_.entry_buf + given, parser_.entry_pos - given);
        parser_.entry_pos -= given;
    }

    static void on_field(void* bytes, std::size_t length, void* self) {
        static_cast<Records*>(self)->field(std::string_view(static_cast<const char*>(bytes), length));
    }
    static void on_record(int, void* self) { static_cast<Records*>(self)->record(); }

    // The bytes of the field being read so far, those of a character cut
    // short kept for the next piece.
    void field_part(std::string_view bytes) {
        if (skip_record_) return;
        field_begun_ = field_begun_ || !bytes.empty();
        if (field_ >= catalogue_fields) return;
        std::string piece = std::exchange(unfinished_, {});
        piece += bytes;
        const std::size_t kept = unfinished_character(piece);
        unfinished_ = piece.substr(piece.size() - kept);
        piece.resize(piece.size() - kept);
        decode(piece, field_);
    }

    // Each piece in UTF-8 through the file's encoding, onto line `index`; a
    // byte that is no character of it is the field's fault, before any other.
    void decode(std::string_view piece, int index) {
        if (encoding_fault_) return;
        std::string fault;
        if (const std::optional<std::string_view> utf8 = decoder_.decode(piece, fault))
            field_line_.take(*utf8, lines_[static_cast<std::size_t>(index)]);
        else encoding_fault_ = fault;
    }

    void field(std::string_view bytes) {
        const int number = ++field_;
        if (skip_record_) return;
        if (number > catalogue_fields) {
            if (field_begun_ || !bytes.empty())
                field_error(number, "champ non vide au-delà des cinq lignes d'une étiquette");
            field_begun_ = false;
            return;
        }
        field_begun_ = false;
        if (unfinished_.empty()) {
            decode(bytes, number - 1);
        } else {
            std::string piece = std::exchange(unfinished_, {});
            piece += bytes;
            decode(piece, number - 1);
        }
        const std::optional<FieldFault> fault = field_line_.finish();
        if (const std::optional<std::string> encoding = std::exchange(encoding_fault_, std::nullopt)) {
            encoding_error(number, *encoding);
        } else if (fault) {
            if (fault->encoding) encoding_error(number, fault->text);
            else field_error(number, fault->text);
        }
    }

    void encoding_error(int number, const std::string& what) {
        field_error(number, what);
        reading_.encoding_faults = true;
    }

    // The lines are filled as the fields come, and emptied for the next
    // record once this one is kept: a field left out is an empty line.
    void record() {
        if (!skip_record_ && !faulty_) reading_.labels.add(record_line_, lines_);
        for (Text& line : lines_) line.clear();
        skip_record_ = false;
        faulty_ = false;
        field_ = 0;
    }

    void field_error(int number, const std::string& what) {
        error("champ " + std::to_string(number) + " : " + what);
        faulty_ = true;
    }

    void error(const std::string& what) {
        reading_.errors.push_back(file_name_ + ":" + std::to_string(record_line_) + ": " + what);
    }

    // A slice of a field, the most libcsv holds of one.
    static constexpr std::size_t field_slice = 4096;
    // The most held to find the separator, from the first byte that could
    // be one: a record that long is no spreadsheet's.
    static constexpr std::size_t separator_window = std::size_t{1} << 20;
    // A text file holds none: what follows one is not worth reading.
    static constexpr const char* nul_byte = "octet nul : ce n'est pas un fichier texte, la lecture s'arrête";

    csv_parser parser_{};
    std::string file_name_;
    bool skip_record_;
    CatalogueReading reading_;
    bool opening_done_ = false;
    std::string opening_;
    bool separator_known_ = false;
    SeparatorCount separator_count_;
    std::string held_;
    bool stopped_ = false;
    bool at_line_start_ = true;
    bool after_carriage_return_ = false;
    int line_ = 1;
    int record_line_ = 1;
    int field_ = 0;
    bool faulty_ = false;
    FieldLine field_line_;
    bool field_begun_ = false;
    std::string unfinished_;
    std::optional<std::string> encoding_fault_;
    std::array<Text, catalogue_fields> lines_;
    FieldDecoder decoder_;
};

CatalogueReader::CatalogueReader(std::string file_name, bool header, CsvEncoding encoding)
    : records_(std::make_unique<Records>(std::move(file_name), header, encoding)) {}

CatalogueReader::~CatalogueReader() = default;

void CatalogueReader::feed(std::string_view block) { records_->feed(block); }

bool CatalogueReader::wants_more() const { return records_->wants_more(); }

CatalogueReading CatalogueReader::finish() { return records_->finish(); }

std::string_view Catalogue::line_text(int i, int n) const {
    const Entry& entry = entries_.at(static_cast<std::size_t>(i));
    std::size_t offset = entry.offset;
    for (int k = 0; k < n - 1; ++k) offset += entry.lengths.at(static_cast<std::size_t>(k));
    return std::string_view(pool_).substr(offset, entry.lengths.at(static_cast<std::size_t>(n - 1)));
}

void Catalogue::fill(int i, Label& label) const {
    label.create(catalogue_fields);
    for (int n = 1; n <= catalogue_fields; ++n) label.line_text(n) = line_text(i, n);
}

void Catalogue::add(int file_line, const std::array<Text, catalogue_fields>& lines) {
    Entry entry{static_cast<std::uint32_t>(file_line), static_cast<std::uint32_t>(pool_.size()), {}};
    for (std::size_t n = 0; n < lines.size(); ++n) {
        entry.lengths[n] = static_cast<std::uint8_t>(lines[n].size());
        pool_ += lines[n];
    }
    entries_.push_back(entry);
}

CatalogueReading read_catalogue(std::string_view bytes, std::string_view file_name, bool header, CsvEncoding encoding) {
    CatalogueReader reader{std::string(file_name), header, encoding};
    reader.feed(bytes);
    return reader.finish();
}

}  // namespace galvinor
