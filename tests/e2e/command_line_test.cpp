// The command line of the real program: what each option answers, with no
// terminal at all; --printer winning over GALVINOR_LPT1; --list-printers
// against a CUPS server of the test's own.
#include "command.hpp"
#include "harness.hpp"
#include "private_cupsd.hpp"
#include "program_view.hpp"
#include "tcp_listener.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace galvinor::e2e {
namespace {

// The build hands over the path through a macro. Each test runs the program behind it as a
// separate process and judges it by exit status and output, not by calls into its code.
const std::string program = GALVINOR_BINARY;

// A CUPS_SERVER that nothing answers on, so that no CUPS of the machine
// shows up in a listing.
const std::string no_cups = "CUPS_SERVER=/nonexistent/galvinor-test/cups.sock";

// Splits at each newline and drops it. A final newline adds no empty line, while one in the middle
// does: "a\n\nb\n" gives "a", "", "b". Empty text gives an empty vector, so callers check for that
// before they use front() or back().
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // On a last line without newline, end is npos and the count becomes a huge number; substr
        // cuts it down to the rest of the text.
        lines.push_back(text.substr(start, end - start));
        // The break must come before start is moved: npos + 1 wraps to 0, and the loop would begin
        // the text again without end.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

enum class Stream { out, err };
// Complaints are looked for on the first line, since the usage may follow them. The LPT1 line of a
// listing is the last, after whatever the listing says of other printers.
enum class Line { first, last };

// One row of the table, filled by position, so the order of the fields matters to each row. The
// name becomes part of the test's name in GoogleTest: letters, digits and underscores only, and no
// two rows alike.
struct CommandCase {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    // In the table 0 goes with Stream::out and 2 with Stream::err. The value 2 also switches on
    // the check of the usage line.
    int status;
    Stream stream;  // the one that speaks; the other stays empty
    Line line;
    // Only a prefix is compared. The row list_printers_default can thus ask for "LPT1 : " and
    // leave open which printer follows.
    std::string starts_with;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CommandCase. A failure then shows the row's name instead of a dump of the struct.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandLineTable : public ::testing::TestWithParam<CommandCase> {};

// Runs the program once for the row, picks the stream that should speak, and checks three things:
// the exit status, the silence of the other stream, and the start of the chosen line.
TEST_P(CommandLineTable, AnswersOnItsStreamWithItsStatus) {
    const CommandCase& c = GetParam();
    // GetParam() gives a const reference, so the row's environment is copied before the CUPS
    // setting is added to it.
    std::vector<std::string> env = c.env;
    env.push_back(no_cups);
    const CommandResult result = run_command(program, c.args, env);
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    const std::string& spoken = c.stream == Stream::out ? result.out : result.err;
    const std::string& silent = c.stream == Stream::out ? result.err : result.out;
    EXPECT_EQ(silent, "");
    // An assertion that stops the test, because back() just below and front() or back() on the
    // split lines are undefined on something empty. Text that isn't empty yields at least one
    // line.
    ASSERT_FALSE(spoken.empty());
    EXPECT_EQ(spoken.back(), '\n');
    const std::vector<std::string> lines = lines_of(spoken);
    const std::string& line = c.line == Line::first ? lines.front() : lines.back();
    EXPECT_TRUE(line.starts_with(c.starts_with)) << spoken;
    // A wrong command line is answered with the short usage after the complaint.
    if (c.status == 2 && lines.size() > 1) {
        // Applies to the second line and only when there is one: a complaint that stands alone on
        // its line passes too.
        EXPECT_TRUE(lines[1].starts_with("Usage : galvinor")) << spoken;
    }
}

// No CUPS server answers in the rows that use this, so the queue can't be looked up. The listing
// is still expected to name the value and the variable it came from.
const std::string from_env = "GALVINOR_LPT1=cups:from-env";
// The same value has two outcomes in the table: --list-printers reports it within the listing and
// exits with 0, while a normal start refuses it with 2.
const std::string refused_env = "GALVINOR_LPT1=lpd://old-server/queue";
const std::string version_line = std::string("galvinor ") + GALVINOR_VERSION;
// The end of the message for an ordinary file and for a missing path outside /dev. The listing
// test and the start-up test both build their expected lines from it, which holds the two to the
// same words.
const std::string instead = "preview:DOSSIER garde les octets de l'imprimante dans des fichiers .prn";

// One case to a row or two, as a table reads.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineTable,
    ::testing::Values(
        CommandCase{"help", {"--help"}, {}, 0, Stream::out, Line::first, "Usage : galvinor [OPTION]..."},
        CommandCase{"version", {"--version"}, {}, 0, Stream::out, Line::first, version_line},
        CommandCase{"help_wins_over_version", {"--version", "--help"}, {}, 0, Stream::out, Line::first, "Usage :"},
        CommandCase{"list_printers_default", {"--list-printers"}, {}, 0, Stream::out, Line::last,
                    "LPT1 : "},
        CommandCase{"list_printers_from_env", {"--list-printers"}, {from_env}, 0, Stream::out, Line::last,
                    "LPT1 : cups:from-env (GALVINOR_LPT1)"},
        CommandCase{"printer_beats_env", {"--printer=preview:/tmp/labels", "--list-printers"}, {from_env}, 0,
                    Stream::out, Line::last, "LPT1 : preview:/tmp/labels (--printer)"},
        CommandCase{"short_printer_beats_env", {"-p", "socket://[::1]:9101", "--list-printers"}, {from_env}, 0,
                    Stream::out, Line::last, "LPT1 : socket://[::1]:9101 (--printer)"},
        CommandCase{"list_printers_names_a_refused_value", {"--list-printers"}, {refused_env}, 0, Stream::out,
                    Line::last, "LPT1 : lpd://old-server/queue ne nomme aucune imprimante (GALVINOR_LPT1)"},
        CommandCase{"refused_env", {}, {refused_env}, 2, Stream::err, Line::first,
                    "galvinor : imprimante inconnue : lpd://old-server/queue"},
        // A valid --printer gets past the printer check that the variable fails.
        CommandCase{"printer_beats_refused_env", {"-p", "/dev/null"}, {refused_env}, 2, Stream::err, Line::first,
                    "galvinor : la sortie doit être un terminal"},
        CommandCase{"refused_printer", {"--printer", "lpd://x"}, {}, 2, Stream::err, Line::first,
                    "galvinor : imprimante inconnue : lpd://x"},
        CommandCase{"empty_printer", {"--printer="}, {from_env}, 2, Stream::err, Line::first,
                    "galvinor : imprimante inconnue : "},
        // What the user gave is echoed as text: its control characters and
        // broken UTF-8 cannot retitle or switch the terminal.
        CommandCase{"refused_printer_with_controls", {"--printer", "lpd://\x1b]0;x\x07\x1b[?1049h\xff"}, {}, 2,
                    Stream::err, Line::first, "galvinor : imprimante inconnue : lpd://\\x1B]0;x\\x07\\x1B[?1049h\\xFF"},
        CommandCase{"unknown_option_with_controls", {"--\x1b[31m"}, {}, 2, Stream::err, Line::first,
                    "galvinor : option inconnue : --\\x1B[31m"},
        CommandCase{"catalogue_name_with_controls", {"--catalogue=/nonexistent/\x1b[2J.csv"}, {}, 2, Stream::err,
                    Line::first, "galvinor : /nonexistent/\\x1B[2J.csv : fichier introuvable"},
        CommandCase{"preview_folder_with_controls", {"--catalogue=/nonexistent/c.csv", "-p", "preview:/nonexistent/\x1b[2J/x"},
                    {}, 2, Stream::err, Line::first,
                    "galvinor : preview:/nonexistent/\\x1B[2J/x : le dossier /nonexistent/\\x1B[2J n'existe pas"},
        CommandCase{"listing_of_a_value_with_controls", {"--list-printers"}, {"GALVINOR_LPT1=lpd://\x1b[2J"}, 0,
                    Stream::out, Line::last, "LPT1 : lpd://\\x1B[2J ne nomme aucune imprimante (GALVINOR_LPT1)"},
        CommandCase{"unknown_long_option", {"--colour"}, {}, 2, Stream::err, Line::first,
                    "galvinor : option inconnue : --colour"},
        CommandCase{"unknown_short_option", {"-x"}, {}, 2, Stream::err, Line::first,
                    "galvinor : option inconnue : -x"},
        CommandCase{"unknown_option_after_help", {"--help", "--colour"}, {}, 2, Stream::err, Line::first,
                    "galvinor : option inconnue : --colour"},
        CommandCase{"missing_argument_long", {"--printer"}, {}, 2, Stream::err, Line::first,
                    "galvinor : l'option --printer demande un argument"},
        CommandCase{"missing_argument_short", {"--list-printers", "-p"}, {}, 2, Stream::err, Line::first,
                    "galvinor : l'option -p demande un argument"},
        CommandCase{"operand", {"etiquette.txt"}, {}, 2, Stream::err, Line::first,
                    "galvinor : argument inattendu : etiquette.txt"},
        CommandCase{"catalogue_option_without_catalogue", {"--copies=2"}, {}, 2, Stream::err, Line::first,
                    "galvinor : l'option --copies va avec --catalogue"},
        CommandCase{"copies_out_of_range", {"--catalogue=c.csv", "--copies=1000"}, {}, 2, Stream::err, Line::first,
                    "galvinor : valeur invalide pour --copies : 1000 (de 1 à 999)"},
        CommandCase{"first_not_a_count", {"--catalogue=c.csv", "--first=0"}, {}, 2, Stream::err, Line::first,
                    "galvinor : valeur invalide pour --first : 0 (un nombre à partir de 1)"},
        CommandCase{"catalogue_not_there", {"--catalogue=/nonexistent/galvinor-test.csv"}, {}, 2, Stream::err,
                    Line::first, "galvinor : /nonexistent/galvinor-test.csv : fichier introuvable"},
        CommandCase{"catalogue_refused_printer", {"--catalogue=c.csv", "-p", "lpd://x"}, {}, 2, Stream::err,
                    Line::first, "galvinor : imprimante inconnue : lpd://x"}),
    [](const auto& param_info) { return param_info.param.name; });
// clang-format on

// --help lists every option at one column, a long help going on under it,
// and fits a terminal of 80 columns.
TEST(CommandLine, HelpListsEachOptionAtOneColumn) {
    const std::string help = run_command(program, {"--help"}).out;
    // The texts are searched with a newline on both sides, so each must be a whole line. The
    // leading spaces count: an option or a continuation that moves by one column is no longer
    // found.
    for (const std::string line :
         {"  -p, --printer=CIBLE      l'imprimante derrière LPT1 (l'emporte sur",
          "                             socket://HÔTE[:PORT]  imprimante réseau (port 9100)",
          "                             preview:DOSSIER       imprimante virtuelle",
          "      --catalogue=FICHIER  imprime une étiquette par enregistrement d'un fichier",
          "                           CSV (- : l'entrée standard), sans terminal :",
          "      --copies=N           imprime chaque étiquette N fois (1 à 999)",
          "      --help               affiche cette aide", "      --version            affiche la version"}) {
        EXPECT_NE(help.find("\n" + line + "\n"), std::string::npos) << line << "\n" << help;
    }
    // Comparing with an empty vector, instead of asking for empty(), makes a failure print the
    // lines that are too wide.
    EXPECT_EQ(lines_wider_than(help, 80), std::vector<std::string>{});
}

// A wrong command line gets each run's options, and only those it takes,
// on lines that fit a terminal of 80 columns.
TEST(CommandLine, AWrongCommandLineGetsTheUsageOfEachRun) {
    const CommandResult result = run_command(program, {"--bogus"}, {no_cups});
    EXPECT_EQ(result.status, 2);
    // The whole of stderr is compared, not a prefix as in the table. An option added to or taken
    // from a run's usage has to be changed here as well.
    EXPECT_EQ(result.err, "galvinor : option inconnue : --bogus\n"
                          "Usage : galvinor [-p CIBLE] [--list-printers] [--sheet=FEUILLE]\n"
                          "                 [--sheet-start=N] [--sheet-offset=X,Y] [--help] [--version]\n"
                          "        galvinor --catalogue=FICHIER [--copies=N] [--first=K] [--first-copy=C]\n"
                          "                 [--header] [--check] [--encoding=CODAGE] [-p CIBLE]\n"
                          "        galvinor --calibrate [--sheet=FEUILLE] [--sheet-offset=X,Y] [-p CIBLE]\n"
                          "Essayez « galvinor --help ».\n");
}

// The LPT1 line of --list-printers says what stands in the way of the
// target it names, in the words of the start-up; looking creates nothing.
TEST(CommandLine, ListPrintersSaysWhatIsWrongWithLpt1) {
    const test::TempDir dir;
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the program looks at it.
    std::ofstream(dir / "file") << "not a printer";
    const std::string d = dir.path().string();
    // Each row pairs a value for -p with the remark expected after it; an empty note means that
    // the line ends at "(--printer)". The paths cover a folder that could be created, one whose
    // parent is missing, files, folders and devices.
    const struct {
        std::string value;
        std::string note;
    } cases[] = {
        {"preview:" + d + "/labels", "le dossier n'existe pas, il sera créé au démarrage"},
        {"preview:" + d + "/none/labels", "le dossier " + d + "/none n'existe pas"},
        {"preview:" + d + "/file", "n'est pas un dossier"},
        {"preview:" + d, ""},
        {d + "/file", "est un fichier ordinaire, pas une imprimante (" + instead + ")"},
        {d, "est un dossier, pas une imprimante (preview:" + d +
                " y garderait les octets de l'imprimante dans des "
                "fichiers .prn)"},
        {d + "/lp9", "n'existe pas, et hors de /dev aucune imprimante n'y viendra (" + instead + ")"},
        {"/dev/galvinor-lp9", "n'existe pas"},
        {"/dev/null", ""},
    };
    // The rows share one directory and run in order. Nothing is cleaned between them, so a folder
    // created by one of the runs would still be there for the check after the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const CommandResult result = run_command(program, {"--list-printers", "-p", c.value}, {no_cups});
        EXPECT_EQ(result.status, 0) << result.err;
        ASSERT_FALSE(lines_of(result.out).empty());
        // The value /dev/galvinor-lp9 must give "LPT1 : /dev/galvinor-lp9 (--printer) : n'existe
        // pas", and /dev/null just "LPT1 : /dev/null (--printer)". The inner parentheses are
        // needed, as + binds tighter than ?: does.
        EXPECT_EQ(lines_of(result.out).back(),
                  "LPT1 : " + c.value + " (--printer)" + (c.note.empty() ? "" : " : " + c.note));
    }
    // Only "file", written by the test itself, may remain. The "labels" folder, which the listing
    // says will be created at start-up, must not have appeared. The iterator promises no order,
    // which doesn't matter with a single expected name.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"file"});
}

