// background_job PROGRAM [ARG...]: runs PROGRAM as a shell runs `PROGRAM &`,
// in a process group of its own that is not the terminal's foreground group,
// and plays the shell's part of job control for the test that started it:
//  - its first line on standard error is "pid N", the program's process;
//  - each time the program stops, a line "stopped SIGNAL";
//  - SIGUSR1 is `fg`: the program's group gets the terminal and SIGCONT;
//  - it ends with the program's status, or 128 + the signal that killed it.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t bring_to_foreground = 0;

void on_fg(int) { bring_to_foreground = 1; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: background_job PROGRAM [ARG...]\n", stderr);
        return 2;
    }
    // As a shell does: it hands the terminal over and takes it back from
    // whichever group holds it.
    std::signal(SIGTTOU, SIG_IGN);
    std::signal(SIGTTIN, SIG_IGN);
    struct sigaction fg {};
    fg.sa_handler = on_fg;
    sigemptyset(&fg.sa_mask);
    ::sigaction(SIGUSR1, &fg, nullptr);

    const pid_t child = ::fork();
    if (child < 0) return 127;
    if (child == 0) {
        ::setpgid(0, 0);
        std::signal(SIGTTOU, SIG_DFL);
        std::signal(SIGTTIN, SIG_DFL);
        std::signal(SIGUSR1, SIG_DFL);
        ::execv(argv[1], argv + 1);
        ::_exit(127);
    }
    ::setpgid(child, child);
    std::fprintf(stderr, "pid %d\n", static_cast<int>(child));
    std::fflush(stderr);

    for (;;) {
        if (bring_to_foreground != 0) {
            bring_to_foreground = 0;
            ::tcsetpgrp(STDIN_FILENO, child);
            ::kill(-child, SIGCONT);
        }
        // Looked at every few milliseconds, so that an fg asked for just
        // before a wait is never left waiting behind it.
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WUNTRACED | WNOHANG);
        if (done == 0 || (done < 0 && errno == EINTR)) {
            ::usleep(5000);
            continue;
        }
        if (done < 0) return 127;
        if (WIFSTOPPED(status)) {
            std::fprintf(stderr, "stopped %d\n", WSTOPSIG(status));
            std::fflush(stderr);
            continue;
        }
        ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
}
