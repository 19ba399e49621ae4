// Labels on sheets through the real program and a private cupsd: a queue
// with the Generic PDF Printer driver of cups-filters prints to a TCP
// listener of the test, which gets what CUPS's own filters made of each
// job. Each page is checked by qpdf, drawn by poppler, and each label's ink
// measured where the layout puts it. Raw queues and ESC/P drivers still get
// the label's bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "command.hpp"
#include "harness.hpp"
#include "ipp_everywhere.hpp"
#include "ipp_proxy.hpp"
#include "printed_label.hpp"
#include "private_cupsd.hpp"
#include "program_view.hpp"
#include "sheet_pages.hpp"
#include "sheets/sheet_layout.hpp"
#include "tcp_listener.hpp"
#include "temp_dir.hpp"

namespace galvinor::e2e {
namespace {

using test::IppProxy;
using test::PrivateCupsd;
using test::TcpListener;
using test::TempDir;

const std::string program = GALVINOR_BINARY;
const std::string render = GALVINOR_RENDER_BINARY;
const std::string generic_pdf = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";

// CUPS's filters take a second or two a job.
constexpr int job_timeout_ms = 30000;
// Where a label's ink may be, to the 0.2 mm of a printer's feed.
constexpr double tolerance = 0.2;
// The virtual printer's strip: the label's edge 2 mm from the picture's left
// and at the middle of its 0.25 mm outline from the top.
constexpr double strip_label_left = 2;
constexpr double strip_label_top = 0.125;

const Label first_label = {{
    {"DISQUETTE 1", "DISQUETTE 1"},
    {"Archivé 1994", "Archiv\x82 1994"},
    {"", ""},
    {"3'1/2 HD", "3'1/2 HD"},
    {"", ""},
}};
const Label second_label = {{
    {"SAUVEGARDE DU SERVEUR", "SAUVEGARDE DU SERVEUR"},
    {"Lundi", "Lundi"},
    {"", ""},
    {"", ""},
    {"Evard", "Evard"},
}};

sheets::SheetLayout layout_named(const std::string& name) { return sheets::read_layout(name).layout.value(); }

// The label's ink as the virtual printer draws it on the strip, from the
// top left corner of the label.
Box ink_on_label(const std::string& bytes) {
    TempDir dir;
    std::ofstream(dir / "label.prn", std::ios::binary) << bytes;
    const CommandResult drawn = run_command(render, {(dir / "label.prn").string(), (dir / "label.png").string()});
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    const std::optional<Box> ink = ink_box(test::decode_png(test::file_content(dir / "label.png")));
    EXPECT_TRUE(ink.has_value());
    return moved(ink.value_or(Box{}), -strip_label_left, -strip_label_top);
}

// Where the label's ink goes at `place`: the 69 x 36 mm label centred in
// its place, moved by the offset.
Box expected_ink(const std::string& bytes, const sheets::SheetLayout& layout, int place, double dx = 0, double dy = 0) {
    const sheets::Area label = layout.label_in_place(place);
    return moved(ink_on_label(bytes), label.left + dx, label.top + dy);
}

Box place_box(const sheets::SheetLayout& layout, int place, double dx = 0, double dy = 0) {
    const sheets::Area a = layout.place(place);
    return {a.left + dx, a.top + dy, a.left + a.width + dx, a.top + a.height + dy};
}

// The one page of a job, checked by qpdf and drawn at 360 dpi.
test::Grey sheet_of(const std::string& job) {
    const std::string pdf = pdf_in(job);
    EXPECT_FALSE(pdf.empty()) << job.substr(0, 200);
    const QpdfCheck check = qpdf_check(pdf);
    EXPECT_TRUE(check.sound) << check.said;
    const std::vector<test::Grey> pages = pdf_pages(pdf);
    EXPECT_EQ(pages.size(), 1u);
    return pages.empty() ? test::Grey{} : pages.front();
}

void expect_ink_at(const test::Grey& page, const Box& expected, const Box& where) {
    const std::optional<Box> ink = ink_box(page, where);
    ASSERT_TRUE(ink.has_value()) << "no ink in " << where;
    EXPECT_TRUE(same_box(*ink, expected, tolerance)) << "ink " << *ink << ", expected " << expected;
}

class SheetQueue : public ::testing::Test {
protected:
    SheetQueue() {
        cups.add_queue("Feuilles", printer.uri(), {"-P", generic_pdf}, {"PageSize=A4"});
        cups.add_raw_queue("Matricielle", dots.uri());
    }

