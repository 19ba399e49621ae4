// galvinor-render --listen: a network printer on a port of the test's own,
// sent jobs by clients no one here wrote (CUPS's socket backend, nc) and by
// galvinor itself, and by clients that misbehave. What a user sees is read
// back: the files in the folder and the line of each job.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "command.hpp"
#include "harness.hpp"
#include "listening_printer.hpp"
#include "picture_files.hpp"
#include "printed_label.hpp"
#include "private_cupsd.hpp"
#include "temp_dir.hpp"

namespace galvinor::e2e {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

const std::string render_command = GALVINOR_RENDER_BINARY;

// galvinor-render --listen=127.0.0.1:0 DIR with more options.
class Printer : public test::ListeningPrinter {
public:
    Printer(const std::string& folder, const std::vector<std::string>& options, const std::string& listen = "0")
        : ListeningPrinter(render_command, folder, options, listen) {}
};

// A client of the test's own: a connection that sends what it is told.
class Client {
public:
    explicit Client(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<std::uint16_t>(port));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    }
    ~Client() { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    bool connected() const { return connected_; }
    // Whether every byte went.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

private:
    int fd_;
    bool connected_ = false;
};

const std::string label_stream = "\x1b@\x1bx\x01\x1b"
                                 "E\x1bW\x01"
                                 "DISQUETTE 1\x1bW" +
                                 std::string(1, '\0') + "\r\n\x1b" + "F\r\nSauvegarde\r\n\r\n\r\n\r\n\x1b@\r\n\r\n\r\n";

std::string content(const fs::path& path) { return test::file_content(path.string()); }

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string job_line(const std::string& job, const std::string& folder, const std::string& rest) {
    return job + " : " + rest + ", dans " + folder + "/";
}

TEST(Listen, ByDefaultOnlyTheLoopbackListens) {
    TempDir dir;
    Printer printer(dir.path().string(), {});
    EXPECT_EQ(printer.host(), "127.0.0.1");
    EXPECT_GT(printer.port(), 0);
    EXPECT_EQ(printer.stop(), 0);
}

// nc, and a label by galvinor itself over its socket:// target, whose files
// are those the preview makes of the same label.
TEST(Listen, AJobFromNcAndALabelFromGalvinorAreDrawnAsThePreviewDrawsThem) {
    TempDir jobs;
    const std::string folder = jobs.path().string();
    Printer printer(folder, {"--job-timeout=0.5"});

    const std::string file = (jobs / "../listen-label.prn").string();
    std::ofstream(file, std::ios::binary) << label_stream;
    const CommandResult nc =
        run_command("/bin/sh", {"-c", "nc -N 127.0.0.1 " + std::to_string(printer.port()) + " < '" + file + "'"});
    EXPECT_EQ(nc.status, 0) << nc.err;
    EXPECT_EQ(printer.next_line(), job_line("job-0001", folder, "1 page, 1 Ko"));
    EXPECT_EQ(content(jobs / "job-0001.prn"), label_stream);
    fs::remove(file);

    TempDir preview;
    const Label label = {{{"DISQUETTE 1", "DISQUETTE 1"}, {"Sauvegarde", "Sauvegarde"}, {"", ""}, {"", ""}, {"", ""}}};
    for (const std::string& target : {printer.uri(), "preview:" + preview.path().string()}) {
        Harness h(printer_at(target));
        h.start(GALVINOR_BINARY);
        ASSERT_TRUE(type_label(h, label)) << h.screen_text();
        const int bells = h.bell_count();
        h.type("i");
        ASSERT_TRUE(h.wait_for([&] { return h.bell_count() == bells + 1; })) << h.screen_text();
        if (target == printer.uri()) {
            // The connection stays open: the pause ends the job. A second
            // label after it is a job of its own.
            EXPECT_EQ(printer.next_line(), job_line("job-0002", folder, "1 page, 1 Ko"));
            h.type("i");
            EXPECT_EQ(printer.next_line(), job_line("job-0003", folder, "1 page, 1 Ko"));
        }
        h.type("q");
        ASSERT_TRUE(h.wait_exit().has_value());
    }
    for (const char* extension : {".prn", ".png", ".pdf"}) {
        SCOPED_TRACE(extension);
        EXPECT_EQ(content(jobs / (std::string("job-0002") + extension)),
                  content(preview / (std::string("label-0001") + extension)));
    }
    EXPECT_EQ(printer.stop(), 0);
}

// A raw queue of the private cupsd whose device is the printer: CUPS's
// own socket backend sends the file.
TEST(Listen, AFileSentByCupsSocketBackendIsAJob) {
    TempDir jobs;
    const std::string folder = jobs.path().string();
    Printer printer(folder, {"--job-timeout=2"});
    test::PrivateCupsd cupsd;
    cupsd.add_raw_queue("reseau", printer.uri());
    const std::string file = (cupsd.folder() / "label.prn").string();
    std::ofstream(file, std::ios::binary) << label_stream << label_stream;
    cupsd.run_tool({"lp", "-d", "reseau", "-o", "raw", file});
    EXPECT_EQ(printer.next_line(30000), job_line("job-0001", folder, "2 pages, 1 Ko"));
    EXPECT_EQ(content(jobs / "job-0001.prn"), label_stream + label_stream);
    // The same pictures as galvinor-render draws of the file.
    const std::string png = (jobs / "../cups-label.png").string();
    EXPECT_EQ(run_command(render_command, {file, png}).status, 0);
    EXPECT_EQ(content(jobs / "job-0001.png"), content(png));
    fs::remove(png);
    EXPECT_EQ(printer.stop(), 0);
}

// Clients that misbehave, one row each: what the folder and the line show.
TEST(Listen, ASilentConnectionWritesNoJob) {
    TempDir jobs;
    Printer printer(jobs.path().string(), {"--job-timeout=0.2"});
    {
        Client silent(printer.port());
        ASSERT_TRUE(silent.connected());
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    // The next job still comes, and it is the first.
    Client client(printer.port());
    ASSERT_TRUE(client.send(label_stream));
    EXPECT_EQ(printer.next_line(), job_line("job-0001", jobs.path().string(), "1 page, 1 Ko"));
    EXPECT_EQ(names_in(jobs.path()), (std::vector<std::string>{"job-0001.pdf", "job-0001.png", "job-0001.prn"}));
}

TEST(Listen, ATrickleIsCutAtTheJobTimeLimit) {
    TempDir jobs;
    Printer printer(jobs.path().string(), {"--job-timeout=1", "--job-max-time=1"});
    Client trickle(printer.port());
    const auto started = std::chrono::steady_clock::now();
    bool sending = true;
    std::string line;
    std::thread drip([&] {
        while (sending && trickle.send("A")) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    line = printer.next_line(10000);
    sending = false;
    drip.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(line.starts_with("job-0001 : 1 page, 1 Ko, dans ")) << line;
    EXPECT_TRUE(line.ends_with(", coupé à --job-max-time")) << line;
    const std::string kept = content(jobs / "job-0001.prn");
    EXPECT_GE(kept.size(), 5u);
    EXPECT_EQ(kept, std::string(kept.size(), 'A'));
}

TEST(Listen, AFloodIsCutAtTheByteLimitAndKeptAsFarAsItWent) {
    TempDir jobs;
    Printer printer(jobs.path().string(), {"--job-max-bytes=1M"});
    Client flood(printer.port());
    const std::string text(1 << 16, 'x');
    std::thread send([&] {
        // 64 MiB, or until the printer closes the connection.
        for (int i = 0; i < 1024 && flood.send(text); ++i) {
        }
    });
    const std::string line = printer.next_line(20000);
    send.join();
    EXPECT_TRUE(line.starts_with("job-0001 : ")) << line;
    EXPECT_TRUE(line.ends_with("1024 Ko, dans " + jobs.path().string() + "/, coupé à --job-max-bytes")) << line;
    EXPECT_EQ(fs::file_size(jobs / "job-0001.prn"), 1u << 20);
}

// A thousand connections at once, each sending a job and closing: the
// system holds a bounded number waiting, the others' senders retry, and
// every job that was sent is drawn.
TEST(Listen, AThousandConnectionsAtOnceAreEachDrawn) {
    TempDir jobs;
    Printer printer(jobs.path().string(), {});
    constexpr int clients = 1000;
    std::vector<pollfd> pending;
    for (int i = 0; i < clients; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<std::uint16_t>(printer.port()));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
        pending.push_back({fd, POLLOUT, 0});
    }
    int sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!pending.empty() && std::chrono::steady_clock::now() < deadline) {
        ::poll(pending.data(), pending.size(), 100);
        for (pollfd& p : pending) {
            if (p.revents == 0) continue;
            if (p.events == POLLOUT) {
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error == 0 && ::send(p.fd, "x\r\n", 3, MSG_NOSIGNAL) == 3 && ::shutdown(p.fd, SHUT_WR) == 0) {
                    p.events = POLLIN;
                    continue;
                }
            } else {
                // The printer closes its side once it has the whole job.
                char c = 0;
                if (::recv(p.fd, &c, 1, 0) == 0) ++sent;
            }
            ::close(p.fd);
            p.fd = -1;
        }
        std::erase_if(pending, [](const pollfd& p) { return p.fd < 0; });
    }
    for (const pollfd& p : pending) ::close(p.fd);
    EXPECT_EQ(sent, clients);
    int lines = 0;
    while (lines < sent && !printer.next_line(30000).empty()) ++lines;
    EXPECT_EQ(lines, sent);
    EXPECT_EQ(names_in(jobs.path()).size(), 3u * static_cast<std::size_t>(sent));
}

// SIGTERM while a job is being sent: the job is drawn as far as it came,
// then the printer ends with status 0.
TEST(Listen, TerminationDrawsTheJobBeingSentThenEnds) {
    TempDir jobs;
    Printer printer(jobs.path().string(), {});
    Client client(printer.port());
    ASSERT_TRUE(client.send(label_stream));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(printer.stop(), 0);
    EXPECT_EQ(printer.next_line(),
              job_line("job-0001", jobs.path().string(), "1 page, 1 Ko") + ", interrompu par l'arrêt");
    EXPECT_EQ(content(jobs / "job-0001.prn"), label_stream);
}

// A folder on a file system of the test's own, made full: the job's line
// says so and nothing of it is left; once there is room, the next job is
// written.
TEST(Listen, AFullDiskIsSaidOnTheJobLineAndTheNextJobComesWhenThereIsRoom) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace of our own here";
    TempDir jobs;
    ASSERT_EQ(::mount("galvinor-test", jobs.path().c_str(), "tmpfs", 0, "size=256k"), 0);
    {
        std::ofstream filler(jobs / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    const std::string folder = jobs.path().string();
    Printer printer(folder, {});
    {
        Client client(printer.port());
        ASSERT_TRUE(client.send(label_stream));
    }
    EXPECT_EQ(printer.next_line(), "travail de 1 Ko non écrit dans " + folder + "/ : le disque est plein");
    EXPECT_EQ(names_in(jobs.path()), std::vector<std::string>{"filler"});
    fs::remove(jobs / "filler");
    {
        Client client(printer.port());
        ASSERT_TRUE(client.send(label_stream));
    }
    EXPECT_EQ(printer.next_line(), job_line("job-0001", folder, "1 page, 1 Ko"));
    EXPECT_EQ(printer.stop(), 0);
    ::umount(jobs.path().c_str());
}

TEST(Listen, RefusesAWrongCommandLine) {
    TempDir jobs;
    const std::string folder = jobs.path().string();
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--listen=99999", folder}, "valeur inconnue pour --listen"},
        {{"--listen=0", "--job-timeout=0", folder}, "valeur inconnue pour --job-timeout"},
        {{"--listen=0", "--job-max-bytes=lots", folder}, "valeur inconnue pour --job-max-bytes"},
        {{"--listen=0"}, "usage : galvinor-render --listen"},
        {{"--listen=0", folder + "/absent"}, "le dossier des travaux n'existe pas"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.args.back());
        const CommandResult result = run_command(render_command, row.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(row.says), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace galvinor::e2e
