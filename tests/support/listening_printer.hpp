// galvinor-render --listen, the network printer, as the tests and the bench
// run it: on a port of its own, its standard error read line by line.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace galvinor::test {

// `program` (galvinor-render) --listen=127.0.0.1:0 DIR with more options,
// its standard error read line by line; ended with SIGTERM when done with.
class ListeningPrinter {
public:
    ListeningPrinter(const std::string& program, const std::string& folder, const std::vector<std::string>& options,
                     const std::string& listen = "0") {
        int err[2];
        if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(err[1], STDERR_FILENO);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            std::vector<std::string> argv = {program, "--listen=" + listen};
            argv.insert(argv.end(), options.begin(), options.end());
            argv.push_back(folder);
            std::vector<char*> args;
            for (std::string& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(err[1]);
        err_ = err[0];
        const std::string first = next_line();
        std::smatch match;
        if (std::regex_search(first, match, std::regex(R"(sur (\S+):(\d+), travaux)"))) {
            host_ = match[1];
            port_ = std::stoi(match[2]);
        }
    }
    ~ListeningPrinter() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(err_);
    }
    ListeningPrinter(const ListeningPrinter&) = delete;
    ListeningPrinter& operator=(const ListeningPrinter&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& host() const { return host_; }
    std::string uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }

    // The next line on its standard error; empty after timeout_ms.
    std::string next_line(int timeout_ms = 20000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            if (const auto end = text_.find('\n'); end != std::string::npos) {
                std::string line = text_.substr(0, end);
                text_.erase(0, end + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{err_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return {};
            char buffer[4096];
            const ssize_t got = ::read(err_, buffer, sizeof buffer);
            if (got <= 0) return {};
            text_.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // SIGTERM, then its exit status.
    int stop() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int err_ = -1;
    std::string text_;
    std::string host_;
    int port_ = 0;
};

}  // namespace galvinor::test
