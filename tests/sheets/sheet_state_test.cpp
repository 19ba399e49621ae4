// The state of the sheet in a printer, as its file holds it: read back
// whole, or refused with what is wrong.
#include "sheets/sheet_state.hpp"

#include <gtest/gtest.h>

#include <string>

namespace galvinor::sheets {
namespace {

SheetState state_of(const std::string& layout, int next, Offset offset) {
    return {read_layout(layout).layout.value(), next, offset};
}

TEST(SheetStateFile, ReadsBackWhatItWrote) {
    for (const SheetState& state : {state_of("3475", 7, {}), state_of("a4,2x5,80x50,10,20,90,55", 10, {-1.25, 0.5}),
                                    state_of("5196", 9, {largest_offset, -largest_offset})}) {
        const std::string text = state_text(state);
        SCOPED_TRACE(text);
        const StateReading reading = read_state(text);
        ASSERT_TRUE(reading.state.has_value()) << reading.error;
        EXPECT_EQ(reading.state->layout.written(), state.layout.written());
        EXPECT_EQ(reading.state->next_place, state.next_place);
        EXPECT_EQ(reading.state->offset, state.offset);
    }
    EXPECT_EQ(state_text(state_of("3475", 7, {0.5, -1})), "galvinor sheet 1\nlayout 3475\nnext 7\noffset 0.5,-1\n");
}

TEST(SheetStateFile, NotOursOrDamagedIsRefused) {
    static const char nul_inside[] = "galvinor sheet 1\nlayout 3475\nnext 1\noffset 0,0\0\n";
    struct Case {
        std::string text;
        bool ours;
        const char* reason;
    };
    const Case cases[] = {
        {"", false, "ce n'est pas un fichier de galvinor"},
        {"[Desktop Entry]\nName=x\n", false, "ce n'est pas un fichier de galvinor"},
        {"galvinor sheet 2\nlayout 3475\nnext 1\noffset 0,0\n", false, "ce n'est pas un fichier de galvinor"},
        {"galvinor sheet 1\nlayout 3475\nnext 7\noffset 0,0", true, "sa dernière ligne est coupée"},
        {"galvinor sheet 1\nlayout 3475\nnext 7\n", true, "il doit avoir 4 lignes, il en a 3"},
        {"galvinor sheet 1\nlayout 3475\nnext 7\noffset 0,0\nmore\n", true, "il doit avoir 4 lignes"},
        {"galvinor sheet 1\nlayout 4711\nnext 1\noffset 0,0\n", true, "feuille : feuille inconnue : 4711"},
        {"galvinor sheet 1\nlayout 3475\nnext 25\noffset 0,0\n", true, "place suivante invalide : 25"},
        {"galvinor sheet 1\nlayout 3475\nnext 0\noffset 0,0\n", true, "place suivante invalide : 0"},
        {"galvinor sheet 1\nlayout 3475\nnext 7x\noffset 0,0\n", true, "place suivante invalide : 7x"},
        {"galvinor sheet 1\nlayout 3475\nnext 1\noffset 51,0\n", true, "décalage invalide : 51,0"},
        {"galvinor sheet 1\nnext 1\nlayout 3475\noffset 0,0\n", true, "une ligne n'est pas celle attendue"},
        {std::string(nul_inside, sizeof nul_inside - 1), true, "décalage invalide"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const StateReading reading = read_state(c.text);
        EXPECT_FALSE(reading.state.has_value());
        EXPECT_EQ(reading.ours, c.ours);
        EXPECT_TRUE(reading.error.starts_with(c.reason)) << reading.error;
    }
}

TEST(SheetOffsets, AreTwoMeasuresWithinTheirLimit) {
    EXPECT_EQ(read_offset("1.5,-0.75"), (Offset{1.5, -0.75}));
    EXPECT_EQ(read_offset("-50,50"), (Offset{-50, 50}));
    for (const char* wrong : {"", "1", "1,", ",1", "1;2", "1,2,3", "50.1,0", "0,-51", "1e1,0", "a,b", " 1,2", "1 ,2",
                              "+1,2", "inf,0", "0,nan"}) {
        SCOPED_TRACE(wrong);
        EXPECT_FALSE(read_offset(wrong).has_value());
    }
    EXPECT_EQ(offset_described({0.5, -1}), "0,5 ; -1 mm");
}

}  // namespace
}  // namespace galvinor::sheets