    std::vector<std::string> env(const std::string& server = {}) const {
        return {"CUPS_SERVER=" + (server.empty() ? cups.server() : server), "XDG_STATE_HOME=" + state.path().string()};
    }
    HarnessOptions on(const std::string& target, const std::string& server = {}) const {
        HarnessOptions options = printer_at(target);
        const std::vector<std::string> more = env(server);
        options.env.insert(options.env.end(), more.begin(), more.end());
        return options;
    }
    std::filesystem::path state_file(const std::string& queue = "feuilles") const {
        return state / "galvinor" / ("cups-" + queue + ".sheet");
    }

    // The jobs the printer got, one connection each, once `count` have
    // ended.
    std::vector<std::string> jobs(std::size_t count) const {
        for (std::size_t i = 0; i < count; ++i)
            if (!printer.wait_for_end(i, job_timeout_ms)) ADD_FAILURE() << "job " << i + 1 << "\n" << cups.error_log();
        std::vector<std::string> got;
        for (const TcpListener::Connection& c : printer.connections()) got.push_back(c.bytes);
        return got;
    }

    CommandResult catalogue(const std::vector<std::string>& rows, const std::vector<std::string>& args) const {
        std::ofstream(folder / "labels.csv") << [&] {
            std::string text;
            for (const std::string& row : rows) text += row + "\n";
            return text;
        }();
        std::vector<std::string> all = {"--catalogue=" + (folder / "labels.csv").string(), "-p", "cups:Feuilles"};
        all.insert(all.end(), args.begin(), args.end());
        return run_command(program, all, env(), job_timeout_ms * 2);
    }

    TcpListener printer;
    TcpListener dots;
    PrivateCupsd cups;
    TempDir state;
    TempDir folder;
};

// Types the label and I; the label is out once the action prompt beeps again.
void print_on_form(Harness& h, const Label& label) {
    ASSERT_TRUE(type_label(h, label)) << h.screen_text();
    const int bells = h.bell_count();
    h.type("i");
    ASSERT_TRUE(h.wait_for([&] { return h.bell_count() == bells + 1; }, job_timeout_ms)) << h.screen_text();
}

// The form's label goes to place 1 of the A4 sheet of 70 x 36 mm labels
// the queue's paper calls for; the next run takes place 2 of the same sheet
// fed again.
TEST_F(SheetQueue, ALabelTypedOnTheFormGoesToTheNextPlaceAndTheNextRunTakesTheOneAfter) {
    const sheets::SheetLayout layout = layout_named("3475");
    const std::vector<std::pair<Label, int>> runs = {{first_label, 1}, {second_label, 2}};
    for (std::size_t run = 0; run < runs.size(); ++run) {
        SCOPED_TRACE(run);
        const auto& [label, place] = runs[run];
        Harness h(on("cups:Feuilles"));
        h.start(program);
        ASSERT_NO_FATAL_FAILURE(print_on_form(h, label));
        h.type("q");
        EXPECT_EQ(h.wait_exit(), 0);
        EXPECT_EQ(h.stderr_text(), "1 étiquette imprimée sur cups:Feuilles ; prochaine place : " +
                                       std::to_string(place + 1) + " sur 24 (feuille 3475)\n");
        const std::vector<std::string> got = jobs(run + 1);
        ASSERT_EQ(got.size(), run + 1);
        const test::Grey page = sheet_of(got[run]);
        // A4 at 360 dpi.
        EXPECT_NEAR(page.width * mm_per_pixel, 210, 0.2);
        EXPECT_NEAR(page.height * mm_per_pixel, 297, 0.2);
        const Box expected = expected_ink(label_bytes(label), layout, place);
        EXPECT_TRUE(same_box(ink_box(page).value_or(Box{}), expected, tolerance))
            << *ink_box(page) << ", expected " << expected;
    }
    EXPECT_EQ(test::file_content(state_file()), "galvinor sheet 1\nlayout 3475\nnext 3\noffset 0,0\n");
    EXPECT_EQ(dots.received(), "");
}

std::vector<std::string> numbered_rows(int count) {
    std::vector<std::string> rows;
    for (int i = 1; i <= count; ++i)
        rows.push_back("DISK " + std::to_string(i) + ";Sauvegarde;;Lot " + std::to_string(i));
    return rows;
}

// 50 labels: sheets of 24 filled in order, one job a sheet, the third with
// the last 2; every label inside its place.
TEST_F(SheetQueue, ACatalogueOf50LabelsFillsThreeSheetsOneJobEach) {
    const sheets::SheetLayout layout = layout_named("3475");
    const CommandResult result = catalogue(numbered_rows(50), {});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("50 étiquettes imprimées sur cups:Feuilles ; prochaine place : 3 sur 24 (feuille 3475)"),
              std::string::npos)
        << result.err;
    const std::vector<std::string> got = jobs(3);
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t sheet = 0; sheet < got.size(); ++sheet) {
        SCOPED_TRACE(sheet);
        const test::Grey page = sheet_of(got[sheet]);
        const int labels = sheet < 2 ? 24 : 2;
        for (int place = 1; place <= 24; ++place) {
            const std::optional<Box> ink = ink_box(page, place_box(layout, place));
            EXPECT_EQ(ink.has_value(), place <= labels) << place;
        }
        // Nothing outside the places.
        const std::optional<Box> all = ink_box(page);
        ASSERT_TRUE(all.has_value());
        EXPECT_GE(all->top, layout.place(1).top);
    }
    // The first and last label of the first sheet, measured.
    const auto bytes_of = [](int i) {
        const std::string title = "DISK " + std::to_string(i);
        const std::string lot = "Lot " + std::to_string(i);
        return label_bytes({{{title, title}, {"Sauvegarde", "Sauvegarde"}, {"", ""}, {lot, lot}, {"", ""}}});
    };
    const test::Grey first_sheet = sheet_of(got[0]);
    expect_ink_at(first_sheet, expected_ink(bytes_of(1), layout, 1), place_box(layout, 1));
    expect_ink_at(first_sheet, expected_ink(bytes_of(24), layout, 24), place_box(layout, 24));
    expect_ink_at(sheet_of(got[2]), expected_ink(bytes_of(50), layout, 2), place_box(layout, 2));
}

