// Ctrl+PrtSc: a copy of what the program writes on the screen goes to the
// printer, but not the echo of the line being typed.
#include <gtest/gtest.h>

#include "program_run.hpp"

namespace galvinor::test {
namespace {

KeyEvent ctrl_prtsc() { return key_ext(scan_codes::prt_sc, shift_bits::ctrl); }

TEST(PrinterCopy, CopiesTheFormButNotTheEchoAndStopsOnTheSecondPress) {
    // Ctrl+PrtSc also reaches the title screen as a key, so it ends the wait.
    const ProgramRun run(
        Script().press(keys({{ctrl_prtsc()}, typing("AB"), {ctrl_prtsc()}, typing("CD"), {key_enter()}})),
        [](ProgramRun& r) { r.host.is_interactive = false; });
    const RecordingPrinter& printer = run.printer;

    const std::string form_start = "< large >  pica haut\r\n";
    ASSERT_EQ(printer.bytes.substr(0, form_start.size()), form_start);
    EXPECT_NE(printer.bytes.find("F10=CTRL-ALT-Del"), std::string::npos);
    EXPECT_EQ(printer.bytes.find("AB"), std::string::npos) << "the echo is not copied";
    // After the second press nothing more reaches the printer: the line's
    // own new line after Enter is not copied.
    const std::string last_rule(40, '\xC4');
    EXPECT_EQ(printer.bytes.substr(printer.bytes.size() - last_rule.size()), last_rule);
    EXPECT_EQ(run.program.label().line_text(1), "ABCD");
}

}  // namespace
}  // namespace galvinor::test

namespace galvinor::test {
namespace {

// With the copy on and no printer, the first form text fails, and so does
// the trap's own report on row 1: the program ends with the standard report
// of that second error, which reaches the screen without the copy.
TEST(PrinterCopy, ToAMissingPrinterEndsWithTheReportOfTheErrorInsideTheTrap) {
    const ProgramRun run(Script().press(ctrl_prtsc()), [](ProgramRun& r) {
        r.host.is_interactive = false;
        r.printer.fail_open(1000);
    });
    EXPECT_EQ(run.status, 68);
    const auto& host = run.host;
    const auto& printer = run.printer;
    ASSERT_FALSE(host.kept_report.empty());
    const std::string expected = "P\x82riph\x82rique non disponible dans ligne 64032 de module GALVINOR";
    EXPECT_EQ(host.kept_report.back().substr(0, expected.size()), expected);
    EXPECT_EQ(printer.bytes, "");
}

}  // namespace
}  // namespace galvinor::test
