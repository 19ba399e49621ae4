#include "view/terminal_view.hpp"

#include <chafa.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "process/shared_library.hpp"

namespace galvinor::view {

namespace {

// The cell of most terminals, for one that does not tell its pixels.
constexpr int usual_cell_width = 10;
constexpr int usual_cell_height = 20;

// The symbols of the most detail a cell can hold: braille's eight dots
// beside the block elements' halves, quadrants and solid cells.
constexpr auto finest_symbols = static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID |
                                                             CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_BRAILLE);

// chafa, and the GLib it brings, loaded only when a strip is drawn in a
// terminal: galvinor-render writing a file never maps them.
struct Chafa {
    decltype(&::chafa_term_db_detect) chafa_term_db_detect = nullptr;
    decltype(&::chafa_term_db_get_default) chafa_term_db_get_default = nullptr;
    decltype(&::chafa_term_db_get_fallback_info) chafa_term_db_get_fallback_info = nullptr;
    decltype(&::chafa_term_info_have_seq) chafa_term_info_have_seq = nullptr;
    decltype(&::chafa_term_info_unref) chafa_term_info_unref = nullptr;
    decltype(&::chafa_term_info_supplement) chafa_term_info_supplement = nullptr;
    decltype(&::chafa_canvas_config_new) chafa_canvas_config_new = nullptr;
    decltype(&::chafa_canvas_config_unref) chafa_canvas_config_unref = nullptr;
    decltype(&::chafa_canvas_config_set_pixel_mode) chafa_canvas_config_set_pixel_mode = nullptr;
    decltype(&::chafa_canvas_config_set_canvas_mode) chafa_canvas_config_set_canvas_mode = nullptr;
    decltype(&::chafa_canvas_config_set_cell_geometry) chafa_canvas_config_set_cell_geometry = nullptr;
    decltype(&::chafa_canvas_config_set_geometry) chafa_canvas_config_set_geometry = nullptr;
    decltype(&::chafa_canvas_new) chafa_canvas_new = nullptr;
    decltype(&::chafa_canvas_unref) chafa_canvas_unref = nullptr;
    decltype(&::chafa_canvas_draw_all_pixels) chafa_canvas_draw_all_pixels = nullptr;
    decltype(&::chafa_canvas_print) chafa_canvas_print = nullptr;
    decltype(&::chafa_symbol_map_new) chafa_symbol_map_new = nullptr;
    decltype(&::chafa_symbol_map_unref) chafa_symbol_map_unref = nullptr;
    decltype(&::chafa_symbol_map_add_by_tags) chafa_symbol_map_add_by_tags = nullptr;
    decltype(&::chafa_canvas_config_set_symbol_map) chafa_canvas_config_set_symbol_map = nullptr;
    decltype(&::g_string_free) g_string_free = nullptr;
};

template <typename Function>
void load_from(void* library, Function& function, const char* name) {
    std::string why;
    function = reinterpret_cast<Function>(host::library_symbol(library, name, why));
    if (function == nullptr) throw std::runtime_error(std::string("libchafa has no ") + name);
}

const Chafa& chafa() {
    static const Chafa api = [] {
        std::string why;
        void* library = host::load_library("libchafa.so.0", why);
        if (library == nullptr) throw std::runtime_error("libchafa cannot be loaded: " + why);
        Chafa made;
        const auto load = [library](auto& function, const char* name) { load_from(library, function, name); };
        load(made.chafa_term_db_detect, "chafa_term_db_detect");
        load(made.chafa_term_db_get_default, "chafa_term_db_get_default");
        load(made.chafa_term_db_get_fallback_info, "chafa_term_db_get_fallback_info");
        load(made.chafa_term_info_have_seq, "chafa_term_info_have_seq");
        load(made.chafa_term_info_unref, "chafa_term_info_unref");
        load(made.chafa_term_info_supplement, "chafa_term_info_supplement");
        load(made.chafa_canvas_config_new, "chafa_canvas_config_new");
        load(made.chafa_canvas_config_unref, "chafa_canvas_config_unref");
        load(made.chafa_canvas_config_set_pixel_mode, "chafa_canvas_config_set_pixel_mode");
        load(made.chafa_canvas_config_set_canvas_mode, "chafa_canvas_config_set_canvas_mode");
        load(made.chafa_canvas_config_set_cell_geometry, "chafa_canvas_config_set_cell_geometry");
        load(made.chafa_canvas_config_set_geometry, "chafa_canvas_config_set_geometry");
        load(made.chafa_canvas_new, "chafa_canvas_new");
        load(made.chafa_canvas_unref, "chafa_canvas_unref");
        load(made.chafa_canvas_draw_all_pixels, "chafa_canvas_draw_all_pixels");
        load(made.chafa_canvas_print, "chafa_canvas_print");
        load(made.chafa_symbol_map_new, "chafa_symbol_map_new");
        load(made.chafa_symbol_map_unref, "chafa_symbol_map_unref");
        load(made.chafa_symbol_map_add_by_tags, "chafa_symbol_map_add_by_tags");
        load(made.chafa_canvas_config_set_symbol_map, "chafa_canvas_config_set_symbol_map");
        load(made.g_string_free, "g_string_free");
        return made;
    }();
    return api;
}

struct ConfigDeleter {
    void operator()(ChafaCanvasConfig* c) const { chafa().chafa_canvas_config_unref(c); }
};
struct CanvasDeleter {
    void operator()(ChafaCanvas* c) const { chafa().chafa_canvas_unref(c); }
};
struct TextDeleter {
    void operator()(GString* s) const { chafa().g_string_free(s, TRUE); }
};
struct SymbolMapDeleter {
    void operator()(ChafaSymbolMap* m) const { chafa().chafa_symbol_map_unref(m); }
};

bool named(std::string_view variable, std::string_view name) {
    return variable.size() > name.size() && variable.starts_with(name) && variable[name.size()] == '=';
}

// The environment a program started in the terminal around tmux would
// have: that terminal's TERM, and none of the variables tmux sets for its
// panes (TERM_PROGRAM=tmux would hide the terminal behind it).
std::vector<std::string> outer_environment(const std::vector<std::string>& environment, std::string_view term) {
    std::vector<std::string> outer;
    for (const std::string& variable : environment) {
        if (named(variable, "TERM") || named(variable, "TERM_PROGRAM") || named(variable, "TERM_PROGRAM_VERSION") ||
            named(variable, "TMUX") || named(variable, "TMUX_PANE"))
            continue;
        outer.push_back(variable);
    }
    outer.push_back("TERM=" + std::string(term));
    return outer;
}

// The most a passthrough sequence carries: tmux drops one whose content
// passes 1 MiB, and every escape in it is sent twice.
constexpr std::size_t most_passthrough_bytes = 256 * 1024;

// The picture's escapes carried through tmux to the terminal around it, in
// as many passthrough sequences as their size needs; kitty's are cut only
// where one of its own escapes begins.
std::string passed_through_tmux(std::string_view escapes, bool cut_at_escapes) {
    std::string out;
    while (!escapes.empty()) {
        std::size_t piece = std::min(escapes.size(), most_passthrough_bytes);
        if (cut_at_escapes && piece < escapes.size()) {
            const std::size_t begins = escapes.rfind("\x1b_G", piece);
            if (begins != std::string_view::npos && begins > 0) piece = begins;
        }
        out += "\x1bPtmux;";
        for (const char c : escapes.substr(0, piece)) {
            if (c == '\x1b') out += '\x1b';
            out += c;
        }
        out += "\x1b\\";
        escapes.remove_prefix(piece);
    }
    return out;
}

}  // namespace