// A partly used sheet of 70 x 37 mm labels, its first four gone, and a
// printer that prints 1.5 mm right and 0.5 mm high: the labels go to places
// 5 and 6, moved back. The next run keeps all of it.
TEST_F(SheetQueue, ASheetStartAndAnOffsetMoveTheLabelsAndAreKept) {
    const sheets::SheetLayout layout = layout_named("3474");
    const CommandResult result =
        catalogue({"DISK 1;Un", "DISK 2;Deux"}, {"--sheet=3474", "--sheet-start=5", "--sheet-offset=-1.5,0.5"});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> got = jobs(1);
    ASSERT_EQ(got.size(), 1u);
    const test::Grey page = sheet_of(got[0]);
    const auto bytes_of = [](const std::string& title, const std::string& line) {
        return label_bytes({{{title, title}, {line, line}, {"", ""}, {"", ""}, {"", ""}}});
    };
    expect_ink_at(page, expected_ink(bytes_of("DISK 1", "Un"), layout, 5, -1.5, 0.5), place_box(layout, 5, -1.5, 0.5));
    expect_ink_at(page, expected_ink(bytes_of("DISK 2", "Deux"), layout, 6, -1.5, 0.5),
                  place_box(layout, 6, -1.5, 0.5));
    for (const int empty : {1, 4, 7}) EXPECT_FALSE(ink_box(page, place_box(layout, empty)).has_value()) << empty;
    EXPECT_EQ(test::file_content(state_file()), "galvinor sheet 1\nlayout 3474\nnext 7\noffset -1.5,0.5\n");
}

// The fraction of the pixels along a line that are inked.
double inked_along(const test::Grey& page, double x0, double y0, double x1, double y1) {
    int inked = 0;
    constexpr int samples = 400;
    for (int i = 0; i <= samples; ++i) {
        const double x = x0 + (x1 - x0) * i / samples;
        const double y = y0 + (y1 - y0) * i / samples;
        int darkest = 255;
        // The line's width, and a pixel either side of where it should be.
        for (int dx = -2; dx <= 2; ++dx)
            for (int dy = -2; dy <= 2; ++dy)
                darkest = std::min(
                    darkest, page.at(static_cast<int>(x / mm_per_pixel) + dx, static_cast<int>(y / mm_per_pixel) + dy));
        if (darkest < 128) ++inked;
    }
    return static_cast<double>(inked) / (samples + 1);
}

