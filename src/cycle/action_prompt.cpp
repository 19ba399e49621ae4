// The action prompt after the entry, and the reader of the action letter.
#include "cycle/program.hpp"

namespace galvinor {

void Program::show_action_prompt() {
    statement(3510, [&] { console.beep(); });
    statement(3512, [&] { console.locate(11, 3); });
    statement(3514, [&] {
        console.put_text("Action ->");
        console.new_line();
    });
    statement(3520, [&] { console.locate(13, 6); });
    statement(3522, [&] {
        console.put_text("Pressez une des initiales de");
        console.new_line();
    });
    statement(3530, [&] { console.locate(15, 2); });
    statement(3532, [&] {
        console.put_text("Imprimer,Modifier,Nouvelle,Quitter");
        console.new_line();
    });
}

void Program::read_action_key() {
    int n = 0;
    statement(50010, [&] { n = static_cast<int>(action_letters.size()); });
    statement(50020, [&] { console.locate(24, (30 - 2 * n) / 2); });
    statement(50022, [&] { console.put_text("Réponse ("_cp850); });
    for (int j = 1; j <= n - 1; ++j) {
        statement(50032, [&] {
            console.put_text(action_letters.substr(static_cast<std::size_t>(j - 1), 1));
            console.put_text(",");
        });
    }
    statement(50040, [&] {
        console.put_text(action_letters.substr(static_cast<std::size_t>(n - 1), 1));
        console.put_text(")");
    });
    for (;;) {
        statement(50050, [&] { typed_text.clear(); });
        while (typed_text.empty()) {
            statement(50054, [&] {
                waiting_for_action_ = true;
                typed_text = keyboard.wait_char();
                waiting_for_action_ = false;
            });
        }
        Text conversion;
        statement(50060, [&] { conversion = typed_text; });
        statement(50062, [&] { uppercase_ascii(conversion); });
        statement(50064, [&] { typed_text = conversion; });
        statement(50070, [&] {
            const auto at = action_letters.find(typed_text);
            action_index = at == Text::npos ? 0 : static_cast<int>(at) + 1;
        });
        bool rejected = false;
        statement(50080, [&] {
            rejected = action_index == 0;
            if (rejected) console.beep();
        });
        if (!rejected) break;
    }
    statement(50090, [&] { console.locate(24, 1); });
    statement(50092, [&] { console.put_text(Text(39, ' ')); });
}

void Program::uppercase_ascii(Text& text) {
    for (char& c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code > 96 && code < 123) c = static_cast<char>(code - 32);
    }
}

}  // namespace galvinor
