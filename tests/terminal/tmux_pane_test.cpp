// What tmux answers about the pane, as each version words it.
#include "terminal/tmux_pane.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace galvinor::host {
namespace {

TEST(TmuxPane, ReadsWhatTmuxSays) {
    struct Case {
        const char* answer;
        bool passthrough;
        bool active;
        const char* outer_terminal;
    };
    const std::vector<Case> cases = {
        {"1 1 xterm\n", true, true, "xterm"},  // tmux 3.3
        {"0 1 xterm-256color\n", false, true, "xterm-256color"},
        {"on 0 xterm-kitty\n", true, false, "xterm-kitty"},  // tmux 3.4 on
        {"all 1 foot\n", true, true, "foot"},
        {"off 1 foot\n", false, true, "foot"},
        {"1 1 \n", false, true, ""},  // no client attached: nowhere to pass to
        {"", false, false, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.answer);
        const TmuxPane pane = read_tmux_pane(row.answer);
        EXPECT_EQ(pane.passthrough, row.passthrough);
        EXPECT_EQ(pane.active, row.active);
        EXPECT_EQ(pane.outer_terminal, row.outer_terminal);
    }
}

TEST(TmuxPane, OutsideTmuxNothingIsAsked) {
    EXPECT_FALSE(tmux_pane({"TERM=xterm", "PATH=/nowhere"}).has_value());
    EXPECT_FALSE(tmux_pane({"TERM=tmux-256color", "TMUX="}).has_value());
}

}  // namespace
}  // namespace galvinor::host
