// galvinor-render from the shell: any ESC/P stream drawn to PNG or PDF, and
// a refusal that says why in one line and leaves no file behind.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "command.hpp"
#include "grey_picture.hpp"
#include "harness.hpp"
#include "picture_files.hpp"
#include "program_view.hpp"
#include "temp_dir.hpp"

namespace galvinor::e2e {
namespace {

using test::file_content;
using test::TempDir;

// Drives the renderer as a shell user would and judges it by its exit status, its standard error,
// the names left in a fresh folder and the headers of the pictures drawn. Most tests go through
// render_in, which feeds standard input from a file and runs inside a TempDir, so that names_in
// can compare the folder with an exact set of names. The help and interruption tests start the
// binary without that shell line, since they need its standard output or have to signal it while
// it runs. Sizes are checked in dots at 360 to the inch, so one text line is 60 dots high.
const std::string render_command = GALVINOR_RENDER_BINARY;

// One label as the program prints it: nine lines to the pitch.
const std::string label = "\x1b@\x1bx\x01\x1b"
                          "E\x1bW\x01"
                          "DISQUETTE 1\x1bW" +
                          std::string(1, '\0') +
                          "\r\n\x1b"
                          "F\r\n   Donn\x82"
                          "es \x82t\x82\r\n\r\n\r\n\r\n\x1b@\r\n\r\n\r\n";

// The exit code, or 128 when the shell did not exit normally, with all that was written to
// standard error.
struct CommandRun {
    int status;
    std::string error_text;
};

// The command run in `dir` with the given arguments, standard input from a
// file holding `input`.
CommandRun render_in(const TempDir& dir, const std::string& arguments, const std::string& input) {
    const auto in = dir.path().parent_path() / (dir.path().filename().string() + ".in");
    std::ofstream(in, std::ios::binary) << input;
    const CommandResult result = run_shell("cd '" + dir.path().string() + "' && '" + render_command + "' " + arguments +
                                           " <'" + in.string() + "'");
    std::filesystem::remove(in);
    return {result.status, result.err};
}

// Directory order is unspecified, so a set is what can be compared. Names starting with a dot are
// listed too, which makes a leftover hidden file show up.
std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

TEST(RenderCommand, DrawsAStreamFromAFileOrStandardInput) {
    TempDir dir;
    std::ofstream(dir / "two.prn", std::ios::binary) << label + label;

    EXPECT_EQ(render_in(dir, "strip.png", label).status, 0);
    // With an input file named, standard input is left empty: pages can only come from two.prn.
    EXPECT_EQ(render_in(dir, "two.prn strip.pdf", "").status, 0);
    EXPECT_EQ(render_in(dir, "two.prn two.PNG", "").status, 0);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"two.prn", "strip.png", "strip.pdf", "two.PNG"}));

    const auto one = test::png_header(file_content(dir / "strip.png"));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->width, 1035u);
    // Nine lines of 60 dots make 540; the two labels of two.prn make 1080 below, and two pages in
    // the PDF.
    EXPECT_EQ(one->height, 540u);
    EXPECT_EQ(one->pixels_per_metre_x, test::pixels_per_metre_360_dpi);
    const auto two = test::png_header(file_content(dir / "two.PNG"));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->height, 1080u);
    const auto pages = test::pdf_pages((dir / "strip.pdf").string());
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->count, 2);
}

// "-" is standard input, as `cat *.prn | galvinor-render - all.pdf` has it;
// with no output named and no terminal to draw in, one line says to name
// one, and the one name given is never taken for it.
TEST(RenderCommand, StandardInputIsDashAndAPipeNeedsAnOutputNamed) {
    TempDir dir;
    std::ofstream(dir / "label.prn", std::ios::binary) << label;
    EXPECT_EQ(render_in(dir, "- all.pdf", label + label).status, 0);
    const auto pages = test::pdf_pages((dir / "all.pdf").string());
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->count, 2);
    const std::string refusal =
        "galvinor-render : la sortie standard n'est pas un terminal : nommez la sortie, SORTIE.png ou SORTIE.pdf\n";
    for (const std::string arguments : {"label.prn", "-", ""}) {
        SCOPED_TRACE(arguments);
        const CommandRun run = render_in(dir, arguments + " >/dev/null", label);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.error_text, refusal);
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"label.prn", "all.pdf"}));
    }
}