// On a terminal, a wrong command line is answered before the terminal is
// taken over: no alternate screen, no mode changed.
TEST(CommandLine, UsageErrorLeavesTheTerminalAlone) {
    // Two kinds of wrong command line: an option that doesn't exist, and a known one without its
    // argument.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--colour"}, {"--printer"}}) {
        SCOPED_TRACE(args.front());
        // A new harness for each run, so that the output and modes checked below belong to that
        // run alone.
        Harness h;
        h.start(program, args);
        EXPECT_EQ(h.wait_exit(), 2);
        EXPECT_TRUE(h.stderr_text().starts_with("galvinor : ")) << h.stderr_text();
        // Terminal control sequences begin with ESC, so output without that byte can't have
        // switched or coloured anything.
        EXPECT_EQ(h.output().find('\x1b'), std::string::npos) << h.output();
        // Mode 1049 is the alternate screen. The test wants no value for it at all, which is
        // stricter than finding it switched off.
        EXPECT_FALSE(h.dec_mode(1049).has_value());
    }
}

// A printer path that can never print is refused before the terminal is
// taken, in one line that says what works; a FIFO, and a device under /dev
// that a printer plugged in later would bring, still start the program.
TEST(CommandLine, TargetThatCanNeverPrintIsRefusedAtStart) {
    const test::TempDir dir;
    // Opening the stream is what creates the file; it stays empty. An ordinary file is to be
    // refused whatever it holds.
    std::ofstream(dir / "out.prn") << "";
    const std::string d = dir.path().string();
    // The first value has no slash, so it is looked up in the working directory and counts as a
    // path outside /dev. The missing /dev/galvinor-lp9 is the counterpart: equally absent, yet
    // accepted.
    const struct {
        std::string value;
        std::string line;  // empty: the program starts
    } cases[] = {
        {"galvinor-no-such-lpt1", "galvinor : galvinor-no-such-lpt1 : n'existe pas, et hors de /dev aucune imprimante "
                                  "n'y viendra (" +
                                      instead + ")"},
        {d + "/out.prn",
         "galvinor : " + d + "/out.prn : est un fichier ordinaire, pas une imprimante (" + instead + ")"},
        {d, "galvinor : " + d + " : est un dossier, pas une imprimante (preview:" + d +
                " y garderait les octets de l'imprimante dans des fichiers .prn)"},
        {d + "/none/lp0", "galvinor : " + d +
                              "/none/lp0 : n'existe pas, et hors de /dev aucune imprimante n'y "
                              "viendra (" +
                              instead + ")"},
        {"/dev/galvinor-lp9", ""},
        {d + "/fifo", ""},
    };
    // The table holds only the FIFO's name, so creating it here, before the loop, is early enough.
    // If this failed, the row would name a missing path outside /dev, which is refused, and the
    // test would fail for a misleading reason; hence the assertion.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Harness h;
        h.start(program, {"-p", c.value});
        if (c.line.empty()) {
            // The test opens no reading end of the FIFO, and the device doesn't exist, yet the
            // title must show: the program may not wait for the printer before it starts. EXPECT
            // rather than ASSERT lets the other rows run after a failure.
            EXPECT_TRUE(at_title(h)) << h.screen_text() << h.stderr_text();
            // Keys and signal are sent one after the other, and either may end the program first.
            // So the check below asks only that it ends, not with which status.
            h.type(" q");
            h.signal(SIGTERM);
            EXPECT_TRUE(h.wait_exit().has_value());
            continue;
        }
        EXPECT_EQ(h.wait_exit(), 2);
        // An exact comparison: a refused target gets its one line, without the usage that follows
        // an unknown option.
        EXPECT_EQ(h.stderr_text(), c.line + "\n");
        EXPECT_EQ(h.output().find('\x1b'), std::string::npos) << h.output();
        EXPECT_FALSE(h.dec_mode(1049).has_value());
    }
}