// Every place outlined and the rulers, moved by the offset, and no place
// taken.
TEST_F(SheetQueue, TheCalibrationSheetOutlinesEveryPlace) {
    const sheets::SheetLayout layout = layout_named("7664");
    const CommandResult result =
        run_command(program, {"--calibrate", "--sheet=7664", "--sheet-offset=1,-0.5", "-p", "cups:Feuilles"}, env(),
                    job_timeout_ms);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "feuille d'étalonnage imprimée sur cups:Feuilles (feuille 7664)\n");
    const std::vector<std::string> got = jobs(1);
    ASSERT_EQ(got.size(), 1u);
    const test::Grey page = sheet_of(got[0]);
    for (int place = 1; place <= layout.places(); ++place) {
        SCOPED_TRACE(place);
        const sheets::Area a = layout.place(place);
        const double left = a.left + 1, top = a.top - 0.5, right = left + a.width, bottom = top + a.height;
        EXPECT_GT(inked_along(page, left, top, right, top), 0.99);
        EXPECT_GT(inked_along(page, left, bottom, right, bottom), 0.99);
        EXPECT_GT(inked_along(page, left, top, left, bottom), 0.99);
        EXPECT_GT(inked_along(page, right, top, right, bottom), 0.99);
        // Nothing where the right edge would be without the offset (the
        // rulers, along the top and left edges, cross the other sides).
        const double middle = a.top + a.height / 2;
        EXPECT_LT(inked_along(page, a.left + a.width, middle - 10, a.left + a.width, middle + 10), 0.01);
    }
    // The top ruler's line, 8 mm below the edge, and a centimetre's tick.
    EXPECT_GT(inked_along(page, 20 + 1, 8 - 0.5, 190 + 1, 8 - 0.5), 0.99);
    EXPECT_GT(inked_along(page, 100 + 1, 8 - 0.5, 100 + 1, 11.5 - 0.5), 0.99);
    EXPECT_EQ(test::file_content(state_file()), "galvinor sheet 1\nlayout 7664\nnext 1\noffset 1,-0.5\n");
}

// A queue whose driver is for an ESC/P dot-matrix printer (CUPS's own Epson
// 9-pin), like a raw queue, gets the label's bytes as they are.
TEST_F(SheetQueue, AnEscpDriversQueueAndARawQueueGetTheBytes) {
    cups.add_queue("Epson", dots.uri(), {"-m", "drv:///sample.drv/epson9.ppd"});
    for (const std::string queue : {"Epson", "Matricielle"}) {
        SCOPED_TRACE(queue);
        Harness h(on("cups:" + queue));
        h.start(program);
        ASSERT_NO_FATAL_FAILURE(print_on_form(h, first_label));
        h.type("q");
        EXPECT_EQ(h.wait_exit(), 0);
        const std::string expected = label_bytes(first_label);
        EXPECT_EQ(dots.wait_for_bytes(expected.size() * (queue == "Epson" ? 1 : 2), job_timeout_ms)
                      .substr(queue == "Epson" ? 0 : expected.size()),
                  expected);
    }
    EXPECT_FALSE(std::filesystem::exists(state / "galvinor"));
    EXPECT_EQ(printer.received(), "");
}

// The server lost while the sheet's job goes: the job printed nothing, so
// the printer prompt comes and, after Enter, the label goes again, once,
// to the place it was to take.
TEST_F(SheetQueue, AJobLostAtItsEndKeepsItsPlaceAndGoesAgainAfterThePrompt) {
    IppProxy proxy(cups.server(), {IppProxy::Fault::cut, 3, 2000});
    Harness h(on("cups:Feuilles", proxy.server()));
    h.start(program);
    ASSERT_TRUE(type_label(h, first_label)) << h.screen_text();
    h.type("i");
    ASSERT_TRUE(at_not_ready_prompt(h)) << h.screen_text();
    EXPECT_FALSE(std::filesystem::exists(state_file())) << "no place taken";
    h.enter();
    ASSERT_TRUE(wait_for_grid_text(h, prompt_row, prompt_col, std::string(38, ' '))) << h.screen_text();
    ASSERT_TRUE(at_action_prompt(h)) << h.screen_text();
    h.type("q");
    EXPECT_EQ(h.wait_exit(), 0);
    const std::vector<std::string> got = jobs(1);
    ASSERT_EQ(got.size(), 1u);
    expect_ink_at(sheet_of(got[0]), expected_ink(label_bytes(first_label), layout_named("3475"), 1),
                  place_box(layout_named("3475"), 1));
    EXPECT_EQ(test::file_content(state_file()), "galvinor sheet 1\nlayout 3475\nnext 2\noffset 0,0\n");
}

