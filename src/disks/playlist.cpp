#include "disks/playlist.hpp"

#include <array>

#include "disks/names.hpp"

namespace galvinor::disks {

namespace {

std::string_view trimmed(std::string_view s) {
    constexpr std::string_view blanks = " \t\r";
    const std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool starts_with_folded(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && same_text(s.substr(0, prefix.size()), prefix);
}

}  // namespace

std::vector<PlaylistEntry> read_playlist(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<PlaylistEntry> entries;
    std::string pending_label;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty()) continue;
        if (line.front() == '#') {
            if (starts_with_folded(line, "#LABEL:")) {
                pending_label = trimmed(line.substr(7));
            } else if (starts_with_folded(line, "#EXTINF:")) {
                const std::size_t comma = line.find(',');
                if (comma != std::string_view::npos) pending_label = trimmed(line.substr(comma + 1));
            }
            continue;
        }
        PlaylistEntry entry;
        const std::size_t bar = line.find('|');
        if (bar != std::string_view::npos) {
            entry.path = trimmed(line.substr(0, bar));
            entry.label = trimmed(line.substr(bar + 1));
        } else {
            entry.path = line;
            entry.label = pending_label;
        }
        pending_label.clear();
        if (!entry.path.empty()) entries.push_back(std::move(entry));
    }
    return entries;
}

bool is_playlist_name(std::string_view file_name) {
    constexpr std::array<std::string_view, 2> extensions = {"m3u", "m3u8"};
    return has_extension(file_name, extensions);
}

}  // namespace galvinor::disks