// On the terminal, a label goes to the printer that --printer names, and
// nothing to the one of GALVINOR_LPT1.
TEST(CommandLine, PrinterOptionBeatsTheVariableOnThePrintout) {
    // Both targets are real pseudo-terminals that the test can read, so a label sent to the wrong
    // one would be seen there and not just be missing from the right one.
    PrinterPty named_by_env;
    PrinterPty named_by_option;
    HarnessOptions options;
    // The environment goes into the options before the harness is built from them, and the program
    // starts later still.
    options.env = {"GALVINOR_LPT1=" + named_by_env.path()};
    Harness h(options);
    h.start(program, {"--printer", named_by_option.path()});
    ASSERT_TRUE(at_title(h)) << h.screen_text() << h.stderr_text();
    h.type(" ");
    ASSERT_TRUE(at_form(h)) << h.screen_text();
    // The text goes into the form, and the five returns lead on to the action prompt. A change in
    // the number of steps through the form changes the number of returns needed here.
    h.type("OPTION\r\r\r\r\r");
    ASSERT_TRUE(at_action_prompt(h)) << h.screen_text();
    // Counted before the key is sent: the prompt has beeped already, and a count taken after "i"
    // could include the new beep and make the wait below fail.
    const int bells = h.bell_count();
    h.type("i");
    // The action prompt beeps again once the label is out.
    ASSERT_TRUE(h.wait_for([&] { return h.bell_count() == bells + 1; })) << h.screen_text();
    // Read only after the bell has announced the end of printing; earlier, part of the label could
    // still be missing.
    const std::string printed = named_by_option.read_available();
    // ESC @ is the ESC/P command that initialises the printer, so the label starts from a known
    // state. The @ isn't a hexadecimal digit, which ends the \x1b escape in the literal.
    EXPECT_TRUE(printed.starts_with("\x1b@")) << printed;
    EXPECT_NE(printed.find("OPTION"), std::string::npos) << printed;
    EXPECT_EQ(named_by_env.read_available(), "");
    h.type("q");
    EXPECT_EQ(h.wait_exit(), 0) << h.stderr_text();
}

