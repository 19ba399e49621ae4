// The whole program run on a scripted keyboard and a recording printer,
// watched at every present and every bell: what a user saw at each wait
// for a key, what the printer got, and the exit status.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cycle/program.hpp"
#include "recording_printer.hpp"
#include "scripted_host.hpp"

namespace galvinor::test {

using Lines = std::array<std::string, 5>;

// Keys arrive in batches, each at one wait of the program for a key.
class Script {
public:
    // Keys pressed one at a time.
    Script& press(const std::vector<KeyEvent>& keys) {
        for (const KeyEvent& k : keys) batches_.push_back({k});
        return *this;
    }
    Script& press(KeyEvent key) { return press(std::vector<KeyEvent>{key}); }
    // A text typed, and Enter.
    Script& line(std::string_view text) { return press(typing(text)).press(key_enter()); }
    template <class Texts>
    Script& lines(const Texts& texts) {
        for (const auto& t : texts) line(t);
        return *this;
    }
    Script& lines(const Lines& texts) { return lines<Lines>(texts); }
    // Keys typed ahead: they all arrive together.
    Script& ahead(std::vector<KeyEvent> keys) {
        batches_.push_back(std::move(keys));
        return *this;
    }
    // The number of the wait at which the next keys will arrive.
    std::size_t next_wait() const { return batches_.size(); }
    const std::vector<std::vector<KeyEvent>>& batches() const { return batches_; }

private:
    std::vector<std::vector<KeyEvent>> batches_;
};

// A script past the title screen: the form waits for line 1 at wait 1.
inline Script from_form() {
    Script s;
    s.press(key_enter());
    return s;
}

// A script past the title screen with a whole label typed: the action
// prompt waits next.
template <class Texts>
Script label_typed(const Texts& lines) {
    Script s;
    s.press(key_char('x'));
    s.lines(lines);
    return s;
}

// A scripted host that also keeps the screen at every bell.
class WatchingHost : public ScriptedHost {
public:
    struct Event {
        bool is_bell;
        Screen screen;
    };
    void present(const Screen& screen) override {
        ScriptedHost::present(screen);
        events.push_back({false, screen});
        frames.push_back(screen);
        frame_bells.push_back(bells);
    }
    void bell() override {
        ScriptedHost::bell();
        events.push_back({true, console != nullptr ? console->screen() : Screen{}});
        if (after_bell) after_bell();
    }
    bool read_keys(std::vector<KeyEvent>& out, std::size_t max, bool wait) override {
        if (wait && before_key_wait) before_key_wait();
        return ScriptedHost::read_keys(out, max, wait);
    }

    const Console* console = nullptr;
    // Where a test plays a console that fails: each may raise an error.
    std::function<void()> after_bell;
    std::function<void()> before_key_wait;
    std::vector<Event> events;
    std::vector<Screen> frames;    // every present, in order
    std::vector<int> frame_bells;  // the bells rung before each frame
};

// The program on a script. Its waits are numbered from 0 in the order the
// program presented the screen; the last one is the end, when the console
// is given back.
class ProgramRun {
public:
    using Prepare = std::function<void(ProgramRun&)>;

    // A run to set up (keys, printer failures) before run().
    ProgramRun() { host.console = &program.console(); }
    // Runs the script at once; prepare sets up the host or the printer
    // before the program starts.
    explicit ProgramRun(const Script& script, const Prepare& prepare = {}) : ProgramRun() {
        add(script);
        if (prepare) prepare(*this);
        run();
    }

    void add(const Script& script) {
        for (const auto& batch : script.batches()) host.add_batch(batch);
    }
    int run() {
        status = program.run();
        return status;
    }

    // The frames the program presented, and the bells rung before each.
    const std::vector<Screen>& frames() const { return host.frames; }
    const std::vector<int>& frame_bells() const { return host.frame_bells; }

    std::size_t event_of_wait(std::size_t wait) const {
        std::size_t seen = 0;
        for (std::size_t e = 0; e < host.events.size(); ++e) {
            if (host.events[e].is_bell) continue;
            if (seen++ == wait) return e;
        }
        ADD_FAILURE() << "the program did not wait " << wait + 1 << " times";
        return host.events.size();
    }
    std::size_t wait_count() const {
        return static_cast<std::size_t>(
            std::count_if(host.events.begin(), host.events.end(), [](const auto& e) { return !e.is_bell; }));
    }
    const Screen& screen_at(std::size_t wait) const { return host.events.at(event_of_wait(wait)).screen; }
    // What the user saw at the last wait for a key, before the end gave the
    // console back.
    const Screen& last_wait() const { return host.frames.at(host.frames.size() - 2); }
    // The last frame of the 40-column screen, before the end put the
    // display back.
    const Screen& last_form_frame() const {
        for (auto f = host.frames.rbegin(); f != host.frames.rend(); ++f)
            if (f->width == 40) return *f;
        return host.frames.back();
    }
    int bells_between(std::size_t first_wait, std::size_t last_wait) const {
        const std::size_t from = event_of_wait(first_wait);
        const std::size_t to = event_of_wait(last_wait);
        int n = 0;
        for (std::size_t e = from; e < to && e < host.events.size(); ++e) n += host.events[e].is_bell ? 1 : 0;
        return n;
    }
    // Bells rung before that wait.
    int bells_before(std::size_t wait) const {
        const std::size_t to = event_of_wait(wait);
        int n = 0;
        for (std::size_t e = 0; e < to && e < host.events.size(); ++e) n += host.events[e].is_bell ? 1 : 0;
        return n;
    }
    // What the screen showed at the first bell or wait after that wait.
    const WatchingHost::Event& event_after(std::size_t wait) const { return host.events.at(event_of_wait(wait) + 1); }
    Lines label() const {
        Lines out;
        for (int i = 1; i <= 5; ++i) out[static_cast<std::size_t>(i - 1)] = program.label().line_text(i);
        return out;
    }

    WatchingHost host;
    RecordingPrinter printer;
    Program program{host, printer};
    int status = -1;
};

}  // namespace galvinor::test
