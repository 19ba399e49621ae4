// A descriptor read until there is enough, its end, or a deadline: how the
// programs read another program's answer, or a terminal's.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace galvinor::host {

enum class TimedRead {
    enough,  // `enough` said so of what was read
    ended,   // the end of the stream
    late,    // the deadline came first
    failed,  // the read or the wait failed
};

// Appends what `fd` gives to `out` until `enough(out)` holds, the stream
// ends, or `deadline` passes, going on after a signal. Each read takes at
// most `most_at_once` bytes: 1 leaves whatever follows the answer unread.
TimedRead read_until(int fd, std::chrono::steady_clock::time_point deadline, std::string& out,
                     const std::function<bool(std::string_view)>& enough, std::size_t most_at_once = 512);

}  // namespace galvinor::host
