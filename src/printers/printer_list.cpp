#include "printers/printer_list.hpp"

#include <cups/cups.h>
#include <glob.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "cp850/cp850.hpp"
#include "errors/error_numbers.hpp"
#include "printers/cups_device.hpp"
#include "printers/target_check.hpp"

namespace galvinor::host {
namespace {

const std::vector<std::string> device_patterns = {"/dev/lp*", "/dev/usb/lp*"};

// As long as a printer target waits for a server that does not answer.
constexpr int cups_connect_timeout_ms = 10000;
// A server that takes the connection and then says nothing does not answer:
// the listing says so after this long instead of waiting for ever.
constexpr double cups_answer_timeout_seconds = 5.0;

struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
struct GlobFreer {
    void operator()(glob_t* g) const { globfree(g); }
};

std::string device_state(const std::string& path) {
    std::string state = "périphérique caractère";
    if (::access(path.c_str(), W_OK) != 0) state += ", écriture non permise";
    return state;
}

ListedPrinter listed(const QueueState& queue, const char* default_queue) {
    ListedPrinter printer;
    printer.value = "cups:" + queue.name;
    switch (queue.state) {
        case IPP_PSTATE_IDLE: printer.state = "file CUPS, prête"; break;
        case IPP_PSTATE_PROCESSING: printer.state = "file CUPS, en cours d'impression"; break;
        case IPP_PSTATE_STOPPED: printer.state = "file CUPS, arrêtée"; break;
        default: printer.state = "file CUPS"; break;
    }
    if (!queue.accepting) printer.state += ", refuse les travaux";
    if (!queue.reasons.empty()) {
        printer.state += ", état :";
        for (const std::string& reason : queue.reasons) printer.state += " " + reason;
    }
    printer.is_default_queue = default_queue != nullptr && queue.name == default_queue;
    if (printer.is_default_queue) printer.state += ", file par défaut (cups:)";
    return printer;
}

bool is_in_use(const ListedPrinter& printer, const std::optional<PrinterTarget>& in_use) {
    if (!in_use) return false;
    if (const auto* cups = std::get_if<CupsTarget>(&*in_use); cups && cups->queue.empty())
        return printer.is_default_queue;
    return target_value(*in_use) == printer.value;
}

// Characters, not bytes: the values are padded to line up on the screen.
std::size_t glyph_count(std::string_view utf8) { return static_cast<std::size_t>(utf8_character_count(utf8)); }

std::string_view source_name(Lpt1Choice::Source source) {
    switch (source) {
        case Lpt1Choice::Source::option: return "--printer";
        case Lpt1Choice::Source::environment: return "GALVINOR_LPT1";
        case Lpt1Choice::Source::fallback: break;
    }
    return "par défaut";
}

}  // namespace

std::vector<ListedPrinter> character_devices(const std::vector<std::string>& patterns) {
    std::vector<ListedPrinter> devices;
    for (const std::string& pattern : patterns) {
        glob_t matches{};
        const std::unique_ptr<glob_t, GlobFreer> freer(&matches);
        if (::glob(pattern.c_str(), 0, nullptr, &matches) != 0) continue;
        for (std::size_t i = 0; i < matches.gl_pathc; ++i) {
            const std::string path = matches.gl_pathv[i];
            struct stat info {};
            if (::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode))
                devices.push_back({path, device_state(path)});
        }
    }
    return devices;
}

CupsListing cups_queues() {
    CupsListing listing;
    listing.server = cupsServer();
    const std::unique_ptr<http_t, HttpCloser> http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC,
                                                                cupsEncryption(), 1, cups_connect_timeout_ms, nullptr));
    if (!http) return listing;
    httpSetTimeout(http.get(), cups_answer_timeout_seconds, nullptr, nullptr);

    static const char* const wanted[] = {"printer-name", "printer-state", "printer-state-reasons",
                                         "printer-is-accepting-jobs"};
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", std::size(wanted), nullptr,
                  wanted);
    // cupsDoRequest takes the request and frees it.
    const std::unique_ptr<ipp_t, IppDeleter> response(cupsDoRequest(http.get(), request, "/"));
    // A server without queues answers not-found.
    const ipp_status_t status = cupsLastError();
    if (status == IPP_STATUS_ERROR_NOT_FOUND) {
        listing.answered = true;
        return listing;
    }
    if (!response || status > IPP_STATUS_OK_CONFLICTING) return listing;
    listing.answered = true;

    const char* default_queue = cupsGetDefault2(http.get());
    for (const QueueState& queue : queue_states(response.get()))
        if (!queue.name.empty()) listing.queues.push_back(listed(queue, default_queue));
    return listing;
}

std::string printer_listing(const std::vector<ListedPrinter>& devices, const CupsListing& cups, const Lpt1Choice& lpt1,
                            const std::string& lpt1_note) {
    const std::optional<PrinterTarget>& in_use = lpt1.target;
    std::vector<ListedPrinter> all = devices;
    all.insert(all.end(), cups.queues.begin(), cups.queues.end());
    std::size_t width = 0;
    for (const ListedPrinter& printer : all) width = std::max(width, glyph_count(printer.value));

    std::string out;
    for (const ListedPrinter& printer : all) {
        out += is_in_use(printer, in_use) ? "* " : "  ";
        out += printer.value + std::string(width - glyph_count(printer.value) + 2, ' ') + printer.state + "\n";
    }
    if (!cups.answered) out += "CUPS : aucun serveur ne répond (" + cups.server + ")\n";
    else if (cups.queues.empty()) out += "CUPS : aucune file sur " + cups.server + "\n";

    out += "LPT1 : ";
    if (!in_use) {
        out += lpt1.value + " ne nomme aucune imprimante";
    } else {
        const std::string named = target_value(*in_use);
        if (named.empty())
            out += "aucun port (erreur " + std::to_string(error_device_unavailable) + " à la première impression)";
        else out += named;
    }
    out += " (" + std::string(source_name(lpt1.source)) + ")";
    if (!lpt1_note.empty()) out += " : " + lpt1_note;
    out += "\n";
    return out;
}

std::string list_printers(const Lpt1Choice& lpt1) {
    const std::string note = lpt1.target ? check_target(*lpt1.target).note : std::string();
    return printer_listing(character_devices(device_patterns), cups_queues(), lpt1, note);
}

}  // namespace galvinor::host
