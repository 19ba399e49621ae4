// The title screen, the instructions page and the form as a real terminal
// shows them: glyphs, accents, colours, the 80- and 40-column grids.
#include "harness.hpp"
#include "program_view.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace galvinor::e2e {
namespace {

const std::string program = GALVINOR_BINARY;

constexpr int instructions_width = 80;
constexpr std::uint32_t light_grey = 0xAAAAAA;
constexpr std::uint32_t blue = 0x0000AA;

// Takes the glyph as a string because a box-drawing character is several bytes in UTF-8, so the
// std::string(n, char) constructor could not repeat it.
std::string repeated(std::string_view glyph, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += glyph;
    return out;
}

// Rows and columns count from 1 within the grid, not the window, and the text is UTF-8.
struct GridRow {
    int row;
    int col;
    std::string text;
};

// Compares as many cells as the text has glyphs, not bytes. Blanks inside the text count, as the
// leading one of " Titre:" does, but cells after its end are not looked at.
bool shows(const Harness& h, const GridRow& r, int width) {
    return h.grid_text(r.row, r.col, glyph_count(r.text), width) == r.text;
}

// Every cell of the grid, blank or not, is light grey on blue.
bool grid_in_pc_colours(const Harness& h, int width) {
    for (int row = 1; row <= grid_rows; ++row) {
        for (int col = 1; col <= width; ++col) {
            CellView c = h.grid_cell(row, col, width);
            if (c.fg_rgb != light_grey || c.bg_rgb != blue) return false;
        }
    }
    return true;
}

// A whole screen can reach the terminal in several reads, so the test waits
// until all of it is there, then says what is missing.
void expect_screen(Harness& h, const std::vector<GridRow>& rows, int width) {
    // The result is dropped on purpose: after a timeout the checks below run anyway and name each
    // row that differs, where a failed wait alone would not say which.
    h.wait_for([&] {
        for (const GridRow& r : rows)
            if (!shows(h, r, width)) return false;
        return grid_in_pc_colours(h, width);
    });
    for (const GridRow& r : rows)
        EXPECT_EQ(h.grid_text(r.row, r.col, glyph_count(r.text), width), r.text) << "row " << r.row;
    EXPECT_TRUE(grid_in_pc_colours(h, width)) << "some cell is not light grey on blue";
}

TEST(Screens, TitleScreenInTheTerminalsColours) {
    struct Case {
        const char* name;
        std::string colour_env;
    };
    // Both cases are held to the same two RGB constants, so the 16-colour output has to resolve to
    // exactly the shades that 24-bit colour gives.
    const Case cases[] = {
        {"24-bit colour", "COLORTERM=truecolor"},
        {"16 colours", "COLORTERM"},
    };
    // The frame's three rows line up: 17 bars and two corners make 19 glyphs, as does the name
    // with its spaces and side bars, so each spans columns 11 to 29.
    const std::vector<GridRow> title_screen = {
        {3, 11, "╔" + repeated("═", 17) + "╗"},     {4, 11, "║ G A L V I N O R ║"},
        {5, 11, "╚" + repeated("═", 17) + "╝"},     {7, 8, "Version 1.00 révision E"},
        {10, 7, "Révisions - Evard Morvalen"},      {14, 2, "Impression d'étiquettes à Disquettes"},
        {19, 4, "1 étiquette 69X36 mm par rangée"}, {23, 3, std::string(title_prompt)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HarnessOptions options;
        options.env = {c.colour_env};
        Harness h(options);
        h.start(program);
        expect_screen(h, title_screen, default_grid_cols);
        // Around the grid the terminal keeps its own colours.
        EXPECT_TRUE(h.cell(1, 1).bg_default);
        // Here cell() takes window coordinates, unlike grid_cell().
        EXPECT_TRUE(h.cell(grid_rows, h.cols()).bg_default);
    }
}

TEST(Screens, InstructionsPageThenTheForm) {
    Harness h;
    h.start(program);
    ASSERT_TRUE(wait_for_grid_text(h, 23, 3, title_prompt)) << h.screen_text();
    h.type("i");
    // The width of 80 also makes the colour check cover all 80 columns of this page.
    expect_screen(h,
                  {
                      {2, 30, "I N S T R U C T I O N S"},
                      {4, 1, "- Amenez sur l'imprimante le haut de la première étiquette à raz"},
                      {5, 1, " de la tête d'impression."},
                      {17, 1, "- L'option M (Modifier) évite d'avoir à retaper toute une étiquette: soit"},
                      {23, 1, "NOTA: On ne peux pas changer de ligne par les touches 'curseur' (flèches)"},
                      {24, 28, "Appuyez sur une touche SVP"},
                  },
                  instructions_width);

    h.type("x");
    // Each rule of 40 dashes starts at column 1 and so runs to column 40.
    expect_screen(h,
                  {
                      {4, 13, "< large >  pica haut"},
                      {6, 3, " Titre:"},
                      {17, 1, repeated("─", 40)},
                      {22, 1, "F9=Exec. par       F10=CTRL-ALT-Del"},
                      {23, 1, repeated("─", 40)},
                  },
                  default_grid_cols);
    // The form's grid is narrower than the page before it, so no blue may remain at the window's
    // edges.
    EXPECT_TRUE(h.cell(12, 1).bg_default);
    EXPECT_TRUE(h.cell(12, h.cols()).bg_default);
    // Searches the whole screen, so a heading left outside the form's grid would be caught too.
    EXPECT_FALSE(h.screen_contains("I N S T R U C T I O N S"));
}

}  // namespace
}  // namespace galvinor::e2e
