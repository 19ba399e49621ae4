// Another program's answer: its output when it ends well and in time,
// nothing otherwise, and never a child left behind.
#include "process/program_output.hpp"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace galvinor::host {
namespace {

TEST(ProgramOutput, IsTheOutputOfAProgramThatEndsWell) {
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        std::optional<std::string> output;
    };
    const std::vector<Case> cases = {
        {"found in PATH, its words as given", {"printf", "%s|%s", "a b", "$HOME"}, "a b|$HOME"},
        {"no input to wait on", {"cat"}, ""},
        {"its errors left out", {"sh", "-c", "echo out; echo err >&2"}, "out\n"},
        {"a status other than 0", {"sh", "-c", "echo out; exit 3"}, std::nullopt},
        {"killed by a signal", {"sh", "-c", "kill -9 $$"}, std::nullopt},
        {"no such program", {"galvinor-no-such-program"}, std::nullopt},
        {"more than it may print", {"head", "-c", "5000", "/dev/zero"}, std::nullopt},
        {"no end in time", {"sleep", "30"}, std::nullopt},
        {"its output closed, no end in time", {"sh", "-c", "exec >&-; sleep 30"}, std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(program_output(row.argv, 300), row.output);
        // Every child has been reaped.
        errno = 0;
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
}

}  // namespace
}  // namespace galvinor::host
