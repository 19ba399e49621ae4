#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cycle/program.hpp"
#include "errors/basic_error.hpp"
#include "frame_log.hpp"
#include "hex_bytes.hpp"
#include "recording_printer.hpp"
#include "scripted_host.hpp"

namespace galvinor {
namespace {

using namespace galvinor::test;

using Lines = std::array<std::string_view, 5>;

constexpr std::string_view printer_prompt = "Imprimante NON PRETE !! Tapez ENTER ";
constexpr std::string_view key_prompt = "Appuyez sur une touche pour retourner au système";
constexpr std::string_view start_again = "Recommencer depuis le début";
constexpr int prompt_row = 2;
constexpr int report_row = 1;
constexpr int not_ready = 24;
constexpr int out_of_paper = 27;

std::string from_hex(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 3)
        out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

// One printer step of a label and the bytes it sends.
struct Step {
    int line;
    std::string_view bytes;  // hex
};

// "DISQUETTE 1", "Version 2.1", "", "x", "": an expanded title, a centred
// line, empty lines.
constexpr Lines short_title_label = {"DISQUETTE 1", "Version 2.1", "", "x", ""};
const std::vector<Step> short_title_steps = {
    {6010, "1B 40 1B 78 01 1B 45"},
    {6030, "1B 57 01 44 49 53 51 55 45 54 54 45 20 31 1B 57 00 0D 0A"},
    {6050, "1B 46 0D 0A"},
    {6060, "20 20 20 20 20 20 56 65 72 73 69 6F 6E 20 32 2E 31 0D 0A"},
    {6054, "0D 0A"},
    {6060, "20 20 20 20 20 20 20 20 20 20 20 20 78 0D 0A"},
    {6054, "0D 0A"},
    {6072, "1B 40"},
    {6082, "0D 0A"},
    {6082, "0D 0A"},
    {6082, "0D 0A"},
};

// A title of 21 characters in double height.
constexpr Lines long_title_label = {"DISQUETTES DE TRAVAIL", "", "A", "", ""};
const std::vector<Step> long_title_steps = {
    {6010, "1B 40 1B 78 01 1B 45"},
    {6040, "1B 77 01 20 20 44 49 53 51 55 45 54 54 45 53 20 44 45 20 54 52 41 56 41 49 4C 1B 77 00 0D 0A"},
    {6050, "1B 46 0D 0A"},
    {6054, "0D 0A"},
    {6060, "20 20 20 20 20 20 20 20 20 20 20 20 41 0D 0A"},
    {6054, "0D 0A"},
    {6054, "0D 0A"},
    {6072, "1B 40"},
    {6082, "0D 0A"},
    {6082, "0D 0A"},
    {6082, "0D 0A"},
};

std::string stream_of(const std::vector<Step>& steps) {
    std::string out;
    for (const Step& step : steps) out += from_hex(step.bytes);
    return out;
}

// The line of the step that sends byte k of the label.
int line_of_byte(const std::vector<Step>& steps, std::size_t k) {
    for (const Step& step : steps) {
        const std::size_t n = (step.bytes.size() + 1) / 3;
        if (k < n) return step.line;
        k -= n;
    }
    return 0;
}

// Whether text is head, " à l'adresse " and a code location: four hex
// digits, a colon and four hex digits.
bool is_report(std::string_view text, std::string_view head) {
    const std::string lead = std::string(head) + " à l'adresse ";
    if (text.substr(0, lead.size()) != lead) return false;
    const std::string_view location = text.substr(lead.size());
    if (location.size() != 9 || location[4] != ':') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 7, 8})
        if (std::string_view("0123456789ABCDEF").find(location[i]) == std::string_view::npos) return false;
    return true;
}

std::string row_1_report(int number, int line) {
    return "Erreur non prévue N°  " + std::to_string(number) + "  Ligne  " + std::to_string(line) + " ";
}

// The whole program on a scripted keyboard and a recording printer: the
// title screen's key, the five lines, then the keys of the test.
struct ProgramRun : FrameLog {
    explicit ProgramRun(const Lines& lines) {
        watch(host);
        host.add_keys({key_char('x')});
        for (std::string_view line : lines) host.add_keys(keys({typing(line), {key_enter()}}));
    }

