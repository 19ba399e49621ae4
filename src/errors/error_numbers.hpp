// The error numbers of the printer channel that a device raises.
#pragma once

namespace galvinor::host {

inline constexpr int error_device_timeout = 24;      // not ready, unreachable, no progress
inline constexpr int error_device_fault = 25;
inline constexpr int error_out_of_paper = 27;        // out of paper, or the disk full
inline constexpr int error_device_io = 57;           // any other failure
inline constexpr int error_device_unavailable = 68;  // no such device, or refused

}  // namespace galvinor::host
