// The measure of `make bench`'s start-up figure: a plain ncurses program
// that paints a 40 x 25 form like the program's, centred, in white on blue
// with its two rules and its prompts, and waits for a key.
#include <curses.h>

#include <clocale>

namespace {

constexpr int rows = 25;
constexpr int cols = 40;
constexpr short form_colours = 1;

struct Prompt {
    int row;
    const char* text;
};

constexpr Prompt prompts[] = {
    {2, "GALVINOR"},   {6, " Titre:"},    {8, " Ligne 2:"},         {10, " Ligne 3:"},
    {12, " Ligne 4:"}, {14, " Ligne 5:"}, {24, "F1 Aide  F10 Fin"},
};

}  // namespace

int main() {
    std::setlocale(LC_ALL, "");
    initscr();
    cbreak();
    noecho();
    curs_set(0);
    start_color();
    init_pair(form_colours, COLOR_WHITE, COLOR_BLUE);
    const int top = (LINES - rows) / 2;
    const int left = (COLS - cols) / 2;
    attron(COLOR_PAIR(form_colours));
    for (int r = 0; r < rows; ++r) mvhline(top + r, left, ' ', cols);
    mvhline(top + 3, left, ACS_HLINE, cols);
    mvhline(top + 22, left, ACS_HLINE, cols);
    for (const Prompt& p : prompts) mvaddstr(top + p.row - 1, left + 2, p.text);
    refresh();
    getch();
    endwin();
    return 0;
}