    int run() {
        Program program(host, printer);
        return program.run();
    }

    // The frames in which the printer prompt began to wait for its answer:
    // the prompt counts again when a beep came before it.
    std::vector<std::size_t> prompt_waits() const {
        std::vector<std::size_t> waits;
        for (std::size_t f = 0; f < frames.size(); ++f) {
            const bool prompt = text_at(frames[f], prompt_row, 2, 36) == printer_prompt;
            const bool fresh = f == 0 || text_at(frames[f - 1], prompt_row, 2, 36) != printer_prompt ||
                               bells[f] != bells[f - 1];
            if (prompt && fresh) waits.push_back(f);
        }
        return waits;
    }

    std::vector<std::size_t> action_waits() const {
        std::vector<std::size_t> waits;
        for (std::size_t f = 0; f < frames.size(); ++f)
            if (text_at(frames[f], 24, 11, 17) == "Réponse (I,M,N,Q)") waits.push_back(f);
        return waits;
    }

    ScriptedHost host;
    RecordingPrinter printer;
};

// ---- A printer that is not ready at the start of a printout

struct NotReadyCase {
    const char* name;
    void (*make_fail)(RecordingPrinter&);
};

class PrinterNotReady : public ::testing::TestWithParam<NotReadyCase> {};

TEST_P(PrinterNotReady, BeepsAndAsksOnRow2ThenPrintsTheWholeLabelAfterEnter) {
    ProgramRun run(short_title_label);
    GetParam().make_fail(run.printer);
    run.host.add_keys({key_char('i'), key_enter()});
    const int status = run.run();

    const auto prompts = run.prompt_waits();
    const auto actions = run.action_waits();
    ASSERT_EQ(prompts.size(), 1u);
    ASSERT_EQ(actions.size(), 2u);
    const Screen& before = run.frames[actions[0]];
    const Screen& asking = run.frames[prompts[0]];
    const Screen& after = run.frames[actions[1]];

    EXPECT_EQ(run.bells[prompts[0]], run.bells[actions[0]] + 1);
    EXPECT_EQ(text_at(asking, prompt_row, 1, 40), text_at(before, prompt_row, 1, 1) + std::string(printer_prompt) +
                                                      text_at(before, prompt_row, 38, 3));
    EXPECT_EQ(row_text(asking, report_row), row_text(before, report_row));
    EXPECT_EQ(text_at(after, prompt_row, 2, 38), std::string(38, ' '));
    EXPECT_EQ(hex(run.printer.bytes), hex(stream_of(short_title_steps)));
    EXPECT_EQ(status, 0);  // the script ran out at the next action prompt
}

