// Whether the user's terminal shows sixel images, asked of the terminal
// itself: xterm, for one, has them only when started as a VT340, which no
// environment variable tells.
#pragma once

namespace galvinor::host {

// Sends the primary device attributes request to the controlling terminal
// and reads the answer for at most `timeout_ms`: true when the answer lists
// sixel graphics (attribute 4). False when there is no terminal, or no
// answer in time. The terminal's modes are put back as they were.
bool terminal_shows_sixels(int timeout_ms = 200);

}  // namespace galvinor::host
