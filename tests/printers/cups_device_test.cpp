// A CUPS queue behind LPT1, against a private cupsd whose raw queues print
// to TCP listeners of the test: the bytes that arrive, one job for each
// printout and its title, and the error number of each queue condition.
#include "printers/cups_device.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "error_number.hpp"
#include "ipp_proxy.hpp"
#include "private_cupsd.hpp"
#include "tcp_listener.hpp"

namespace galvinor::host {
namespace {

using namespace std::string_literals;
using test::error_from;
using test::IppProxy;
using test::no_error;
using test::PrivateCupsd;
using test::TcpListener;

// A job goes through cupsd and its socket backend before it arrives.
constexpr int job_timeout_ms = 15000;

// A label as the program prints it, in code page 850.
const std::string label = "\x1b@\x1bx\x01\x1b"
                          "E\x1bW\x01  DISQUETTE 1\x1bW\x00\r\n\x1b"
                          "F\r\n      Archiv\x82 1994\r\n\r\n\x1b@\r\n\r\n"s;

void write_each(PrinterDevice& device, std::string_view bytes) {
    for (char c : bytes) {
        device.open();
        device.write(std::string_view(&c, 1));
    }
}

// libcups of this process talks to the private server.
class CupsDeviceTest : public ::testing::Test {
protected:
    CupsDeviceTest() {
        ::setenv("CUPS_SERVER", cups.server().c_str(), 1);
        ::unsetenv("LPDEST");
        ::unsetenv("PRINTER");
        cupsSetServer(nullptr);
        cups.add_raw_queue("Q", printer.uri());
    }
    TcpListener printer;
    PrivateCupsd cups;
};

TEST(JobTitle, IsTheFirstLineThatHoldsTextWithoutItsCodes) {
    struct Case {
        std::string bytes;
        std::optional<std::string> title;
    };
    const std::vector<Case> cases = {
        {label, "DISQUETTE 1"},
        {"\x1b@\x1bw\x01   Comptabilit\x82 de 1994\x1bw\x00\r\n"s, "Comptabilité de 1994"},
        {"\r\n   \r\nLot 7\r\n", "Lot 7"},
        {"\x1b@\x1bx\x01\x1b"
         "E\x1bW\x01  DISQUE",
         std::nullopt},
        {"\x1b@\r\n\r\n", std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(first_line_title(row.bytes), row.title);
    }
    EXPECT_EQ(fallback_title("\x1b@\r\n"), "GALVINOR");
    EXPECT_EQ(fallback_title(std::string(600, 'x')), "GALVINOR " + std::string(24, 'x'));
}

// The queue's state as the server reports it, against the error number of
// the first byte. The server plays most of these for real below; this table
// holds the ones a private server cannot be made to report (offline-report
// comes only from a backend) and the order among several at once.
TEST(QueueCondition, EachStateAndReasonGivesItsErrorNumber) {
    struct Case {
        const char* situation;
        ipp_pstate_t state;
        bool accepting;
        std::vector<std::string> reasons;
        int number;
    };
    const std::vector<Case> cases = {
        {"idle and accepting", IPP_PSTATE_IDLE, true, {"none"}, 0},
        {"printing", IPP_PSTATE_PROCESSING, true, {}, 0},
        {"a warning only", IPP_PSTATE_IDLE, true, {"toner-low-warning", "media-empty-warning"}, 0},
        {"out of paper", IPP_PSTATE_IDLE, true, {"media-empty-error"}, 27},
        {"out of paper, a report", IPP_PSTATE_IDLE, true, {"media-empty-report"}, 27},
        {"off line", IPP_PSTATE_IDLE, true, {"offline-report"}, 24},
        {"a cover open", IPP_PSTATE_IDLE, true, {"cover-open-error"}, 25},
        {"stopped", IPP_PSTATE_STOPPED, true, {"paused"}, 24},
        {"not accepting jobs", IPP_PSTATE_IDLE, false, {"none"}, 24},
        {"stopped for want of paper is out of paper", IPP_PSTATE_STOPPED, false, {"paused", "media-empty-error"}, 27},
        {"off line with a fault is off line", IPP_PSTATE_IDLE, true, {"cover-open-error", "offline-report"}, 24},
        {"a fault of a stopped queue is the fault", IPP_PSTATE_STOPPED, true, {"paused", "door-open-error"}, 25},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.situation);
        EXPECT_EQ(queue_condition(row.state, row.accepting, row.reasons), row.number);
    }
}

TEST_F(CupsDeviceTest, EachPrintoutIsOneRawJobNamedByItsFirstLineAndPrintedWhenItEnds) {
    CupsDevice device("Q");
    write_each(device, label);
    device.end_printout();
    EXPECT_FALSE(device.is_open());
    EXPECT_EQ(printer.wait_for_bytes(label.size(), job_timeout_ms), label) << cups.error_log();

    const std::string second = "\x1b@\x1bx\x01\x1b"
                               "E\x1bW\x01  DISQUETTE 2\x1bW\x00\r\n"s;
    write_each(device, second);
    device.end_printout();
    EXPECT_EQ(printer.wait_for_bytes(label.size() + second.size(), job_timeout_ms), label + second);
    const auto connections = printer.connections();
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_EQ(connections[1].bytes, second);
    EXPECT_EQ(cups.job_titles("Q"), (std::vector<std::string>{"DISQUETTE 1", "DISQUETTE 2"}));
}

// The screen copy that Ctrl+PrtSc switches on sends bytes outside a
// printout: they go with the next printout, or at the end as a job alone.
TEST_F(CupsDeviceTest, BytesOutsideAPrintoutJoinTheNextOneOrMakeAJobAtTheEnd) {
    const std::string copy = "  Titre: DISQUETTE 1\r\n";
    {
        CupsDevice device("Q");
        write_each(device, copy);
        write_each(device, label);
        device.end_printout();
        EXPECT_EQ(printer.wait_for_bytes(copy.size() + label.size(), job_timeout_ms), copy + label);
        write_each(device, copy);
    }
    EXPECT_EQ(printer.wait_for_bytes(2 * copy.size() + label.size(), job_timeout_ms), copy + label + copy);
    EXPECT_EQ(printer.connections().size(), 2u);
    EXPECT_EQ(cups.job_titles("Q").size(), 2u);
}

TEST_F(CupsDeviceTest, TheDefaultDestinationIsTheServersWhenNoneIsNamed) {
    TcpListener other;
    cups.add_raw_queue("Autre", other.uri());
    cups.set_default("Autre");
    CupsDevice device("");
    write_each(device, label);
    device.end_printout();
    EXPECT_EQ(other.wait_for_bytes(label.size(), job_timeout_ms), label);
    EXPECT_EQ(printer.received(), "");
}

// Each condition fails the first byte, with nothing sent; once it is put
// right, the same printout goes through.
TEST_F(CupsDeviceTest, EachQueueConditionFailsTheFirstByteWithItsNumber) {
    struct Case {
        const char* what;
        std::string queue;
        std::function<void(PrivateCupsd&)> cause;
        int error;
        std::function<void(PrivateCupsd&)> put_right;
    };
    const auto none = [](PrivateCupsd&) {};
    const auto reasons = [](std::vector<std::string> r) {
        return [r](PrivateCupsd& c) { c.set_state_reasons("Q", r); };
    };
    const std::vector<Case> cases = {
        {"an unknown queue", "Inconnue", none, 68, nullptr},
        {"no default destination", "", none, 68, nullptr},
        {"a stopped queue", "Q", [](PrivateCupsd& c) { c.stop_queue("Q"); }, 24,
         [](PrivateCupsd& c) { c.start_queue("Q"); }},
        {"a queue rejecting jobs", "Q", [](PrivateCupsd& c) { c.reject_jobs("Q"); }, 24,
         [](PrivateCupsd& c) { c.accept_jobs("Q"); }},
        {"out of paper", "Q", reasons({"media-empty-error"}), 27, reasons({"none"})},
        {"a printer fault", "Q", reasons({"cover-open-error"}), 25, reasons({"none"})},
        {"a warning only", "Q", reasons({"media-low-warning"}), no_error, nullptr},
    };
    std::size_t printed = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        row.cause(cups);
        CupsDevice device(row.queue);
        EXPECT_EQ(error_from([&] { write_each(device, label); }), row.error);
        if (row.error != no_error) {
            EXPECT_FALSE(device.is_open());
            if (!row.put_right) continue;
            row.put_right(cups);
            EXPECT_EQ(error_from([&] { write_each(device, label); }), no_error);
        }
        device.end_printout();
        printed += label.size();
        EXPECT_EQ(printer.wait_for_bytes(printed, job_timeout_ms).size(), printed) << cups.error_log();
    }
    EXPECT_EQ(printer.received().size(), printed);
}

// The queue is checked at the first byte; a job refused after that is an
// error too, never a label lost without a word.
TEST_F(CupsDeviceTest, AJobRefusedAfterTheCheckIsAnError) {
    struct Case {
        const char* what;
        std::vector<std::string> cause;
        int error;
        std::vector<std::string> undo;
    };
    const std::string user = cupsUser();
    const std::vector<Case> cases = {
        {"the queue rejects jobs", {"cupsreject", "Q"}, 24, {"cupsaccept", "Q"}},
        {"the queue denies this user",
         {"lpadmin", "-p", "Q", "-u", "deny:" + user},
         68,
         {"lpadmin", "-p", "Q", "-u", "allow:all"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        CupsDevice device("Q");
        write_each(device, label.substr(0, 2));
        cups.run_tool(row.cause);
        EXPECT_EQ(error_from([&] { write_each(device, label.substr(2)); }), row.error);
        EXPECT_FALSE(device.is_open());
        EXPECT_EQ(cups.job_titles("Q").size(), 0u);
        cups.run_tool(row.undo);
    }
}

TEST_F(CupsDeviceTest, AServerThatIsDownGives24) {
    cups.stop_server();
    CupsDevice device("Q");
    EXPECT_EQ(error_from([&] { write_each(device, label); }), 24);
    EXPECT_FALSE(device.is_open());
}

}  // namespace
}  // namespace galvinor::host

namespace galvinor::host {
namespace {

// A server that takes the connection and then says nothing (a hung cupsd)
// holds the first byte no longer than the no-progress limit: the printer
// is not ready, and the not-ready prompt can come.
TEST(CupsDeviceSilentServer, GivesUpAfterTheNoProgressLimitWith24) {
    test::TcpListener silent(test::TcpListener::Mode::read_all);
    ::setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(silent.port())).c_str(), 1);
    cupsSetServer(nullptr);
    CupsDevice device("Q", std::chrono::milliseconds(600));
    EXPECT_EQ(error_from([&] { write_each(device, label); }), 24);
    EXPECT_FALSE(device.is_open());
    EXPECT_FALSE(silent.connections().empty());
}

}  // namespace
}  // namespace galvinor::host