// The PDF holds the whole stream, however long; a strip longer than a PNG
// holds (random bytes hold form feeds) is refused with one line.
TEST(RenderCommand, AnyBytesAtAllRenderWithoutFail) {
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(12);
    std::string noise(64 * 1024, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    struct Case {
        const char* what;
        std::string stream;
        bool fits_a_png;
    };
    const std::vector<Case> cases = {
        {"random bytes", noise, false},
        {"a million line feeds", std::string(1'000'000, '\n'), false},
        {"a bit image cut short", label.substr(0, 9) + "\x1bK\xff\xff", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const CommandRun png = render_in(dir, "noise.png", row.stream);
        EXPECT_EQ(png.status, row.fits_a_png ? 0 : 1) << png.error_text;
        EXPECT_EQ(test::png_header(file_content(dir / "noise.png")).has_value(), row.fits_a_png);
        EXPECT_EQ(render_in(dir, "noise.pdf", row.stream).status, 0);
        EXPECT_TRUE(test::pdf_pages((dir / "noise.pdf").string()));
    }
}

// An 80-column listing of two pages and a line on a third, after a form feed.
std::string listing() {
    std::string out;
    // 76 rows overrun the first sheet on every paper tried: 66 lines fit on 11 inches and 70 on
    // A4. The rest falls on the second sheet, and the form feed sends "end" to the third.
    for (int row = 0; row < 66 + 10; ++row) {
        // Each row starts one digit further on than the row above, so neighbouring rows differ.
        for (int column = 0; column < 80; ++column) out.push_back(static_cast<char>('0' + (row + column) % 10));
        out += "\r\n";
    }
    return out + "\x0C" + "end\r\n";
}

TEST(RenderCommand, DrawsEachSheetOfThePaperChosenWholeAndWithNoOutline) {
    struct Case {
        const char* paper;
        double width_pt;
        double height_pt;
        std::uint32_t png_width;
        std::uint32_t png_sheet_height;
    };
    // Dots are points times 5, from 72 to 360 an inch: 612 gives 3060 and 792 gives 3960. The A4
    // points are rounded, hence the tolerance of 0.5 on the PDF, while the PNG sizes must match
    // exactly.
    for (const Case& row : {Case{"fanfold", 612, 792, 3060, 3960}, Case{"letter", 612, 792, 3060, 3960},
                            Case{"a4", 595.3, 841.9, 2977, 4209}}) {
        SCOPED_TRACE(row.paper);
        TempDir dir;
        const std::string option = std::string("--paper=") + row.paper;
        ASSERT_EQ(render_in(dir, option + " sheets.pdf", listing()).status, 0);
        ASSERT_EQ(render_in(dir, option + " sheets.png", listing()).status, 0);
        const auto pages = test::pdf_pages((dir / "sheets.pdf").string());
        ASSERT_TRUE(pages);
        EXPECT_EQ(pages->count, 3);
        EXPECT_NEAR(pages->width_pt, row.width_pt, 0.5);
        EXPECT_NEAR(pages->height_pt, row.height_pt, 0.5);
        const auto png = test::png_header(file_content(dir / "sheets.png"));
        ASSERT_TRUE(png);
        EXPECT_EQ(png->width, row.png_width);
        // A PNG has no pages, so the three sheets are stacked: 11,880 dots for fanfold.
        EXPECT_EQ(png->height, 3 * row.png_sheet_height);
    }
}

// A literal's bytes, NULs and all.
template <std::size_t n>
std::string raw(const char (&bytes)[n]) {
    return std::string(bytes, n - 1);
}

// What a stream has that the printer read and did not draw is named on the
// last line of standard error, each with its count; the status stays 0, and
// --strict makes it 3 with the file written all the same.
TEST(RenderCommand, NamesWhatItDidNotDrawOnItsLastLine) {
    struct Case {
        const char* what;
        std::string stream;
        const char* options;
        std::string line;
    };
    const std::string star_72 = raw("\x1b*\x48\x02\x00") + std::string(12, '\xff');
    const Case cases[] = {
        {"a label draws whole", label, "", ""},
        {"48-dot images on a 9-pin head, and an unknown ESC ( command",
         star_72 + star_72 + star_72 + raw("\x1b(Z\x01\x00\x00"), "",
         "galvinor-render : non dessiné : ESC * 72 ×3, ESC ( Z ×1\n"},
        {"the same drawn by a 24-pin head", star_72 + star_72, "--pins=24 ", ""},
        {"a bit image the stream cuts", raw("AB\x1bK\x10\x00\xff\xff"), "",
         "galvinor-render : non dessiné : ESC K (coupée) ×1\n"},
        {"a job-language line with no end", "\x1b\x01@EJL 1284.4\n@EJL", "",
         "galvinor-render : non dessiné : ESC 01 @EJL (coupée) ×1\n"},
        {"a remote-mode block that never closes", raw("\x1b(R\x08\x00\x00REMOTE1SN\x03\x00\x00\x00\x00"), "",
         "galvinor-render : non dessiné : ESC ( R (coupée) ×1\n"},
        {"the job language and remote mode as drivers send them",
         raw("\x00\x00\x00\x1b\x01@EJL 1284.4\n@EJL     \n\x1b@\x1b(R\x08\x00\x00REMOTE1SN\x03\x00\x00\x00\x00"
             "\x1b\x00\x00\x00") +
             label,
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool strict : {false, true}) {
            TempDir dir;
            const CommandRun run =
                render_in(dir, std::string(c.options) + (strict ? "--strict " : "") + "out.png", c.stream);
            EXPECT_EQ(run.error_text, c.line);
            EXPECT_EQ(run.status, strict && !c.line.empty() ? 3 : 0);
            EXPECT_TRUE(std::filesystem::exists(dir / "out.png"));
        }
    }
}

// Job-language and remote-mode bytes print nothing: the label after them
// comes out as it does alone.
TEST(RenderCommand, SkipsTheJobLanguageAndRemoteModeAsThePrinterDoes) {
    TempDir dir;
    const std::string preamble =
        raw("\x00\x00\x00\x1b\x01@EJL 1284.4\n@EJL     \n\x1b(R\x08\x00\x00REMOTE1TI\x08\x00\x00"
            "\x07\xdb\x05\x08\x16\x09\x1e\x1b\x00\x00\x00");
    ASSERT_EQ(render_in(dir, "alone.png", label).status, 0);
    ASSERT_EQ(render_in(dir, "after.png", preamble + label).status, 0);
    EXPECT_EQ(file_content(dir / "after.png"), file_content(dir / "alone.png"));
}

// Sixty bands of full black ESC * 39 are eight inches of ink: the page
// comes back down to its last band, in a PNG and in a PDF.
TEST(RenderCommand, ADensePageComesBackWhole) {
    std::string stream = "\x1b@\x1b"
                         "3\x18";
    for (int band = 0; band < 60; ++band) stream += "\x1b*\x27\xa0\x05" + std::string(1440 * 3, '\xff') + "\r\n";
    TempDir dir;
    const CommandRun png = render_in(dir, "--pins=24 --paper=letter page.png", stream);
    ASSERT_EQ(png.status, 0) << png.error_text;
    EXPECT_EQ(png.error_text, "");
    const test::Grey page = test::decode_png(file_content(dir / "page.png"));
    ASSERT_EQ(page.height, 3960);
    // Down the middle of the page: ink from the first band to the last.
    std::vector<int> inked;
    for (int y = 0; y < page.height; ++y)
        if (page.at(page.width / 2, y) < 128) inked.push_back(y);
    ASSERT_FALSE(inked.empty());
    EXPECT_NEAR(inked.back() - inked.front(), 8 * 360, 6);
    ASSERT_EQ(render_in(dir, "--pins=24 --paper=letter page.pdf", stream).status, 0);
    const auto pages = test::pdf_pages((dir / "page.pdf").string());
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->count, 1);
}

TEST(RenderCommand, TheLabelPrinterIsTheDefault) {
    TempDir dir;
    // Spells out each default; the files are then compared byte for byte.
    ASSERT_EQ(render_in(dir, "--paper=strip --pins=9 --charset=850 chosen.png", label).status, 0);
    ASSERT_EQ(render_in(dir, "default.png", label).status, 0);
    EXPECT_EQ(file_content(dir / "chosen.png"), file_content(dir / "default.png"));
}

TEST(RenderCommand, TheCharsetIsThePowerOnTable) {
    TempDir dir;
    // The first and last bytes are box corners in code page 437 but other characters in 850, so
    // the table in use shows in the picture.
    const std::string box = "\xD5\xCD\xB8";
    ASSERT_EQ(render_in(dir, "--charset=437 chosen.png", box).status, 0);
    // ESC ( t assigns a character table: 3 and 0 count the bytes that follow, then table 1 is
    // given code page 437. The braces build the string from single bytes, because a literal would
    // end at its first zero.
    ASSERT_EQ(render_in(dir, "assigned.png", "\x1B(t" + std::string{3, 0, 1, 1, 0} + box).status, 0);
    ASSERT_EQ(render_in(dir, "default.png", box).status, 0);
    EXPECT_EQ(file_content(dir / "chosen.png"), file_content(dir / "assigned.png"));
    // Without this, an option that was ignored along with the assignment would still pass the
    // comparison above.
    EXPECT_NE(file_content(dir / "chosen.png"), file_content(dir / "default.png"));
}

TEST(RenderCommand, AHundredLabelsAreAHundredPagesAndTooManyForAPng) {
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += label;
    std::string sixty;
    for (int i = 0; i < 60; ++i) sixty += label;
    TempDir dir;
    EXPECT_EQ(render_in(dir, "hundred.pdf", hundred).status, 0);
    const auto pages = test::pdf_pages((dir / "hundred.pdf").string());
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->count, 100);

    const CommandRun refused = render_in(dir, "hundred.png", hundred);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.error_text,
              "galvinor-render : la bande dépasse 60 étiquettes, trop pour une image PNG : demandez un PDF "
              "(hundred.pdf), qui en a une page par étiquette\n");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"hundred.pdf"});

    // Sixty is the last count accepted: 32,400 dots, where a hundred labels would need 54,000.
    EXPECT_EQ(render_in(dir, "sixty.png", sixty).status, 0);
    const auto png = test::png_header(file_content(dir / "sixty.png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->height, 60u * 540);
}

// Sheets in one PNG: as many as 32,767 rows hold, the height most viewers
// open (eight of letter or fanfold, seven of A4); more is refused, naming
// how many.
TEST(RenderCommand, APngHoldsTheSheetsItsHeightAllows) {
    struct Case {
        const char* paper;
        int sheets;
        std::uint32_t rows;  // of the PNG made; 0 when refused
        int most;
    };
    const Case cases[] = {
        {"letter", 8, 8 * 3960, 8}, {"letter", 9, 0, 8}, {"fanfold", 8, 8 * 3960, 8},
        {"a4", 7, 7 * 4209, 7},     {"a4", 8, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.paper) + " " + std::to_string(c.sheets));
        TempDir dir;
        std::string stream = "\x1b@";
        for (int i = 0; i < c.sheets; ++i) stream += "X\f";
        const CommandRun run = render_in(dir, std::string("--paper=") + c.paper + " sheets.png", stream);
        if (c.rows == 0) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.error_text, "galvinor-render : trop de feuilles pour une image PNG (" +
                                          std::to_string(c.most) + " au plus) : choisir une sortie .pdf\n");
            EXPECT_TRUE(names_in(dir.path()).empty());
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.error_text;
        const auto png = test::png_header(file_content(dir / "sheets.png"));
        ASSERT_TRUE(png);
        EXPECT_EQ(png->height, c.rows);
        EXPECT_LE(png->height, 32767u);
    }
}

