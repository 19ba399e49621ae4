// Terminal input bytes to PC key events. Reads the legacy sequences of
// xterm, VT220, rxvt and the Linux console, the kitty keyboard protocol and
// bracketed paste. A state machine kept across calls: input split at any
// byte decodes as it would in one piece.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_event.hpp"

namespace galvinor::host {

class KeyDecoder {
public:
    // Sent at start: the kitty keyboard flags, then the primary device
    // attributes, whose answer tells that no kitty answer is coming.
    static constexpr std::string_view query = "\x1b[?u\x1b[c";

    // Decodes bytes read from the terminal; complete key events are
    // appended to out.
    void feed(std::string_view bytes, std::vector<KeyEvent>& out);

    // How long an ESC waits for the rest of an Alt sequence, and a sequence
    // or a string begun waits for its end.
    static constexpr std::chrono::milliseconds escape_wait{50};
    // How long a bracketed paste waits for its end marker.
    static constexpr std::chrono::milliseconds paste_wait{300};

    // How long, from the last byte fed, the decoder waits for the rest of
    // what it has begun: escape_wait for an ESC that may be the Esc key, Alt
    // with a key or the start of a sequence, and for a sequence or string
    // cut off; paste_wait inside a paste. Zero when nothing is pending. The
    // caller calls expire() when that much time has passed with no byte.
    std::chrono::milliseconds pending_wait() const;
    // A pending ESC becomes the Esc key (or Alt with the introducer that
    // followed it); a sequence, string or paste left open ends, so that what
    // comes next is read as keys.
    void expire(std::vector<KeyEvent>& out);

    // Bytes the terminal must be sent because of what was decoded. Emptied
    // by the call.
    std::string take_replies();

    // Whether the kitty flags were pushed, so that the terminal must be sent
    // CSI < u at the end.
    bool kitty_pushed() const { return kitty_pushed_; }

    // End of input: a pending ESC is the Esc key (or Alt with the key that
    // followed), a sequence or character cut short is dropped.
    void finish(std::vector<KeyEvent>& out);

private:
    enum class State : std::uint8_t {
        ground,
        escape,         // after ESC
        csi,            // after ESC [
        ss3,            // after ESC O
        linux_fkey,     // after ESC [ [
        string,         // OSC or DCS, up to ST or BEL
        string_escape,  // ESC inside a string: ST when \ follows
        paste,          // inside bracketed paste
        paste_escape,   // ESC inside paste: maybe the end marker
    };

    // Longest parameter text kept; a longer sequence is swallowed whole.
    static constexpr std::size_t max_param_bytes = 64;

    void step(unsigned char b, std::vector<KeyEvent>& out);
    void ground_byte(unsigned char b, std::vector<KeyEvent>& out);
    void escape_byte(unsigned char b, std::vector<KeyEvent>& out);
    void csi_byte(unsigned char b, std::vector<KeyEvent>& out);
    void ss3_byte(unsigned char b, std::vector<KeyEvent>& out);
    void paste_byte(unsigned char b, std::vector<KeyEvent>& out);
    void paste_escape_byte(unsigned char b, std::vector<KeyEvent>& out);
    void start_sequence(State state, char intro);
    void dispatch_csi(char final_byte, std::vector<KeyEvent>& out);
    void start_utf8(unsigned char b, bool alt);
    void utf8_byte(unsigned char b, std::vector<KeyEvent>& out);
    // The ESC, or ESC and the introducer, with nothing after: a key.
    void flush_escape(std::vector<KeyEvent>& out);
    bool escape_pending() const;

    State state_ = State::ground;

    // The sequence being read.
    char intro_ = 0;           // '[', 'O', ']' or 'P'
    bool intro_only_ = false;  // nothing read after the introducer yet
    char private_marker_ = 0;
    bool malformed_ = false;  // too long, or an intermediate byte: swallowed
    std::array<char, max_param_bytes> params_{};
    std::size_t param_len_ = 0;

    // A UTF-8 character being read.
    int utf8_needed_ = 0;
    char32_t utf8_code_ = 0;
    char32_t utf8_min_ = 0;
    bool utf8_alt_ = false;

    std::size_t paste_matched_ = 0;  // bytes of the end marker after its ESC
    bool paste_after_cr_ = false;

    bool awaiting_attributes_ = true;
    bool kitty_pushed_ = false;
    std::string replies_;
};

}  // namespace galvinor::host