// What cannot be printed is refused before anything is: one line that says
// why, status 2, no job, and the state file as it was.
TEST_F(SheetQueue, ABadSheetOrStateIsRefusedAtStartUp) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string state;  // the state file's content before the run; none when empty
        std::string line;   // the start of the first line on standard error
    };
    const std::string path = state_file().string();
    const std::string named = "galvinor : cups:Feuilles : ";
    const std::vector<Case> cases = {
        {"larger than its paper",
         {"--sheet=a4,3x8,71x36,0,0,71,36"},
         "",
         "galvinor : --sheet=a4,3x8,71x36,0,0,71,36 : les étiquettes dépassent le papier A4"},
        {"a zero pitch",
         {"--sheet=a4,3x8,70x36,0,0,0,36"},
         "",
         "galvinor : --sheet=a4,3x8,70x36,0,0,0,36 : le pas doit être positif"},
        {"a negative pitch",
         {"--sheet=a4,3x8,70x36,0,0,70,-1"},
         "",
         "galvinor : --sheet=a4,3x8,70x36,0,0,70,-1 : le pas doit être positif"},
        {"no column", {"--sheet=a4,0x8,70x36"}, "", "galvinor : --sheet=a4,0x8,70x36 : il faut au moins une colonne"},
        {"a start past the sheet",
         {"--sheet=3475", "--sheet-start=25"},
         "",
         named + "--sheet-start=25 : la feuille 3475 (A4, 3 × 8 de 70 × 36 mm) n'a que 24 places"},
        {"a start past the kept sheet",
         {"--sheet-start=10"},
         "galvinor sheet 1\nlayout 5196\nnext 2\noffset 0,0\n",
         named + "--sheet-start=10 : la feuille 5196 (Letter, 3 × 3 de 69,85 × 69,85 mm) n'a que 9 places"},
        {"a corrupt state",
         {},
         "galvinor sheet 1\nlayout 3475\nnext 99\noffset 0,0\n",
         named + "état de la feuille " + path + " : fichier abîmé : place suivante invalide : 99"},
        {"a state cut short",
         {},
         "galvinor sheet 1\nlayout 3475\nne",
         named + "état de la feuille " + path + " : fichier abîmé"},
        {"a file not ours",
         {},
         "[General]\nx=1\n",
         named + "état de la feuille " + path + " : ce n'est pas un fichier de galvinor"},
        {"a sheet on a queue that takes ESC/P",
         {"--sheet=3475", "-p", "cups:Matricielle"},
         "",
         "galvinor : cups:Matricielle : la file prend l'ESC/P tel quel"},
        {"a sheet on a device",
         {"--sheet=3475", "-p", "/dev/null"},
         "",
         "galvinor : /dev/null : --sheet, --sheet-start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(state / "galvinor");
        if (!c.state.empty()) {
            std::filesystem::create_directories(state / "galvinor");
            std::ofstream(state_file(), std::ios::binary) << c.state;
        }
        const CommandResult result = catalogue({"DISK 1;Un"}, c.args);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_TRUE(result.err.starts_with(c.line)) << result.err;
        if (!c.state.empty()) {
            EXPECT_EQ(test::file_content(state_file()), c.state);
        }
        // Nothing half-written beside it.
        if (std::filesystem::exists(state / "galvinor")) {
            for (const auto& entry : std::filesystem::directory_iterator(state / "galvinor"))
                EXPECT_EQ(entry.path(), state_file()) << "left behind: " << entry.path();
        }
    }
    // A file where the state folder goes, and a state folder that cannot
    // be made (not even by root, in /proc).
    std::filesystem::remove_all(state / "galvinor");
    std::ofstream(state / "galvinor") << "a file where the folder goes";
    const CommandResult blocked = catalogue({"DISK 1;Un"}, {});
    EXPECT_EQ(blocked.status, 2);
    EXPECT_TRUE(blocked.err.starts_with(named + "état de la feuille " + path + " : ")) << blocked.err;
    EXPECT_EQ(test::file_content(state / "galvinor"), "a file where the folder goes");
    const CommandResult unwritable = run_command(
        program, {"--catalogue=" + (folder / "labels.csv").string(), "-p", "cups:Feuilles", "--sheet-start=2"},
        {"CUPS_SERVER=" + cups.server(), "XDG_STATE_HOME=/proc/self"}, job_timeout_ms);
    EXPECT_EQ(unwritable.status, 2);
    EXPECT_TRUE(unwritable.err.starts_with(named + "état de la feuille /proc/self/galvinor/cups-feuilles.sheet : "
                                                   "impossible de créer le dossier /proc/self/galvinor"))
        << unwritable.err;

    EXPECT_EQ(printer.received(), "");
    EXPECT_EQ(dots.received(), "");
    EXPECT_TRUE(cups.job_titles("Feuilles").empty());
}

