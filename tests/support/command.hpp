// Runs a program as a script would: no terminal at all (its own session,
// stdin from /dev/null), standard output and standard error read apart.
#pragma once

#include <string>
#include <vector>

namespace galvinor::e2e {

struct CommandResult {
    int status = -1;  // exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// env holds "NAME=value" entries on top of PATH, HOME and LANG=C.UTF-8; nothing
// else of the test's environment is passed. A program still running after
// timeout_ms is killed (status 128 + 9), so a hang fails the test.
CommandResult run_command(const std::string& binary, const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {}, int timeout_ms = 10000);

// A line of /bin/sh run as run_command runs a program; on a timeout the whole
// line is killed, every program of the pipeline with it.
CommandResult run_shell(const std::string& line, int timeout_ms = 60000);

// Whether the line exits 0; when it does not, its status and standard error
// go to the test's output, so that a failing step says why.
bool shell_succeeds(const std::string& line, int timeout_ms = 60000);

}  // namespace galvinor::e2e
