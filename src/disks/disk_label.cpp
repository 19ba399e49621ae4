#include "disks/disk_label.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "cp850/cp850.hpp"
#include "disks/names.hpp"

namespace galvinor::disks {

namespace {

// How far before the limit a word may end for a text to be cut there
// rather than inside a word.
constexpr int word_cut_reach = 8;

// Latin Extended-A (U+0100-U+017F), each letter without its accent.
// clang-format off
constexpr std::array<std::string_view, 128> latin_extended_a = {
    "A", "a", "A", "a", "A", "a", "C", "c", "C", "c", "C", "c", "C", "c", "D", "d",
    "D", "d", "E", "e", "E", "e", "E", "e", "E", "e", "E", "e", "G", "g", "G", "g",
    "G", "g", "G", "g", "H", "h", "H", "h", "I", "i", "I", "i", "I", "i", "I", "i",
    "I", "i", "IJ", "ij", "J", "j", "K", "k", "k", "L", "l", "L", "l", "L", "l", "L",
    "l", "L", "l", "N", "n", "N", "n", "N", "n", "'n", "N", "n", "O", "o", "O", "o",
    "O", "o", "OE", "oe", "R", "r", "R", "r", "R", "r", "S", "s", "S", "s", "S", "s",
    "S", "s", "T", "t", "T", "t", "T", "t", "U", "u", "U", "u", "U", "u", "U", "u",
    "U", "u", "U", "u", "W", "w", "Y", "y", "Y", "Z", "z", "Z", "z", "Z", "z", "s",
};
// clang-format on

struct Nearest {
    char32_t c;
    std::string_view text;
};
// Punctuation and signs of Mac OS Roman, Windows and Unicode text that code
// page 850 lacks, sorted by code point.
constexpr std::array<Nearest, 31> nearest_signs = {{
    {0x02C6, "^"},  {0x02DC, "~"},   {0x03A9, "O"},  {0x03C0, "pi"}, {0x2013, "-"},  {0x2014, "-"},  {0x2018, "'"},
    {0x2019, "'"},  {0x201A, ","},   {0x201C, "\""}, {0x201D, "\""}, {0x201E, "\""}, {0x2020, "+"},  {0x2021, "+"},
    {0x2022, "*"},  {0x2026, "..."}, {0x2030, "%"},  {0x2032, "'"},  {0x2033, "\""}, {0x2039, "<"},  {0x203A, ">"},
    {0x2044, "/"},  {0x20AC, "EUR"}, {0x2122, "TM"}, {0x2212, "-"},  {0x2248, "~"},  {0x2260, "<>"}, {0x2264, "<="},
    {0x2265, ">="}, {0xFB01, "fi"},  {0xFB02, "fl"},
}};

std::string_view nearest(char32_t c) {
    if (c >= 0x100 && c < 0x180) return latin_extended_a[c - 0x100];
    const auto it = std::lower_bound(nearest_signs.begin(), nearest_signs.end(), c,
                                     [](const Nearest& n, char32_t v) { return n.c < v; });
    if (it != nearest_signs.end() && it->c == c) return it->text;
    return "?";
}

// The code points of a UTF-8 text; a byte that begins no valid sequence
// is U+FFFD.
std::u32string code_points(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const std::optional<char32_t> c = next_code_point(s, i);
        out.push_back(c.value_or(0xFFFD));
        if (!c) ++i;
    }
    return out;
}

std::string utf8_of(const std::u32string& chars) {
    std::string text;
    for (const char32_t c : chars) append_utf8(text, c);
    return text;
}

std::string shown(char32_t c) {
    const std::string number = code_point_name(c);
    if (is_control(c) || c == 0xFFFD) return number;
    std::string text = "« ";
    append_utf8(text, c);
    return text + " » (" + number + ")";
}

}  // namespace