// --list-printers says what each queue takes, and where the next label
// goes on a sheet queue.
TEST_F(SheetQueue, ListPrintersSaysEachQueuesKindAndTheNextPlace) {
    const auto line_of = [](const std::string& out, const std::string& value) {
        const auto at = out.find("  " + value + " ");
        return at == std::string::npos ? std::string() : out.substr(at + 2, out.find('\n', at) - at - 2);
    };
    CommandResult listed = run_command(program, {"--list-printers"}, env());
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(line_of(listed.out, "cups:Feuilles")
                    .ends_with("file CUPS, prête, feuille d'étiquettes, PDF : feuille 3475, prochaine place 1 sur 24"))
        << listed.out;
    EXPECT_TRUE(line_of(listed.out, "cups:Matricielle").ends_with("file CUPS, prête, ESC/P brut")) << listed.out;

    std::filesystem::create_directories(state / "galvinor");
    std::ofstream(state_file()) << "galvinor sheet 1\nlayout 7664\nnext 5\noffset 0,0\n";
    listed = run_command(program, {"--list-printers"}, env());
    EXPECT_TRUE(line_of(listed.out, "cups:Feuilles").ends_with("feuille 7664, prochaine place 5 sur 8")) << listed.out;
}

// A driverless queue on CUPS's IPP Everywhere printer (whose paper is
// Letter) gets the label on the Letter sheet whose labels hold it, as the
// printer keeps the document it is sent.
TEST(IppEverywhere, ADriverlessQueueGetsTheLabelOnASheet) {
    test::IppEverywherePrinter everywhere;
    if (!everywhere.available()) GTEST_SKIP() << "no DNS-SD for ippeveprinter here: " << everywhere.why();
    PrivateCupsd cups;
    cups.add_queue("Partout", everywhere.uri(), {"-m", "everywhere"});
    TempDir state;
    HarnessOptions options = printer_at("cups:Partout");
    options.env.push_back(cups.server_variable());
    options.env.push_back("XDG_STATE_HOME=" + state.path().string());
    Harness h(options);
    h.start(program);
    ASSERT_NO_FATAL_FAILURE(print_on_form(h, first_label));
    h.type("q");
    EXPECT_EQ(h.wait_exit(), 0);
    EXPECT_EQ(h.stderr_text(), "1 étiquette imprimée sur cups:Partout ; prochaine place : 2 sur 14 (feuille 5159)\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(job_timeout_ms);
    while (everywhere.documents().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<std::filesystem::path> documents = everywhere.documents();
    ASSERT_EQ(documents.size(), 1u) << cups.error_log();
    const sheets::SheetLayout layout = layout_named("5159");
    const test::Grey page = sheet_of(test::file_content(documents[0]));
    EXPECT_NEAR(page.width * mm_per_pixel, 215.9, 0.2);
    EXPECT_NEAR(page.height * mm_per_pixel, 279.4, 0.2);
    expect_ink_at(page, expected_ink(label_bytes(first_label), layout, 1), place_box(layout, 1));
}

// The virtual printer given a sheet: the label lands where it would on
// paper, in the sheet's PDF and its PNG alike, and the sheet fills as the
// labels come, a catalogue's progress counting its sheets.
TEST(PreviewSheet, ShowsEachLabelWhereItWouldPrintAndFillsAsTheyCome) {
    TempDir dir;
    const sheets::SheetLayout layout = layout_named("3475");
    {
        HarnessOptions options = printer_at("preview:" + dir.path().string());
        Harness h(options);
        h.start(program, {"--sheet=3475", "--sheet-offset=0.5,1"});
        ASSERT_NO_FATAL_FAILURE(print_on_form(h, first_label));
        h.type("q");
        EXPECT_EQ(h.wait_exit(), 0);
        EXPECT_EQ(h.stderr_text(), "1 étiquette dans " + dir.path().string() +
                                       "/ : label-0001 ; prochaine place : 2 sur 24 (feuille 3475)\n");
    }
    const Box expected = expected_ink(label_bytes(first_label), layout, 1, 0.5, 1);
    const test::Grey drawn = sheet_of(test::file_content(dir / "sheet-0001.pdf"));
    EXPECT_TRUE(same_box(ink_box(drawn).value_or(Box{}), expected, tolerance)) << *ink_box(drawn) << expected;
    const test::Grey picture = test::decode_png(test::file_content(dir / "sheet-0001.png"));
    EXPECT_TRUE(same_box(ink_box(picture).value_or(Box{}), expected, tolerance)) << *ink_box(picture) << expected;

    // 30 more: places 2 to 24, then 7 on the next sheet.
    std::string rows;
    for (int i = 1; i <= 30; ++i) rows += "DISK " + std::to_string(i) + ";Lot\n";
    std::ofstream(dir / "labels.csv") << rows;
    HarnessOptions options;
    options.stderr_on_pty = true;
    Harness h(options);
    h.start(program,
            {"--catalogue=" + (dir / "labels.csv").string(), "-p", "preview:" + dir.path().string(), "--sheet=3475"});
    EXPECT_EQ(h.wait_exit(job_timeout_ms), 0) << h.output();
    // Redrawn at most each 50 ms, and at once as a sheet begins, the line
    // shows some labels only, and each sheet.
    EXPECT_NE(h.output().find("/30 feuille 1/2 DISK "), std::string::npos) << h.output();
    EXPECT_NE(h.output().find("/30 feuille 2/2 DISK "), std::string::npos) << h.output();
    EXPECT_NE(h.output().find("prochaine place : 8 sur 24 (feuille 3475)"), std::string::npos) << h.output();
    std::string second_sheet;
    for (int place = 1; place <= 7; ++place)
        second_sheet += std::to_string(place) + " label-00" + std::to_string(24 + place) + "\n";
    EXPECT_EQ(test::file_content(dir / "sheet-0002.labels"), second_sheet);
    const test::Grey first = sheet_of(test::file_content(dir / "sheet-0001.pdf"));
    for (int place = 1; place <= 24; ++place)
        EXPECT_TRUE(ink_box(first, place_box(layout, place, 0.5, 1)).has_value()) << place;
}

// --calibrate on the virtual printer: a calibration sheet of its own, PDF
// and PNG, numbered on from the last one there.
TEST(PreviewSheet, TheCalibrationSheetIsAPairOfFilesNumberedOn) {
    TempDir dir;
    const sheets::SheetLayout layout = layout_named("3475");
    const std::string target = "preview:" + dir.path().string();
    std::ofstream(dir / "calibration-0004.png") << "an older one";
    for (const std::string name : {"calibration-0005", "calibration-0006"}) {
        SCOPED_TRACE(name);
        const CommandResult result = run_command(program, {"--calibrate", "--sheet=3475", "-p", target});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "feuille d'étalonnage dans " + dir.path().string() + "/ : " + name + " (feuille 3475)\n");
        const test::Grey page = sheet_of(test::file_content(dir / (name + ".pdf")));
        const test::Grey picture = test::decode_png(test::file_content(dir / (name + ".png")));
        const sheets::Area a = layout.place(layout.places());
        for (const test::Grey* drawn : {&page, &picture})
            EXPECT_GT(inked_along(*drawn, a.left, a.top, a.left + a.width, a.top), 0.99);
    }
    EXPECT_EQ(test::file_content(dir / "calibration-0004.png"), "an older one");
    EXPECT_FALSE(std::filesystem::exists(dir / "label-0001.prn"));
}

TEST(PreviewSheet, AStateThatIsNotTheProgramsIsRefusedAtStartUp) {
    TempDir dir;
    std::ofstream(dir / "sheets.state") << "not a state\n";
    std::ofstream(dir / "labels.csv") << "DISK 1\n";
    const CommandResult result = run_command(program, {"--catalogue=" + (dir / "labels.csv").string(), "-p",
                                                       "preview:" + dir.path().string(), "--sheet=3475"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "galvinor : preview:" + dir.path().string() + " : état de la feuille " + dir.path().string() +
                              "/sheets.state : ce n'est pas un fichier de galvinor\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "label-0001.prn"));
}

}  // namespace
}  // namespace galvinor::e2e
