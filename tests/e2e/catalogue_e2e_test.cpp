// The catalogue of the real program: no terminal needed, the form's bytes
// for the same lines, nothing printed from a file with faults, a stop that
// says where to resume, one CUPS job and one set of preview files a label;
// and the line that says where the form's labels went.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "command.hpp"
#include "harness.hpp"
#include "ipp_proxy.hpp"
#include "printed_label.hpp"
#include "private_cupsd.hpp"
#include "program_view.hpp"
#include "sanitized_build.hpp"
#include "tcp_listener.hpp"
#include "temp_dir.hpp"

namespace galvinor::e2e {
namespace {

using test::file_content;
using test::IppProxy;
using test::PrivateCupsd;
using test::TcpListener;
using test::TempDir;

// Tests run this binary as a separate process, so they see only its streams, its exit status and
// what reaches the printer.
const std::string program = GALVINOR_BINARY;
const std::string sample = GALVINOR_SAMPLE_CATALOGUE;
// Used for the wait on the CUPS listener, because a job can still be travelling through the
// spooler after the program has exited.
constexpr int job_timeout_ms = 15000;

// Titles of 0, 12, 13 and 24 characters, and accented lines.
const std::vector<Label> labels = {
    {{{"", ""}, {"Ligne seule", "Ligne seule"}, {"", ""}, {"", ""}, {"", ""}}},
    {{{"DOUZE CARACT", "DOUZE CARACT"}, {"Jeux", "Jeux"}, {"", ""}, {"", ""}, {"1991", "1991"}}},
    {{{"TREIZE CARACT", "TREIZE CARACT"}, {"Archivé 1994", "Archiv\x82 1994"}, {"", ""}, {"x", "x"}, {"", ""}}},
    {{{"ABCDEFGHIJKLMNOPQRSTUVWX", "ABCDEFGHIJKLMNOPQRSTUVWX"},
      {"Ça; là", "\x80"
                 "a; l\x85"},
      {"\"Données\" été", "\"Donn\x82"
                          "es\" \x82t\x82"},
      {"ñ ü ß", "\xA4 \x81 \xE1"},
      {"3'1/2 HD", "3'1/2 HD"}}},
};

// Quotes a field only when it holds a semicolon or a double quote, and doubles each inner quote:
// `"Données" été` becomes `"""Données"" été"`. A line break does not trigger quoting, so the
// labels used here must not contain one.
std::string csv_field(const std::string& text) {
    if (text.find_first_of(";\"") == std::string::npos) return text;
    std::string quoted = "\"";
    // Both branches have to be std::string for the conditional to compile. Going byte by byte is
    // fine for UTF-8, since no byte of a multi-byte character equals an ASCII quote.
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Writes the typed half of each line, not the printed half. Empty lines keep their separators, so
// the first of `labels` becomes `;Ligne seule;;;`. With one CRLF-ended line per label and no
// header, the label at index i sits on file line i + 1, which the messages checked below rely on.
std::string csv_of(const std::vector<Label>& of) {
    std::string file;
    for (const Label& label : of) {
        for (std::size_t i = 0; i < label.size(); ++i) file += (i == 0 ? "" : ";") + csv_field(label[i].typed);
        file += "\r\n";
    }
    return file;
}

std::filesystem::path write_file(const TempDir& dir, const std::string& name, const std::string& content) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path reaches a caller that starts the program on it.
    std::ofstream(dir / name, std::ios::binary) << content;
    return dir / name;
}

// Titles count from 1 while the vector counts from 0: index 6 is "DISK 7". The text is plain
// ASCII, so the typed and the printed halves are the same.
std::vector<Label> numbered(int count) {
    std::vector<Label> out;
    for (int i = 1; i <= count; ++i) {
        const std::string title = "DISK " + std::to_string(i);
        out.push_back({{{title, title}, {"Sauvegarde", "Sauvegarde"}, {"", ""}, {"", ""}, {"", ""}}});
    }
    return out;
}

// Joins the expected printer bytes of the labels with nothing between them. `from` is a zero-based
// index, so a run with --first=7 is compared with from = 6; an index past the end gives an empty
// string.
std::string bytes_of(const std::vector<Label>& of, std::size_t from = 0) {
    std::string bytes;
    for (std::size_t i = from; i < of.size(); ++i) bytes += label_bytes(of[i]);
    return bytes;
}

// Drops one final newline, then takes what follows the newline before it: for "a\nb\n", end is 3,
// the search finds 1, and one character from index 2 gives "b". When there is no earlier newline,
// npos + 1 wraps to 0 and the length comes out as end, so the whole text is returned.
std::string last_line(const std::string& text) {
    const std::size_t end = text.ends_with('\n') ? text.size() - 1 : text.size();
    return text.substr(text.rfind('\n', end - 1) + 1, end - text.rfind('\n', end - 1) - 1);
}

// The words of the command that the last line gives after `marker`, up to
// the line's end or its next " ; ", read back as a shell reads them.
std::vector<std::string> command_after(const std::string& line, const std::string& marker) {
    const std::size_t at = line.find(marker);
    if (at == std::string::npos) return {};
    const std::size_t begin = at + marker.size();
    const std::string text = line.substr(begin, line.find(" ; ", begin) - begin);
    std::vector<std::string> words(1);
    bool quoted = false;
    for (const char c : text) {
        if (c == '\'') quoted = !quoted;
        else if (c == ' ' && !quoted) words.emplace_back();
        else words.back() += c;
    }
    return words;
}

// Runs the command a last line gives, with the same program.
CommandResult run_again(const std::vector<std::string>& command, const std::vector<std::string>& env = {}) {
    if (command.empty() || command.front() != program) return {-1, "", "not a command of the program"};
    return run_command(program, std::vector<std::string>(command.begin() + 1, command.end()), env, 30000);
}

// The form's printout of one label on a pseudo-terminal printer.
std::string form_bytes(const Label& label) {
    PrinterPty printer;
    Harness h(printer_at(printer.path()));
    h.start(program);
    // A failure is returned as text instead of asserted, so the caller's comparison fails and
    // shows the screen in its message.
    if (!type_label(h, label)) return "no form: " + h.screen_text();
    h.type("i");
    // The label is read before "q" is typed, so the program is not told to quit while its output
    // is still awaited.
    const std::string bytes = printer.read_until(label_bytes(label).size());
    h.type("q");
    h.wait_exit();
    return bytes;
}

TEST(Catalogue, PrintsTheFormsBytesForTheSameLines) {
    TempDir dir;
    PrinterPty printer;
    const CommandResult run = run_command(
        program, {"--catalogue=" + write_file(dir, "c.csv", csv_of(labels)).string(), "-p", printer.path()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // Only the start of the summary is compared, because the line goes on with a duration that
    // varies.
    EXPECT_TRUE(last_line(run.err).starts_with("4 étiquettes imprimées sur " + printer.path() + " en ")) << run.err;
    const std::string catalogue = printer.read_until(bytes_of(labels).size());
    std::size_t at = 0;
    for (const Label& label : labels) {
        SCOPED_TRACE(label[0].typed);
        const std::string form = form_bytes(label);
        EXPECT_EQ(form, label_bytes(label));
        // `at` is the offset of the current label in the catalogue's output; each form printout is
        // compared with the slice of its own length.
        EXPECT_EQ(catalogue.substr(at, form.size()), form);
        at += form.size();
    }
    // The form printouts laid end to end must account for everything read from the catalogue run,
    // with nothing extra between or after the labels.
    EXPECT_EQ(at, catalogue.size());
}

TEST(Catalogue, AFileWithFaultsPrintsNothingAndListsThemAll) {
    TempDir dir;
    PrinterPty printer;
    const auto file = write_file(dir, "c.csv", "OK;1\nTROP LONG POUR UN TITRE !;2\nOK;3\nPrix;10 €\n");
    const CommandResult run = run_command(program, {"--catalogue", file.string(), "-p", printer.path()});
    EXPECT_EQ(run.status, 2);
    // The whole of standard error is compared, so both faults must be reported, in file order.
    // Lines and fields are both counted from 1.
    EXPECT_EQ(run.err, file.string() + ":2: champ 1 : ligne de 25 caractères, 24 au plus\n" + file.string() +
                           ":4: champ 2 : caractère absent de la page de codes 850 : « € » (U+20AC)\n");
    EXPECT_EQ(printer.read_available(), "");
}

// The same three labels as spreadsheets and DOS write them, in
// tests/e2e/fixtures/. labels-utf8.csv was written by hand; from it,
// with LibreOffice 7.4 (Debian 12, HOME in a fresh folder):
//   soffice --headless --infilter="CSV:44,34,76,1" --convert-to xlsx labels.csv
//   soffice --headless --convert-to csv labels.xlsx
// wrote libreoffice-windows-1252.csv, its default CSV export (filter "Text -
// txt - csv (StarCalc)" with its default options: Windows-1252, commas).
// No DOS is at hand: dos-cp850.csv is labels-utf8.csv with CR LF line ends
// turned into code page 850 by iconv (sed 's/$/\r/' | iconv -t CP850).
TEST(Catalogue, SpreadsheetAndDosFilesPrintAsTheirText) {
    const std::string fixtures = GALVINOR_TEST_FIXTURES;
    const auto printed = [](const std::vector<std::string>& args) {
        PrinterPty printer;
        std::vector<std::string> with_printer = args;
        with_printer.insert(with_printer.end(), {"--header", "-p", printer.path()});
        const CommandResult run = run_command(program, with_printer);
        EXPECT_EQ(run.status, 0) << run.err;
        return printer.read_available();
    };
    const std::string utf8 = printed({"--catalogue=" + fixtures + "/labels-utf8.csv"});
    ASSERT_NE(utf8.find("Comptabilit\x82"), std::string::npos) << utf8;
    const struct {
        std::string file;
        std::string encoding;  // --encoding, when given
        std::string read_as;
    } cases[] = {
        {"labels-utf8.csv", "", "UTF-8"},
        {"libreoffice-windows-1252.csv", "", "Windows-1252"},
        {"libreoffice-windows-1252.csv", "--encoding=windows-1252", "Windows-1252"},
        {"dos-cp850.csv", "--encoding=cp850", "CP850"},
        {"dos-cp850.csv", "--encoding=CP850", "CP850"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.encoding);
        std::vector<std::string> args = {"--catalogue=" + fixtures + "/" + c.file};
        if (!c.encoding.empty()) args.push_back(c.encoding);
        std::vector<std::string> check = args;
        check.insert(check.end(), {"--header", "--check"});
        const CommandResult run = run_command(program, check);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "3 étiquettes à imprimer, lu en " + c.read_as + "\n");
        EXPECT_EQ(printed(args), utf8);
    }
}

// A byte no character of the file's encoding has is refused with its line
// and field, and one line then says how to save the file as UTF-8; a
// character code page 850 lacks is refused as in a UTF-8 file.
TEST(Catalogue, RefusalsOfTheEncodingSayHowToSaveAsUtf8) {
    const std::string advice =
        "galvinor : enregistrez le fichier en UTF-8 : LibreOffice, Enregistrer sous, Texte CSV, « Éditer les "
        "paramètres du filtre », Jeu de caractères « Unicode (UTF-8) » ; Excel, Enregistrer sous, « CSV UTF-8 "
        "(délimité par des virgules) » ; ou --encoding=windows-1252 ou cp850\n";
    const struct {
        const char* name;
        std::string content;
        std::string encoding;
        std::string faults;  // after the file's name
        bool advice;
    } cases[] = {
        {"undefined in Windows-1252", "Archiv\xE9\nPrix;\x81\n", "",
         ":2: champ 2 : octet 0x81 sans caractère en "
         "Windows-1252\n",
         true},
        {"Windows-1252 read as UTF-8", "Archiv\xE9\n", "--encoding=utf-8",
         ":1: champ 1 : UTF-8 invalide (octet "
         "0xE9)\n",
         true},
        {"a character code page 850 lacks", "C\x9Cur;10 \x80\n", "",
         ":1: champ 1 : caractère absent de la page de codes 850 : « œ » (U+0153)\nc.csv:1: champ 2 : caractère absent "
         "de la page de codes 850 : « € » (U+20AC)\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = write_file(dir, "c.csv", c.content);
        std::vector<std::string> args = {"--catalogue=c.csv", "--check"};
        if (!c.encoding.empty()) args.push_back(c.encoding);
        const std::string command = "cd '" + dir.path().string() + "' && exec '" + program + "' \"$@\"";
        std::vector<std::string> shell = {"-c", command, "sh"};
        shell.insert(shell.end(), args.begin(), args.end());
        const CommandResult run = run_command("/bin/sh", shell);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "c.csv" + c.faults + (c.advice ? advice : ""));
    }
    const CommandResult unknown = run_command(program, {"--catalogue=c.csv", "--encoding=latin9"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(
        unknown.err.starts_with("galvinor : valeur invalide pour --encoding : latin9 (utf-8, windows-1252, cp850)\n"))
        << unknown.err;
}

TEST(Catalogue, CheckCountsTheLabelsAndPrintsNothing) {
    PrinterPty printer;
    const CommandResult run = run_command(
        program, {"--catalogue=" + sample, "--header", "--check", "--copies=2", "--first=2", "-p", printer.path()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "8 étiquettes à imprimer, lu en UTF-8\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(printer.read_available(), "");
}

TEST(Catalogue, StandardInputIsAFileToo) {
    PrinterPty printer;
    HarnessOptions options;
    options.stdin_from_pty = false;
    options.stdin_bytes = csv_of(numbered(3));
    options.stdout_on_pty = false;
    Harness h(options);
    h.start(program, {"--catalogue=-", "--copies=2", "-p", printer.path()});
    EXPECT_EQ(h.wait_exit(), 0) << h.stderr_text();
    const std::vector<Label> three = numbered(3);
    // Copies are grouped by label: both copies of the first come out before the second starts.
    EXPECT_EQ(printer.read_until(2 * bytes_of(three).size()), label_bytes(three[0]) + label_bytes(three[0]) +
                                                                  label_bytes(three[1]) + label_bytes(three[1]) +
                                                                  label_bytes(three[2]) + label_bytes(three[2]));
    EXPECT_TRUE(last_line(h.stderr_text()).starts_with("6 étiquettes imprimées sur ")) << h.stderr_text();
}

// The sample of the README, on the virtual printer: one set of files a
// label, each the bytes of its label.
TEST(Catalogue, TheSampleLeavesOneSetOfPreviewFilesALabel) {
    TempDir dir;
    const CommandResult run =
        run_command(program, {"--catalogue=" + sample, "--header", "-p", "preview:" + dir.path().string()}, {}, 30000);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(
        last_line(run.err).starts_with("5 étiquettes dans " + dir.path().string() + "/ : label-0001 à label-0005 en "))
        << run.err;
    // Each set also has other formats, so only the .prn files are counted, one for each label.
    int sets = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        sets += entry.path().extension() == ".prn";
    EXPECT_EQ(sets, 5);
    const std::string first = file_content(dir / "label-0001.prn");
    // The literal is split after \x82 because the "f" that follows is a hexadecimal digit and
    // would be taken into the escape.
    EXPECT_EQ(first, label_bytes({{{"JEUX", "JEUX"},
                                   {"Disquette 1/3", "Disquette 1/3"},
                                   {"Aventure et réflexion", "Aventure et r\x82"
                                                             "flexion"},
                                   {"", ""},
                                   {"MORVALEN 1991", "MORVALEN 1991"}}}));
    EXPECT_TRUE(std::filesystem::exists(dir / "label-0005.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "label-0005.pdf"));
}

// On a terminal, standard error shows the progress in place, and the last
// line stays once the progress is cleared.
TEST(Catalogue, ProgressOnATerminalIsOneLineClearedAtTheEnd) {
    TempDir dir;
    const auto file = write_file(dir, "c.csv", csv_of(numbered(3)));
    PrinterPty printer;
    HarnessOptions options;
    // With standard error on the terminal, the progress and the summary land in h.output() and on
    // the emulated screen.
    options.stderr_on_pty = true;
    Harness h(options);
    h.start(program, {"--catalogue=" + file.string(), "-p", printer.path()});
    EXPECT_EQ(h.wait_exit(), 0);
    // The bar has 20 cells: one label of 3 gives 6.67, cut to 6 marks. The erase sequence after
    // the title removes what a longer earlier line would leave behind.
    EXPECT_NE(h.output().find("\r[######--------------] 1/3 DISK 1\x1b[K"), std::string::npos) << h.output();
    EXPECT_NE(h.output().find("\r\x1b[K3 étiquettes imprimées sur " + printer.path() + " en "), std::string::npos)
        << h.output();
    EXPECT_TRUE(h.row_text(1).starts_with("3 étiquettes imprimées sur ")) << h.screen_text();
    // The raw output does contain the bar, as checked above; the screen must not, since the
    // summary has replaced it on the first row.
    EXPECT_FALSE(h.screen_contains("[#")) << h.screen_text();
}

// SIGTERM while the printer holds the first label: the run ends within a
// second with 128 + 15 and says where to resume; resuming prints them all.
TEST(Catalogue, SigtermOnAStalledPrinterEndsAtOnceAndSaysWhereToResume) {
    TempDir dir;
    const std::vector<Label> twenty = numbered(20);
    const auto file = write_file(dir, "c.csv", csv_of(twenty));
    PrinterPty printer;
    printer.stall();
    HarnessOptions options;
    options.stdin_from_pty = false;
    Harness h(options);
    h.start(program, {"--catalogue=" + file.string(), "--first=7", "-p", printer.path()});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto signalled = std::chrono::steady_clock::now();
    h.signal(SIGTERM);
    EXPECT_EQ(h.wait_exit(1000), 128 + SIGTERM) << h.stderr_text();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(1));
    const std::string line = last_line(h.stderr_text());
    EXPECT_TRUE(line.ends_with(" ; l'étiquette 7 (ligne 7, « DISK 7 ») n'est pas imprimée : reprendre avec " + program +
                               " --catalogue=" + file.string() + " --first=7 -p " + printer.path()))
        << h.stderr_text();
    printer.resume();
    EXPECT_EQ(printer.read_available(), "");

    const CommandResult resumed = run_again(command_after(line, "reprendre avec "));
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(printer.read_until(bytes_of(twenty, 6).size()), bytes_of(twenty, 6));
}

// A printer not ready at a label's first byte: with a terminal, the
// question names the error; Enter sends the label from its first byte once
// the printer is there.
TEST(Catalogue, NotReadyWithATerminalAsksAndEnterRetries) {
    // Under /dev, where a printer plugged in later appears.
    TempDir dir("/dev/shm");
    const std::vector<Label> two = numbered(2);
    const auto file = write_file(dir, "c.csv", csv_of(two));
    const std::filesystem::path plug = dir / "printer";
    PrinterPty printer;
    Harness h;
    h.start(program, {"--catalogue=" + file.string(), "-p", plug.string()});
    const std::string question =
        "Imprimante non prête : erreur 68, Périphérique non disponible. Entrée pour réessayer, Q pour arrêter : ";
    ASSERT_TRUE(h.wait_for([&] { return h.stderr_text().find(question) != std::string::npos; })) << h.stderr_text();
    std::filesystem::create_symlink(printer.path(), plug);
    h.enter();
    EXPECT_EQ(h.wait_exit(), 0) << h.stderr_text();
    EXPECT_EQ(printer.read_until(bytes_of(two).size()), bytes_of(two));
}

TEST(Catalogue, NotReadyWithoutATerminalStopsAtOnce) {
    TempDir dir("/dev/shm");
    const auto file = write_file(dir, "c.csv", csv_of(numbered(2)));
    const CommandResult run = run_command(program, {"--catalogue=" + file.string(), "-p", (dir / "none").string()});
    EXPECT_EQ(run.status, 68);
    EXPECT_EQ(run.err, "galvinor : imprimante : erreur 68, Périphérique non disponible, à l'étiquette 1\n0 étiquette "
                       "imprimée sur " +
                           (dir / "none").string() +
                           " en 0,0 s ; l'étiquette 1 (ligne 1, « DISK 1 ») n'est pas imprimée : reprendre avec " +
                           program + " --catalogue=" + file.string() + " --first=1 -p " + (dir / "none").string() +
                           "\n");
}

// The command that resumes a run gives the encoding it was given, spelt as
// --encoding takes it, whatever case the user typed.
TEST(Catalogue, TheResumeCommandGivesTheEncodingAsTheOptionSpellsIt) {
    TempDir dir("/dev/shm");
    const auto file = write_file(dir, "c.csv", csv_of(numbered(2)));
    const std::string none = (dir / "none").string();
    const std::pair<std::string, std::string> cases[] = {
        {"--encoding=Windows-1252", "--encoding=windows-1252"},
        {"--encoding=CP850", "--encoding=cp850"},
        {"--encoding=UTF-8", "--encoding=utf-8"},
    };
    for (const auto& [given, resumed] : cases) {
        SCOPED_TRACE(given);
        const CommandResult run = run_command(program, {"--catalogue=" + file.string(), given, "-p", none});
        EXPECT_EQ(run.status, 68);
        EXPECT_TRUE(run.err.ends_with(" : reprendre avec " + program + " --catalogue=" + file.string() + " " + resumed +
                                      " --first=1 -p " + none + "\n"))
            << run.err;
    }
}

// A termination signal while the file is still to come ends the run within
// the second, with 128 + the signal and a last line that says so; nothing
// printed. The reading waits on the file and on the signals together.
TEST(Catalogue, ASignalWhileTheFileIsReadEndsTheRunAtOnce) {
    TempDir dir;
    const std::filesystem::path fifo = dir / "fifo.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    PrinterPty printer;
    struct Case {
        const char* what;
        HarnessOptions options;
        std::vector<std::string> args;
        int signal;  // 0: Ctrl+C typed on the terminal
        std::string said;
    };
    HarnessOptions silent_pipe;
    silent_pipe.stdin_from_pty = false;
    silent_pipe.stdin_kept_open = true;
    HarnessOptions half_a_line = silent_pipe;
    half_a_line.stdin_bytes = "DISK 1;Sauvegarde\nDISK 2;Sauve";
    HarnessOptions terminal;
    const std::string standard_input = "galvinor : <entrée standard> : lecture interrompue";
    const std::string on_fifo = "galvinor : " + fifo.string() + " : lecture interrompue";
    const std::string nothing = ", aucune étiquette imprimée";
    const std::vector<Case> cases = {
        {"a pipe that says nothing", silent_pipe, {"--catalogue=-"}, SIGTERM, standard_input + nothing},
        {"a pipe that stops halfway", half_a_line, {"--catalogue=-"}, SIGHUP, standard_input + nothing},
        {"a FIFO with no writer", {}, {"--catalogue=" + fifo.string()}, SIGTERM, on_fifo + nothing},
        {"a FIFO with no writer, checked", {}, {"--catalogue=" + fifo.string(), "--check"}, SIGINT, on_fifo},
        {"a catalogue typed on the terminal", terminal, {"--catalogue=-"}, 0, standard_input + nothing},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        HarnessOptions options = row.options;
        options.stdout_on_pty = false;
        Harness h(options);
        std::vector<std::string> args = row.args;
        args.insert(args.end(), {"-p", printer.path()});
        h.start(program, args);
        if (row.signal == 0) {
            h.type("DISK 1;Sauvegarde\rDISK 2");
            ASSERT_TRUE(h.settle(300));
            h.send("\x03");
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            h.signal(row.signal);
        }
        const int expected = 128 + (row.signal == 0 ? SIGINT : row.signal);
        EXPECT_EQ(h.wait_exit(1000), expected) << h.stderr_text();
        EXPECT_EQ(last_line(h.stderr_text()), row.said) << h.stderr_text();
    }
    EXPECT_EQ(printer.read_available(), "");
}

// A file that is no text ends its check at its first NUL byte, with one
// line; a field of any length is checked in a memory that does not grow
// with it (the address space held to 100 MB for a field of 200).
TEST(Catalogue, EndlessFieldsAreCheckedInBoundedMemory) {
    const CommandResult zero = run_command(program, {"--catalogue=/dev/zero", "--check"}, {}, 5000);
    EXPECT_EQ(zero.status, 2);
    EXPECT_EQ(zero.err, "/dev/zero:1: octet nul : ce n'est pas un fichier texte, la lecture s'arrête\n");
    if (test::sanitized_build) GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
    const CommandResult field =
        run_command("/bin/sh",
                    {"-c",
                     "ulimit -v 100000 && { head -c 200000000 /dev/zero | tr '\\0' A; printf ';x\\n'; } | exec \"$0\" "
                     "--catalogue=- --check",
                     program},
                    {}, 60000);
    EXPECT_EQ(field.status, 2);
    EXPECT_EQ(field.err, "<entrée standard>:1: champ 1 : ligne de 200000000 caractères, 24 au plus\n");
}

// Against a CUPS server of the test's own: one job a label, titled with it.
TEST(Catalogue, EachLabelIsOneCupsJobTitledWithItsTitle) {
    // Declared before the CUPS server and so destroyed after it: the queue's destination outlives
    // the server that sends to it.
    TcpListener listener;
    PrivateCupsd cups;
    cups.add_raw_queue("Q", listener.uri());
    TempDir dir;
    const std::vector<Label> three = numbered(3);
    const auto file = write_file(dir, "c.csv", csv_of(three));
    // The environment variable points the program at the private server instead of the system's
    // own.
    const CommandResult run =
        run_command(program, {"--catalogue=" + file.string(), "-p", "cups:Q"}, {cups.server_variable()}, 30000);
    EXPECT_EQ(run.status, 0) << run.err << cups.error_log();
    EXPECT_TRUE(last_line(run.err).starts_with("3 étiquettes imprimées sur cups:Q en ")) << run.err;
    EXPECT_EQ(listener.wait_for_bytes(bytes_of(three).size(), job_timeout_ms), bytes_of(three)) << cups.error_log();
    EXPECT_EQ(cups.job_titles("Q"), (std::vector<std::string>{"DISK 1", "DISK 2", "DISK 3"}));
}

// What the last line says of the printout that may not have printed:
// label, copy (1 without copies) and the bytes the printer has of it (0 for
// one not printed).
// label, copy (1 without copies) and the most bytes the printer may have
// of it (0 for one not printed, all of them for one that may be printed).
struct Stop {
    int label = 0;
    int copy = 1;
    std::size_t held = 0;
    bool maybe_printed = false;
};

std::optional<Stop> stop_in(const std::string& line) {
    static const std::regex label_cut(
        "(?:l'exemplaire ([0-9]+) sur [0-9]+ de )?l'étiquette ([0-9]+) \\(ligne [0-9]+, « [^»]* »\\) "
        "(?:est coupée? \\(l'imprimante en a reçu (?:au plus )?([0-9]+) octets? sur [0-9]+\\)|n'est pas "
        "imprimée?|(a peut-être été imprimée?)) : ");
    std::smatch found;
    if (!std::regex_search(line, found, label_cut)) return std::nullopt;
    Stop stop;
    stop.label = std::stoi(found[2]);
    if (found[1].matched) stop.copy = std::stoi(found[1]);
    if (found[3].matched) stop.held = std::stoul(found[3]);
    stop.maybe_printed = found[4].matched;
    return stop;
}

// A network printer that stops reading in the middle of a catalogue: the
// run ends with its last line, whether the limit passes (24) or a signal
// comes first (128 + 15, within the second). The label held up is cut, its
// connection reset: the printer gets no more of it than the line says,
// and the command the line gives prints the rest, each label once.
TEST(Catalogue, APrinterThatStopsReadingEndsTheRunWithItsLastLine) {
    struct Case {
        const char* what;
        int signal;
        int status;
    };
    for (const Case row : {Case{"the limit passes", 0, 24}, Case{"SIGTERM", SIGTERM, 128 + SIGTERM}}) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const std::vector<Label> many = numbered(1000);
        const auto file = write_file(dir, "c.csv", csv_of(many));
        TcpListener printer(TcpListener::Mode::stop_reading);
        HarnessOptions options;
        options.stdin_from_pty = false;
        Harness h(options);
        h.start(program, {"--catalogue=" + file.string(), "-p", printer.uri()});
        if (row.signal != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            const auto signalled = std::chrono::steady_clock::now();
            h.signal(row.signal);
            EXPECT_EQ(h.wait_exit(1000), row.status) << h.stderr_text();
            EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(1));
        } else {
            // The printer's kernel still takes a few bytes now and then as
            // it packs its buffer: each is progress.
            EXPECT_EQ(h.wait_exit(60000), row.status) << h.stderr_text();
        }
        const std::string line = last_line(h.stderr_text());
        const std::optional<Stop> stop = stop_in(line);
        ASSERT_TRUE(stop) << h.stderr_text();
        ASSERT_GT(stop->label, 1);
        const auto cut = static_cast<std::size_t>(stop->label - 1);
        EXPECT_TRUE(line.starts_with(std::to_string(cut) + " étiquette")) << line;
        printer.set_mode(TcpListener::Mode::read_all);
        ASSERT_TRUE(printer.wait_for_end(0));
        // The printer has the labels counted printed, and no more of the
        // one cut than the line says it may have.
        const std::string before = bytes_of(std::vector<Label>(many.begin(), many.begin() + stop->label - 1));
        const std::string received = printer.received();
        ASSERT_TRUE(received.starts_with(before)) << line;
        const std::string held = received.substr(before.size());
        const std::string label = label_bytes(many[cut]);
        EXPECT_TRUE(label.starts_with(held)) << line;
        EXPECT_LE(held.size(), stop->maybe_printed ? label.size() : stop->held) << line;
        if (!stop->maybe_printed) {
            EXPECT_LT(held.size(), label.size()) << line;
        }

        // The command for what the printer has: a label whole needs no more.
        const bool whole_there = held == label;
        const CommandResult resumed = run_again(command_after(line, whole_there ? "sinon, avec " : "reprendre avec "));
        EXPECT_EQ(resumed.status, 0) << resumed.err;
        const std::string whole = before + held + bytes_of(many, whole_there ? cut + 1 : cut);
        EXPECT_EQ(printer.wait_for_bytes(whole.size()), whole);
    }
}

// --copies=5 on a printer that stops taking bytes once its buffer is full,
// stopped by SIGTERM wherever it is: the line names the copy, and the
// command it gives prints exactly the copies that are missing, every label
// five times in all.
TEST(Catalogue, CopiesResumeAtTheCopyTheyStoppedIn) {
    TempDir dir;
    constexpr int count = 1000;
    const std::vector<Label> labels_of_file = numbered(count);
    const auto file = write_file(dir, "c.csv", csv_of(labels_of_file));
    PrinterPty printer;
    HarnessOptions options;
    options.stdin_from_pty = false;
    Harness h(options);
    h.start(program, {"--catalogue=" + file.string(), "--copies=5", "-p", printer.path()});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    h.signal(SIGTERM);
    EXPECT_EQ(h.wait_exit(1000), 128 + SIGTERM) << h.stderr_text();
    const std::string line = last_line(h.stderr_text());
    const std::optional<Stop> stop = stop_in(line);
    ASSERT_TRUE(stop) << line;
    EXPECT_NE(line.find(" --copies=5 --first=" + std::to_string(stop->label) +
                        (stop->copy > 1 ? " --first-copy=" + std::to_string(stop->copy) : std::string()) + " -p "),
              std::string::npos)
        << line;
    std::string expected;
    for (int label = 1; label <= count; ++label)
        for (int copy = 1; copy <= 5; ++copy) {
            if (label == stop->label && copy == stop->copy)
                expected += label_bytes(labels_of_file[static_cast<std::size_t>(label - 1)]).substr(0, stop->held);
            if (label > stop->label || (label == stop->label && copy >= stop->copy)) continue;
            expected += label_bytes(labels_of_file[static_cast<std::size_t>(label - 1)]);
        }
    // Compared whole, but not shown whole when they differ.
    EXPECT_TRUE(printer.read_until(expected.size()) == expected);

    // The printer is read while the command runs, as it would print.
    const std::vector<std::string> command = command_after(line, "reprendre avec ");
    ASSERT_FALSE(command.empty());
    Harness resumed(options);
    resumed.start(program, std::vector<std::string>(command.begin() + 1, command.end()));
    std::string rest;
    for (int label = stop->label; label <= count; ++label)
        for (int copy = label == stop->label ? stop->copy : 1; copy <= 5; ++copy)
            rest += label_bytes(labels_of_file[static_cast<std::size_t>(label - 1)]);
    EXPECT_TRUE(printer.read_until(rest.size(), 30000) == rest);
    EXPECT_EQ(resumed.wait_exit(), 0) << resumed.stderr_text();
    const int printed = 5 * (stop->label - 1) + stop->copy - 1;
    EXPECT_TRUE(
        last_line(resumed.stderr_text()).starts_with(std::to_string(5 * count - printed) + " étiquettes imprimées"))
        << resumed.stderr_text();
}

// cupsd stops once it has printed the second label, its answer to the
// document lost on the way: nobody can say whether the label printed. The
// line says it may have, and gives both ways to go on.
TEST(Catalogue, ACupsServerGoneWithTheAnswerLeavesTheLabelMaybePrinted) {
    TcpListener listener;
    TempDir dir;
    const std::vector<Label> three = numbered(3);
    const auto file = write_file(dir, "c.csv", csv_of(three));
    std::string line;
    {
        PrivateCupsd cups;
        cups.add_raw_queue("Q", listener.uri());
        // The requests of a label: Get-Printer-Attributes, Create-Job, Send-Document.
        IppProxy proxy(cups.server(), {IppProxy::Fault::lose_answer, 6});
        HarnessOptions options;
        options.stdin_from_pty = false;
        options.env = {proxy.server_variable()};
        Harness h(options);
        h.start(program, {"--catalogue=" + file.string(), "-p", "cups:Q"});
        EXPECT_EQ(listener.wait_for_bytes(bytes_of(three).size() - label_bytes(three[2]).size(), job_timeout_ms),
                  bytes_of(three).substr(0, bytes_of(three).size() - label_bytes(three[2]).size()));
        cups.stop_server();
        EXPECT_EQ(h.wait_exit(5000), 57) << h.stderr_text();
        line = last_line(h.stderr_text());
    }
    const std::string command = program + " --catalogue=" + file.string();
    EXPECT_TRUE(line.starts_with("1 étiquette imprimée sur cups:Q en ")) << line;
    EXPECT_TRUE(line.ends_with(" ; l'étiquette 2 (ligne 2, « DISK 2 ») a peut-être été imprimée : si elle manque, "
                               "reprendre avec " +
                               command + " --first=2 -p cups:Q ; sinon, avec " + command + " --first=3 -p cups:Q"))
        << line;
    // It is there: the second way.
    PrivateCupsd again;
    again.add_raw_queue("Q", listener.uri());
    const CommandResult resumed = run_again(command_after(line, "sinon, avec "), {again.server_variable()});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(listener.wait_for_bytes(bytes_of(three).size(), job_timeout_ms), bytes_of(three));
}

// The form's labels: once the terminal is given back, one line says how
// many went where; none printed, no line.
TEST(FormSummary, SaysWhereTheLabelsWentOnceTheTerminalIsBack) {
    TempDir dir;
    Harness h(printer_at("preview:" + dir.path().string()));
    h.start(program);
    ASSERT_TRUE(type_label(h, labels[1])) << h.screen_text();
    for (int i = 0; i < 3; ++i) {
        const int bells = h.bell_count();
        h.type("i");
        // Each print ends with one beep at the prompt, so waiting for it keeps the next "i" from
        // being typed ahead. The count is taken afresh on each turn, as earlier keys may have
        // beeped too.
        ASSERT_TRUE(h.wait_for([&] { return h.bell_count() == bells + 1; })) << h.screen_text();
    }
    h.type("q");
    EXPECT_EQ(h.wait_exit(), 0);
    // The form's summary has no duration, unlike the catalogue's, so the whole of standard error
    // can be compared.
    EXPECT_EQ(h.stderr_text(), "3 étiquettes dans " + dir.path().string() + "/ : label-0001 à label-0003\n");

    PrinterPty printer;
    Harness one(printer_at(printer.path()));
    one.start(program);
    ASSERT_TRUE(type_label(one, labels[1])) << one.screen_text();
    one.type("i");
    // Waits for the label on the printer before quitting.
    printer.read_until(label_bytes(labels[1]).size());
    one.type("q");
    EXPECT_EQ(one.wait_exit(), 0);
    EXPECT_EQ(one.stderr_text(), "1 étiquette imprimée sur " + printer.path() + "\n");

    Harness none(printer_at(printer.path()));
    none.start(program);
    ASSERT_TRUE(at_title(none));
    none.type(" ");
    ASSERT_TRUE(at_form(none));
    // The Ctrl+C byte, sent while the form is still open, ends the program with no label printed,
    // so standard error must stay empty.
    none.send("\x03");
    none.wait_exit();
    EXPECT_EQ(none.stderr_text(), "");
}

}  // namespace
}  // namespace galvinor::e2e
