// The title screen with the credits, shown once at start.
#include "screens/title_screen.hpp"

#include <string_view>

#include "console/centring.hpp"

namespace galvinor {

namespace {

constexpr int title_width = 40;

struct CreditLine {
    int text_line;
    std::string_view text;
};

constexpr CreditLine credit_lines[] = {
    {7520, "Version 1.00 révision E"_cp850},
    {7530, "Original - Aurlin Vessandrier"_cp850},
    {7540, "Révisions - Evard Morvalen"_cp850},
    {7550, "( 3'1/2 et 5'1/4 )"_cp850},
    {7560, "Impression d'étiquettes à Disquettes"_cp850},
    {7570, "1 étiquette 69X36 mm par rangée"_cp850},
};

// Where each credit line is drawn: its row, and the line of the program
// that draws it.
struct CreditPlace {
    int line;
    int row;
    std::size_t credit;
};

constexpr CreditPlace credit_places[] = {
    {7016, 7, 0}, {7020, 9, 1}, {7024, 10, 2}, {7030, 14, 4}, {7034, 15, 3}, {7040, 19, 5},
};

}  // namespace

void TitleScreen::prepare_credits() {
    StatementRunner& run = devices_.runner;
    credits_.assign(std::size(credit_lines), {});
    for (std::size_t k = 0; k < std::size(credit_lines); ++k) {
        const CreditLine& c = credit_lines[k];
        run.statement(c.text_line, [&] { credits_[k].text = Text(c.text); });
        run.statement(c.text_line + 5, [&] {
            credits_[k].column = half_free_width(title_width, static_cast<int>(credits_[k].text.size()));
        });
    }
}

void TitleScreen::show_title_screen() {
    StatementRunner& run = devices_.runner;
    Console& console = devices_.console;
    run.statement(7008, [&] { prepare_credits(); });
    run.statement(7010, [&] {
        console.set_colour(7, 1);
        console.clear_screen();
    });
    run.statement(7012, [&] { console.locate(4, 13); });
    run.statement(7014, [&] {
        console.put_text("G A L V I N O R");
        console.new_line();
    });
    for (const CreditPlace& p : credit_places) {
        const Credit& credit = credits_[p.credit];
        run.statement(p.line, [&] { console.locate(p.row, credit.column); });
        run.statement(p.line + 2, [&] {
            console.put_text(credit.text);
            console.new_line();
        });
    }
    run.statement(7044, [&] {
        console.locate(3, 11);
        console.put_text("╔═════════════════╗"_cp850);
        console.new_line();
    });
    run.statement(7046, [&] {
        console.locate(4, 11);
        console.put_text("║"_cp850);
        console.new_line();
        console.locate(4, 29);
        console.put_text("║"_cp850);
        console.new_line();
    });
    run.statement(7048, [&] {
        console.locate(5, 11);
        console.put_text("╚═════════════════╝"_cp850);
        console.new_line();
    });
    run.statement(7050, [&] { console.locate(23, 3); });
    run.statement(7052, [&] { console.put_text("Tapez une touche  (I=Instructions)"); });
    Text key;
    do {
        run.statement(7060, [&] { key = devices_.keyboard.wait_key(); });
        run.statement(7062, [&] {
            if (key == "i" || key == "I") key = instructions_.show();
        });
    } while (key.empty());  // line 7070
}

}  // namespace galvinor
