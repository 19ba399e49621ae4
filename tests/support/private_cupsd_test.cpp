// The private CUPS server of the tests: a raw queue passes a job's bytes
// unchanged to the listener behind it.
#include "private_cupsd.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tcp_listener.hpp"

namespace galvinor::test {
namespace {

TEST(PrivateCupsd, RawQueueDeliversAJobToItsListener) {
    TcpListener printer;
    PrivateCupsd cups;
    cups.add_raw_queue("Q", printer.uri());
    using namespace std::string_literals;
    const std::string job = "\x1b@label\r\n\x00\xff"s;
    const std::string file = (cups.folder() / "job").string();
    cups.run_tool({"sh", "-c", "printf '\\033@label\\r\\n\\000\\377' > " + file});
    cups.run_tool({"lp", "-d", "Q", "-o", "raw", file});
    EXPECT_EQ(printer.wait_for_bytes(job.size(), 10000), job) << cups.error_log();
    EXPECT_NE(cups.run_tool({"lpstat", "-e"}).find("Q"), std::string::npos);
}

}  // namespace
}  // namespace galvinor::test