namespace galvinor::host {
namespace {

using namespace std::chrono_literals;
using Fault = test::IppProxy::Fault;

// The requests of one printout to a named queue, in order.
const std::vector<int> printout_requests = {IPP_OP_GET_PRINTER_ATTRIBUTES, IPP_OP_CREATE_JOB, IPP_OP_SEND_DOCUMENT};

// The server goes wrong at each request of a printout in turn: a server
// that stops answering is a printer not ready (24) once the no-progress
// limit has passed, and no later; one that is lost (cupsd killed, the
// connection cut, even halfway through the document) is 57. Never is the
// printout taken for printed.
TEST_F(CupsDeviceTest, AServerThatFailsAtAnyRequestOfAPrintoutGivesItsErrorWithinTheLimit) {
    constexpr auto limit = 600ms;
    // libcups waits up to a second for the server's go-ahead before a
    // document, without asking whether to go on.
    constexpr auto slack = 2500ms;
    struct Case {
        const char* what;
        IppProxy::Plan plan;
        int error;
    };
    const std::vector<Case> cases = {
        {"no answer to Get-Printer-Attributes", {Fault::stall, 1}, 24},
        {"no answer to Create-Job", {Fault::stall, 2}, 24},
        {"no answer to Send-Document", {Fault::stall, 3}, 24},
        {"lost before Get-Printer-Attributes", {Fault::cut, 1, 0}, 57},
        {"lost before Create-Job", {Fault::cut, 2, 0}, 57},
        {"lost before Send-Document", {Fault::cut, 3, 0}, 57},
        {"lost 60 bytes into Send-Document", {Fault::cut, 3, 60}, 57},
        {"lost 260 bytes into Send-Document", {Fault::cut, 3, 260}, 57},
        {"lost 300 bytes into Send-Document", {Fault::cut, 3, 300}, 57},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        IppProxy proxy(cups.server(), row.plan);
        ::setenv("CUPS_SERVER", proxy.server().c_str(), 1);
        cupsSetServer(nullptr);
        CupsDevice device("Q", limit);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(error_from([&] {
                      write_each(device, label);
                      device.end_printout();
                  }),
                  row.error);
        EXPECT_LT(std::chrono::steady_clock::now() - start, limit + slack);
        EXPECT_FALSE(device.is_open());
        // The fault came at the planned request, after the ones before it.
        const std::vector<int> seen = proxy.operations();
        const auto before = static_cast<std::size_t>(row.plan.request - 1);
        ASSERT_GE(seen.size(), before + 1);
        EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(before)),
                  std::vector<int>(printout_requests.begin(),
                                   printout_requests.begin() + static_cast<std::ptrdiff_t>(before)));
    }
    ::setenv("CUPS_SERVER", cups.server().c_str(), 1);
    cupsSetServer(nullptr);
    EXPECT_EQ(printer.received(), "");
}

// cupsd stopped once the queue has been checked: the job cannot be made,
// at once, and libcups does not go looking for another server.
TEST_F(CupsDeviceTest, ACupsdStoppedAfterTheQueueCheckGives57AtOnce) {
    CupsDevice device("Q");
    write_each(device, label.substr(0, 2));
    cups.stop_server();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(error_from([&] {
                  write_each(device, label.substr(2));
                  device.end_printout();
              }),
              57);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(device.is_open());
}

// Through the proxy with no fault, the printout is the three requests above
// and nothing else: no request goes over a connection of libcups's own.
TEST_F(CupsDeviceTest, APrintoutIsThreeRequestsOverTheProgramsConnection) {
    IppProxy proxy(cups.server());
    ::setenv("CUPS_SERVER", proxy.server().c_str(), 1);
    cupsSetServer(nullptr);
    CupsDevice device("Q");
    write_each(device, label);
    device.end_printout();
    EXPECT_EQ(proxy.operations(), printout_requests);
    EXPECT_EQ(printer.wait_for_bytes(label.size(), job_timeout_ms), label) << cups.error_log();
    ::setenv("CUPS_SERVER", cups.server().c_str(), 1);
    cupsSetServer(nullptr);
}

}  // namespace
}  // namespace galvinor::host