// The lines of a listing that name CUPS queues, in order.
std::vector<std::string> queue_lines(const std::string& listing) {
    std::vector<std::string> queues;
    // A queue's line begins with two columns for the mark, blank or "* ". The LPT1 line may
    // contain "cups:" too, but begins otherwise and is left out.
    for (const std::string& line : lines_of(listing))
        if (line.starts_with("  cups:") || line.starts_with("* cups:")) queues.push_back(line);
    return queues;
}

// GoogleTest builds a new fixture for each test, so each has its own server and queues. That is
// why one test can stop the server without touching the other.
class ListPrinters : public ::testing::Test {
protected:
    void SetUp() override {
        // The queues' device is never reached: the listing only asks the server.
        cupsd.add_raw_queue("etiquettes", "socket://127.0.0.1:9");
        cupsd.add_raw_queue("laser", "socket://127.0.0.1:9");
        // Stopping a queue and refusing its jobs are separate states in CUPS. Setting both makes
        // the listing show "arrêtée" and "refuse les travaux" on one line.
        cupsd.stop_queue("laser");
        cupsd.reject_jobs("laser");
        // The default queue is also what "cups:" without a name stands for in the last case of the
        // first test.
        cupsd.set_default("etiquettes");
    }

    // lpt1 is a whole "NAME=value" setting, or empty to pass none. --list-printers comes after the
    // caller's arguments, so args must not end with an option still waiting for its argument.
    CommandResult list(const std::vector<std::string>& args, const std::string& lpt1) const {
        std::vector<std::string> all_args = args;
        all_args.push_back("--list-printers");
        std::vector<std::string> env{cupsd.server_variable()};
        if (!lpt1.empty()) env.push_back(lpt1);
        return run_command(program, all_args, env);
    }