FittedLine fit_line(std::string_view utf8, int width) {
    FittedLine fitted;
    std::u32string chars;
    for (const char32_t c : code_points(utf8)) {
        if (!is_control(c) && c != 0xFFFD && (c < 0x80 || cp850_from_unicode(c))) {
            chars.push_back(c);
            continue;
        }
        const std::string_view with = is_control(c) || c == 0xFFFD ? "?" : nearest(c);
        fitted.replaced.push_back(shown(c) + " écrit « " + std::string(with) + " »");
        for (const char r : with) chars.push_back(static_cast<unsigned char>(r));
    }
    const auto blank = [](char32_t c) { return c == ' ' || c == 0xA0; };
    while (!chars.empty() && blank(chars.back())) chars.pop_back();
    while (!chars.empty() && blank(chars.front())) chars.erase(chars.begin());
    const auto limit = static_cast<std::size_t>(std::max(width, 0));
    if (chars.size() > limit) {
        fitted.shortened = true;
        std::size_t cut = limit;
        for (std::size_t p = limit; p + word_cut_reach >= limit && p > 0; --p) {
            if (chars[p] == ' ') {
                cut = p;
                break;
            }
        }
        chars.resize(cut);
        while (!chars.empty() && (blank(chars.back()) || chars.back() == ',' || chars.back() == ';' ||
                                  chars.back() == '-' || chars.back() == ':'))
            chars.pop_back();
    }
    fitted.text = utf8_of(chars);
    return fitted;
}

namespace {

constexpr std::array<std::pair<std::string_view, Field>, 14> field_table = {{
    {"volume", Field::volume},
    {"name", Field::name},
    {"set", Field::set},
    {"disk", Field::disk},
    {"of", Field::of},
    {"format", Field::format},
    {"files", Field::files},
    {"used", Field::used},
    {"free", Field::free},
    {"date", Field::date},
    {"file1", Field::file1},
    {"file2", Field::file2},
    {"file3", Field::file3},
    {"file4", Field::file4},
}};

std::string space_text(std::uint64_t value, bool in_blocks) {
    if (!in_blocks) return size_text(value);
    return std::to_string(value) + (value == 1 ? " bloc" : " blocs");
}

std::string field_text(Field field, const DiskFacts& facts, const DiskNaming& naming) {
    const auto file = [&](std::size_t i) { return i < facts.first_files.size() ? facts.first_files[i] : ""; };
    switch (field) {
        case Field::volume: return facts.volume;
        case Field::name: return naming.name;
        case Field::set: return naming.set;
        case Field::disk: return naming.disk ? std::to_string(*naming.disk) : "";
        case Field::of: return naming.of ? std::to_string(*naming.of) : "";
        case Field::format: return facts.format;
        case Field::files: return std::to_string(facts.files);
        case Field::used: return space_text(facts.used, facts.in_blocks);
        case Field::free: return space_text(facts.free, facts.in_blocks);
        case Field::date: return facts.date;
        case Field::file1: return file(0);
        case Field::file2: return file(1);
        case Field::file3: return file(2);
        case Field::file4: return file(3);
    }
    return "";
}

void note(DiskLabel& label, int line, std::string_view original, const FittedLine& fitted) {
    for (const std::string& r : fitted.replaced) label.notes.push_back("ligne " + std::to_string(line) + " : " + r);
    if (fitted.shortened)
        label.notes.push_back("ligne " + std::to_string(line) + " raccourcie à " + std::to_string(label_width) +
                              " caractères : « " + visible_text(original) + " »");
}

void set_line(DiskLabel& label, int line, std::string_view text) {
    const FittedLine fitted = fit_line(text);
    note(label, line, text, fitted);
    label.lines[static_cast<std::size_t>(line - 1)] = fitted.text;
}

std::string title_of(const DiskFacts& facts, const DiskNaming& naming) {
    return fit_line(facts.volume).text.empty() ? naming.name : facts.volume;
}

// Line 2: the set, when the title is not already its name, then
// "Disque 2/3"; the set is what gives way when both do not fit.
void set_and_number(DiskLabel& label, const std::string& title, const DiskNaming& naming) {
    std::string number;
    if (naming.disk) number = "Disque " + std::to_string(*naming.disk);
    if (naming.disk && naming.of) number += "/" + std::to_string(*naming.of);
    const bool set_shown = !naming.set.empty() && !same_text(fit_line(naming.set).text, fit_line(title).text);
    if (!set_shown) {
        set_line(label, 2, number);
        return;
    }
    if (number.empty()) {
        set_line(label, 2, naming.set);
        return;
    }
    const int room = label_width - static_cast<int>(number.size()) - 1;
    const FittedLine set = fit_line(naming.set, room);
    note(label, 2, naming.set, set);
    label.lines[1] = set.text.empty() ? number : set.text + " " + number;
}

// Line 5: as many of the first files as fit, parted by commas.
void first_files(DiskLabel& label, const DiskFacts& facts) {
    std::string line;
    int used = 0;
    for (std::size_t i = 0; i < facts.first_files.size(); ++i) {
        const FittedLine name = fit_line(facts.first_files[i]);
        const int length = utf8_character_count(name.text);
        if (i == 0) {
            note(label, 5, facts.first_files[i], name);
        } else if (used + 2 + length > label_width) {
            break;
        } else {
            note(label, 5, facts.first_files[i], FittedLine{"", false, name.replaced});
            line += ", ";
            used += 2;
        }
        line += name.text;
        used += length;
    }
    label.lines[4] = line;
}

}  // namespace