TEST(RenderCommand, ARefusalIsOneLineAndLeavesNoFile) {
    struct Case {
        const char* what;
        std::string arguments;
        // Rows that give no input of their own get a good label, so the refusal can only come from
        // the arguments.
        std::string input = label;
    };
    const std::vector<Case> cases = {
        {"a missing input", "missing.prn out.png"},
        {"an input that cannot be read", "folder out.pdf"},
        {"an output neither PNG nor PDF", "out.txt"},
        {"an output with no name before .png", ".png"},
        {"an output in a missing folder", "nowhere/out.png"},
        {"too many names", "a b out.png"},
        {"no name at all", ""},
        {"a paper not known", "--paper=a3 out.pdf"},
        {"a head not known", "--pins=18 out.pdf"},
        {"a character table not known", "--charset=1252 out.pdf"},
        {"an option not known", "--colour=red out.pdf"},
        {"more sheets than a PNG holds", "--paper=a4 out.png", std::string(9, '\x0C') + "x"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        // Serves as the unreadable input of one row and must be the only name left after every
        // row.
        std::filesystem::create_directory(dir / "folder");
        const CommandRun run = render_in(dir, row.arguments, row.input);
        EXPECT_NE(run.status, 0);
        // Has to come before the next check: on an empty text, size() - 1 wraps round to npos,
        // which is also what find returns, and the two would agree.
        ASSERT_FALSE(run.error_text.empty());
        EXPECT_EQ(run.error_text.find('\n'), run.error_text.size() - 1) << run.error_text;
        EXPECT_TRUE(run.error_text.starts_with("galvinor-render : ")) << run.error_text;
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"folder"});
    }
}

