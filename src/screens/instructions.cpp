// The page of instructions, in 80 columns, reached from the title screen.
#include "screens/instructions.hpp"

namespace galvinor {

namespace {

struct PageLine {
    int line;
    std::string_view text;  // empty: a line left blank
};

constexpr PageLine page_lines[] = {
    {8022, "I N S T R U C T I O N S"},
    {8024, ""},
    {8030, "- Amenez sur l'imprimante le haut de la première étiquette à raz"_cp850},
    {8032, " de la tête d'impression."_cp850},
    {8034, ""},
    {8040, "- Après la saisie des 5 lignes d'étiquette (24 caractères maxi),"_cp850},
    {8042, " il suffira de presser l'une des lettres CHOIX d'ACTION. Un BIP"},
    {8044, " prévient que le choix est effectif."_cp850},
    {8046, ""},
    {8050, "- Si le titre ne dépasse pas 12 caractères, il est imprimé en élargi,"_cp850},
    {8052, " sinon en 'pica' double hauteur."},
    {8054, ""},
    {8060, "- Pour imprimer plusieurs étiquettes identiques, pressez I autant de"_cp850},
    {8062, " fois que d'étiquettes désirées."_cp850},
    {8064, ""},
    {8070, "- L'option M (Modifier) évite d'avoir à retaper toute une étiquette: soit"_cp850},
    {8072, " à cause d'une erreur, soit parceque l'étiquette suivante a de nombreuses"_cp850},
    {8074, " lignes en commun avec la précédente. Il faut descendre par la touche"_cp850},
    {8076, " RETURN sur la ligne à modifier et tapez les nouvelles données EN ENTIER."_cp850},
    {8078, " Un RETURN à vide ne modifiera rien. Pour effacer 1 ligne, tapez un espace."_cp850},
    {8080, ""},
    {8090, "NOTA: On ne peux pas changer de ligne par les touches 'curseur' (flèches)"_cp850},
};

}  // namespace

Text InstructionsPage::show() {
    StatementRunner& run = devices_.runner;
    Console& console = devices_.console;
    run.statement(8010, [&] { console.set_width(80); });
    run.statement(8012, [&] { console.clear_screen(); });
    run.statement(8020, [&] { console.locate(2, 30); });
    for (const PageLine& p : page_lines) {
        run.statement(p.line, [&] {
            console.put_text(p.text);
            console.new_line();
        });
    }
    run.statement(8100, [&] {
        console.tab_to(28);
        console.put_text("Appuyez sur une touche SVP");
    });
    Text key;
    do run.statement(8110, [&] { key = devices_.keyboard.wait_key(); });
    while (key.empty());  // line 8112
    run.statement(8120, [&] { console.set_width(40); });
    run.statement(8122, [&] { console.clear_screen(); });
    return key;
}

}  // namespace galvinor