    test::PrivateCupsd cupsd;
};

TEST_F(ListPrinters, ShowsEachQueueWithItsStateAndMarksTheOneInUse) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string lpt1;
        std::vector<std::string> queues;
        std::string last_line;
    };
    // The two texts leave out the first two columns, which each case adds as blank or "* ". The
    // padding belongs to the expected output: "etiquettes" with 2 spaces and "laser" with 7 both
    // take 12 columns.
    const std::string ready = "cups:etiquettes  file CUPS, prête, ESC/P brut, file par défaut (cups:)";
    const std::string stopped = "cups:laser       file CUPS, arrêtée, refuse les travaux, état : paused, ESC/P brut";
    const std::vector<Case> cases = {
        {"a device in use, no queue marked",
         {},
         "GALVINOR_LPT1=/dev/null",
         {"  " + ready, "  " + stopped},
         "LPT1 : /dev/null (GALVINOR_LPT1)"},
        {"the queue named by the variable",
         {},
         "GALVINOR_LPT1=cups:laser",
         {"  " + ready, "* " + stopped},
         "LPT1 : cups:laser (GALVINOR_LPT1)"},
        {"--printer beats the variable",
         {"-p", "cups:etiquettes"},
         "GALVINOR_LPT1=cups:laser",
         {"* " + ready, "  " + stopped},
         "LPT1 : cups:etiquettes (--printer)"},
        {"cups: alone is the default queue",
         {"--printer=cups:"},
         "",
         {"* " + ready, "  " + stopped},
         "LPT1 : cups: (--printer)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandResult result = list(c.args, c.lpt1);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        // Comparing whole vectors checks the order and number of the queues along with their text,
        // so an extra queue or a second mark fails as well.
        EXPECT_EQ(queue_lines(result.out), c.queues) << result.out;
        ASSERT_FALSE(result.out.empty());
        EXPECT_EQ(lines_of(result.out).back(), c.last_line) << result.out;
    }
}

