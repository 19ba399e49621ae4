// `make bench`: the program's speed and memory figures, measured on the real
// program in a pseudo-terminal facing libvterm, as a user's terminal would.
//
// Every figure is printed, never checked: one off its goal is something to
// look at, not a failure. The run fails (status 1) only when the program
// could not be driven to where a figure is taken. Every wait has a timeout.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "catalogue/catalogue_file.hpp"
#include "disk_images.hpp"
#include "escp/interpreter.hpp"
#include "escp/paper.hpp"
#include "harness.hpp"
#include "listening_printer.hpp"
#include "printed_label.hpp"
#include "printers/preview_device.hpp"
#include "private_cupsd.hpp"
#include "program_run.hpp"
#include "program_view.hpp"
#include "render/render.hpp"
#include "tcp_listener.hpp"
#include "temp_dir.hpp"
#include "terminal/renderer.hpp"
#include "view/terminal_view.hpp"

namespace galvinor::bench {

namespace {

using e2e::Harness;
using e2e::HarnessOptions;
using e2e::PrinterPty;

constexpr int letters_typed = 20;
constexpr int first_frame_runs = 61;
constexpr int idle_ms = 2000;
constexpr int frame_quiet_ms = 100;  // no output for this long: the frame is complete

using e2e::title_prompt;
constexpr int title_prompt_row = 23;
constexpr int title_prompt_col = 3;
constexpr int form_last_row = 23;  // the form's lower rule is drawn last
constexpr int form_width = 40;
constexpr int title_field_row = 6;
constexpr int title_field_col = 13;
constexpr int label_lines = 5;

// The program could not be brought to where a figure is taken.
class NotDriven : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void must(bool reached, const std::string& what) {
    if (!reached) throw NotDriven("timed out waiting for " + what);
}

// One figure, one line: "name: value unit (goal ...)".
void report(std::string_view name, double value, int decimals, std::string_view unit, std::string_view goal) {
    std::cout << name << ": " << std::fixed << std::setprecision(decimals) << value << ' ' << unit << " (" << goal
              << ")\n"
              << std::flush;
}

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// What /proc tells about a running process.
double ms_per_tick() { return 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK)); }

struct ProcessSample {
    double cpu_ms = 0;      // user + system time
    long long wakeups = 0;  // voluntary + involuntary context switches
    long long peak_rss_kib = 0;
};

long long status_field(const std::string& status, std::string_view name) {
    const std::string key = std::string(name) + ":";
    const auto at = status.find(key);
    if (at == std::string::npos) throw NotDriven("no " + std::string(name) + " in /proc status");
    return std::stoll(status.substr(at + key.size()));
}

ProcessSample sample_process(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/";
    std::ifstream stat_file(dir + "stat");
    std::ifstream status_file(dir + "status");
    if (!stat_file || !status_file) throw NotDriven("the program's /proc entry is gone");

    // The command name may hold spaces and parentheses: the fields that
    // follow start after its last ')', at field 3 (state).
    const std::string stat{std::istreambuf_iterator<char>(stat_file), {}};
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::vector<std::string> after_name{std::istream_iterator<std::string>(fields), {}};
    constexpr std::size_t utime_field = 14 - 3;
    constexpr std::size_t stime_field = 15 - 3;
    if (after_name.size() <= stime_field) throw NotDriven("short /proc stat");

    const std::string status{std::istreambuf_iterator<char>(status_file), {}};
    ProcessSample sample;
    sample.cpu_ms =
        static_cast<double>(std::stoll(after_name[utime_field]) + std::stoll(after_name[stime_field])) * ms_per_tick();
    sample.wakeups =
        status_field(status, "voluntary_ctxt_switches") + status_field(status, "nonvoluntary_ctxt_switches");
    sample.peak_rss_kib = status_field(status, "VmHWM");
    return sample;
}

// The program on an 80 x 25 terminal, with a printer pty behind LPT1 so that
// no real device is touched.
class Session {
public:
    explicit Session(bool kitty) : harness_(options(kitty, printer_.path())) {}
    // The program with this target behind LPT1 instead.
    Session(bool kitty, const std::string& target) : harness_(options(kitty, target)) {}

    Harness& harness() { return harness_; }
    std::size_t bytes_so_far() const { return harness_.output().size(); }

    void start() { harness_.start(GALVINOR_BINARY); }

    bool title_shown() const {
        return harness_.grid_text(title_prompt_row, title_prompt_col, static_cast<int>(title_prompt.size())) ==
               title_prompt;
    }
    void wait_for_title() {
        must(harness_.wait_for([&] { return title_shown(); }), "the title screen");
    }

    void wait_for_kitty_keys() {
        must(harness_.wait_for([&] { return harness_.kitty_keys_active(); }), "the kitty keyboard flags");
    }

    bool form_shown() const { return harness_.grid_text(form_last_row, 1, form_width) == repeat("─", form_width); }

    void pass_title() {
        harness_.type(" ");
        must(harness_.wait_for([&] { return form_shown(); }), "the entry form");
        settle();
    }

    // Types one letter into the field at offset `typed` and waits until it shows.
    void type_letter(char letter, int typed) {
        harness_.type(std::string(1, letter));
        must(harness_.wait_for([&] {
            return harness_.grid_text(title_field_row, title_field_col + typed, 1) == std::string(1, letter);
        }),
             "a typed letter to show");
        settle();
    }

    void finish_label() {
        for (int i = 0; i < label_lines; ++i) harness_.enter();
        must(harness_.wait_for([&] { return harness_.screen_contains(e2e::answer_prompt); }), "the action prompt");
        settle();
    }

    void settle() { must(harness_.settle(frame_quiet_ms), "the output to stop"); }

    void quit() {
        harness_.type("q");
        must(harness_.wait_exit().has_value(), "the program to end after Quit");
    }

private:
    static HarnessOptions options(bool kitty, const std::string& printer_path) {
        HarnessOptions o;
        o.kitty = kitty;
        o.env = {"GALVINOR_LPT1=" + printer_path};
        return o;
    }

    PrinterPty printer_;
    Harness harness_;
};

