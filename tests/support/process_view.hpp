// What the kernel tells of the program's process, for tests that must know
// whether it has read a key or has stopped.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include "harness.hpp"

namespace galvinor::e2e {

// A number the kernel keeps about the process, as "name: 123" in
// /proc/<pid>/<file>; -1 when it cannot be read.
inline long long proc_number(pid_t pid, const char* file, std::string_view name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, name.size(), name) == 0 && line.size() > name.size() && line[name.size()] == ':')
            return std::stoll(line.substr(name.size() + 1));
    }
    return -1;
}

// Bytes the process has read so far, from any descriptor.
inline long long bytes_read(pid_t pid) { return proc_number(pid, "io", "rchar"); }

// R, S, T (stopped)...; '?' when the process is gone.
inline char process_state(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t after_name = stat.rfind(')');
    return after_name == std::string::npos || after_name + 2 >= stat.size() ? '?' : stat[after_name + 2];
}

// What the kernel tells of a process, looked at every few milliseconds
// until it holds; false at the timeout.
inline bool eventually(const std::function<bool()>& holds, int timeout_ms = default_timeout_ms) {
    constexpr int step_ms = 10;
    for (int waited = 0; waited < timeout_ms; waited += step_ms) {
        if (holds()) return true;
        ::usleep(step_ms * 1000);
    }
    return holds();
}

}  // namespace galvinor::e2e
