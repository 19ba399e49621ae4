#include "catalogue/catalogue_run.hpp"

#include <string>

#include "console/printer_channel.hpp"
#include "errors/basic_error.hpp"
#include "errors/statement_runner.hpp"
#include "label/label.hpp"
#include "printing/printout.hpp"

namespace galvinor {

namespace {

// Thrown out of the printout when it cannot go on.
struct Stopped {
    int status;
    int error;
    bool nothing_delivered = false;
};

// The device as the run sees it. A printout's first byte goes at once, so
// that a printer not ready is found before anything of the label went out;
// the rest is handed over in one piece at the end of the printout, since a
// printer that keeps up would otherwise spend its time on one call a byte.
// The bytes the device took of the printout being sent are counted, so that
// a stop tells a label cut short from one not begun.
class PrintoutDevice final : public PrinterDevice {
public:
    explicit PrintoutDevice(PrinterDevice& device) : device_(device) {}

    // The channel opens before each byte; the device is asked only before
    // the bytes that reach it (a network printer looks at its connection).
    void open() override {
        if (sent_ == 0) device_.open();
    }
    bool is_open() const override { return device_.is_open(); }
    void write(std::string_view bytes) override {
        if (sent_ == 0 && !bytes.empty()) {
            device_.write(bytes.substr(0, 1));
            sent_ = 1;
            bytes.remove_prefix(1);
        }
        gathered_ += bytes;
    }
    void end_printout() override {
        size_ = sent_ + gathered_.size();
        device_.open();
        std::size_t taken = 0;
        try {
            device_.write_run(gathered_, taken);
        } catch (...) {
            sent_ += taken;
            throw;
        }
        sent_ += taken;
        gathered_.clear();
        device_.end_printout();
    }
    void close() override { device_.close(); }
    std::optional<PrintoutFiles> printout_files() const override { return device_.printout_files(); }
    bool holds_printouts() const override { return device_.holds_printouts(); }
    void hold_printouts(int count) override { device_.hold_printouts(count); }
    int printouts_held() const override { return device_.printouts_held(); }
    std::optional<SheetPlace> next_sheet_place() const override { return device_.next_sheet_place(); }

    // A new printout begins: nothing of it sent yet.
    void begin_printout() {
        sent_ = 0;
        size_ = 0;
        gathered_.clear();
    }
    bool nothing_sent() const { return sent_ == 0; }

    // The printout being sent is given up; what the printer may hold of it.
    PrintoutHeld abandon() {
        gathered_.clear();
        return device_.abandon_printout(sent_);
    }
    // The bytes of the whole printout, once all of them were handed over or
    // were about to be; 0 before.
    std::size_t printout_size() const { return size_; }

private:
    PrinterDevice& device_;
    std::size_t sent_ = 0;
    std::size_t size_ = 0;
    std::string gathered_;
};

class CatalogueRun final : public StatementRunner {
public:
    CatalogueRun(PrinterDevice& device, CatalogueHost& host) : device_(device), host_(host) {}

    CatalogueOutcome run(const Catalogue& catalogue, CatalogueOptions options) {
        CatalogueOutcome outcome;
        printout_.build_printer_codes();
        const int printouts = printouts_of(catalogue.size(), options);
        int printout = 0;
        // A target that prints on sheets sends a sheet's worth at a time.
        device_.hold_printouts(printouts);
        Label label;
        for (int i = options.first - 1; i < catalogue.size(); ++i) {
            catalogue.fill(i, label);
            for (int copy = i == options.first - 1 ? options.first_copy - 1 : 0; copy < options.copies; ++copy) {
                device_.begin_printout();
                try {
                    stop_on_signal();
                    host_.progress(++printout, printouts, label.line_text(1));
                    printout_.print_label(label);
                    ++outcome.printed;
                } catch (const Stopped& stop) {
                    return stopped(outcome, stop, {catalogue.size(), i, copy, options.copies});
                } catch (const ProgramEnd& end) {
                    // A device that was waiting when a signal came.
                    return stopped(outcome, Stopped{end.status, 0}, {catalogue.size(), i, copy, options.copies});
                }
            }
        }
        return outcome;
    }

private:
    // The printout a stop came in: its label and copy, 0-based.
    struct Place {
        int labels;
        int index;
        int copy;
        int copies;
    };

    bool handle_error(int number, int line) override {
        stop_on_signal();
        const bool nothing_delivered = printout_goes_again(line, device_.holds_printouts());
        const bool not_begun = line == first_printer_step && device_.nothing_sent();
        if ((not_begun || nothing_delivered) && host_.retry_not_ready(number)) {
            if (not_begun) return true;
            device_.begin_printout();
            throw PrintoutAgain{};
        }
        // A signal that came while the question waited stops the run as it.
        stop_on_signal();
        throw Stopped{number, number, nothing_delivered};
    }

    void stop_on_signal() {
        if (const int signal = host_.stop_signal(); signal != 0) throw Stopped{128 + signal, 0};
    }

    // The printouts a target holds for a sheet not yet sent were never
    // delivered, nor was one whose end failed on a target that holds it
    // whole: the run resumes at the first of them. Otherwise the printout
    // that stopped is given up: one the printer surely has whole is printed,
    // and the run resumes after it; one it may have whole may be printed;
    // one it may have part of is cut short. Those resume at their first byte.
    CatalogueOutcome stopped(CatalogueOutcome outcome, const Stopped& stop, Place at) {
        outcome.status = stop.status;
        outcome.error = stop.error;
        outcome.stopped_in = at.index + 1;
        const int held_back = device_.printouts_held();
        const PrintoutHeld held = device_.abandon();
        const std::size_t size = device_.printout_size();
        if (held_back > 0 || stop.nothing_delivered) {
            outcome.printed -= held_back;
            for (int k = 0; k < held_back; ++k) {
                if (--at.copy < 0) {
                    at.copy = at.copies - 1;
                    --at.index;
                }
            }
        } else if (size > 0 && held.surely >= size) {
            ++outcome.printed;
            if (++at.copy == at.copies) {
                at.copy = 0;
                ++at.index;
            }
            if (at.index == at.labels) return outcome;
        } else if (size > 0 && held.at_most >= size) {
            outcome.remains = PrintoutRemains::unknown;
        } else if (held.at_most > 0) {
            outcome.remains = PrintoutRemains::part;
            outcome.bytes_held = held.at_most;
            outcome.bytes_surely_held = held.surely;
            outcome.printout_size = size;
        }
        outcome.resume_at = at.index + 1;
        outcome.resume_copy = at.copy + 1;
        return outcome;
    }

    PrintoutDevice device_;
    CatalogueHost& host_;
    PrinterChannel channel_{device_};
    Printout printout_{{channel_, *this}};
};

}  // namespace

int printouts_of(int labels, CatalogueOptions options) {
    if (labels < options.first) return 0;
    return (labels - options.first + 1) * options.copies - (options.first_copy - 1);
}

CatalogueOutcome print_catalogue(const Catalogue& catalogue, CatalogueOptions options, PrinterDevice& device,
                                 CatalogueHost& host) {
    return CatalogueRun(device, host).run(catalogue, options);
}

}  // namespace galvinor
