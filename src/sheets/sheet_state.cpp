#include "sheets/sheet_state.hpp"

#include <charconv>
#include <cmath>
#include <vector>

#include "sheets/decimals.hpp"

namespace galvinor::sheets {
namespace {

constexpr std::string_view first_line = "galvinor sheet 1";

StateReading damaged(std::string why) { return {std::nullopt, true, std::move(why)}; }

}  // namespace

std::optional<Offset> read_offset(std::string_view text) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto x = read_number(text.substr(0, comma));
    const auto y = read_number(text.substr(comma + 1));
    if (!x || !y || std::abs(*x) > largest_offset || std::abs(*y) > largest_offset) return std::nullopt;
    return Offset{*x + 0.0, *y + 0.0};
}

std::string offset_described(const Offset& offset) { return french(offset.x) + " ; " + french(offset.y) + " mm"; }

std::string state_text(const SheetState& state) {
    return std::string(first_line) + "\nlayout " + state.layout.written() + "\nnext " +
           std::to_string(state.next_place) + "\noffset " + number_text(state.offset.x) + "," +
           number_text(state.offset.y) + "\n";
}

StateReading read_state(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) return damaged("sa dernière ligne est coupée");
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    if (lines.empty() || lines[0] != first_line) return {std::nullopt, false, "ce n'est pas un fichier de galvinor"};
    if (lines.size() != 4) return damaged("il doit avoir 4 lignes, il en a " + std::to_string(lines.size()));
    const auto value_of = [&](std::size_t line, std::string_view key) -> std::optional<std::string_view> {
        const std::string_view row = lines[line];
        if (!row.starts_with(key) || row.size() <= key.size() || row[key.size()] != ' ') return std::nullopt;
        return row.substr(key.size() + 1);
    };
    const auto layout_text = value_of(1, "layout");
    const auto next_text = value_of(2, "next");
    const auto offset_text = value_of(3, "offset");
    if (!layout_text || !next_text || !offset_text) return damaged("une ligne n'est pas celle attendue");
    LayoutReading layout = read_layout(*layout_text);
    if (!layout.layout) return damaged("feuille : " + layout.error);
    SheetState state{*layout.layout, 0, {}};
    const auto [end, error] =
        std::from_chars(next_text->data(), next_text->data() + next_text->size(), state.next_place);
    if (error != std::errc{} || end != next_text->data() + next_text->size() || state.next_place < 1 ||
        state.next_place > state.layout.places())
        return damaged("place suivante invalide : " + std::string(*next_text));
    const auto offset = read_offset(*offset_text);
    if (!offset) return damaged("décalage invalide : " + std::string(*offset_text));
    state.offset = *offset;
    return {state, true, {}};
}

}  // namespace galvinor::sheets
