#include "disks/names.hpp"

#include <algorithm>
#include <array>

namespace galvinor::disks {

namespace {

constexpr int largest_disk_number = 999;

constexpr std::array<std::string_view, 17> image_extensions = {"adf", "d64", "d71", "d81", "dc",  "dc42",
                                                               "dsk", "do",  "flp", "hfs", "ima", "image",
                                                               "img", "mfs", "po",  "st",  "vfd"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool word_at(const std::string& s, std::size_t i, std::string_view word) {
    return s.compare(i, word.size(), word) == 0;
}

// A number of one to three digits at i, i moved past it.
std::optional<int> number_at(const std::string& s, std::size_t& i) {
    std::size_t j = i;
    int value = 0;
    while (j < s.size() && is_digit(s[j]) && j - i < 4) value = value * 10 + (s[j++] - '0');
    if (j == i || j - i > 3 || (j < s.size() && is_digit(s[j])) || value == 0 || value > largest_disk_number)
        return std::nullopt;
    i = j;
    return value;
}

void skip(const std::string& s, std::size_t& i, std::string_view blanks) {
    while (i < s.size() && blanks.find(s[i]) != std::string_view::npos) ++i;
}

// " of 3", " sur 3", "/3", "of3" after a disk's number.
std::optional<int> count_after(const std::string& s, std::size_t& i) {
    std::size_t j = i;
    skip(s, j, " ");
    bool joined = false;
    for (const std::string_view word : {"of", "sur", "de", "/"}) {
        if (!word_at(s, j, word)) continue;
        j += word.size();
        joined = true;
        break;
    }
    if (!joined) return std::nullopt;
    skip(s, j, " ");
    const std::optional<int> count = number_at(s, j);
    if (count) i = j;
    return count;
}

struct Found {
    std::size_t begin;
    std::size_t end;
    int disk;
    std::optional<int> of;
};

// "Disk 1", "Disk A", "Disque 2 sur 3", "disc_1", at the start of a word.
std::optional<Found> disk_word(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i > 0 && is_letter(s[i - 1])) continue;
        std::size_t j = i;
        bool word = false;
        for (const std::string_view w : {"disque", "disk", "disc"}) {
            if (!word_at(s, i, w)) continue;
            j = i + w.size();
            word = true;
            break;
        }
        if (!word) continue;
        skip(s, j, " -_#.");
        std::optional<int> disk = number_at(s, j);
        if (!disk && j < s.size() && is_letter(s[j]) && (j + 1 == s.size() || !is_letter(s[j + 1])))
            disk = s[j++] - 'a' + 1;
        if (!disk) continue;
        const std::optional<int> of = count_after(s, j);
        return Found{i, j, *disk, of};
    }
    return std::nullopt;
}

// "-1of3", " 1 of 3", "(2 of 4)": a number and the count of the set.
std::optional<Found> number_of_count(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!is_digit(s[i]) || (i > 0 && (is_digit(s[i - 1]) || is_letter(s[i - 1])))) continue;
        std::size_t j = i;
        const std::optional<int> disk = number_at(s, j);
        if (!disk) continue;
        const std::optional<int> of = count_after(s, j);
        if (!of || (j < s.size() && (is_letter(s[j]) || is_digit(s[j])))) continue;
        return Found{i, j, *disk, of};
    }
    return std::nullopt;
}

// The part found, with the brackets around it when it fills them.
void widen_to_brackets(const std::string& s, Found& f) {
    std::size_t b = f.begin;
    while (b > 0 && s[b - 1] == ' ') --b;
    std::size_t e = f.end;
    while (e < s.size() && s[e] == ' ') ++e;
    if (b > 0 && e < s.size() && ((s[b - 1] == '(' && s[e] == ')') || (s[b - 1] == '[' && s[e] == ']'))) {
        f.begin = b - 1;
        f.end = e + 1;
    }
}

// The name without its tags in brackets, "(1990)(Lucasfilm)[cr]", its
// blanks made single and the separators at its ends taken off.
std::string without_tags(std::string_view s) {
    std::string out;
    int depth = 0;
    for (const char c : s) {
        if (c == '(' || c == '[') ++depth;
        if (depth == 0) out += c == '_' ? ' ' : c;
        if ((c == ')' || c == ']') && depth > 0) --depth;
    }
    std::string single;
    for (const char c : out)
        if (c != ' ' || (!single.empty() && single.back() != ' ')) single += c;
    constexpr std::string_view ends = " -_.,;";
    const std::size_t first = single.find_first_not_of(ends);
    if (first == std::string::npos) return "";
    return single.substr(first, single.find_last_not_of(ends) - first + 1);
}

}  // namespace

NameParts parse_name(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (c == '_') c = ' ';
    const std::string low = lowered(s);
    NameParts parts;
    std::optional<Found> found = disk_word(low);
    if (!found) found = number_of_count(low);
    if (found) {
        widen_to_brackets(low, *found);
        parts.disk = found->disk;
        parts.of = found->of;
        if (parts.of && *parts.of < *parts.disk) parts.of.reset();
        s = s.substr(0, found->begin) + " " + s.substr(found->end);
    }
    parts.set = without_tags(s);
    if (parts.set.empty()) parts.set = without_tags(name);
    return parts;
}

std::string_view without_extension(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || file_name.size() - dot - 1 > 5 || dot + 1 == file_name.size())
        return file_name;
    for (std::size_t i = dot + 1; i < file_name.size(); ++i)
        if (!is_letter(file_name[i]) && !is_digit(file_name[i])) return file_name;
    return file_name.substr(0, dot);
}

bool natural_less(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < a.size() && is_digit(a[ei])) ++ei;
            while (ej < b.size() && is_digit(b[ej])) ++ej;
            std::string_view da = a.substr(i, ei - i);
            std::string_view db = b.substr(j, ej - j);
            while (da.size() > 1 && da.front() == '0') da.remove_prefix(1);
            while (db.size() > 1 && db.front() == '0') db.remove_prefix(1);
            if (da.size() != db.size()) return da.size() < db.size();
            if (da != db) return da < db;
            i = ei;
            j = ej;
            continue;
        }
        const char ca = lower(a[i]);
        const char cb = lower(b[j]);
        if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;
}

bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

bool has_extension(std::string_view file_name, std::span<const std::string_view> extensions) {
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view extension = file_name.substr(dot + 1);
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](std::string_view known) { return same_text(extension, known); });
}

bool is_image_name(std::string_view file_name) { return has_extension(file_name, image_extensions); }

}  // namespace galvinor::disks
