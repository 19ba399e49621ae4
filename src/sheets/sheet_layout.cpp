#include "sheets/sheet_layout.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "sheets/decimals.hpp"

namespace galvinor::sheets {

// The rows of sheet_layouts.txt, as the build puts them in.
extern const char* const layout_data;

namespace {

// A layout may pass its paper by a rounding of its source's measures.
constexpr double slack = 0.005;
constexpr int most_per_side = 100;
constexpr double largest_measure = 1000;

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::string lowered(std::string_view text) {
    std::string low(text);
    for (char& c : low)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return low;
}

// A decimal number of millimetres, a dot before its fraction.
std::optional<double> measure(std::string_view text) {
    const std::optional<double> value = read_number(trimmed(text));
    if (!value || std::abs(*value) > largest_measure) return std::nullopt;
    return value;
}

std::optional<int> count(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "AxB" as two values read by `read`.
template <typename Value, typename Read>
bool pair_of(std::string_view text, Read read, Value& first, Value& second) {
    const auto x = text.find_first_of("xX");
    if (x == std::string_view::npos) return false;
    const auto a = read(trimmed(text.substr(0, x)));
    const auto b = read(trimmed(text.substr(x + 1)));
    if (!a || !b) return false;
    first = *a;
    second = *b;
    return true;
}

std::string upper_paper(std::string_view name) {
    std::string shown(name);
    if (name == "a4" || name == "a5") shown[0] = 'A';
    else shown[0] = static_cast<char>(shown[0] - 'a' + 'A');
    return shown;
}

std::optional<PaperSize> paper_named(std::string_view name) {
    const std::string low = lowered(trimmed(name));
    for (const PaperSize& paper : paper_sizes)
        if (paper.name == low) return paper;
    return std::nullopt;
}

LayoutReading refused(std::string why) { return {std::nullopt, std::move(why)}; }

// What makes a layout one that can be printed: labels on the paper, none
// over another.
std::string fault(const SheetLayout& l) {
    if (l.columns < 1 || l.rows < 1) return "il faut au moins une colonne et une rangée d'étiquettes";
    if (l.columns > most_per_side || l.rows > most_per_side)
        return "au plus " + std::to_string(most_per_side) + " colonnes et " + std::to_string(most_per_side) +
               " rangées";
    if (l.width <= 0 || l.height <= 0) return "la taille des étiquettes doit être positive";
    if (l.column_pitch <= 0 || l.row_pitch <= 0) return "le pas doit être positif";
    if (l.top < 0 || l.left < 0) return "les marges ne peuvent être négatives";
    if (l.columns > 1 && l.column_pitch + slack < l.width)
        return "le pas horizontal (" + french(l.column_pitch) + " mm) est plus petit que la largeur des étiquettes (" +
               french(l.width) + " mm)";
    if (l.rows > 1 && l.row_pitch + slack < l.height)
        return "le pas vertical (" + french(l.row_pitch) + " mm) est plus petit que la hauteur des étiquettes (" +
               french(l.height) + " mm)";
    const double right = l.left + (l.columns - 1) * l.column_pitch + l.width;
    const double bottom = l.top + (l.rows - 1) * l.row_pitch + l.height;
    if (right > l.paper.width + slack || bottom > l.paper.height + slack)
        return "les étiquettes dépassent le papier " + upper_paper(l.paper.name) + " : elles vont jusqu'à " +
               french(std::round(right * 100) / 100) + " × " + french(std::round(bottom * 100) / 100) + " mm, sur " +
               french(l.paper.width) + " × " + french(l.paper.height) + " mm";
    return {};
}

LayoutReading written_layout(std::string_view text) {
    const std::vector<std::string_view> fields = split(text, ',');
    if (fields.size() != 3 && fields.size() != 7)
        return refused("PAPIER,COLONNESxRANGÉES,LARGEURxHAUTEUR[,haut,gauche,pas horizontal,pas vertical] attendu");
    SheetLayout layout;
    const auto paper = paper_named(fields[0]);
    if (!paper) return refused("papier inconnu : " + std::string(trimmed(fields[0])) + " (a4, a5, letter ou legal)");
    layout.paper = *paper;
    if (!pair_of(trimmed(fields[1]), count, layout.columns, layout.rows))
        return refused("COLONNESxRANGÉES attendu : " + std::string(trimmed(fields[1])));
    if (!pair_of(trimmed(fields[2]), measure, layout.width, layout.height))
        return refused("LARGEURxHAUTEUR en mm attendu : " + std::string(trimmed(fields[2])));
    if (fields.size() == 7) {
        double* const rest[] = {&layout.top, &layout.left, &layout.column_pitch, &layout.row_pitch};
        for (std::size_t i = 0; i < 4; ++i) {
            const auto value = measure(fields[3 + i]);
            if (!value) return refused("mesure en mm attendue : " + std::string(trimmed(fields[3 + i])));
            *rest[i] = *value;
        }
    } else {
        // Labels side by side, the whole grid centred on the paper; a grid
        // wider than its paper starts at its edge and is refused below.
        layout.column_pitch = layout.width;
        layout.row_pitch = layout.height;
        layout.left = std::max((layout.paper.width - layout.columns * layout.width) / 2, 0.0);
        layout.top = std::max((layout.paper.height - layout.rows * layout.height) / 2, 0.0);
    }
    if (std::string why = fault(layout); !why.empty()) return refused(std::move(why));
    return {layout, {}};
}

std::vector<NamedLayout> read_data() {
    std::vector<NamedLayout> rows;
    for (std::string_view line : split(layout_data, '\n')) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#') continue;
        const std::vector<std::string_view> fields = split(line, '|');
        if (fields.size() != 4) throw std::logic_error("sheet_layouts.txt: four fields a row: " + std::string(line));
        LayoutReading reading = written_layout(trimmed(fields[1]));
        if (!reading.layout) throw std::logic_error("sheet_layouts.txt: " + std::string(line) + ": " + reading.error);
        reading.layout->name = std::string(trimmed(fields[0]));
        rows.push_back({std::move(*reading.layout), std::string(trimmed(fields[2])), std::string(trimmed(fields[3]))});
    }
    return rows;
}

}  // namespace

Area SheetLayout::place(int number) const {
    const int index = number - 1;
    const int column = index % columns;
    const int row = index / columns;
    return {left + column * column_pitch, top + row * row_pitch, width, height};
}

Area SheetLayout::label_in_place(int number) const {
    const Area at = place(number);
    return {at.left + (at.width - label_width) / 2, at.top + (at.height - label_height) / 2, label_width, label_height};
}

std::string SheetLayout::written() const {
    if (!name.empty()) return name;
    return std::string(paper.name) + "," + std::to_string(columns) + "x" + std::to_string(rows) + "," +
           number_text(width) + "x" + number_text(height) + "," + number_text(top) + "," + number_text(left) + "," +
           number_text(column_pitch) + "," + number_text(row_pitch);
}

std::string SheetLayout::described() const {
    const std::string grid = upper_paper(paper.name) + ", " + std::to_string(columns) + " × " + std::to_string(rows) +
                             " de " + french(width) + " × " + french(height) + " mm";
    return name.empty() ? grid : name + " (" + grid + ")";
}

LayoutReading read_layout(std::string_view text) {
    text = trimmed(text);
    if (text.find(',') != std::string_view::npos) return written_layout(text);
    const std::string wanted = lowered(text);
    std::string known;
    for (const NamedLayout& row : named_layouts()) {
        if (lowered(row.layout.name) == wanted) return {row.layout, {}};
        known += (known.empty() ? "" : ", ") + row.layout.name;
    }
    return refused("feuille inconnue : " + std::string(text) + " (connues : " + known +
                   " ; ou PAPIER,COLONNESxRANGÉES,LARGEURxHAUTEUR)");
}

const std::vector<NamedLayout>& named_layouts() {
    static const std::vector<NamedLayout> rows = read_data();
    return rows;
}

std::optional<PaperSize> paper_of_media(std::string_view media) {
    for (const PaperSize& paper : paper_sizes)
        if (media == paper.media) return paper;
    return std::nullopt;
}

const SheetLayout& default_layout(std::string_view media) {
    const std::vector<NamedLayout>& rows = named_layouts();
    if (const auto paper = paper_of_media(media)) {
        for (const NamedLayout& row : rows)
            if (row.layout.paper == *paper) return row.layout;
    }
    return rows.front().layout;
}

}  // namespace galvinor::sheets
