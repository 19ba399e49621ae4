// A printer that fails at any byte of a label, with any device condition.
// At a byte of line 6010 the user is asked to make the printer ready and the
// label then comes out whole; at any later byte the failure is reported on
// row 1 with the line of the step that sent the byte, and the program ends
// with the error's number, nothing after that byte being sent.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "cp850/cp850.hpp"
#include "cycle/program.hpp"
#include "frame_log.hpp"
#include "hex_bytes.hpp"
#include "recording_printer.hpp"
#include "scripted_host.hpp"

namespace galvinor {
namespace {

using namespace galvinor::test;
using namespace std::string_literals;

constexpr std::string_view printer_prompt = "Imprimante NON PRETE !! Tapez ENTER "_cp850;
constexpr std::string_view unforeseen_error = "Erreur non prévue N° "_cp850;
constexpr int first_printer_step = 6010;
constexpr int prompt_row = 2;
constexpr int report_row = 1;
constexpr int device_gone = 68;

// The code page 850 bytes of a row from column col, as the screen holds them.
std::string cells_at(const Screen& screen, int row, int col, int length) {
    std::string out;
    for (int c = col; c < col + length && c <= screen.width; ++c) out.push_back(static_cast<char>(screen.at(row, c).ch));
    return out;
}

// One printer step and the bytes it sends.
struct Step {
    int line;
    std::string bytes;
};

struct LabelCase {
    const char* name;
    std::array<Text, 5> lines;
    std::vector<Step> steps;
};

const std::string blanks_2(2, ' ');
const std::string blanks_7(7, ' ');
const std::string blanks_10(10, ' ');
const std::string blanks_12(12, ' ');

// Every step of the printout between them: an expanded title, a centred
// line, an empty line and a line of one blank; a double-height title with
// an accented letter and three empty lines.
const LabelCase labels[] = {
    {"expanded_title",
     {"ARCHIVES", "Lot 3", "", " ", "1994"},
     {
         {6010, "\x1B@\x1Bx\x01\x1B" "E"},
         {6030, "\x1BW\x01" + blanks_2 + "ARCHIVES" + "\x1BW\x00\r\n"s},
         {6050, "\x1B" "F\r\n"},
         {6060, blanks_10 + "Lot 3\r\n"},
         {6054, "\r\n"},
         {6060, blanks_12 + " \r\n"},
         {6060, blanks_10 + "1994\r\n"},
         {6072, "\x1B@"},
         {6082, "\r\n"},
         {6082, "\r\n"},
         {6082, "\r\n"},
     }},
    {"double_height_title",
     {Text("Sauvegarde complète"_cp850), "", "", "", "Disque 2/2"},
     {
         {6010, "\x1B@\x1Bx\x01\x1B" "E"},
         {6040, "\x1Bw\x01" + blanks_2 + "Sauvegarde compl\x8Ate" + "\x1Bw\x00\r\n"s},
         {6050, "\x1B" "F\r\n"},
         {6054, "\r\n"},
         {6054, "\r\n"},
         {6054, "\r\n"},
         {6060, blanks_7 + "Disque 2/2\r\n"},
         {6072, "\x1B@"},
         {6082, "\r\n"},
         {6082, "\r\n"},
         {6082, "\r\n"},
     }},
};

struct ConditionCase {
    const char* name;
    int number;
};

const ConditionCase conditions[] = {
    {"not_ready", 24}, {"device_fault", 25}, {"out_of_paper", 27}, {"other_failure", 57}, {"device_gone", 68},
};

std::string stream_of(const std::vector<Step>& steps) {
    std::string out;
    for (const Step& step : steps) out += step.bytes;
    return out;
}

int line_of_byte(const std::vector<Step>& steps, std::size_t k) {
    for (const Step& step : steps) {
        if (k < step.bytes.size()) return step.line;
        k -= step.bytes.size();
    }
    return 0;
}

// The row-1 report: put_number writes a blank, the digits and a blank.
std::string row_1_report(int number, int line) {
    return std::string(unforeseen_error) + " " + std::to_string(number) + "  Ligne  " + std::to_string(line) + " ";
}

// The program typing the label, choosing Print, and pressing Enter as many
// times as the printer prompt may ask.
struct PrintRun : FrameLog {
    PrintRun(const LabelCase& label, std::size_t failing_byte, int number, int attempts) {
        watch(host);
        host.add_keys({key_char('x')});
        for (const Text& line : label.lines) host.add_keys(keys({typing(line), {key_enter()}}));
        host.add_keys({key_char('i')});
        for (int n = 0; n < attempts; ++n) host.add_keys({key_enter()});
        printer.fail_at(failing_byte, number, attempts);
        Program program(host, printer);
        status = program.run();
    }

    // The waits at the printer prompt: each is announced by its own beep.
    std::size_t prompts() const {
        std::set<int> beeps;
        for (std::size_t f = 0; f < frames.size(); ++f)
            if (cells_at(frames[f], prompt_row, 2, static_cast<int>(printer_prompt.size())) == printer_prompt)
                beeps.insert(bells[f]);
        return beeps.size();
    }

    ScriptedHost host;
    RecordingPrinter printer;
    int status = -1;
};

class PrinterFailingAtEveryByte : public ::testing::TestWithParam<std::tuple<LabelCase, ConditionCase>> {};

TEST_P(PrinterFailingAtEveryByte, AsksAtLine6010AndReportsTheLineOfTheByteLater) {
    const auto& [label, condition] = GetParam();
    const std::string clean = stream_of(label.steps);
    for (std::size_t k = 0; k < clean.size(); ++k) {
        const int line = line_of_byte(label.steps, k);
        if (line == first_printer_step) {
            // The printer stays unusable for one try, or for two.
            for (int attempts : {1, 2}) {
                SCOPED_TRACE("byte " + std::to_string(k) + " of line 6010, " + std::to_string(attempts) + " tries");
                const PrintRun run(label, k, condition.number, attempts);
                EXPECT_EQ(run.prompts(), static_cast<std::size_t>(attempts));
                EXPECT_EQ(hex(run.printer.bytes), hex(clean.substr(0, k) + clean));
                EXPECT_EQ(run.printer.opens, condition.number == device_gone ? 1 + attempts : 1);
                EXPECT_EQ(cells_at(run.last_form_frame(), prompt_row, 2, 38), std::string(38, ' '));
                EXPECT_TRUE(run.host.kept_report.empty());
                EXPECT_EQ(run.status, 0);  // the keys ran out at the next action prompt
            }
            continue;
        }
        SCOPED_TRACE("byte " + std::to_string(k) + " of line " + std::to_string(line));
        const PrintRun run(label, k, condition.number, 1);
        EXPECT_EQ(run.prompts(), 0u);
        EXPECT_EQ(hex(run.printer.bytes), hex(clean.substr(0, k)));
        EXPECT_EQ(run.printer.opens, 1);
        const std::string report = row_1_report(condition.number, line);
        EXPECT_EQ(utf8(cells_at(run.last_form_frame(), report_row, 2, static_cast<int>(report.size()))),
                  utf8(report));
        EXPECT_EQ(run.status, condition.number);
    }
}

INSTANTIATE_TEST_SUITE_P(PrinterFaults, PrinterFailingAtEveryByte,
                         ::testing::Combine(::testing::ValuesIn(labels), ::testing::ValuesIn(conditions)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace galvinor