INSTANTIATE_TEST_SUITE_P(
    ErrorTrap, PrinterNotReady,
    ::testing::Values(NotReadyCase{"no_printer_behind_lpt1", [](RecordingPrinter& p) { p.fail_open(); }},
                      NotReadyCase{"printer_switched_off", [](RecordingPrinter& p) { p.fail_at(0, 24); }},
                      NotReadyCase{"device_fault", [](RecordingPrinter& p) { p.fail_at(0, 25); }},
                      NotReadyCase{"out_of_paper", [](RecordingPrinter& p) { p.fail_at(0, 27); }},
                      NotReadyCase{"other_failure", [](RecordingPrinter& p) { p.fail_at(0, 57); }},
                      NotReadyCase{"device_gone", [](RecordingPrinter& p) { p.fail_at(0, 68); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrinterNotReadyPrompt, ComesBackWithABeepForAsLongAsThePrinterStaysOff) {
    ProgramRun run(short_title_label);
    run.printer.fail_at(0, not_ready, 3);
    run.host.add_keys({key_char('i'), key_enter(), key_enter(), key_enter()});
    const int status = run.run();

    const auto prompts = run.prompt_waits();
    const auto actions = run.action_waits();
    ASSERT_EQ(prompts.size(), 3u);
    ASSERT_EQ(actions.size(), 2u);
    for (std::size_t k = 0; k < prompts.size(); ++k) {
        EXPECT_EQ(run.bells[prompts[k]], run.bells[actions[0]] + static_cast<int>(k) + 1);
        EXPECT_EQ(row_text(run.frames[prompts[k]], 3), row_text(run.frames[actions[0]], 3)) << "prompt " << k;
    }
    EXPECT_EQ(hex(run.printer.bytes), hex(stream_of(short_title_steps)));
    EXPECT_EQ(status, 0);
}

TEST(PrinterNotReadyPrompt, ASecondCopyThatFindsThePrinterOffIsAskedForAndPrintedWhole) {
    ProgramRun run(short_title_label);
    const std::string clean = stream_of(short_title_steps);
    run.printer.fail_at(clean.size(), not_ready);
    run.host.add_keys({key_char('i'), key_char('i'), key_enter()});
    const int status = run.run();

    EXPECT_EQ(run.prompt_waits().size(), 1u);
    EXPECT_EQ(hex(run.printer.bytes), hex(clean + clean));
    EXPECT_EQ(run.printer.opens, 1);
    EXPECT_EQ(status, 0);
}

TEST(PrinterNotReadyPrompt, AFailureLaterInTheRetriedPrintoutIsReportedOnRow1) {
    ProgramRun run(short_title_label);
    const std::string clean = stream_of(short_title_steps);
    const std::size_t title_text = clean.find("DISQUETTE");
    run.printer.fail_at(0, not_ready);
    run.printer.fail_at(title_text, out_of_paper);
    run.host.add_keys({key_char('i'), key_enter(), key_char(' ')});
    const int status = run.run();

    EXPECT_EQ(run.prompt_waits().size(), 1u);
    EXPECT_EQ(text_at(run.last_form_frame(), report_row, 2, 38), row_1_report(out_of_paper, 6030));
    EXPECT_EQ(hex(run.printer.bytes), hex(clean.substr(0, title_text)));
    EXPECT_EQ(status, out_of_paper);
}

TEST(PrinterNotReadyPrompt, AKeyboardThatEndsWhileThePromptWaitsEndsTheProgramWithStatus1) {
    ProgramRun run(short_title_label);
    run.printer.fail_at(0, not_ready);
    run.host.add_keys({key_char('i')});
    const int status = run.run();

    EXPECT_EQ(run.prompt_waits().size(), 1u);
    EXPECT_EQ(run.printer.bytes, "");
    EXPECT_EQ(status, 1);
}

// The answer runs from column 38 to 40; the erasing stops at column 39.
TEST(PrinterNotReadyPrompt, TheAnswerIsErasedWithThePromptUpToColumn39) {
    ProgramRun run(short_title_label);
    run.printer.fail_at(0, not_ready);
    run.host.add_keys(keys({{key_char('i')}, typing("ok!"), {key_enter()}}));
    run.run();

    const auto actions = run.action_waits();
    ASSERT_EQ(actions.size(), 2u);
    const auto prompts = run.prompt_waits();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(text_at(run.frames[actions[1]], prompt_row, 1, 40),
              text_at(run.frames[actions[0]], prompt_row, 1, 1) + std::string(38, ' ') + "!");
    EXPECT_EQ(hex(run.printer.bytes), hex(stream_of(short_title_steps)));
}

TEST(PrinterNotReadyPrompt, AnAnswerWithACommaIsRefusedAndAskedAgainBelow) {
    ProgramRun run(short_title_label);
    run.printer.fail_at(0, not_ready);
    run.host.add_keys(keys({{key_char('i')}, typing("a,b"), {key_enter(), key_enter()}}));
    const int status = run.run();

    const auto actions = run.action_waits();
    ASSERT_EQ(actions.size(), 2u);
    const Screen& after = run.frames[actions[1]];
    int message_row = 0;
    for (int r = 3; r <= 24 && message_row == 0; ++r)
        if (text_at(after, r, 1, 27) == start_again) message_row = r;
    ASSERT_NE(message_row, 0) << "no \"Recommencer depuis le début\" below the prompt";
    EXPECT_EQ(text_at(after, message_row + 1, 1, 36), printer_prompt);
    EXPECT_EQ(text_at(after, prompt_row, 2, 38), std::string(38, ' '));
    EXPECT_EQ(hex(run.printer.bytes), hex(stream_of(short_title_steps)));
    EXPECT_EQ(status, 0);
}

TEST(PrinterNotReadyPrompt, CtrlCAtThePromptBreaksOffTheProgram) {
    ProgramRun run(short_title_label);
    run.printer.fail_at(0, not_ready);
    run.host.add_keys({key_char('i'), key_ctrl('c'), key_enter()});
    const int status = run.run();

    const Screen& last = run.last_form_frame();
    EXPECT_EQ(text_at(last, prompt_row, 2, 39) + text_at(last, prompt_row + 1, 1, 6),
              std::string(printer_prompt) + "*Rupture*");
    EXPECT_EQ(row_text(last, report_row).find("Erreur"), std::string::npos);
    EXPECT_EQ(run.printer.bytes, "");
    EXPECT_EQ(status, 0);
}

// ---- Any other printer error: the report on row 1 and the end

struct FatalCase {
    const char* name;
    bool interactive;
};

class OutOfPaperMidLabel : public ::testing::TestWithParam<FatalCase> {};

TEST_P(OutOfPaperMidLabel, ReportsOnRow1ThenTheStandardReportAndEndsWithTheErrorNumber) {
    ProgramRun run(short_title_label);
    run.host.is_interactive = GetParam().interactive;
    const std::size_t second_line_text = stream_of(short_title_steps).find("Version");
    run.printer.fail_at(second_line_text + 2, out_of_paper);
    // Keys typed ahead before the report are not taken as the key that ends it.
    run.host.add_batch({key_char('i'), key_char('a'), key_char('b')});
    run.host.add_keys({key_char(' ')});
    const int status = run.run();

    EXPECT_EQ(status, out_of_paper);
    EXPECT_EQ(run.host.bells, run.bells[run.action_waits().front()] + 1);
    EXPECT_EQ(hex(run.printer.bytes), hex(stream_of(short_title_steps).substr(0, second_line_text + 2)));
    EXPECT_EQ(run.printer.closes, 1);
    EXPECT_TRUE(run.prompt_waits().empty());

    const std::string row_1 = "Erreur non prévue N°  27  Ligne  6060 ";
    const std::string report = "Attente papier dans ligne 6060 de module GALVINOR";
    ASSERT_EQ(run.host.kept_report.size(), 2u);
    EXPECT_EQ(utf8(run.host.kept_report[0]) + " ", row_1);
    EXPECT_TRUE(is_report(utf8(run.host.kept_report[1]), report)) << utf8(run.host.kept_report[1]);

    const Screen& last = run.last_form_frame();
    if (GetParam().interactive) {
        EXPECT_EQ(text_at(last, report_row, 2, 38), row_1);
        EXPECT_TRUE(is_report(text_at(last, 3, 1, 40) + text_at(last, 4, 1, 31), report));
        EXPECT_EQ(text_at(last, 6, 1, 40) + text_at(last, 7, 1, 8), key_prompt);
        EXPECT_EQ(run.host.pauses, 1);
        EXPECT_EQ(run.host.keys_left(), 0u);  // the key that ended the report
    } else {
        for (const Screen& frame : run.frames)
            EXPECT_EQ(text_at(frame, 6, 1, 40).find("Appuyez"), std::string::npos);
        EXPECT_EQ(run.host.pauses, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(ErrorTrap, OutOfPaperMidLabel,
                         ::testing::Values(FatalCase{"on_the_console", true}, FatalCase{"redirected", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A target that gathers a printout (a file, a print job) can fail as it
// finishes it: that is the step after the last line feed.
TEST(EndOfPrintout, AFailureIsReportedAtLine6090AfterTheWholeLabelWasSent) {
    ProgramRun run(short_title_label);
    run.host.is_interactive = false;
    run.printer.fail_end_of_printout(out_of_paper);
    run.host.add_keys({key_char('i')});
    const int status = run.run();

    EXPECT_EQ(status, out_of_paper);
    EXPECT_EQ(hex(run.printer.bytes), hex(stream_of(short_title_steps)));
    ASSERT_EQ(run.host.kept_report.size(), 2u);
    EXPECT_EQ(utf8(run.host.kept_report[0]) + " ", "Erreur non prévue N°  27  Ligne  6090 ");
    EXPECT_TRUE(run.prompt_waits().empty());
}

struct MessageCase {
    int number;
    std::string_view message;
};

class ErrorMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ErrorMessage, IsTheReportOfItsNumber) {
    ProgramRun run(short_title_label);
    run.host.is_interactive = false;
    const std::size_t emphasized_off = stream_of(short_title_steps).find(std::string{'\x1B', 'F'});
    run.printer.fail_at(emphasized_off, GetParam().number);
    run.host.add_keys({key_char('i')});
    const int status = run.run();

    EXPECT_EQ(status, GetParam().number);
    ASSERT_EQ(run.host.kept_report.size(), 2u);
    EXPECT_EQ(utf8(run.host.kept_report[0]) + " ", row_1_report(GetParam().number, 6050));
    EXPECT_EQ(utf8(run.host.kept_report[1]).substr(0, GetParam().message.size() + 17),
              std::string(GetParam().message) + " dans ligne 6050 ");
}

INSTANTIATE_TEST_SUITE_P(ErrorTrap, ErrorMessage,
                         ::testing::Values(MessageCase{5, "Appel de fonction interdit"},
                                           MessageCase{7, "Mémoire insuffisante"},
                                           MessageCase{14, "Espace pour chaînes saturé"},
                                           MessageCase{24, "Délai d'attente du périphérique écoulé"},
                                           MessageCase{25, "Défaillance du périphérique"},
                                           MessageCase{27, "Attente papier"},
                                           MessageCase{57, "Erreur d'entrée/sortie sur périphérique"},
                                           MessageCase{68, "Périphérique non disponible"},
                                           MessageCase{99, "Erreur non imprimable"},
                                           MessageCase{255, "Erreur non imprimable"}));

// ---- Where the trap stands: the line of the failing byte decides

struct LabelCase {
    const char* name;
    Lines lines;
    const std::vector<Step>* steps;
};

class EveryFailingByte : public ::testing::TestWithParam<LabelCase> {};

// Each device condition at each byte of the label: at line 6010 the prompt
// and a retry from the first byte of line 6010, later the report of the
// line that sent the byte and the end with the error's number.
TEST_P(EveryFailingByte, LeadsToThePromptAtLine6010AndToTheReportOfItsLineLater) {
    const std::vector<Step>& steps = *GetParam().steps;
    const std::string clean = stream_of(steps);
    for (int number : {24, 25, 27, 57, 68}) {
        for (std::size_t k = 0; k < clean.size(); ++k) {
            SCOPED_TRACE("error " + std::to_string(number) + " at byte " + std::to_string(k));
            ProgramRun run(GetParam().lines);
            run.printer.fail_at(k, number);
            run.host.add_keys({key_char('i'), key_enter()});
            const int status = run.run();
            const int line = line_of_byte(steps, k);

            if (line == 6010) {
                EXPECT_EQ(status, 0);
                EXPECT_EQ(run.prompt_waits().size(), 1u);
                EXPECT_EQ(hex(run.printer.bytes), hex(clean.substr(0, k) + clean));
                EXPECT_TRUE(run.host.kept_report.empty());
                continue;
            }
            EXPECT_EQ(status, number);
            EXPECT_TRUE(run.prompt_waits().empty());
            EXPECT_EQ(hex(run.printer.bytes), hex(clean.substr(0, k)));
            EXPECT_EQ(text_at(run.last_form_frame(), report_row, 2, 38), row_1_report(number, line));
            ASSERT_EQ(run.host.kept_report.size(), 2u);
            EXPECT_NE(run.host.kept_report[1].find(" dans ligne " + std::to_string(line) + " de module GALVINOR"),
                      std::string::npos);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ErrorTrap, EveryFailingByte,
                         ::testing::Values(LabelCase{"expanded_title", short_title_label, &short_title_steps},
                                           LabelCase{"double_height_title", long_title_label, &long_title_steps}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Errors the trap does not take

// A console whose bell or keyboard fails once, after the printer has failed:
// an error raised inside the trap routine.
class FailingConsoleHost : public ScriptedHost {
public:
    enum class Where { bell, key_wait };

    FailingConsoleHost(const RecordingPrinter& printer, Where where, int number)
        : printer_(printer), where_(where), number_(number) {}

    void bell() override {
        ScriptedHost::bell();
        if (where_ == Where::bell) fail_once();
    }
    bool read_keys(std::vector<KeyEvent>& out, std::size_t max, bool wait) override {
        if (wait && where_ == Where::key_wait) fail_once();
        return ScriptedHost::read_keys(out, max, wait);
    }

private:
    void fail_once() {
        if (printer_.raised.empty() || failed_) return;
        failed_ = true;
        raise_error(number_);
    }

    const RecordingPrinter& printer_;
    Where where_;
    int number_;
    bool failed_ = false;
};

struct InsideTrapCase {
    const char* name;
    FailingConsoleHost::Where where;
    int line;
};

class ErrorInsideTheTrap : public ::testing::TestWithParam<InsideTrapCase> {};

TEST_P(ErrorInsideTheTrap, EndsWithTheStandardReportOfTheNewError) {
    RecordingPrinter printer;
    FailingConsoleHost host(printer, GetParam().where, 5);
    host.is_interactive = false;
    host.add_keys({key_char('x')});
    for (std::string_view line : short_title_label) host.add_keys(keys({typing(line), {key_enter()}}));
    host.add_keys({key_char('i'), key_enter()});
    printer.fail_at(0, not_ready);

    Program program(host, printer);
    const int status = program.run();

    EXPECT_EQ(status, 5);
    ASSERT_EQ(host.kept_report.size(), 1u);  // no row-1 report: the trap did not take it
    const std::string report =
        "Appel de fonction interdit dans ligne " + std::to_string(GetParam().line) + " de module GALVINOR";
    EXPECT_TRUE(is_report(utf8(host.kept_report[0]), report)) << utf8(host.kept_report[0]);
    EXPECT_EQ(printer.bytes, "");
}

INSTANTIATE_TEST_SUITE_P(ErrorTrap, ErrorInsideTheTrap,
                         ::testing::Values(InsideTrapCase{"beep_of_the_trap", FailingConsoleHost::Where::bell, 64010},
                                           InsideTrapCase{"answer_to_the_prompt", FailingConsoleHost::Where::key_wait,
                                                          64020}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TrapSetCase {
    const char* name;
    bool trap_set;
    int line;
    std::string row_1;  // from column 2; empty when the trap does not take the error
};

class StatementError : public ::testing::TestWithParam<TrapSetCase> {};

TEST_P(StatementError, IsReportedOnRow1OnlyOnceTheTrapIsSet) {
    ScriptedHost host;
    host.is_interactive = false;
    RecordingPrinter printer;
    Program program(host, printer);
    program.console.start_console();
    if (GetParam().trap_set) program.trap.set_error_trap(64000);

    int status = -1;
    try {
        program.statement(GetParam().line, [] { raise_error(5); });
    } catch (const ProgramEnd& end) {
        status = end.status;
    }

    EXPECT_EQ(status, 5);
    const std::string report =
        "Appel de fonction interdit dans ligne " + std::to_string(GetParam().line) + " de module GALVINOR";
    const Screen& screen = program.console.screen();
    const std::string row_1 = row_text(screen, report_row);
    const std::string shown = " " + GetParam().row_1;
    EXPECT_EQ(row_1.substr(0, shown.size()), shown);
    EXPECT_EQ(row_1.find_first_not_of(' ', shown.size()), std::string::npos) << row_1;
    ASSERT_FALSE(host.kept_report.empty());
    EXPECT_TRUE(is_report(utf8(host.kept_report.back()), report)) << utf8(host.kept_report.back());
    if (GetParam().row_1.empty()) {
        EXPECT_EQ(host.kept_report.size(), 1u);
    } else {
        ASSERT_EQ(host.kept_report.size(), 2u);
        EXPECT_EQ(utf8(host.kept_report[0]) + " ", GetParam().row_1);
    }
}

INSTANTIATE_TEST_SUITE_P(ErrorTrap, StatementError,
                         ::testing::Values(TrapSetCase{"before_line_90", false, 50, ""},
                                           TrapSetCase{"after_line_90", true, 2070, row_1_report(5, 2070)}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace galvinor
