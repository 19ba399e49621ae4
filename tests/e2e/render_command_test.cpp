// galvinor-render from the shell: any ESC/P stream drawn to PNG or PDF, and
// a refusal that says why in one line and leaves no file behind.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "picture_files.hpp"
#include "temp_dir.hpp"

namespace galvinor::e2e {
namespace {

using test::file_content;
using test::TempDir;

const std::string render_command = GALVINOR_RENDER_BINARY;

// One label as the program prints it: nine lines to the pitch.
const std::string label = "\x1b@\x1bx\x01\x1b"
                          "E\x1bW\x01"
                          "DISQUETTE 1\x1bW" +
                          std::string(1, '\0') +
                          "\r\n\x1b"
                          "F\r\n   Donn\x82"
                          "es \x82t\x82\r\n\r\n\r\n\r\n\x1b@\r\n\r\n\r\n";

struct CommandRun {
    int status;
    std::string error_text;
};

// The command run in `dir` with the given arguments, standard input from a
// file holding `input`.
CommandRun render_in(const TempDir& dir, const std::string& arguments, const std::string& input) {
    const auto in = dir.path().parent_path() / (dir.path().filename().string() + ".in");
    const auto err = dir.path().parent_path() / (dir.path().filename().string() + ".err");
    std::ofstream(in, std::ios::binary) << input;
    const std::string command = "cd '" + dir.path().string() + "' && '" + render_command + "' " + arguments + " <'" +
                                in.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    CommandRun run{WIFEXITED(status) ? WEXITSTATUS(status) : 128, file_content(err)};
    std::filesystem::remove(in);
    std::filesystem::remove(err);
    return run;
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

TEST(RenderCommand, DrawsAStreamFromAFileOrStandardInput) {
    TempDir dir;
    std::ofstream(dir / "two.prn", std::ios::binary) << label + label;

    EXPECT_EQ(render_in(dir, "strip.png", label).status, 0);
    EXPECT_EQ(render_in(dir, "two.prn strip.pdf", "").status, 0);
    EXPECT_EQ(render_in(dir, "two.prn two.PNG", "").status, 0);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"two.prn", "strip.png", "strip.pdf", "two.PNG"}));

    const auto one = test::png_header(file_content(dir / "strip.png"));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->width, 1035u);
    EXPECT_EQ(one->height, 540u);
    EXPECT_EQ(one->pixels_per_metre_x, test::pixels_per_metre_360_dpi);
    const auto two = test::png_header(file_content(dir / "two.PNG"));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->height, 1080u);
    const auto pages = test::pdf_pages((dir / "strip.pdf").string());
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->count, 2);
}

// The PDF holds the whole stream, however long; a strip longer than a PNG
// holds (random bytes hold form feeds) is refused with one line.
TEST(RenderCommand, AnyBytesAtAllRenderWithoutFail) {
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

    EXPECT_EQ(render_in(dir, "sixty.png", sixty).status, 0);
    const auto png = test::png_header(file_content(dir / "sixty.png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->height, 60u * 540);
}

TEST(RenderCommand, ARefusalIsOneLineAndLeavesNoFile) {
    struct Case {
        const char* what;
        std::string arguments;
    };
    const std::vector<Case> cases = {
        {"a missing input", "missing.prn out.png"},
        {"an input that cannot be read", "folder out.pdf"},
        {"an output neither PNG nor PDF", "out.txt"},
        {"an output with no name before .png", ".png"},
        {"an output in a missing folder", "nowhere/out.png"},
        {"too many names", "a b out.png"},
        {"no name at all", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        std::filesystem::create_directory(dir / "folder");
        const CommandRun run = render_in(dir, row.arguments, label);
        EXPECT_NE(run.status, 0);
        ASSERT_FALSE(run.error_text.empty());
        EXPECT_EQ(run.error_text.find('\n'), run.error_text.size() - 1) << run.error_text;
        EXPECT_TRUE(run.error_text.starts_with("galvinor-render : ")) << run.error_text;
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"folder"});
    }
}

}  // namespace
}  // namespace galvinor::e2e
