// Whether the user's terminal shows sixel images, asked of the terminal
// itself: xterm, for one, has them only when started as a VT340, which no
// environment variable tells.
#pragma once

namespace galvinor::host {

// Sends the primary device attributes request to the controlling terminal
// and reads the answer for at most `timeout_ms`: true when the answer lists
// sixel graphics (attribute 4). With `through_tmux`, the request goes
// through tmux's passthrough to the terminal tmux runs in, which answers.
// False when there is no terminal, or no answer in time. The terminal's
// modes are put back as they were.
bool terminal_shows_sixels(int timeout_ms = 200, bool through_tmux = false);

// Waits, for at most `timeout_ms`, until the terminal has taken in all that
// was written to it before: it answers a request only then. False when
// there is no terminal, or no answer in time.
bool terminal_caught_up(int timeout_ms = 1000);

}  // namespace galvinor::host
