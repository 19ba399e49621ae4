// What the printer devices share: waits on one
// descriptor, the signal self-pipe and a deadline together, so that no
// device ever holds up a signal.
#pragma once

#include <chrono>

#include "printers/device_ops.hpp"

namespace galvinor::host {

// A printer that takes no byte for this long counts as not ready.
inline constexpr std::chrono::seconds no_progress_limit{10};

// How often to look again when poll cannot tell when to: a device without a
// poll of its own, or a signal that is the main loop's to take.
inline constexpr std::chrono::milliseconds retry_interval{20};

// Ends the program with 128 + the signal when a termination signal came in.
void end_on_termination(DeviceOps& ops);

// Waits until fd (when >= 0) shows one of `events`, a signal comes in or
// `left` passes; gives fd's revents (0 when it showed none). A signal that
// does not end the program (a resize) leaves its pipe full for the main
// loop: wake_seen remembers it, and later waits look by interval.
short wait_for_event(DeviceOps& ops, int fd, short events, DeviceOps::Clock::duration left, bool& wake_seen);

}  // namespace galvinor::host