TEST_F(ListPrinters, SaysSoWhenTheServerDoesNotAnswer) {
    // SetUp has already run, so the address is one where a server did answer, and CUPS_SERVER
    // still points to it.
    cupsd.stop_server();
    const CommandResult result = list({}, "GALVINOR_LPT1=cups:etiquettes");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(queue_lines(result.out), std::vector<std::string>{}) << result.out;
    const std::vector<std::string> lines = lines_of(result.out);
    // The size is unsigned: with fewer than two lines, size() - 2 would wrap to a huge index.
    ASSERT_GE(lines.size(), 2u) << result.out;
    EXPECT_EQ(lines[lines.size() - 2], "CUPS : aucun serveur ne répond (" + cupsd.server() + ")");
    // The queue can't be confirmed without a server, but the listing still names the target and
    // its source, and the run counts as a success.
    EXPECT_EQ(lines.back(), "LPT1 : cups:etiquettes (GALVINOR_LPT1)");
}

// A server that takes the connection and never answers (a hung cupsd, or
// something else on its port) is one that does not answer: the listing ends.
TEST(ListPrintersOfAServerThatNeverAnswers, SaysSoAndEnds) {
    // Stands outside the ListPrinters fixture because it needs no cupsd, just a port that accepts
    // connections.
    test::TcpListener silent(test::TcpListener::Mode::read_all);
    const std::string server = "127.0.0.1:" + std::to_string(silent.port());
    const CommandResult result =
        run_command(program, {"--list-printers"}, {"CUPS_SERVER=" + server, "GALVINOR_LPT1=/dev/null"}, 30000);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_GE(lines.size(), 2u) << result.out;
    EXPECT_EQ(lines[lines.size() - 2], "CUPS : aucun serveur ne répond (" + server + ")");
    // Shows that the program did connect. Without this, a connection that failed at once would
    // give the same message, and the case of a silent server would go untested.
    EXPECT_FALSE(silent.connections().empty());
}

}  // namespace
}  // namespace galvinor::e2e
