// The error numbers of the printer channel that a device raises.
#pragma once

namespace galvinor::host {

inline constexpr int error_device_timeout = 24;
inline constexpr int error_device_fault = 25;
inline constexpr int error_out_of_paper = 27;
inline constexpr int error_device_io = 57;
inline constexpr int error_device_unavailable = 68;

}  // namespace galvinor::host