// Output bytes per letter typed in the line editor, letter by letter.
void report_letters(Session& s, std::string_view mode) {
    constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz";
    std::size_t total = 0;
    std::size_t most = 0;
    for (int i = 0; i < letters_typed; ++i) {
        const std::size_t before = s.bytes_so_far();
        s.type_letter(alphabet[static_cast<std::size_t>(i) % alphabet.size()], i);
        const std::size_t sent = s.bytes_so_far() - before;
        total += sent;
        most = std::max(most, sent);
    }
    const std::string name = "bytes per ASCII letter typed, " + std::string(mode);
    report(name + ", average of " + std::to_string(letters_typed), static_cast<double>(total) / letters_typed, 2,
           "bytes", "goal at most 8; floor 1");
    report(name + ", largest", static_cast<double>(most), 0, "bytes", "goal at most 8; floor 1");
}

double ms_since(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long long resident_kib(pid_t pid) {
    std::ifstream status_file("/proc/" + std::to_string(pid) + "/status");
    const std::string status{std::istreambuf_iterator<char>(status_file), {}};
    return status_field(status, "VmRSS");
}

// The anchor: an ncurses program's start to its form shown.
double ncurses_form_ms() {
    Harness h;
    const auto started = std::chrono::steady_clock::now();
    h.start(NCURSES_FORM_BINARY);
    must(h.wait_for([&] { return h.grid_text(form_last_row, 1, form_width) == repeat("─", form_width); }),
         "the ncurses program's form");
    const double ms = ms_since(started);
    h.type(" ");
    must(h.wait_exit().has_value(), "the ncurses program to end");
    return ms;
}

// Start-up to the first complete frame, the title screen with its prompt,
// side by side with an ncurses program's start to its form: the runs take
// turns, so that all see the same machine. The program starts once with a
// device behind LPT1, once with the virtual printer.
void bench_first_frame() {
    const test::TempDir labels;
    std::vector<double> ours;
    std::vector<double> preview;
    std::vector<double> theirs;
    long long title_resident_kib = 0;
    const auto title_time = [](Session& s) {
        const auto started = std::chrono::steady_clock::now();
        s.start();
        s.wait_for_title();
        return ms_since(started);
    };
    for (int run = 0; run < first_frame_runs; ++run) {
        {
            Session s(false);
            ours.push_back(title_time(s));
            title_resident_kib = std::max(title_resident_kib, resident_kib(s.harness().pid()));
        }
        {
            Session s(false, "preview:" + labels.path().string());
            preview.push_back(title_time(s));
        }
        theirs.push_back(ncurses_form_ms());
    }
    const std::string runs = ", median of " + std::to_string(first_frame_runs);
    report("start to the title screen shown" + runs, median(ours), 1, "ms", "goal at most 1.2 x the ncurses program's");
    report("start to the title screen shown, preview: target" + runs, median(preview), 1, "ms",
           "goal at most 1.2 x the ncurses program's");
    report("an ncurses program's start to its form shown, the same runs", median(theirs), 1, "ms",
           "what the goal is measured against");
    report("start to the title screen over the ncurses program's start", median(ours) / median(theirs), 2, "times",
           "goal at most 1.20");
    report("start to the title screen, preview: target, over the ncurses program's start",
           median(preview) / median(theirs), 2, "times", "goal at most 1.20");
    report("resident memory at the title screen, largest of the runs", static_cast<double>(title_resident_kib), 0,
           "KiB", "goal at most 4096");
}

// The same with a CUPS queue behind LPT1, against the same anchor: the
// queue's module and libcups wait for the first label, so a queue starts as
// fast as a device.
void bench_cups_first_frame() {
    std::vector<double> ours;
    std::vector<double> theirs;
    for (int run = 0; run < first_frame_runs; ++run) {
        {
            Harness h(e2e::printer_at("cups:Etiquettes"));
            const auto started = std::chrono::steady_clock::now();
            h.start(GALVINOR_BINARY);
            must(h.wait_for([&] {
                return h.grid_text(title_prompt_row, title_prompt_col, static_cast<int>(title_prompt.size())) ==
                       title_prompt;
            }),
                 "the title screen on a CUPS queue");
            ours.push_back(ms_since(started));
        }
        theirs.push_back(ncurses_form_ms());
    }
    const std::string runs = ", median of " + std::to_string(first_frame_runs);
    report("cups: start to the title screen shown" + runs, median(ours), 1, "ms",
           "goal at most 1.2 x the ncurses program's");
    report("an ncurses program's start to its form shown, the same runs", median(theirs), 1, "ms",
           "what the goal is measured against");
    report("cups: start to the title screen over the ncurses program's start", median(ours) / median(theirs), 2,
           "times", "goal at most 1.20; 2.6 before the module waited for the first label");
}

// Everything sent to the terminal up to the finished title screen, the
// taking over of the terminal included.
void bench_title_bytes() {
    Session s(false);
    s.start();
    s.wait_for_title();
    s.settle();
    report("title screen with the terminal set-up", static_cast<double>(s.bytes_so_far()), 0, "bytes",
           "goal at most 900; ncurses sends 837");
}

// One user's way through the program: the form, a title typed, the action
// prompt left alone for a while, Quit.
void bench_session() {
    Session s(false);
    s.start();
    s.wait_for_title();
    s.settle();

    std::size_t before = s.bytes_so_far();
    s.pass_title();
    report("form drawn over the title screen (title erased in the same frame)",
           static_cast<double>(s.bytes_so_far() - before), 0, "bytes", "no goal set");

    // A resize repaints every cell of the grid, so this is the cost of the
    // form from scratch, its blue background included.
    before = s.bytes_so_far();
    Harness& h = s.harness();
    h.resize(e2e::grid_rows, h.cols() + 2);
    must(h.wait_for([&] { return s.form_shown(); }), "the form repainted after a resize");
    s.settle();
    report("form repainted whole after a window resize (all 1000 cells)",
           static_cast<double>(s.bytes_so_far() - before), 0, "bytes", "no goal set");

    report_letters(s, "legacy keys");
    s.finish_label();

    const ProcessSample idle_start = sample_process(h.pid());
    h.settle(idle_ms, idle_ms);  // keeps reading the terminal, sends nothing
    const ProcessSample idle_end = sample_process(h.pid());
    report("CPU time at the action prompt over " + std::to_string(idle_ms) + " ms", idle_end.cpu_ms - idle_start.cpu_ms,
           0, "ms", "goal 0; counted in ticks of " + std::to_string(static_cast<int>(ms_per_tick())) + " ms");
    report("wakeups at the action prompt over " + std::to_string(idle_ms) + " ms",
           static_cast<double>(idle_end.wakeups - idle_start.wakeups), 0, "context switches", "goal 0");
    report("peak resident memory before Quit", static_cast<double>(idle_end.peak_rss_kib), 0, "KiB", "no goal set");

    s.quit();
}

void bench_kitty_letters() {
    Session s(true);
    s.start();
    s.wait_for_title();
    s.wait_for_kitty_keys();
    s.settle();
    s.pass_title();
    report_letters(s, "kitty keys");
}

// The bytes of the one frame that paints the form over a blank screen of
// its colours, with the renderer the program uses, in an 80 x 25 terminal.
void bench_form_over_blank() {
    // The form as the program draws it, at the first line entry.
    const test::ProgramRun run(test::from_form());
    Screen form = run.screen_at(1);
    if (form.width != form_width) throw NotDriven("the form at the first line entry");
    form.cursor_shape = CursorShape::hidden;
    Screen blank = form;
    for (auto& row : blank.cells) row.fill(Cell{' ', form.at(1, 1).attr});

    host::Renderer renderer(host::ColourMode::truecolor);
    std::string out;
    renderer.frame(blank, 25, 80, out);
    out.clear();
    renderer.frame(form, 25, 80, out);
    report("form painted over a blank screen of its colours, 80 x 25 terminal", static_cast<double>(out.size()), 0,
           "bytes", "goal at most 460; ncurses sends 522");
}

// The virtual printer: one label's bytes, as the real program sends them,
// turned into its PNG and PDF, for the two kinds of title.
constexpr int preview_runs = 50;

struct RenderRun {
    double ms = 0;
    long peak_rss_kib = 0;
};

// `binary` started with `args` and `environment`, the standard streams
// `on_null` on /dev/null. Spawned, not forked: a copy of this big process
// would be timed too.
pid_t spawn(const std::string& binary, const std::vector<std::string>& args, std::initializer_list<int> on_null,
            char* const* environment) {
    std::vector<std::string> copies = args;
    copies.insert(copies.begin(), binary);
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int fd : on_null) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw NotDriven("could not start " + binary);
    return pid;
}

