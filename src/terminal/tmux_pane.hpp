// The tmux pane a program runs in, as tmux itself tells it: whether the
// pane's graphics may go through to the terminal around tmux, and which
// terminal that is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace galvinor::host {

struct TmuxPane {
    bool passthrough = false;    // allow-passthrough lets the pane's sequences through
    bool active = false;         // the pane the terminal's answers come back to
    std::string outer_terminal;  // the TERM of the terminal tmux shows the pane in
};

// nullopt outside tmux (no TMUX in `environment`). Inside, what the tmux
// found in PATH answers about the pane named by TMUX_PANE; a tmux that
// does not answer within a second leaves the pane without passthrough.
std::optional<TmuxPane> tmux_pane(const std::vector<std::string>& environment);

// The answer of `tmux display-message` to tmux_pane_format, read.
TmuxPane read_tmux_pane(std::string_view answer);
inline constexpr std::string_view tmux_pane_format = "#{allow-passthrough} #{pane_active} #{client_termname}";

}  // namespace galvinor::host
