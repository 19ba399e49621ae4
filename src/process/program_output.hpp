// Another program asked a question: run with no input and its errors
// dropped, its standard output read back within a time limit.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace galvinor::host {

// What `argv` (its first word looked up in PATH) prints on its standard
// output. nullopt when it cannot start, prints more than `most_bytes`, does
// not end within `timeout_ms` (it is then killed), or ends with a status
// other than 0. The child is always reaped before this returns.
std::optional<std::string> program_output(const std::vector<std::string>& argv, int timeout_ms,
                                          std::size_t most_bytes = 4096);

}  // namespace galvinor::host