// --help and --version as every command answers them, on standard output
// with status 0; a wrong option is one line and status 2, and draws nothing.
TEST(RenderCommand, AnswersHelpAndVersionAsEveryCommandDoes) {
    TempDir dir;
    const std::string out = (dir / "out.png").string();
    const std::string usage = "Usage : galvinor-render [OPTION]... [FICHIER] [SORTIE.png|SORTIE.pdf]\n";
    const std::string version = std::string("galvinor-render ") + GALVINOR_VERSION + "\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out_starts_with;
        std::string err;
    } cases[] = {
        {{"--help"}, 0, usage, ""},
        {{"--version", "--help"}, 0, usage, ""},
        {{"--version"}, 0, version, ""},
        {{out, "--version"}, 0, version, ""},
        {{"--colour", out}, 2, "", "galvinor-render : option inconnue : --colour (galvinor-render --help)\n"},
        {{"-x", out}, 2, "", "galvinor-render : option inconnue : -x (galvinor-render --help)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const CommandResult result = run_command(render_command, c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(result.out.starts_with(c.out_starts_with)) << result.out;
        EXPECT_EQ(c.out_starts_with.empty(), result.out.empty()) << result.out;
        EXPECT_EQ(result.err, c.err);
        EXPECT_TRUE(names_in(dir.path()).empty());
    }
    const std::string help = run_command(render_command, {"--help"}).out;
    EXPECT_NE(help.find("\n      --pins=9|24        l'imprimante : 9 aiguilles (par défaut) ou 24\n"),
              std::string::npos)
        << help;
    EXPECT_NE(help.find("\n      --help             affiche cette aide\n      --version          affiche la version\n"),
              std::string::npos)
        << help;
    // Every line fits a terminal of 80 columns, the longest option's column
    // and all.
    EXPECT_EQ(lines_wider_than(help, 80), std::vector<std::string>{});
}

