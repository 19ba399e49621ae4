/*
 * Checks the exact byte stream and the column count that a PrinterChannel produces, with a
 * recording printer standing where the device would be. Operations run on a fresh channel and
 * printer pair, then the recorded bytes are compared as hex and the column is read back from the
 * channel. The table-driven cases cover single-byte rules, line breaks at 80 columns and numbered
 * device failures; the plain tests cover opening, closing and failures inside a line break.
 * Channel and printer keep state between calls, so the order of operations inside a test is part
 * of what it checks.
 */
#include "console/printer_channel.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error_number.hpp"
#include "errors/basic_error.hpp"
#include "hex_bytes.hpp"
#include "recording_printer.hpp"

namespace galvinor {
namespace {

using test::hex;
using test::join;
using test::RecordingPrinter;

using test::no_error;

// n times the same byte, as hex.
std::string hex_run(int n, const char* byte) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        // The blank goes in only once something precedes it, so the result has no blank at either
        // end and compares equal to real hex output: three times "41" gives "41 41 41", and n = 0
        // gives an empty string.
        if (!out.empty()) out.push_back(' ');
        out += byte;
    }
    return out;
}

using test::error_from;

struct ChannelOnPrinter {
    // Brings the column to n with blanks, then forgets those bytes.
    void move_to_column(int n) {
        // Works for n from 0 to 79 only, because the channel takes a count of blanks modulo 80:
        // asking for 80 sends none and leaves the column at 0. Clearing the bytes touches neither
        // the column, which the channel holds, nor the open state of the printer.
        channel.printer_put_spaces(n);
        printer.bytes.clear();
    }

    // Must stay declared before the channel, which is constructed from it: members are initialised
    // in this order and destroyed in reverse, so the printer outlives the channel.
    RecordingPrinter printer;
    PrinterChannel channel{printer};
};

using Operations = std::function<void(PrinterChannel&)>;

struct ByteRuleCase {
    const char* name;
    Operations operations;
    std::string sent;  // hex
    // Differs from the number of bytes in sent wherever control bytes occur: "AB\rC" sends five
    // bytes but ends at column 1.
    int column_after;
};

class ByteRule : public ::testing::TestWithParam<ByteRuleCase> {};

TEST_P(ByteRule, SendsTheBytesAndCountsOnlyPrintableOnes) {
    ChannelOnPrinter c;
    GetParam().operations(c.channel);
    EXPECT_EQ(hex(c.printer.bytes), GetParam().sent);
    EXPECT_EQ(c.channel.printer_column(), GetParam().column_after);
}

