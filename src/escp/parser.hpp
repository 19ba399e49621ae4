// The first layer of the printer: bytes into text, control codes and whole
// ESC commands. It keeps its state between calls, so a stream split inside
// a command parses as if it came in one piece, and it knows nothing of what
// a command does: only how many bytes belong to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace galvinor::escp {

// One ESC command as it arrived: its letter, the parameter bytes that the
// syntax table gives it, and the first bytes of any data that follows them
// (a tab list, the inches of ESC C 0 n); data beyond that is only counted.
struct Command {
    static constexpr std::size_t kept_data = 32;

    std::uint8_t code = 0;
    std::array<std::uint8_t, 3> params{};
    std::size_t param_count = 0;
    std::array<std::uint8_t, kept_data> data{};
    std::size_t data_length = 0;  // all of it, kept or not

    std::uint8_t param(std::size_t i) const { return i < param_count ? params[i] : 0; }
    std::size_t kept() const { return data_length < kept_data ? data_length : kept_data; }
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

private:
    enum class State { text, escape, params, counted_data, terminated_data };

    void begin_command(std::uint8_t code, CommandSink& sink);
    void params_done(CommandSink& sink);
    void keep(std::uint8_t byte);

    State state_ = State::text;
    Command command_;
    std::size_t data_left_ = 0;
};

}  // namespace galvinor::escp