// galvinor-render run with `args`, its output on /dev/null; how long it took
// and, when asked, the most memory it held. The exit status reports the
// memory of this process too (the child shared it until exec), and a
// high-water mark read while the child runs misses what a short run takes
// at its end: the child is traced, and its own high-water mark read as it
// stops on its way out, its memory still there.
RenderRun run_render(const std::vector<std::string>& args, bool watch_memory = false) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = spawn(GALVINOR_RENDER_BINARY, args, {STDOUT_FILENO}, environ);
    if (watch_memory && ::ptrace(PTRACE_SEIZE, child, nullptr, PTRACE_O_TRACEEXIT) != 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        throw NotDriven("galvinor-render could not be traced");
    }
    int status = 0;
    long peak = 0;
    for (;;) {
        if (::waitpid(child, &status, 0) != child) throw NotDriven("galvinor-render lost");
        if (!WIFSTOPPED(status)) break;
        int signal = WSTOPSIG(status);
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            std::ifstream file("/proc/" + std::to_string(child) + "/status");
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            peak = static_cast<long>(status_field(text, "VmHWM"));
            signal = 0;
        }
        ::ptrace(PTRACE_CONT, child, nullptr, signal);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw NotDriven("galvinor-render failed");
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(), peak};
}

std::string e2e_temp_dir() {
    std::string dir = (std::filesystem::temp_directory_path() / "galvinor-bench.XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) throw NotDriven("mkdtemp failed");
    return dir;
}

std::string printout_of(const e2e::Label& label) {
    PrinterPty printer;
    HarnessOptions options = e2e::printer_at(printer.path());
    Harness h(options);
    h.start(GALVINOR_BINARY);
    must(e2e::type_label(h, label), "the action prompt");
    const int bells = h.bell_count();
    h.type("i");
    must(h.wait_for([&] { return h.bell_count() == bells + 1; }), "the label printed");
    std::string bytes = printer.read_available();
    h.type("q");
    h.wait_exit();
    return bytes;
}

void bench_preview_label(std::string_view kind, const e2e::Label& label) {
    const std::string bytes = printout_of(label);
    std::string png;
    std::string pdf;
    std::vector<double> ms;
    for (int run = 0; run < preview_runs; ++run) {
        png.clear();
        pdf.clear();
        const auto start = std::chrono::steady_clock::now();
        // The first run starts the printer, and with it reads the fonts.
        escp::Interpreter printer;
        printer.feed(bytes);
        const escp::Strip strip = printer.take_strip();
        render::write_png(strip, [&](std::string_view b) { png += b; });
        render::write_pdf(strip, [&](std::string_view b) { pdf += b; });
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const double first = ms[0];
    const double second = ms[1];
    std::sort(ms.begin(), ms.end());
    const std::string name = "preview of a label with " + std::string(kind);
    report(name + ": bytes to PNG and PDF, median of " + std::to_string(preview_runs), ms[ms.size() / 2], 2, "ms",
           "goal at most 10");
    report(name + ": first print in the process (fonts read)", first, 2, "ms",
           "goal no slower than the second: " + std::to_string(second).substr(0, 5) + " ms");
    report(name + ": PNG size", static_cast<double>(png.size()) / 1024, 1, "KiB", "goal at most 40");
    report(name + ": PDF size", static_cast<double>(pdf.size()) / 1024, 1, "KiB", "goal at most 30");

    // The same label drawn for a terminal, as galvinor-render does it.
    for (const auto& [terminal, environment] :
         {std::pair{"kitty", std::vector<std::string>{"TERM=xterm-kitty", "KITTY_WINDOW_ID=1"}},
          std::pair{"block symbols", std::vector<std::string>{"TERM=xterm-256color", "COLORTERM=truecolor"}}}) {
        std::vector<double> view_ms;
        std::size_t drawn = 0;
        for (int run = 0; run < 10; ++run) {
            const auto start = std::chrono::steady_clock::now();
            escp::Interpreter printer;
            printer.feed(bytes);
            const view::TerminalView view({80, 10, 20, environment});
            render::Drawing drawing(render::Format::pixels, [&](std::string_view grey) {
                drawn = view.draw(grey, render::picture_width, render::picture_height).picture.size();
            });
            drawing.add(printer.take_strip());
            drawing.finish();
            view_ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(view_ms.begin(), view_ms.end());
        report(name + ": drawn in a terminal of 80 columns, " + std::string(terminal) + " (" +
                   std::to_string(drawn / 1024) + " KiB), median of 10",
               view_ms[view_ms.size() / 2], 2, "ms", "goal at most 50");
    }

    // galvinor-render as a whole process, start to end, as from a shell.
    const std::string dir = e2e_temp_dir();
    const std::string input = dir + "/label.prn";
    std::ofstream(input, std::ios::binary) << bytes;
    for (const char* format : {"png", "pdf"}) {
        std::vector<double> whole;
        for (int run = 0; run < 20; ++run) whole.push_back(run_render({input, dir + "/label." + format}).ms);
        std::sort(whole.begin(), whole.end());
        report(name + ": galvinor-render to " + format + ", whole process, median of 20", whole[whole.size() / 2], 2,
               "ms", "goal at most 15");
    }
    std::filesystem::remove_all(dir);
}

// Every line full: the most dots a label can take.
void bench_preview() {
    const std::string full = "Sauvegarde complète 1994";
    const std::string full_cp850 = "Sauvegarde compl\x8Ate 1994";
    bench_preview_label("an expanded title", {{{"Données été", "Donn\x82"
                                                               "es \x82t\x82"},
                                               {full, full_cp850},
                                               {full, full_cp850},
                                               {full, full_cp850},
                                               {full, full_cp850}}});
    bench_preview_label("a double-height title", {{{"Comptabilité générale 94", "Comptabilit\x82 g\x82n\x82rale 94"},
                                                   {full, full_cp850},
                                                   {full, full_cp850},
                                                   {full, full_cp850},
                                                   {full, full_cp850}}});
}

// A catalogue of the program: checked, and printed to each kind of target
// that keeps up, by the real program run as a script runs it.
constexpr int checked_records = 100000;
constexpr int printed_labels = 10000;
constexpr int previewed_labels = 1200;

// A record of a 40-disk backup set, as a French spreadsheet writes it.
std::string catalogue_record(int i) {
    return "SAUVEGARDE " + std::to_string(i) + ";Comptabilité 1994;\"Grand livre; journal\";;Disque " +
           std::to_string(i % 40 + 1) + "/40\r\n";
}

constexpr std::string_view catalogue_header = "Titre;Ligne 2;Ligne 3;Ligne 4;Ligne 5\r\n";

std::string catalogue_of(int records) {
    std::string file(catalogue_header);
    for (int i = 1; i <= records; ++i) file += catalogue_record(i);
    return file;
}

// Written a record at a time, so that the bench does not grow with it.
std::filesystem::path write_catalogue(const test::TempDir& dir, int records) {
    const std::filesystem::path path = dir / ("catalogue-" + std::to_string(records) + ".csv");
    std::ofstream file(path, std::ios::binary);
    file << catalogue_header;
    for (int i = 1; i <= records; ++i) file << catalogue_record(i);
    return path;
}

// The peak memory of a child counts its parent's at the time it was
// started (Linux keeps it across exec): the figures of memory are taken
// first, while the bench itself is small, and the bench's own is shown.
double own_peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

struct ChildRun {
    pid_t pid = -1;
    std::chrono::steady_clock::time_point start;
};

// The program with these arguments, its standard streams on /dev/null.
ChildRun spawn_program(const std::vector<std::string>& args) {
    ChildRun run;
    run.start = std::chrono::steady_clock::now();
    char* no_environment[] = {nullptr};
    run.pid = spawn(GALVINOR_BINARY, args, {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}, no_environment);
    return run;
}

struct ChildEnd {
    double seconds = 0;
    double peak_mib = 0;
};

ChildEnd wait_program(const ChildRun& run) {
    int status = 0;
    rusage usage{};
    if (wait4(run.pid, &status, 0, &usage) != run.pid) throw NotDriven("the program was lost");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw NotDriven("the catalogue run failed");
    ChildEnd end;
    end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.start).count();
    end.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024;
    return end;
}

void bench_catalogue_memory() {
    const test::TempDir dir;
    const std::filesystem::path path = write_catalogue(dir, checked_records);
    const double bench_peak = own_peak_mib();
    const ChildEnd end = wait_program(spawn_program({"--catalogue=" + path.string(), "--header", "--check"}));
    report("galvinor --check of " + std::to_string(checked_records) + " records (" +
               std::to_string(std::filesystem::file_size(path) / 1024) + " KiB): peak resident memory",
           end.peak_mib, 1, "MiB", "goal at most 20; the bench's own peak " + std::to_string(int(bench_peak)) + " MiB");
    report("galvinor --check of " + std::to_string(checked_records) + " records: whole run", end.seconds * 1000, 0,
           "ms", "no goal set");
}

void bench_catalogue_check() {
    const std::string file = catalogue_of(checked_records);
    std::vector<double> seconds;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const CatalogueReading reading = read_catalogue(file, "bench.csv", true);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (reading.labels.size() != checked_records) throw NotDriven("the catalogue read back");
    }
    std::sort(seconds.begin(), seconds.end());
    report("catalogue of " + std::to_string(checked_records) + " records checked, median of 3",
           checked_records / seconds[1] / 1e6, 2, "million records/s", "goal at least 1");
}

void report_printing(std::string_view target, int labels, const ChildEnd& end, std::string_view goal) {
    report("catalogue of " + std::to_string(labels) + " labels printed to " + std::string(target), labels / end.seconds,
           0, "labels/s", goal);
}

void bench_catalogue_print() {
    const test::TempDir dir;
    const std::filesystem::path path = write_catalogue(dir, printed_labels);
    {
        PrinterPty printer;
        const ChildRun run = spawn_program({"--catalogue=" + path.string(), "--header", "-p", printer.path()});
        std::thread drain([&printer] { printer.read_available(2000); });
        const ChildEnd end = wait_program(run);
        drain.join();
        report_printing("a pseudo-terminal printer", printed_labels, end, "goal at least 20000");
    }
    {
        test::TcpListener printer;
        const ChildEnd end =
            wait_program(spawn_program({"--catalogue=" + path.string(), "--header", "-p", printer.uri()}));
        report_printing("a local socket", printed_labels, end, "goal at least 20000");
    }
    {
        const std::filesystem::path preview = write_catalogue(dir, previewed_labels);
        std::filesystem::create_directory(dir / "labels");
        const ChildEnd end = wait_program(spawn_program(
            {"--catalogue=" + preview.string(), "--header", "-p", "preview:" + (dir / "labels").string()}));
        report_printing("the preview (drawn as PNG and PDF)", previewed_labels, end, "goal at least 600");
    }
}

// A catalogue of 240 labels, ten sheets of 24, to a queue that takes
// pages (cups-filters' Generic PDF Printer, A4) of a private cupsd: the
// program's own run, and the time until CUPS's filters have handed the
// tenth sheet to the printer.
void bench_sheet_catalogue() {
    constexpr int sheet_labels = 240;
    const test::TempDir dir;
    const std::filesystem::path path = write_catalogue(dir, sheet_labels);
    test::TcpListener printer;
    test::PrivateCupsd cups;
    cups.add_queue("Feuilles", printer.uri(), {"-P", "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd"},
                   {"PageSize=A4"});
    std::filesystem::create_directory(dir / "state");
    std::string server = cups.server_variable();
    std::string state = "XDG_STATE_HOME=" + (dir / "state").string();
    char* environment[] = {server.data(), state.data(), nullptr};
    ChildRun run;
    run.start = std::chrono::steady_clock::now();
    run.pid = spawn(GALVINOR_BINARY, {"--catalogue=" + path.string(), "--header", "-p", "cups:Feuilles"},
                    {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}, environment);
    const ChildEnd end = wait_program(run);
    constexpr int sheets = sheet_labels / 24;
    for (int sheet = 0; sheet < sheets; ++sheet)
        must(printer.wait_for_end(static_cast<std::size_t>(sheet), 120000), "sheet " + std::to_string(sheet + 1));
    const double delivered = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.start).count();
    if (printer.connections().size() != static_cast<std::size_t>(sheets)) throw NotDriven("one job a sheet");
    report("catalogue of 240 labels on 10 sheets to a PDF queue: the program's run", end.seconds * 1000, 0, "ms",
           "no goal set; one job a sheet");
    report("catalogue of 240 labels on 10 sheets to a PDF queue: until the printer had the 10th sheet", delivered, 1,
           "s", "no goal set: CUPS's filters");
    report("catalogue of 240 labels on 10 sheets to a PDF queue: peak resident memory", end.peak_mib, 1, "MiB",
           "no goal set");
}