// Interrupted while it draws, the command leaves nothing behind: neither
// the picture nor the hidden file it was being written to, and it ends as
// the signal ends a program.
TEST(RenderCommand, AnInterruptedDrawingLeavesNoFile) {
    // Full blocks in NLQ and emphasized, line after line: seconds of drawing.
    std::string long_stream = "\x1b@\x1bx\x01\x1b"
                              "E";
    // 4000 lines are 240,000 dots, too many for a PNG, so the drawing goes to a PDF.
    for (int line = 0; line < 4000; ++line) long_stream += std::string(80, '\xdb') + "\r\n";
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        // Kept outside the folder, which must be empty at the end.
        const auto input = dir.path().parent_path() / (dir.path().filename().string() + ".in");
        std::ofstream(input, std::ios::binary) << long_stream;
        Harness h;
        h.start(render_command, {input.string(), (dir / "w.pdf").string()});
        // The hidden file is there from the first byte drawn; looked for
        // every few milliseconds while the command runs.
        const auto hidden_file = [&] {
            for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
                if (entry.path().filename().string().starts_with(".w.pdf.")) return true;
            return false;
        };
        bool drawing = false;
        // Stops as soon as the command ends by itself, and after 10,000 looks in any case.
        for (int step = 0; step < 10000 && !drawing && h.running(); ++step) {
            drawing = hidden_file();
            // The condition is never true, so this is just a pause between looks.
            if (!drawing) h.wait_for([] { return false; }, 2);
        }
        // A signal sent before the hidden file exists would leave nothing to clean up and prove
        // nothing.
        ASSERT_TRUE(drawing) << h.stderr_text();
        h.signal(signal);
        // 130 for SIGINT and 143 for SIGTERM.
        EXPECT_EQ(h.wait_exit(), 128 + signal) << h.stderr_text();
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{});
        std::filesystem::remove(input);
    }
}

}  // namespace
}  // namespace galvinor::e2e
