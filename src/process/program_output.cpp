#include "process/program_output.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include "process/timed_read.hpp"
#include "process/unique_fd.hpp"

extern char** environ;

namespace galvinor::host {

namespace {

// The spawn's settings, given back whichever way the spawn goes.
struct SpawnSettings {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
};

}  // namespace

std::optional<std::string> program_output(const std::vector<std::string>& argv, int timeout_ms,
                                          std::size_t most_bytes) {
    if (argv.empty()) return std::nullopt;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    UniqueFd from_child(ends[0]);
    UniqueFd to_parent(ends[1]);

    SpawnSettings settings;
    posix_spawn_file_actions_addopen(&settings.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&settings.actions, to_parent.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&settings.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The child starts with no signal blocked and the default action of
    // every signal this program catches or ignores.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&settings.attributes, &none);
    posix_spawnattr_setsigdefault(&settings.attributes, &all);
    posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> words;
    for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, words[0], &settings.actions, &settings.attributes, words.data(), environ) != 0)
        return std::nullopt;
    to_parent.reset();

    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const bool whole = read_until(from_child.get(), deadline, output, [most_bytes](std::string_view read) {
                           return read.size() > most_bytes;
                       }) == TimedRead::ended;
    from_child.reset();
    // Its output closed, it has till the deadline to end.
    int status = 0;
    bool ended = false;
    while (whole && !ended && std::chrono::steady_clock::now() < deadline) {
        const pid_t reaped = ::waitpid(child, &status, WNOHANG);
        if (reaped == child) ended = true;
        else if (reaped < 0 && errno != EINTR) break;
        else ::usleep(1000);
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

}  // namespace galvinor::host
