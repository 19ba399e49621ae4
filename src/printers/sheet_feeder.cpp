#include "printers/sheet_feeder.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "printers/printer_parts.hpp"

namespace galvinor::host {
namespace {

int place_after(int place, int count, int places) {
    const int next = place + count;
    return next > places ? 1 : next;
}

}  // namespace

SheetFeeder::SheetFeeder(SheetStateFile file, SheetSetup setup) : file_(std::move(file)), setup_(std::move(setup)) {}

void SheetFeeder::load(std::string_view media) {
    const std::optional<sheets::SheetState> kept = file_.load();
    const sheets::SheetRequest& asked = setup_.request;
    sheets::SheetState state;
    state.layout = asked.layout ? *asked.layout : kept ? kept->layout : sheets::default_layout(media);
    // Another layout is another sheet: its places start again.
    const bool same_sheet = kept && kept->layout.written() == state.layout.written();
    state.next_place = asked.start ? *asked.start : same_sheet ? kept->next_place : 1;
    state.offset = asked.offset ? *asked.offset : kept ? kept->offset : sheets::Offset{};
    if (state.next_place > state.layout.places())
        throw StateFault("--sheet-start=" + std::to_string(state.next_place) + " : la feuille " +
                         state.layout.described() + " n'a que " + std::to_string(state.layout.places()) + " places");
    state_ = std::move(state);
    if (asked.layout || asked.start || asked.offset) {
        file_.prepare();
        file_.save(state_);
    }
    loaded_ = true;
}

int SheetFeeder::next_place() const { return place_after(state_.next_place, held(), state_.layout.places()); }

std::optional<SheetPlace> SheetFeeder::place() const {
    if (!loaded_) return std::nullopt;
    return SheetPlace{next_place(), state_.layout.places(), state_.layout.written()};
}

bool SheetFeeder::add(std::string document) {
    held_.push_back(std::move(document));
    // The calibration sheet is a job of its own, and takes no place.
    if (setup_.request.calibrate) return true;
    const bool sheet_full = state_.next_place + held() - 1 >= state_.layout.places();
    return sheet_full || held() >= to_come_;
}

std::string SheetFeeder::job_pdf() const {
    const PreviewPart* part = setup_.find_preview != nullptr ? setup_.find_preview() : nullptr;
    if (part == nullptr) throw std::runtime_error("le dessin de l'imprimante virtuelle est indisponible");
    std::vector<sheets::PlacedLabel> labels;
    for (std::size_t i = 0; i < held_.size(); ++i)
        labels.push_back({state_.next_place + static_cast<int>(i), held_[i]});
    std::string pdf;
    part->draw_sheet(state_.layout, state_.offset, labels, setup_.request.calibrate, &pdf, nullptr);
    return pdf;
}

void SheetFeeder::stage() {
    if (setup_.request.calibrate) return;
    file_.prepare();
    sheets::SheetState after = state_;
    after.next_place = next_place();
    file_.stage(after);
}

void SheetFeeder::delivered() {
    if (setup_.request.calibrate) {
        held_.clear();
        return;
    }
    state_.next_place = next_place();
    to_come_ = std::max(1, to_come_ - held());
    held_.clear();
    try {
        file_.commit();
    } catch (const StateFault&) {
        // The job is printed: this run goes on from the right place, and the
        // file written aside (the state after it) is gone. A rename in the
        // folder just written to fails only when the folder itself is taken
        // away.
    }
}

void SheetFeeder::failed() {
    if (!held_.empty()) held_.pop_back();
    file_.drop();
}

void SheetFeeder::abandon() {
    held_.clear();
    file_.drop();
}

}  // namespace galvinor::host
