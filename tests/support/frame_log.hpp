// Every frame the program presented to the display, with the number of
// bells rung by then: what a user saw at each wait for a key.
#pragma once

#include <vector>

#include "console/screen.hpp"
#include "scripted_host.hpp"

namespace galvinor::test {

struct FrameLog {
    void watch(ScriptedHost& host) {
        host.on_present = [this, &host](const Screen& screen) {
            frames.push_back(screen);
            bells.push_back(host.bells);
        };
    }

    // The last frame of the 40-column screen, before the end put the
    // display back.
    const Screen& last_form_frame() const {
        for (auto f = frames.rbegin(); f != frames.rend(); ++f)
            if (f->width == 40) return *f;
        return frames.back();
    }

    std::vector<Screen> frames;
    std::vector<int> bells;  // bells rung before each frame
};

}  // namespace galvinor::test