std::variant<LineFormat, std::string> LineFormat::parse(std::string_view format) {
    LineFormat parsed;
    parsed.lines_.emplace_back();
    std::string literal;
    const auto flush = [&] {
        if (!literal.empty()) parsed.lines_.back().push_back({literal, std::nullopt});
        literal.clear();
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if ((c == '{' || c == '}') && i + 1 < format.size() && format[i + 1] == c) {
            literal += c;
            ++i;
        } else if (c == '{') {
            const std::size_t end = format.find('}', i);
            if (end == std::string_view::npos) return std::string("accolade non fermée dans --lines");
            const std::string_view name = format.substr(i + 1, end - i - 1);
            const auto it = std::find_if(field_table.begin(), field_table.end(),
                                         [&](const auto& entry) { return entry.first == name; });
            if (it == field_table.end())
                return "champ inconnu dans --lines : {" + visible_text(name) + "} (au choix : " + field_names() + ")";
            flush();
            parsed.lines_.back().push_back({"", it->second});
            i = end;
        } else if (c == '}') {
            return std::string("accolade fermante seule dans --lines (}} pour l'écrire)");
        } else if (c == '|') {
            flush();
            if (parsed.lines_.size() == label_lines - 1)
                return "--lines donne plus de " + std::to_string(label_lines - 1) + " lignes (les lignes 2 à 5)";
            parsed.lines_.emplace_back();
        } else {
            literal += c;
        }
    }
    flush();
    return parsed;
}

std::string field_names() {
    std::string names;
    for (const auto& [name, field] : field_table) names += (names.empty() ? "{" : ", {") + std::string(name) + "}";
    return names;
}

DiskLabel make_label(const DiskFacts& facts, const DiskNaming& naming, const LineFormat* format) {
    DiskLabel label;
    const std::string title = title_of(facts, naming);
    set_line(label, 1, title);
    if (format != nullptr) {
        int line = 2;
        for (const auto& pieces : format->lines()) {
            std::string text;
            for (const LineFormat::Piece& piece : pieces)
                text += piece.field ? field_text(*piece.field, facts, naming) : piece.text;
            set_line(label, line++, text);
        }
        return label;
    }
    set_and_number(label, title, naming);
    set_line(label, 3, facts.format);
    if (facts.files == 0) {
        set_line(label, 4, "aucun fichier");
    } else {
        set_line(label, 4,
                 std::to_string(facts.files) + (facts.files == 1 ? " fichier, " : " fichiers, ") +
                     space_text(facts.used, facts.in_blocks));
    }
    first_files(label, facts);
    return label;
}

DiskLabel unknown_label(const DiskNaming& naming, std::uint64_t size) {
    DiskLabel label;
    set_line(label, 1, naming.name);
    set_and_number(label, naming.name, naming);
    set_line(label, 3, "Format inconnu " + size_text(size));
    return label;
}

std::string csv_record(const DiskLabel& label) {
    std::string record;
    for (std::size_t i = 0; i < label.lines.size(); ++i) {
        const std::string& field = label.lines[i];
        if (i > 0) record += ';';
        if (field.find_first_of(";,\t\"") == std::string::npos) {
            record += field;
            continue;
        }
        record += '"';
        for (const char c : field) record += c == '"' ? std::string("\"\"") : std::string(1, c);
        record += '"';
    }
    return record + "\n";
}

}  // namespace galvinor::disks
