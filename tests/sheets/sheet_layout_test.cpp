// The sheets of labels: the layouts known by name, those written on the
// command line, and where each place lies on the paper.
#include "sheets/sheet_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace galvinor::sheets {
namespace {

SheetLayout layout_named(const std::string& text) {
    const LayoutReading reading = read_layout(text);
    EXPECT_TRUE(reading.layout.has_value()) << text << ": " << reading.error;
    return reading.layout.value_or(SheetLayout{});
}

struct Grid {
    std::string name;
    std::string paper;
    int columns;
    int rows;
    double width;
    double height;
};

// The sheets a diskette label goes on, each with the measures its maker
// publishes.
TEST(NamedLayouts, HoldTheSheetsDisketteLabelsAreSoldOn) {
    const Grid grids[] = {
        {"3475", "a4", 3, 8, 70, 36},           // A4 3 x 8 of 70 x 36 mm
        {"3474", "a4", 3, 8, 70, 37},           // and of 70 x 37 mm
        {"5159", "letter", 2, 7, 101.6, 38.1},  // Letter, labels that hold 69 x 36 mm
        {"7664", "a4", 2, 4, 70, 71.9},         // 3 1/2-inch diskettes, 2 x 4 on A4
        {"5196", "letter", 3, 3, 69.85, 69.85}  // and 3 x 3 on Letter
    };
    for (const Grid& grid : grids) {
        SCOPED_TRACE(grid.name);
        const SheetLayout layout = layout_named(grid.name);
        EXPECT_EQ(layout.name, grid.name);
        EXPECT_EQ(layout.paper.name, grid.paper);
        EXPECT_EQ(layout.columns, grid.columns);
        EXPECT_EQ(layout.rows, grid.rows);
        EXPECT_DOUBLE_EQ(layout.width, grid.width);
        EXPECT_DOUBLE_EQ(layout.height, grid.height);
        EXPECT_GE(layout.width, label_width);
        EXPECT_GE(layout.height, label_height);
    }
    // 70 x 37 mm eight times is 296 mm: no margin above, 1 mm below.
    EXPECT_DOUBLE_EQ(layout_named("3474").top, 0);
}

TEST(NamedLayouts, EachNamesItsSourceAndFitsItsPaper) {
    ASSERT_FALSE(named_layouts().empty());
    for (const NamedLayout& row : named_layouts()) {
        SCOPED_TRACE(row.layout.name);
        EXPECT_FALSE(row.source.empty());
        EXPECT_FALSE(row.description.empty());
        const SheetLayout& l = row.layout;
        const Area last = l.place(l.places());
        EXPECT_LE(last.left + last.width, l.paper.width + 0.005);
        EXPECT_LE(last.top + last.height, l.paper.height + 0.005);
        // Read back from what it writes, a layout is itself.
        EXPECT_EQ(layout_named(l.written()).name, l.name);
    }
}

// A4 3 x 8 of 70 x 36 mm, 4.43 mm from the top: the places go row by row.
TEST(SheetPlaces, GoRowByRowFromTheTopLeft) {
    const SheetLayout layout = layout_named("3475");
    ASSERT_EQ(layout.places(), 24);
    struct Case {
        int place;
        double left;
        double top;
    };
    for (const Case& c :
         {Case{1, 0, 4.43}, Case{2, 70, 4.43}, Case{3, 140, 4.43}, Case{4, 0, 40.43}, Case{24, 140, 256.43}}) {
        SCOPED_TRACE(c.place);
        const Area at = layout.place(c.place);
        EXPECT_NEAR(at.left, c.left, 1e-9);
        EXPECT_NEAR(at.top, c.top, 1e-9);
        EXPECT_DOUBLE_EQ(at.width, 70);
        EXPECT_DOUBLE_EQ(at.height, 36);
    }
}

// The label is 69 x 36 mm: in a place of 70 x 37 mm it sits in the middle,
// as the strip would hold it.
TEST(SheetPlaces, CentreALabelSmallerThanItsPlace) {
    const SheetLayout layout = layout_named("3474");
    const Area label = layout.label_in_place(5);
    EXPECT_NEAR(label.left, 70.5, 1e-9);
    EXPECT_NEAR(label.top, 37.5, 1e-9);
    EXPECT_DOUBLE_EQ(label.width, 69);
    EXPECT_DOUBLE_EQ(label.height, 36);
}

TEST(WrittenLayouts, TakeTheirMeasuresOrCentreTheGrid) {
    const SheetLayout given = layout_named("A4,3x8,70x36,4.5,0,70,36");
    EXPECT_TRUE(given.name.empty());
    EXPECT_DOUBLE_EQ(given.top, 4.5);
    EXPECT_DOUBLE_EQ(given.row_pitch, 36);
    EXPECT_EQ(given.written(), "a4,3x8,70x36,4.5,0,70,36");

    // Without margins and pitches the labels touch and the grid is centred.
    const SheetLayout centred = layout_named("letter,2x5,100x50");
    EXPECT_NEAR(centred.left, 7.95, 1e-9);
    EXPECT_NEAR(centred.top, 14.7, 1e-9);
    EXPECT_DOUBLE_EQ(centred.column_pitch, 100);
    EXPECT_DOUBLE_EQ(centred.row_pitch, 50);
    EXPECT_EQ(centred.described(), "Letter, 2 × 5 de 100 × 50 mm");
    EXPECT_EQ(layout_named("3475").described(), "3475 (A4, 3 × 8 de 70 × 36 mm)");
}

TEST(WrittenLayouts, ThatCannotBePrintedAreRefusedWithTheirReason) {
    struct Case {
        const char* text;
        const char* reason;  // the start of what the user is told
    };
    const Case cases[] = {
        {"a4,3x8,71x36,0,0,71,36", "les étiquettes dépassent le papier A4 : elles vont jusqu'à 213 × 288 mm"},
        {"a4,3x9,70x36", "les étiquettes dépassent le papier A4"},
        {"letter,3x8,70x36,0,0,70,36", "les étiquettes dépassent le papier Letter"},
        {"a4,3x8,70x36,0,0,0,36", "le pas doit être positif"},
        {"a4,3x8,70x36,0,0,70,-36", "le pas doit être positif"},
        {"a4,1x8,70x36,0,0,0,36", "le pas doit être positif"},
        {"a4,3x8,70x36,0,0,60,36", "le pas horizontal (60 mm) est plus petit que la largeur des étiquettes (70 mm)"},
        {"a4,3x8,70x36,0,0,70,35.5", "le pas vertical (35,5 mm) est plus petit que la hauteur"},
        {"a4,0x8,70x36", "il faut au moins une colonne et une rangée"},
        {"a4,3x0,70x36", "il faut au moins une colonne et une rangée"},
        {"a4,3x8,0x36", "la taille des étiquettes doit être positive"},
        {"a4,3x8,70x36,-1,0,70,36", "les marges ne peuvent être négatives"},
        {"a4,101x1,1x1", "au plus 100 colonnes"},
        {"b5,3x8,70x36", "papier inconnu : b5"},
        {"a4,3*8,70x36", "COLONNESxRANGÉES attendu : 3*8"},
        {"a4,3x8,70mmx36", "LARGEURxHAUTEUR en mm attendu"},
        {"a4,3x8,70x36,4,0,70", "PAPIER,COLONNESxRANGÉES,LARGEURxHAUTEUR"},
        {"a4,3x8,70x36,4,0,70,36,1", "PAPIER,COLONNESxRANGÉES,LARGEURxHAUTEUR"},
        {"a4,3x8,70x36,4,0,1e2,36", "mesure en mm attendue : 1e2"},
        {"a4,3x8,70x36,nan,0,70,36", "mesure en mm attendue : nan"},
        {"a4,3x8,70x36,+4,0,70,36", "mesure en mm attendue : +4"},
        {"a4,3x8,70x36,4,0,99999,36", "mesure en mm attendue : 99999"},
        {"4711", "feuille inconnue : 4711 (connues : 3475, 3490, 3474"},
        {"", "feuille inconnue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const LayoutReading reading = read_layout(c.text);
        EXPECT_FALSE(reading.layout.has_value());
        EXPECT_TRUE(reading.error.starts_with(c.reason)) << reading.error;
    }
}

TEST(DefaultLayouts, FollowTheQueuesPaper) {
    EXPECT_EQ(default_layout("iso_a4_210x297mm").name, "3475");
    EXPECT_EQ(default_layout("na_letter_8.5x11in").name, "5159");
    // A paper no layout is on, or none said: the first layout of all.
    EXPECT_EQ(default_layout("iso_a5_148x210mm").name, "3475");
    EXPECT_EQ(default_layout("").name, "3475");
}

}  // namespace
}  // namespace galvinor::sheets
