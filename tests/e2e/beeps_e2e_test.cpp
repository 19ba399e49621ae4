// The beeps of the real program as the terminal receives them: one BEL for
// each beep, sent ahead of the drawing of the frame that follows them.
#include "harness.hpp"
#include "program_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace galvinor::e2e {
namespace {

const std::string program = GALVINOR_BINARY;

struct BeepCase {
    const char* name;
    std::string keys;  // the bytes of the keys, sent in one write
    int bels;
    bool form_drawn;  // whether the keys lead on to a new label's form
    // The BELs ahead of the first drawing; a print shows the screen before
    // the printer is called, so the beeps after it lead the next frame.
    int bels_first;
};

TEST(Beeps, EveryBeepAtTheActionPromptIsOneBelAheadOfTheDrawing) {
    const BeepCase cases[] = {
        // "Exec. par ": ten characters, none an action letter.
        {"F9", key_bytes(Key::f9, Mod::none, false, false), 10, false, 10},
        // "Version ": four beeps, "i" prints and the prompt beeps again, "o"
        // beeps, "n" starts a new label and the blank goes into its title.
        {"F8", key_bytes(Key::f8, Mod::none, false, false), 6, true, 4},
        {"three rejected keys typed ahead", "xyz", 3, false, 3},
    };
    for (const BeepCase& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterPty printer;
        HarnessOptions options;
        options.env = {"GALVINOR_LPT1=" + printer.path()};
        Harness h(options);
        h.start(program);
        ASSERT_TRUE(at_title(h)) << h.screen_text();
        h.type(" ");
        ASSERT_TRUE(at_form(h)) << h.screen_text();
        h.type("\r\r\r\r\r");
        ASSERT_TRUE(at_action_prompt(h)) << h.screen_text();
        ASSERT_TRUE(h.settle());
        const std::size_t before = h.output().size();
        const int bells = h.bell_count();

        h.send(c.keys);
        EXPECT_TRUE(h.wait_for([&] { return h.bell_count() >= bells + c.bels; })) << h.bell_count() - bells;
        ASSERT_TRUE(h.settle());
        const std::string sent = h.output().substr(before);
        const auto first = static_cast<std::size_t>(c.bels_first);
        const auto rest = static_cast<std::size_t>(c.bels - c.bels_first);
        EXPECT_EQ(sent.substr(0, first), std::string(first, '\a'));
        if (rest > 0) {
            const std::size_t next = sent.find('\a', first);
            ASSERT_NE(next, std::string::npos) << sent;
            EXPECT_NE(next, first) << "the frame before the printer comes between the runs of BELs";
            EXPECT_EQ(sent.substr(next, rest), std::string(rest, '\a'));
        }
        EXPECT_EQ(std::count(sent.begin(), sent.end(), '\a'), c.bels);
        if (c.form_drawn) {
            EXPECT_TRUE(at_form(h)) << h.screen_text();
            EXPECT_TRUE(cursor_in_field(h, title_row, field_col + 1));
            EXPECT_FALSE(printer.read_available().empty());
        } else {
            // A rejected key changes nothing on the screen: the BELs are all.
            EXPECT_EQ(sent.size(), static_cast<std::size_t>(c.bels));
        }
    }
}

}  // namespace
}  // namespace galvinor::e2e
