// The first layer of the printer: bytes into text, control codes and whole
// ESC commands. It keeps its state between calls, so a stream split inside
// a command parses as if it came in one piece, and it knows nothing of what
// a command does: only how many bytes belong to it, which the table of
// commands (commands.hpp) says.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace galvinor::escp {

// One ESC command as it arrived: its letter, the parameter bytes that the
// table gives it, and the data that follows them (a tab list, the inches of
// ESC C 0 n, the columns of a bit image, the rows of a raster line already
// decompressed). Data whose length comes from the parameters is kept up to
// kept_counted bytes (every ESC/P bit image and ESC . band fits), data that
// runs to a NUL its first bytes only; the rest is read and counted.
//
// In the binary mode of ESC . 2 and ESC . 3 each of its commands comes as a
// Command of its own with `binary` set: code is the command byte's group
// (binary_xfer...) or the whole byte (binary_exit...), value its parameter,
// data the decompressed bytes of an XFER.
struct Command {
    static constexpr std::size_t kept_terminated = 32;
    static constexpr std::size_t kept_counted = std::size_t{4} << 20;

    std::uint8_t code = 0;
    std::array<std::uint8_t, 8> params{};
    std::size_t param_count = 0;
    std::vector<std::uint8_t> data;
    std::size_t data_length = 0;  // all of it, kept or not
    // The stream ended before the data did: data holds what arrived.
    bool cut_short = false;
    bool binary = false;
    // Read in graphics mode, where some letters are other commands.
    bool graphics = false;
    std::int32_t value = 0;

    std::uint8_t param(std::size_t i) const { return i < param_count ? params[i] : 0; }
    std::size_t word(std::size_t at) const { return param(at) + 256u * param(at + 1); }
    std::size_t kept() const { return data.size(); }
};

// The command groups of the binary mode of ESC . 2 and 3 (the three high
// bits of the command byte), and its commands of one whole byte.
inline constexpr std::uint8_t binary_xfer = 1;
inline constexpr std::uint8_t binary_movx = 2;
inline constexpr std::uint8_t binary_movy = 3;
inline constexpr std::uint8_t binary_colr = 4;
inline constexpr std::uint8_t binary_clr = 0xE1;
inline constexpr std::uint8_t binary_cr = 0xE2;
inline constexpr std::uint8_t binary_exit = 0xE3;
inline constexpr std::uint8_t binary_movx_byte = 0xE4;
inline constexpr std::uint8_t binary_movx_dot = 0xE5;

// The ESC 01 of the job language (EJL) and the ESC ( R of remote mode each
// come once, as the command that opened them; cut_short when the stream
// ended inside.
inline constexpr std::uint8_t ejl_code = 0x01;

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
    // the sink with what it has, marked cut short, and so does a binary
    // mode, a job-language line or a remote-mode block left open.
    void finish(CommandSink& sink);

private:
    enum class State {
        text,
        escape,
        params,
        counted_data,
        terminated_data,
        run_length,
        binary,
        binary_count,
        binary_data,
        ejl_line,
        ejl_start,
        remote_head,
        remote_data,
    };

    void reset_command(std::uint8_t code);
    void begin_command(std::uint8_t code, CommandSink& sink);
    void params_done(CommandSink& sink);
    void deliver(CommandSink& sink);
    void keep(const std::uint8_t* bytes, std::size_t count);
    void keep_repeated(std::uint8_t byte, std::size_t count);
    std::size_t unpacked(std::uint8_t byte, bool tiff);
    std::size_t run_length(std::string_view bytes, std::size_t at);
    void binary_command(std::uint8_t byte, CommandSink& sink);
    void binary_done(CommandSink& sink);
    void unpack_xfer(std::string_view bytes, std::size_t& i, CommandSink& sink);
    void remote_byte(std::uint8_t byte);

    State state_ = State::text;
    Command command_;
    std::size_t data_left_ = 0;
    // Within run-length data: the bytes still to copy as they are, or the
    // times the next byte repeats (0 when a counter byte comes next).
    std::size_t literal_left_ = 0;
    std::size_t repeat_ = 0;
    // Binary mode: the command byte being read, the parameter bytes still
    // to come and those read so far.
    std::uint8_t binary_byte_ = 0;
    std::size_t count_left_ = 0;
    std::size_t count_read_ = 0;
    std::uint32_t count_ = 0;
    // Remote mode: the four bytes of a command's head, or of its end.
    std::array<std::uint8_t, 4> remote_head_{};
    std::size_t remote_read_ = 0;
    bool graphics_ = false;
};

}  // namespace galvinor::escp
