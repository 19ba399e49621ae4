// The first layer of the printer: bytes into text, control codes and whole
// ESC commands. It keeps its state between calls, so a stream split inside
// a command parses as if it came in one piece, and it knows nothing of what
// a command does: only how many bytes belong to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace galvinor::escp {

// One ESC command as it arrived: its letter, the parameter bytes that the
// syntax table gives it, and the data that follows them (a tab list, the
// inches of ESC C 0 n, the columns of a bit image, the rows of a raster
// line already decompressed). A command whose length comes from its
// parameters keeps all of it, which those parameters bound; data that runs
// to a NUL keeps only its first bytes and counts the rest.
struct Command {
    static constexpr std::size_t kept_terminated = 32;

    std::uint8_t code = 0;
    std::array<std::uint8_t, 6> params{};
    std::size_t param_count = 0;
    std::vector<std::uint8_t> data;
    std::size_t data_length = 0;  // all of it, kept or not
    // The stream ended before the data did: data holds what arrived.
    bool cut_short = false;

    std::uint8_t param(std::size_t i) const { return i < param_count ? params[i] : 0; }
    std::size_t kept() const { return data.size(); }
};

class CommandSink {
public:
    virtual ~CommandSink() = default;
    virtual void text(std::uint8_t byte) = 0;
    virtual void control(std::uint8_t code) = 0;
    virtual void command(const Command& command) = 0;
};

class Parser {
public:
    void feed(std::string_view bytes, CommandSink& sink);

    // The stream has ended: a command still waiting for its data goes to
    // the sink with what it has, marked cut short.
    void finish(CommandSink& sink);

private:
    enum class State { text, escape, params, counted_data, terminated_data, run_length };

    void begin_command(std::uint8_t code, CommandSink& sink);
    void params_done(CommandSink& sink);
    void deliver(CommandSink& sink);
    std::size_t run_length(std::string_view bytes, std::size_t at);

    State state_ = State::text;
    Command command_;
    std::size_t data_left_ = 0;
    // Within run-length data: the bytes still to copy as they are, or the
    // times the next byte repeats (0 when a counter byte comes next).
    std::size_t literal_left_ = 0;
    std::size_t repeat_ = 0;
};

}  // namespace galvinor::escp
