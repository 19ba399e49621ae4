// `make bench`: the program's speed and memory figures, measured on the real
// program in a pseudo-terminal facing libvterm, as a user's terminal would.
//
// Every figure is printed, never checked: one off its goal is something to
// look at, not a failure. The run fails (status 1) only when the program
// could not be driven to where a figure is taken. Every wait has a timeout.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "escp/interpreter.hpp"
#include "harness.hpp"
#include "printed_label.hpp"
#include "printers/preview_device.hpp"
#include "program_run.hpp"
#include "program_view.hpp"
#include "render/render.hpp"
#include "terminal/renderer.hpp"
#include "view/terminal_view.hpp"

namespace galvinor::bench {

namespace {

using e2e::Harness;
using e2e::HarnessOptions;
using e2e::PrinterPty;

constexpr int letters_typed = 20;
constexpr int first_frame_runs = 5;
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

// Start-up to the first complete frame: the title screen with its prompt.
void bench_first_frame() {
    std::vector<double> ms;
    for (int run = 0; run < first_frame_runs; ++run) {
        Session s(false);
        const auto started = std::chrono::steady_clock::now();
        s.start();
        s.wait_for_title();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    std::sort(ms.begin(), ms.end());
    report("start to the title screen shown, median of " + std::to_string(first_frame_runs), ms[ms.size() / 2], 1, "ms",
           "no goal set");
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

// galvinor-render run with `args`, its output on /dev/null; how long it took
// and the most memory it held.
RenderRun run_render(const std::vector<std::string>& args, bool watch_memory = false) {
    std::vector<char*> argv;
    std::string binary = GALVINOR_RENDER_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Spawned, not forked: a copy of this big process would be timed too.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw NotDriven("galvinor-render does not start");
    int status = 0;
    long peak = 0;
    // The exit status reports the memory of this process too (the child
    // shared it until exec): the child's own high-water mark is read while
    // it runs, when asked to.
    for (;;) {
        const pid_t ended = ::waitpid(child, &status, watch_memory ? WNOHANG : 0);
        if (ended == child) break;
        if (ended < 0) throw NotDriven("galvinor-render lost");
        std::ifstream file("/proc/" + std::to_string(child) + "/status");
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (text.find("VmHWM:") != std::string::npos)
            peak = std::max(peak, static_cast<long>(status_field(text, "VmHWM")));
        ::usleep(500);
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
                drawn = view.draw(grey, render::picture_width, render::picture_height).size();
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

// The virtual printer behind LPT1 as the program has it: started with the
// program, then each printout its three files.
void bench_preview_device() {
    const std::string bytes = printout_of({{{"DISQUETTE 1", "DISQUETTE 1"},
                                            {"Donn\u00e9es \u00e9t\u00e9", "Donn\x82"
                                                                           "es \x82t\x82"},
                                            {"", ""},
                                            {"", ""},
                                            {"", ""}}});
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
    const double first = ms[0];
    const double second = ms[1];
    std::sort(ms.begin(), ms.end());
    report("preview target: first label printed after start-up", first, 2, "ms",
           "goal no slower than the second: " + std::to_string(second).substr(0, 5) + " ms");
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

struct Benchmark {
    std::string_view name;
    void (*run)();
};

// Each entry prints its own figures; more (fuzzing figures) join the list.
constexpr Benchmark benchmarks[] = {
    {"first frame", bench_first_frame}, {"form over blank", bench_form_over_blank},
    {"session", bench_session},         {"kitty keys", bench_kitty_letters},
    {"preview", bench_preview},         {"preview device", bench_preview_device},
    {"long stream", bench_long_stream},
};

}  // namespace

}  // namespace galvinor::bench

int main() {
    int status = 0;
    for (const auto& benchmark : galvinor::bench::benchmarks) {
        try {
            benchmark.run();
        } catch (const std::exception& e) {
            std::cerr << benchmark.name << ": not measured: " << e.what() << '\n';
            status = 1;
        }
    }
    return status;
}
