#include "terminal/tmux_pane.hpp"

#include <algorithm>

#include "process/program_output.hpp"

namespace galvinor::host {

namespace {

constexpr int tmux_timeout_ms = 1000;

std::optional<std::string> variable(const std::vector<std::string>& environment, std::string_view name) {
    for (const std::string& entry : environment)
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
            return entry.substr(name.size() + 1);
    return std::nullopt;
}

// tmux names its panes %0, %1...: anything else is no pane of its own.
bool pane_id(std::string_view id) {
    return id.size() > 1 && id.front() == '%' &&
           std::all_of(id.begin() + 1, id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A word of the answer, and the rest after the space that ends it.
std::string_view next_word(std::string_view& answer) {
    const std::size_t space = answer.find(' ');
    const std::string_view word = answer.substr(0, space);
    answer.remove_prefix(space == std::string_view::npos ? answer.size() : space + 1);
    return word;
}

}  // namespace

TmuxPane read_tmux_pane(std::string_view answer) {
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.remove_suffix(1);
    TmuxPane pane;
    // tmux 3.3 says 1 or 0; later versions on, all or off.
    const std::string_view passthrough = next_word(answer);
    pane.passthrough = passthrough == "1" || passthrough == "on" || passthrough == "all";
    pane.active = next_word(answer) == "1";
    pane.outer_terminal = std::string(answer);
    // With no client attached, there is no terminal to pass anything to.
    if (pane.outer_terminal.empty() || pane.outer_terminal.find_first_of(" \t") != std::string::npos) {
        pane.passthrough = false;
        pane.outer_terminal.clear();
    }
    return pane;
}

std::optional<TmuxPane> tmux_pane(const std::vector<std::string>& environment) {
    const auto server = variable(environment, "TMUX");
    if (!server || server->empty()) return std::nullopt;
    std::vector<std::string> ask = {"tmux", "display-message", "-p"};
    if (const auto pane = variable(environment, "TMUX_PANE"); pane && pane_id(*pane))
        ask.insert(ask.end(), {"-t", *pane});
    ask.emplace_back(tmux_pane_format);
    const auto answer = program_output(ask, tmux_timeout_ms);
    if (!answer) return TmuxPane{};
    return read_tmux_pane(*answer);
}

}  // namespace galvinor::host