// Some counts worth tracing: of 82 FF 09 1A only the first two advance the column, giving 2, and
// 85 blanks shrink to 85 - 80 = 5. A carriage return inside a text already brings its own line
// feed, so a following "\n" adds another.
INSTANTIATE_TEST_SUITE_P(
    Channel, ByteRule,
    ::testing::Values(
        ByteRuleCase{"carriage_return_brings_its_line_feed", [](PrinterChannel& p) { p.printer_put_text("AB\rC"); },
                     "41 42 0D 0A 43", 1},
        ByteRuleCase{"cr_lf_in_a_text_sends_a_second_line_feed", [](PrinterChannel& p) { p.printer_put_text("\r\n"); },
                     "0D 0A 0A", 0},
        ByteRuleCase{"new_line_is_exactly_cr_lf",
                     [](PrinterChannel& p) {
                         p.printer_put_text("AB");
                         p.printer_new_line();
                     },
                     "41 42 0D 0A", 0},
        ByteRuleCase{"line_feed_alone_keeps_the_column", [](PrinterChannel& p) { p.printer_put_text("AB\n"); },
                     "41 42 0A", 2},
        ByteRuleCase{"zero_byte_is_sent_and_not_counted",
                     [](PrinterChannel& p) { p.printer_put_text(std::string_view("\x1BW\x00", 3)); }, "1B 57 00", 1},
        ByteRuleCase{"escp_codes_count_only_their_letters",
                     [](PrinterChannel& p) {
                         p.printer_put_text("\x1B@");
                         p.printer_put_text("\x1Bx\x01");
                         // Built from separate characters because a hex escape takes every hex
                         // digit that follows: in a literal, "\x1BE" would be read as one escape,
                         // not as 1B and then the letter E.
                         p.printer_put_text(std::string{'\x1B', 'E'});
                     },
                     "1B 40 1B 78 01 1B 45", 3},
        ByteRuleCase{"backspace_takes_one_column_back", [](PrinterChannel& p) { p.printer_put_text("ABC\b"); },
                     "41 42 43 08", 2},
        ByteRuleCase{"backspace_at_column_0_is_sent_and_stays_at_0",
                     [](PrinterChannel& p) { p.printer_put_text("\b"); }, "08", 0},
        ByteRuleCase{"code_page_850_bytes_pass_unchanged_and_count",
                     [](PrinterChannel& p) { p.printer_put_text("\x82\xFF\x09\x1A"); }, "82 FF 09 1A", 2},
        ByteRuleCase{"spaces_85_send_5_blanks", [](PrinterChannel& p) { p.printer_put_spaces(85); }, "20 20 20 20 20",
                     5},
        ByteRuleCase{"spaces_80_send_none", [](PrinterChannel& p) { p.printer_put_spaces(80); }, "", 0},
        ByteRuleCase{"negative_spaces_send_none", [](PrinterChannel& p) { p.printer_put_spaces(-3); }, "", 0},
        ByteRuleCase{"empty_text_sends_nothing", [](PrinterChannel& p) { p.printer_put_text(""); }, "", 0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct LineBreakCase {
    const char* name;
    // Reached with blanks that are then forgotten, so sent holds only what the operations under
    // test produce.
    int start_column;
    Operations operations;
    std::string sent;  // hex
    int column_after;
};

class LineBreak : public ::testing::TestWithParam<LineBreakCase> {};

TEST_P(LineBreak, BreaksBeforeATextThatDoesNotFitAndAfterThe80thColumn) {
    ChannelOnPrinter c;
    c.move_to_column(GetParam().start_column);
    GetParam().operations(c.channel);
    EXPECT_EQ(hex(c.printer.bytes), GetParam().sent);
    EXPECT_EQ(c.channel.printer_column(), GetParam().column_after);
}

// The length in bytes decides whether a text fits. At column 75, ten bytes would reach 85 and so
// move to a new line first, while five reach exactly 80, stay, and are followed by the break. The
// three-byte code at column 79 moves too, although only its W counts. At column 0 no leading break
// is sent, so 300 bytes give three full lines and 60 more.
INSTANTIATE_TEST_SUITE_P(
    Channel, LineBreak,
    ::testing::Values(LineBreakCase{"ten_bytes_at_column_75_start_a_new_line", 75,
                                    [](PrinterChannel& p) { p.printer_put_text("0123456789"); },
                                    "0D 0A 30 31 32 33 34 35 36 37 38 39", 10},
                      LineBreakCase{"five_bytes_at_column_75_fill_the_line_and_break_after_it", 75,
                                    [](PrinterChannel& p) { p.printer_put_text("01234"); }, "30 31 32 33 34 0D 0A", 0},
                      LineBreakCase{"hundred_bytes_at_column_0_break_after_the_80th", 0,
                                    [](PrinterChannel& p) { p.printer_put_text(std::string(100, 'A')); },
                                    join({hex_run(80, "41"), "0D 0A", hex_run(20, "41")}), 20},
                      LineBreakCase{"three_hundred_bytes_at_column_0_never_start_with_a_new_line", 0,
                                    [](PrinterChannel& p) { p.printer_put_text(std::string(300, 'A')); },
                                    join({hex_run(80, "41"), "0D 0A", hex_run(80, "41"), "0D 0A", hex_run(80, "41"),
                                          "0D 0A", hex_run(60, "41")}),
                                    60},
                      LineBreakCase{"spaces_never_start_a_new_line_but_break_at_80", 78,
                                    [](PrinterChannel& p) { p.printer_put_spaces(5); }, "20 20 0D 0A 20 20 20", 3},
                      LineBreakCase{"a_code_longer_than_the_room_left_starts_a_new_line", 79,
                                    [](PrinterChannel& p) { p.printer_put_text(std::string_view("\x1BW\x00", 3)); },
                                    "0D 0A 1B 57 00", 1}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ChannelDevice, OpensOnTheFirstByteAndStaysOpenAcrossPrintouts) {
    ChannelOnPrinter c;
    c.channel.printer_put_text("");
    c.channel.printer_put_spaces(-1);
    // Operations that send no byte must leave the device closed; only a real byte opens it.
    EXPECT_FALSE(c.printer.is_open());

    c.channel.printer_put_text("A");
    c.channel.printer_new_line();
    c.channel.printer_put_text("B");
    c.channel.printer_new_line();
    EXPECT_TRUE(c.printer.is_open());
    EXPECT_EQ(c.printer.opens, 1);
    EXPECT_EQ(c.printer.closes, 0);
    EXPECT_EQ(hex(c.printer.bytes), "41 0D 0A 42 0D 0A");

    c.channel.close();
    EXPECT_EQ(c.printer.closes, 1);
    // Closing adds nothing to the stream, no form feed or final line end.
    EXPECT_EQ(hex(c.printer.bytes), "41 0D 0A 42 0D 0A");
}

TEST(ChannelDevice, AFailedOpeningSendsNothingAndTheNextByteTriesAgain) {
    ChannelOnPrinter c;
    c.printer.fail_open();
    EXPECT_EQ(error_from([&] { c.channel.printer_put_text("AB"); }), 68);
    EXPECT_EQ(c.printer.bytes, "");
    // The opening fails before the first byte is counted, so the column stays at 0, unlike a
    // failure while sending, where the failing byte is already counted.
    EXPECT_EQ(c.channel.printer_column(), 0);

    c.channel.printer_put_text("AB");
    EXPECT_EQ(hex(c.printer.bytes), "41 42");
    // The failed attempt is not included in this count, and the failure applies to one opening
    // only, so the repeated text gets through.
    EXPECT_EQ(c.printer.opens, 1);
}

struct FailureCase {
    const char* name;
    int number;
    int opens_after_retry;  // a device that is gone is opened afresh
};

class ChannelFailure : public ::testing::TestWithParam<FailureCase> {};

// The failing byte is counted before it goes to the device, as every byte
// is; the column is not reset, and the next operation simply goes on.
TEST_P(ChannelFailure, StopsAtTheFailingByteAndTheNextOperationGoesOn) {
    ChannelOnPrinter c;
    // The device takes two bytes and fails on the third. A, B and the failing C are counted,
    // giving column 3, while D and E are never tried; X and Y then bring the column to 5.
    c.printer.fail_at(2, GetParam().number);
    EXPECT_EQ(error_from([&] { c.channel.printer_put_text("ABCDE"); }), GetParam().number);
    EXPECT_EQ(hex(c.printer.bytes), "41 42");
    EXPECT_EQ(c.channel.printer_column(), 3);

    c.channel.printer_put_text("XY");
    EXPECT_EQ(hex(c.printer.bytes), "41 42 58 59");
    EXPECT_EQ(c.channel.printer_column(), 5);
    EXPECT_EQ(c.printer.opens, GetParam().opens_after_retry);
}

INSTANTIATE_TEST_SUITE_P(Channel, ChannelFailure,
                         ::testing::Values(FailureCase{"not_ready", 24, 1}, FailureCase{"device_fault", 25, 1},
                                           FailureCase{"out_of_paper", 27, 1}, FailureCase{"other_failure", 57, 1},
                                           FailureCase{"device_gone", 68, 2}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ChannelFailureAt, TheLineFeedOfANewLineStopsItAfterTheCarriageReturn) {
    ChannelOnPrinter c;
    c.channel.printer_put_text("AB");
    // A, B and the carriage return are the three bytes that pass, so the line feed fails. The
    // column is already 0 by then, because the carriage return has reset it.
    c.printer.fail_at(3, 24);
    EXPECT_EQ(error_from([&] { c.channel.printer_new_line(); }), 24);
    EXPECT_EQ(hex(c.printer.bytes), "41 42 0D");
    EXPECT_EQ(c.channel.printer_column(), 0);
}

TEST(ChannelFailureAt, TheAutomaticLineBreakFailsLikeAnyByte) {
    ChannelOnPrinter c;
    // Eighty letters fill the line and pass; the next byte is the carriage return of the automatic
    // break, which fails, so the remaining ten letters are not sent.
    c.printer.fail_at(80, 27);
    EXPECT_EQ(error_from([&] { c.channel.printer_put_text(std::string(90, 'A')); }), 27);
    EXPECT_EQ(c.printer.bytes, std::string(80, 'A'));
}

}  // namespace
}  // namespace galvinor
