#include "view/terminal_view.hpp"

#include <chafa.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace galvinor::view {

namespace {

// The cell of most terminals, for one that does not tell its pixels.
constexpr int usual_cell_width = 10;
constexpr int usual_cell_height = 20;

struct ConfigDeleter {
    void operator()(ChafaCanvasConfig* c) const { chafa_canvas_config_unref(c); }
};
struct CanvasDeleter {
    void operator()(ChafaCanvas* c) const { chafa_canvas_unref(c); }
};
struct TextDeleter {
    void operator()(GString* s) const { g_string_free(s, TRUE); }
};

}  // namespace

struct TerminalView::Terminal {
    ChafaTermInfo* info = nullptr;
    ~Terminal() {
        if (info != nullptr) chafa_term_info_unref(info);
    }
};

TerminalView::TerminalView(const TerminalFacts& facts) : facts_(facts), terminal_(std::make_unique<Terminal>()) {
    std::vector<char*> environment;
    for (std::string& variable : facts_.environment) environment.push_back(variable.data());
    environment.push_back(nullptr);
    terminal_->info = chafa_term_db_detect(chafa_term_db_get_default(), environment.data());
    if (terminal_->info == nullptr) throw std::runtime_error("chafa does not know the terminal");
    const auto has = [this](ChafaTermSeq seq) { return chafa_term_info_have_seq(terminal_->info, seq) != FALSE; };
    if (has(CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) kind_ = Kind::kitty;
    else if (has(CHAFA_TERM_SEQ_BEGIN_SIXELS)) kind_ = Kind::sixels;
    else if (has(CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) kind_ = Kind::iterm2;
    if (kind_ == Kind::symbols && facts_.answers_sixels) {
        // The sequences the terminal's own entry lacks, from chafa's
        // fallback, which has them all.
        chafa_term_info_supplement(terminal_->info, chafa_term_db_get_fallback_info(chafa_term_db_get_default()));
        if (has(CHAFA_TERM_SEQ_BEGIN_SIXELS)) kind_ = Kind::sixels;
    }
}

TerminalView::~TerminalView() = default;

std::string TerminalView::draw(std::string_view grey, int width, int height) const {
    if (width <= 0 || height <= 0 || grey.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return {};
    const int cell_width = facts_.cell_width > 0 ? facts_.cell_width : usual_cell_width;
    const int cell_height = facts_.cell_height > 0 ? facts_.cell_height : usual_cell_height;
    const int columns = std::max(facts_.columns, 1);
    // The picture's shape kept across the whole width of the window.
    const int rows = std::max(1, static_cast<int>(std::lround(static_cast<double>(columns) * cell_width * height /
                                                              (static_cast<double>(width) * cell_height))));

    const std::unique_ptr<ChafaCanvasConfig, ConfigDeleter> config(chafa_canvas_config_new());
    ChafaPixelMode pixel_mode = CHAFA_PIXEL_MODE_SYMBOLS;
    if (kind_ == Kind::kitty) pixel_mode = CHAFA_PIXEL_MODE_KITTY;
    if (kind_ == Kind::sixels) pixel_mode = CHAFA_PIXEL_MODE_SIXELS;
    if (kind_ == Kind::iterm2) pixel_mode = CHAFA_PIXEL_MODE_ITERM2;
    chafa_canvas_config_set_pixel_mode(config.get(), pixel_mode);
    ChafaCanvasMode colours = CHAFA_CANVAS_MODE_INDEXED_16;
    if (chafa_term_info_have_seq(terminal_->info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT))
        colours = CHAFA_CANVAS_MODE_TRUECOLOR;
    else if (chafa_term_info_have_seq(terminal_->info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256))
        colours = CHAFA_CANVAS_MODE_INDEXED_256;
    chafa_canvas_config_set_canvas_mode(config.get(), colours);
    chafa_canvas_config_set_cell_geometry(config.get(), cell_width, cell_height);
    chafa_canvas_config_set_geometry(config.get(), columns, rows);

    std::vector<guint8> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (std::size_t i = 0; i < rgba.size() / 4; ++i) {
        const auto level = static_cast<guint8>(grey[i]);
        rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = level;
        rgba[4 * i + 3] = 255;
    }
    const std::unique_ptr<ChafaCanvas, CanvasDeleter> canvas(chafa_canvas_new(config.get()));
    chafa_canvas_draw_all_pixels(canvas.get(), CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), width, height, width * 4);
    const std::unique_ptr<GString, TextDeleter> text(chafa_canvas_print(canvas.get(), terminal_->info));
    std::string out(text->str, text->len);
    // The terminal's own colours back for what follows.
    if (kind_ == Kind::symbols) out += "\x1b[0m";
    out += "\n";
    return out;
}

}  // namespace galvinor::view