// Owns the reference to chafa's terminal description. The null check matters when loading chafa
// throws in the constructor: calling chafa() again from this destructor could throw during
// unwinding and end the program.
struct TerminalView::Terminal {
    ChafaTermInfo* info = nullptr;
    ~Terminal() {
        if (info != nullptr) chafa().chafa_term_info_unref(info);
    }
};

TerminalView::TerminalView(const TerminalFacts& facts) : facts_(facts), terminal_(std::make_unique<Terminal>()) {
    std::vector<std::string> known = facts_.tmux == Tmux::passthrough
                                         ? outer_environment(facts_.environment, facts_.outer_terminal)
                                         : facts_.environment;
    std::vector<char*> environment;
    for (std::string& variable : known) environment.push_back(variable.data());
    environment.push_back(nullptr);
    terminal_->info = chafa().chafa_term_db_detect(chafa().chafa_term_db_get_default(), environment.data());
    if (terminal_->info == nullptr) throw std::runtime_error("chafa does not know the terminal");
    const auto has = [this](ChafaTermSeq seq) {
        return chafa().chafa_term_info_have_seq(terminal_->info, seq) != FALSE;
    };
    // A pane whose pictures tmux keeps to itself shows text only.
    if (facts_.tmux == Tmux::text_only) return;
    if (has(CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) kind_ = Kind::kitty;
    else if (has(CHAFA_TERM_SEQ_BEGIN_SIXELS)) kind_ = Kind::sixels;
    else if (has(CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) kind_ = Kind::iterm2;
    if (kind_ == Kind::symbols && facts_.answers_sixels) {
        // The sequences the terminal's own entry lacks, from chafa's
        // fallback, which has them all (a copy of its own, given back).
        ChafaTermInfo* fallback = chafa().chafa_term_db_get_fallback_info(chafa().chafa_term_db_get_default());
        chafa().chafa_term_info_supplement(terminal_->info, fallback);
        chafa().chafa_term_info_unref(fallback);
        if (has(CHAFA_TERM_SEQ_BEGIN_SIXELS)) kind_ = Kind::sixels;
    }
}

// Defined here because unique_ptr needs the complete Terminal to delete it.
TerminalView::~TerminalView() = default;

DrawnPicture TerminalView::draw(std::string_view grey, int width, int height) const {
    if (width <= 0 || height <= 0 || grey.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return {};
    const int cell_width = facts_.cell_width > 0 ? facts_.cell_width : usual_cell_width;
    const int cell_height = facts_.cell_height > 0 ? facts_.cell_height : usual_cell_height;
    int columns = std::max(facts_.columns, 1);
    // The picture's shape kept across the whole width of the window.
    int rows = std::max(1, static_cast<int>(std::lround(static_cast<double>(columns) * cell_width * height /
                                                        (static_cast<double>(width) * cell_height))));
    // Through tmux the picture and the line below it must fit the pane:
    // tmux would not know that the terminal around it had scrolled.
    const bool passed_on = through_tmux();
    if (passed_on && facts_.rows > 2 && rows > facts_.rows - 2) {
        rows = facts_.rows - 2;
        columns = std::max(1, static_cast<int>(static_cast<double>(rows) * cell_height * width /
                                               (static_cast<double>(height) * cell_width)));
    }

    const std::unique_ptr<ChafaCanvasConfig, ConfigDeleter> config(chafa().chafa_canvas_config_new());
    ChafaPixelMode pixel_mode = CHAFA_PIXEL_MODE_SYMBOLS;
    if (kind_ == Kind::kitty) pixel_mode = CHAFA_PIXEL_MODE_KITTY;
    if (kind_ == Kind::sixels) pixel_mode = CHAFA_PIXEL_MODE_SIXELS;
    if (kind_ == Kind::iterm2) pixel_mode = CHAFA_PIXEL_MODE_ITERM2;
    chafa().chafa_canvas_config_set_pixel_mode(config.get(), pixel_mode);
    ChafaCanvasMode colours = CHAFA_CANVAS_MODE_INDEXED_16;
    if (chafa().chafa_term_info_have_seq(terminal_->info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT))
        colours = CHAFA_CANVAS_MODE_TRUECOLOR;
    else if (chafa().chafa_term_info_have_seq(terminal_->info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256))
        colours = CHAFA_CANVAS_MODE_INDEXED_256;
    chafa().chafa_canvas_config_set_canvas_mode(config.get(), colours);
    chafa().chafa_canvas_config_set_cell_geometry(config.get(), cell_width, cell_height);
    chafa().chafa_canvas_config_set_geometry(config.get(), columns, rows);
    const std::unique_ptr<ChafaSymbolMap, SymbolMapDeleter> symbols(chafa().chafa_symbol_map_new());
    if (kind_ == Kind::symbols && facts_.tmux != Tmux::none && !facts_.outer_terminal.starts_with("linux")) {
        // Text is all a tmux pane shows: the finest cells chafa has, but
        // for the Linux console, whose fonts hold only the block elements.
        chafa().chafa_symbol_map_add_by_tags(symbols.get(), finest_symbols);
        chafa().chafa_canvas_config_set_symbol_map(config.get(), symbols.get());
    }

    std::vector<guint8> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (std::size_t i = 0; i < rgba.size() / 4; ++i) {
        const auto level = static_cast<guint8>(grey[i]);
        rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = level;
        rgba[4 * i + 3] = 255;
    }
    const std::unique_ptr<ChafaCanvas, CanvasDeleter> canvas(chafa().chafa_canvas_new(config.get()));
    chafa().chafa_canvas_draw_all_pixels(canvas.get(), CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), width, height,
                                         width * 4);
    const std::unique_ptr<GString, TextDeleter> text(chafa().chafa_canvas_print(canvas.get(), terminal_->info));
    const std::string_view out(text->str, text->len);
    if (!passed_on) {
        DrawnPicture drawn{{}, std::string(out)};
        // The terminal's own colours back for what follows.
        if (kind_ == Kind::symbols) drawn.picture += "\x1b[0m";
        drawn.picture += "\n";
        return drawn;
    }
    // The picture's lines and the one below it made in the pane (scrolling
    // it as text would), tmux's cursor back at their top, where the outer
    // terminal draws the picture; then tmux's cursor goes below it.
    const std::string up_down = std::to_string(rows + 1);
    return {"\r" + std::string(static_cast<std::size_t>(rows) + 1, '\n') + "\x1b[" + up_down + "A",
            passed_through_tmux(out, kind_ == Kind::kitty) + "\x1b[" + up_down + "B"};
}

}  // namespace galvinor::view
