// The error numbers that the program raises and the error trap reports: a
// routine given a value it cannot take, and the failures of the printer
// channel that every printer device turns its own failures into.
#pragma once

namespace galvinor {

inline constexpr int error_illegal_function_call = 5;
inline constexpr int error_device_timeout = 24;  // not ready, unreachable, no progress
inline constexpr int error_device_fault = 25;
inline constexpr int error_out_of_paper = 27;        // out of paper, or the disk full
inline constexpr int error_device_io = 57;           // any other failure
inline constexpr int error_device_unavailable = 68;  // no such device, or refused

}  // namespace galvinor