// The labels printed at the action prompt, each until the prompt beeps again.
void print_labels(Harness& h, int count) {
    for (int i = 0; i < count; ++i) {
        const int bells = h.bell_count();
        h.type("i");
        must(h.wait_for([&] { return h.bell_count() == bells + 1; }), "a label printed");
    }
}

constexpr int traced_labels = 10;

// The system calls the program makes to reach the printer, counted by
// strace over a few labels: writes to a device, sends to a network printer.
void bench_printer_calls() {
    const test::TempDir dir;
    const e2e::Label label = {{{"DISQUETTE 1", "DISQUETTE 1"},
                               {"Sauvegarde 1994", "Sauvegarde 1994"},
                               {"Lot 7", "Lot 7"},
                               {"", ""},
                               {"3'1/2 HD", "3'1/2 HD"}}};
    const auto traced = [&](const std::string& target, const std::string& log) {
        Harness h(e2e::printer_at(target));
        h.start("/usr/bin/strace",
                {"-qq", "-y", "-e", "trace=write,sendto,sendmsg", "-e", "signal=none", "-o", log, GALVINOR_BINARY});
        must(e2e::type_label(h, label), "the action prompt under strace");
        print_labels(h, traced_labels);
        h.type("q");
        must(h.wait_exit().has_value(), "the program to end after Quit");
        std::ifstream log_file(log);
        return std::vector<std::string>{std::istream_iterator<std::string>(log_file), {}};
    };
    const auto calls = [](const std::vector<std::string>& words, const std::string& start) {
        return static_cast<double>(
            std::count_if(words.begin(), words.end(), [&](const std::string& w) { return w.starts_with(start); }));
    };

    PrinterPty printer;
    const auto device_log = traced(printer.path(), (dir / "device.log").string());
    printer.read_available();
    report("writes per label to a device, over " + std::to_string(traced_labels) + " labels",
           static_cast<double>(std::count_if(device_log.begin(), device_log.end(),
                                             [&](const std::string& w) {
                                                 return w.starts_with("write(") &&
                                                        w.find("<" + printer.path() + ">") != std::string::npos;
                                             })) /
               traced_labels,
           1, "writes", "goal at most 20");

    test::TcpListener network;
    const auto socket_log = traced(network.uri(), (dir / "socket.log").string());
    report("sends per label to a network printer, over " + std::to_string(traced_labels) + " labels",
           (calls(socket_log, "sendto(") + calls(socket_log, "sendmsg(")) / traced_labels, 1, "sends",
           "goal at most 4");
}

// Labels a second through the whole program to the virtual printer, into an
// empty folder and into one that holds 18,000 files.
void bench_preview_rate() {
    constexpr int labels = 100;
    constexpr int crowd = 18000;
    const e2e::Label label = {{{"DISQUETTE 1", "DISQUETTE 1"},
                               {"Sauvegarde 1994", "Sauvegarde 1994"},
                               {"Lot 7", "Lot 7"},
                               {"", ""},
                               {"3'1/2 HD", "3'1/2 HD"}}};
    std::array<double, 2> rates{};
    for (const int files : {0, crowd}) {
        const test::TempDir dir;
        for (int i = 0; i < files; ++i) {
            std::array<char, 32> name{};
            std::snprintf(name.data(), name.size(), "other-%05d.txt", i);
            ::close(::open((dir / name.data()).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        }
        Harness h(e2e::printer_at("preview:" + dir.path().string()));
        h.start(GALVINOR_BINARY);
        must(e2e::type_label(h, label), "the action prompt");
        // The first label also loads the drawing and its fonts, once.
        print_labels(h, 1);
        const auto started = std::chrono::steady_clock::now();
        print_labels(h, labels);
        const double rate = labels / (ms_since(started) / 1000);
        rates[files == 0 ? 0 : 1] = rate;
        report("labels a second to the preview after the first, folder of " + std::to_string(files) + " files", rate, 0,
               "labels/s", "goal at least 150");
        h.type("q");
        h.wait_exit();
    }
    report("labels a second with 18000 files over an empty folder", rates[1] / rates[0], 2, "times",
           "goal at least 0.90");
}

// A fanfold page of 9-pin graphics: 99 bands of 960 columns at 120 dots
// to the inch, every other dot struck, each band 8/72 inch below the last.
std::string graphics_page() {
    std::string band = "\x1B*\x01\xC0\x03";
    for (int column = 0; column < 960; ++column) band.push_back(column % 2 == 0 ? '\xAA' : '\x55');
    return repeat(band + "\r\x1BJ\x18", 99);
}

// A fanfold page of text: 66 lines of 80 characters.
std::string text_page() {
    std::string line;
    for (int column = 0; column < 80; ++column) line.push_back(static_cast<char>('!' + column % 94));
    return repeat(line + "\r\n", 66);
}

const escp::Paper fanfold = *escp::paper_named("fanfold");

// The sheets of a stream on fanfold paper, the one in the printer last.
std::vector<escp::Strip> sheets_of(const std::string& stream) {
    escp::Interpreter printer(escp::PrinterModel{escp::Pins::nine, fanfold.length});
    printer.feed(stream);
    std::vector<escp::Strip> sheets = printer.take_sheets();
    escp::Strip last = printer.take_strip();
    if (!last.dots.empty()) sheets.push_back(std::move(last));
    return sheets;
}

constexpr int page_runs = 9;

void bench_page(std::string_view kind, const std::string& stream) {
    std::vector<double> png_ms;
    std::vector<double> pdf_ms;
    for (int run = 0; run < page_runs; ++run) {
        std::size_t size = 0;
        const auto count = [&size](std::string_view b) { size += b.size(); };
        auto start = std::chrono::steady_clock::now();
        render::write_sheets_png(sheets_of(stream), fanfold, count);
        png_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        start = std::chrono::steady_clock::now();
        render::SheetPdf pdf(fanfold, count);
        for (const escp::Strip& sheet : sheets_of(stream)) pdf.add(sheet);
        pdf.finish();
        pdf_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(png_ms.begin(), png_ms.end());
    std::sort(pdf_ms.begin(), pdf_ms.end());
    const std::string name = "a fanfold page of " + std::string(kind);
    report(name + ": bytes to PNG, median of " + std::to_string(page_runs), png_ms[png_ms.size() / 2], 1, "ms",
           "goal at most 100");
    report(name + ": bytes to PDF, median of " + std::to_string(page_runs), pdf_ms[pdf_ms.size() / 2], 1, "ms",
           "goal at most 100");
}

// The peak memory of a PDF of `pages` pages of text, each sheet drawn as
// the paper moves past it, fed as galvinor-render feeds a file.
long long peak_kib_after_pages(int pages) {
    escp::Interpreter printer(escp::PrinterModel{escp::Pins::nine, fanfold.length});
    render::SheetPdf pdf(fanfold, [](std::string_view) {});
    const std::string page = text_page() + "\x0C";
    for (int i = 0; i < pages; ++i) {
        printer.feed(page);
        for (const escp::Strip& sheet : printer.take_sheets()) pdf.add(sheet);
    }
    pdf.finish();
    return sample_process(::getpid()).peak_rss_kib;
}

void bench_pages() {
    bench_page("9-pin graphics", graphics_page());
    bench_page("80 x 66 text", text_page());
    const long long few = peak_kib_after_pages(5);
    const long long many = peak_kib_after_pages(100);
    report("peak memory of a PDF of 100 fanfold pages over one of 5", static_cast<double>(many - few), 0, "KiB",
           "goal: not growing with the pages, about 0");
}

// Pages that Linux's drivers write, drawn by galvinor-render to PNG and to
// PDF, side by side with the time Ghostscript takes to make that same page
// from PostScript: a 360 x 360 dpi page of stcolor (ESC/P 2 rasters in four
// inks) and a 9-pin page of eps9high.
constexpr const char* driver_test_page = R"(%!PS
/Helvetica findfont 36 scalefont setfont 72 700 moveto (Galvinor 36) show
/Times-Roman findfont 12 scalefont setfont 72 660 moveto (Text at twelve points) show
4 setlinewidth 72 600 moveto 540 600 lineto stroke
0 1 9 { /i exch def i 10 div setgray 72 i 46 mul add 500 46 60 rectfill } for
1 0 0 setrgbcolor newpath 200 300 80 0 360 arc fill 0 0 1 setrgbcolor newpath 400 300 80 0 360 arc fill
showpage
)";

constexpr int driver_runs = 5;

double median_ms(const std::function<double()>& run) {
    std::vector<double> times;
    for (int i = 0; i < driver_runs; ++i) times.push_back(run());
    return median(times);
}

double ghostscript_ms(const std::vector<std::string>& args) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = spawn("/usr/bin/gs", args, {STDOUT_FILENO, STDERR_FILENO}, environ);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw NotDriven("gs failed");
    return ms_since(start);
}

// A letter page of full black at 360 dpi: bands of 24 rows of 2,880 dots,
// each row run-length coded, one under the other; or (bands = 1) the
// first of them alone.
std::string full_black(int bands) {
    std::string row;
    for (int run = 0; run < 2; ++run) row += std::string("\x80\xFF", 2);
    row += std::string("\x9B\xFF", 2);  // 129 + 129 + 102 bytes: 2,880 dots
    std::string band =
        std::string("\x1B.\x01\x0A\x0A\x18\x40\x0B", 8) + repeat(row, 24) + std::string("\r\x1B(v\x02\x00\x18\x00", 8);
    const std::string start("\x1B@\x1B(G\x01\x00\x01\x1B(U\x01\x00\x0A", 14);
    return start + repeat(band, bands) + (bands > 1 ? "\x0C" : "");
}

void bench_driver_pages() {
    const std::string dir = e2e_temp_dir();
    std::ofstream(dir + "/page.ps") << driver_test_page;
    struct Device {
        const char* name;
        const char* pins;
        const char* what;
    };
    for (const Device& device : {Device{"stcolor", "24", "a 360 x 360 dpi colour page of stcolor"},
                                 Device{"eps9high", "9", "a 9-pin page of eps9high"}}) {
        const std::string prn = dir + "/" + device.name + ".prn";
        const std::vector<std::string> gs = {"-q",
                                             "-dNOPAUSE",
                                             "-dBATCH",
                                             "-dSAFER",
                                             "-sPAPERSIZE=letter",
                                             std::string("-sDEVICE=") + device.name,
                                             "-sOutputFile=" + prn,
                                             dir + "/page.ps"};
        const double made = median_ms([&] { return ghostscript_ms(gs); });
        for (const char* format : {"png", "pdf"}) {
            const std::vector<std::string> args = {"--paper=letter", std::string("--pins=") + device.pins, prn,
                                                   dir + "/page." + format};
            const double drawn = median_ms([&] { return run_render(args).ms; });
            report(std::string(device.what) + " to " + format + ", over Ghostscript's making it from PostScript (" +
                       std::to_string(static_cast<int>(made)) + " ms)",
                   drawn / made, 2, "x", "goal at most 1.0");
        }
    }
    // Drawn a band at a time, a page of ink needs no more than a page of
    // text and one band of it.
    std::ofstream(dir + "/black.prn", std::ios::binary) << full_black(157);
    std::ofstream(dir + "/text.prn", std::ios::binary) << text_page() + full_black(1);
    for (const char* format : {"png", "pdf"}) {
        const auto peak = [&](const char* name) {
            return run_render({"--paper=letter", "--pins=24", dir + "/" + name + ".prn", dir + "/out." + format}, true)
                .peak_rss_kib;
        };
        const long black = peak("black");
        const long text = peak("text");
        report(std::string("peak memory of a letter page of full black at 360 dpi to ") + format +
                   ", over a page of text and one band (" + std::to_string(text / 1024) + " MiB)",
               static_cast<double>(black - text) / 1024.0, 1, "MiB", "goal at most 0");
    }
    std::filesystem::remove_all(dir);
}

// The virtual printer behind LPT1 as the program has it: started with the
// program, then each printout its three files. The first label of a fresh
// program against its second, through the whole program, each run a new
// one; then labels printed one after another in this process.
void bench_preview_device() {
    const e2e::Label label = {{{"DISQUETTE 1", "DISQUETTE 1"},
                               {"Donn\u00e9es \u00e9t\u00e9", "Donn\x82"
                                                              "es \x82t\x82"},
                               {"", ""},
                               {"", ""},
                               {"", ""}}};
    constexpr int fresh_runs = 15;
    std::vector<double> first_ms;
    std::vector<double> second_ms;
    for (int run = 0; run < fresh_runs; ++run) {
        const test::TempDir labels;
        Harness h(e2e::printer_at("preview:" + labels.path().string()));
        h.start(GALVINOR_BINARY);
        must(e2e::type_label(h, label), "the action prompt");
        for (std::vector<double>* ms : {&first_ms, &second_ms}) {
            const auto started = std::chrono::steady_clock::now();
            print_labels(h, 1);
            ms->push_back(ms_since(started));
        }
        h.type("q");
        h.wait_exit();
    }
    const std::string runs = ", median of " + std::to_string(fresh_runs) + " programs";
    report("preview target: the first label a program prints" + runs, median(first_ms), 2, "ms",
           "goal no slower than the second: " + std::to_string(median(second_ms)).substr(0, 5) + " ms");
    report("preview target: the second label" + runs, median(second_ms), 2, "ms", "no goal set");

    const std::string bytes = printout_of(label);
    const std::string dir = e2e_temp_dir();
    std::vector<double> ms;
    {
        host::PreviewDevice device(dir);
        for (int run = 0; run < 20; ++run) {
            const auto start = std::chrono::steady_clock::now();
            device.open();
            device.write(bytes);
            device.end_printout();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::filesystem::remove_all(dir);
    std::sort(ms.begin(), ms.end());
    report("preview target: a label printed, median of 20", ms[ms.size() / 2], 2, "ms", "no goal set");
}

// A long stream through galvinor-render to PDF: the pages go out as they
// are drawn, so the memory is that of a short one.
void bench_long_stream() {
    const std::string label = printout_of(
        {{{"DISQUETTE 1", "DISQUETTE 1"}, {"Sauvegarde 1994", "Sauvegarde 1994"}, {"", ""}, {"", ""}, {"", ""}}});
    const std::string dir = e2e_temp_dir();
    long few = 0;
    for (int labels : {10, 1000}) {
        std::ofstream input(dir + "/labels.prn", std::ios::binary);
        for (int i = 0; i < labels; ++i) input << label;
        input.close();
        const RenderRun run = run_render({dir + "/labels.prn", dir + "/labels.pdf"}, true);
        if (labels == 10) few = run.peak_rss_kib;
        report("galvinor-render of " + std::to_string(labels) + " labels to PDF: peak resident memory",
               static_cast<double>(run.peak_rss_kib) / 1024, 1, "MiB",
               labels == 10 ? "no goal set"
                            : "goal within a few MiB of 10 labels: " + std::to_string(few / 1024) + " MiB");
    }
    std::filesystem::remove_all(dir);
}

// A client of the listener that has sent its job and closed its side.
int sent_job(int port, const std::string& job) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        throw NotDriven("no connection to the listener");
    if (::send(fd, job.data(), job.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(job.size()))
        throw NotDriven("a job not sent");
    ::shutdown(fd, SHUT_WR);
    return fd;
}

// The network printer's memory when a thousand senders connect at once,
// against its memory after jobs sent one by one: the senders wait in the
// system's queue, and the printer holds one job at a time.
void bench_listen_memory() {
    constexpr int one_by_one = 20;
    constexpr int at_once = 1000;
    // A thousand sockets of the bench's own at once.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    ::setrlimit(RLIMIT_NOFILE, &files);

    const std::string job = printout_of(
        {{{"DISQUETTE 1", "DISQUETTE 1"}, {"Sauvegarde 1994", "Sauvegarde 1994"}, {"", ""}, {"", ""}, {"", ""}}});
    const test::TempDir dir;
    test::ListeningPrinter listener(GALVINOR_RENDER_BINARY, dir.path().string(), {"--job-timeout=2"});
    if (listener.port() == 0) throw NotDriven("galvinor-render --listen did not start");
    // Each job drawn says so in a line of its own.
    const auto wait_jobs = [&listener](int jobs) {
        for (int i = 0; i < jobs; ++i)
            if (const std::string line = listener.next_line(60'000); !line.starts_with("job-"))
                throw NotDriven("a job not drawn: " + line);
    };
    for (int i = 0; i < one_by_one; ++i) {
        ::close(sent_job(listener.port(), job));
        wait_jobs(1);
    }
    const long long alone = sample_process(listener.pid()).peak_rss_kib;

    std::vector<int> clients;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < at_once; ++i) clients.push_back(sent_job(listener.port(), job));
    wait_jobs(at_once);
    const double seconds = ms_since(started) / 1000;
    for (const int fd : clients) ::close(fd);
    const long long crowded = sample_process(listener.pid()).peak_rss_kib;

    report("network printer: peak resident memory after " + std::to_string(one_by_one) + " jobs one by one",
           static_cast<double>(alone) / 1024, 1, "MiB", "no goal set");
    report("network printer: peak resident memory with " + std::to_string(at_once) + " senders at once",
           static_cast<double>(crowded) / 1024, 1, "MiB",
           "goal within 1 MiB of the jobs one by one: " + std::to_string(alone / 1024) + " MiB");
    report("network printer: jobs drawn a second, " + std::to_string(at_once) + " senders at once", at_once / seconds,
           0, "jobs/s", "no goal set");
}

// galvinor-disks on a folder of 10,000 images (AmigaDOS, 1541 and 1.44 Mo
// FAT diskettes in turn), each file sparse: only its blocks that hold
// something are written, so that the folder is small on disk and the
// program's reads of those blocks are what is timed.
constexpr int described_images = 10000;

void write_sparse(const std::filesystem::path& path, const test::Image& image) {
    constexpr std::size_t page = 4096;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw NotDriven("cannot write " + path.string());
    for (std::size_t at = 0; at < image.size(); at += page) {
        const std::size_t length = std::min(page, image.size() - at);
        if (std::all_of(image.begin() + static_cast<std::ptrdiff_t>(at),
                        image.begin() + static_cast<std::ptrdiff_t>(at + length),
                        [](std::uint8_t b) { return b == 0; }))
            continue;
        if (::pwrite(fd, image.data() + at, length, static_cast<off_t>(at)) != static_cast<ssize_t>(length))
            throw NotDriven("cannot write " + path.string());
    }
    if (::ftruncate(fd, static_cast<off_t>(image.size())) != 0) throw NotDriven("cannot size " + path.string());
    ::close(fd);
}

test::Image fat_diskette() {
    test::Image image(1474560);
    const std::vector<std::pair<std::size_t, std::uint32_t>> words = {{11, 512}, {14, 1},  {17, 224}, {19, 2880},
                                                                      {22, 9},   {24, 18}, {26, 2}};
    image[0] = 0xEB;
    for (const auto& [at, value] : words) test::put_le16(image, at, value);
    image[13] = 1;
    image[16] = 2;
    image[21] = 0xF0;
    for (const std::size_t fat : {512u, 5120u}) image[fat] = 0xF0, image[fat + 1] = 0xFF, image[fat + 2] = 0xFF;
    const std::string label = "BENCH      ";  // the root folder's first entry, a volume label
    std::copy(label.begin(), label.end(), image.begin() + 19 * 512);
    image[19 * 512 + 11] = 0x08;
    return image;
}

test::Image commodore_diskette() {
    test::Image image(174848);
    const std::size_t bam = 357 * 256;
    image[bam] = 18;
    image[bam + 1] = 1;
    image[bam + 2] = 0x41;
    for (std::size_t t = 0; t < 35; ++t) image[bam + 4 + 4 * t] = t == 17 ? 0 : 17;
    for (std::size_t k = 0; k < 16; ++k) image[bam + 0x90 + k] = k < 5 ? "BENCH"[k] : 0xA0;
    image[bam + 0xA2] = '4';
    image[bam + 0xA3] = '2';
    image[bam + 256 + 1] = 0xFF;
    image[bam + 256 + 2] = 0x82;  // one closed PRG
    for (std::size_t k = 0; k < 16; ++k) image[bam + 256 + 5 + k] = k < 4 ? "GAME"[k] : 0xA0;
    image[bam + 256 + 0x1E] = 10;
    return image;
}

void bench_disks() {
    const test::TempDir dir;
    test::AdfImage amiga(false, false);
    const std::vector<test::Image> kinds = {
        amiga.make("Workbench", 5000, {{"Startup-Sequence", "echo"}, {"Libs", "", true}}), commodore_diskette(),
        fat_diskette()};
    static constexpr const char* extensions[] = {".adf", ".d64", ".img"};
    for (int i = 0; i < described_images; ++i) {
        const std::size_t kind = static_cast<std::size_t>(i) % kinds.size();
        write_sparse(dir / ("Collection (Disk " + std::to_string(i + 1) + ")" + extensions[kind]), kinds[kind]);
    }
    // The first run reads the files into the page cache, as they would be
    // after the folder was copied or looked at; the second is timed.
    std::vector<double> seconds;
    long long peak_kib = 0;
    for (int run = 0; run < 2; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child =
            spawn(GALVINOR_DISKS_BINARY, {dir.path().string()}, {STDOUT_FILENO, STDERR_FILENO}, environ);
        int status = 0;
        rusage usage{};
        if (::wait4(child, &status, 0, &usage) != child) throw NotDriven("galvinor-disks lost");
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw NotDriven("galvinor-disks failed on the folder");
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        peak_kib = usage.ru_maxrss;
    }
    report("galvinor-disks on a folder of " + std::to_string(described_images) + " images", seconds[1], 2, "s",
           "goal under 2");
    report("galvinor-disks: one image described", seconds[1] * 1e6 / described_images, 0, "us",
           "goal under 200 (2 s for 10,000)");
    report("galvinor-disks on a folder of " + std::to_string(described_images) + " images: peak resident memory",
           static_cast<double>(peak_kib) / 1024, 1, "MiB", "no goal set; counts the bench's own at the spawn");
}

struct Benchmark {
    std::string_view name;
    void (*run)();
};

// Each entry prints its own figures; more (fuzzing figures) join the list.
constexpr Benchmark benchmarks[] = {
    {"catalogue memory", bench_catalogue_memory}, {"first frame", bench_first_frame},
    {"cups first frame", bench_cups_first_frame}, {"title screen", bench_title_bytes},
    {"form over blank", bench_form_over_blank},   {"session", bench_session},
    {"kitty keys", bench_kitty_letters},          {"preview", bench_preview},
    {"preview device", bench_preview_device},     {"long stream", bench_long_stream},
    {"printer calls", bench_printer_calls},       {"preview rate", bench_preview_rate},
    {"catalogue check", bench_catalogue_check},   {"catalogue print", bench_catalogue_print},
    {"sheet catalogue", bench_sheet_catalogue},   {"pages", bench_pages},
    {"driver pages", bench_driver_pages},         {"disks", bench_disks},
    {"listen memory", bench_listen_memory},
};

}  // namespace

}  // namespace galvinor::bench

// With names given (galvinor_bench "first frame"), only those run.
int main(int argc, char* argv[]) {
    int status = 0;
    const std::vector<std::string_view> wanted(argv + 1, argv + argc);
    for (const auto& benchmark : galvinor::bench::benchmarks) {
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), benchmark.name) == wanted.end()) continue;
        try {
            benchmark.run();
        } catch (const std::exception& e) {
            std::cerr << benchmark.name << ": not measured: " << e.what() << '\n';
            status = 1;
        }
    }
    return status;
}
