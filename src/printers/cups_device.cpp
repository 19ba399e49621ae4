#include "printers/cups_device.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "cp850/cp850.hpp"
#include "errors/basic_error.hpp"
#include "errors/error_messages.hpp"
#include "errors/error_numbers.hpp"
#include "printers/device_wait.hpp"
#include "printers/sheet_state_file.hpp"

namespace galvinor::host {
namespace {

constexpr char escape = 0x1B;
constexpr char carriage_return = 0x0D;
constexpr char line_feed = 0x0A;
constexpr unsigned char first_printable = 0x20;

// Past this many bytes without a first line, the job goes with a fixed
// title rather than hold the printout back any longer.
constexpr std::size_t title_window = 512;
constexpr std::size_t fallback_extract = 24;
constexpr const char* fixed_title = "GALVINOR";

// How often libcups asks whether to go on waiting for the server.
constexpr double wait_interval_seconds = 0.25;

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The printable text of bytes up to the end of its first line holding
// any; `ended` tells whether that line has ended. An escape sequence's
// command letter is not text; its parameters (00, 01 ...) are control bytes
// and drop out with the other control bytes.
std::string line_text(std::string_view bytes, bool& ended) {
    std::string text;
    ended = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == escape) {
            ++i;
        } else if (c == carriage_return || c == line_feed) {
            if (!trimmed(text).empty()) {
                ended = true;
                break;
            }
            text.clear();
        } else if (static_cast<unsigned char>(c) >= first_printable) {
            text += c;
        }
    }
    return std::string(trimmed(text));
}

bool has_suffix(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

int ipp_error_number(ipp_status_t status) {
    switch (status) {
        case IPP_STATUS_ERROR_NOT_FOUND:
        case IPP_STATUS_ERROR_FORBIDDEN:
        case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
        case IPP_STATUS_ERROR_NOT_AUTHORIZED:
        case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED: return error_device_unavailable;
        case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
        case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
        case IPP_STATUS_ERROR_BUSY:
        case IPP_STATUS_ERROR_TIMEOUT:
        case IPP_STATUS_ERROR_PRINTER_IS_DEACTIVATED: return error_device_timeout;
        default: return error_device_io;
    }
}

bool failed(ipp_status_t status) { return status > IPP_STATUS_OK_CONFLICTING; }

// An exchange that brought no IPP answer: refused at the HTTP level, or a
// connection that broke (HTTP_STATUS_ERROR), which is a server lost.
int http_error_number(http_status_t status) {
    switch (status) {
        case HTTP_STATUS_UNAUTHORIZED:
        case HTTP_STATUS_FORBIDDEN:
        case HTTP_STATUS_NOT_FOUND:
        case HTTP_STATUS_CUPS_AUTHORIZATION_CANCELED: return error_device_unavailable;
        case HTTP_STATUS_SERVICE_UNAVAILABLE: return error_device_timeout;
        default: return error_device_io;
    }
}

// Every request names the queue by its URI on the server the connection
// goes to, and the user it is made for.
ipp_t* queue_request(ipp_op_t operation, const std::string& queue) {
    ipp_t* request = ippNewRequest(operation);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     queue.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// libcups would ask for a password on the terminal, which the program holds
// in raw mode: a server that wants one refuses the job instead (68).
const char* no_password(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

}  // namespace

namespace {

void take_attribute(QueueState& queue, ipp_attribute_t* attribute) {
    const std::string_view name = ippGetName(attribute);
    if (name == "printer-name") {
        queue.name = ippGetString(attribute, 0, nullptr);
    } else if (name == "printer-state") {
        queue.state = ippGetInteger(attribute, 0);
    } else if (name == "printer-is-accepting-jobs") {
        queue.accepting = ippGetBoolean(attribute, 0) != 0;
    } else if (name == "printer-state-reasons") {
        for (int i = 0; i < ippGetCount(attribute); ++i) {
            const std::string reason = ippGetString(attribute, i, nullptr);
            if (reason != "none") queue.reasons.push_back(reason);
        }
    } else if (name == "printer-make-and-model") {
        queue.description.make_and_model = ippGetString(attribute, 0, nullptr);
    } else if (name == "printer-device-id") {
        queue.description.device_id = ippGetString(attribute, 0, nullptr);
    } else if (name == "media-default" && queue.description.media.empty()) {
        queue.description.media = ippGetString(attribute, 0, nullptr);
    } else if (name == "document-format-supported") {
        for (int i = 0; i < ippGetCount(attribute); ++i)
            queue.description.formats.emplace_back(ippGetString(attribute, i, nullptr));
    }
}

}  // namespace

std::vector<QueueState> queue_states(ipp_t* response) {
    std::vector<QueueState> queues;
    bool in_group = false;
    for (ipp_attribute_t* a = ippFirstAttribute(response); a != nullptr; a = ippNextAttribute(response)) {
        if (ippGetGroupTag(a) != IPP_TAG_PRINTER || ippGetName(a) == nullptr) {
            in_group = false;
            continue;
        }
        if (!in_group) queues.emplace_back();
        in_group = true;
        take_attribute(queues.back(), a);
    }
    return queues;
}

// What the queue's state says, as an error number, or 0 when it can print.
// The printer's own conditions come first: a queue that CUPS stopped
// because the printer ran out of paper is out of paper.
int queue_condition(ipp_pstate_t state, bool accepting, const std::vector<std::string>& reasons) {
    const auto any = [&](auto&& test) { return std::any_of(reasons.begin(), reasons.end(), test); };
    const auto reason_is = [](std::string_view reason, std::string_view keyword) {
        return reason.starts_with(keyword) && !has_suffix(reason, "-warning");
    };
    if (any([&](const std::string& r) { return reason_is(r, "media-empty"); })) return error_out_of_paper;
    if (any([&](const std::string& r) { return reason_is(r, "offline"); })) return error_device_timeout;
    if (any([](const std::string& r) { return has_suffix(r, "-error"); })) return error_device_fault;
    if (state == IPP_PSTATE_STOPPED || !accepting) return error_device_timeout;
    return 0;
}

std::optional<std::string> first_line_title(std::string_view bytes) {
    bool ended = false;
    std::string text = line_text(bytes, ended);
    if (!ended) return std::nullopt;
    return cp850_to_utf8(text);
}

std::string fallback_title(std::string_view bytes) {
    bool ended = false;
    const std::string text = line_text(bytes, ended);
    if (text.empty()) return fixed_title;
    return std::string(fixed_title) + " " + cp850_to_utf8(text.substr(0, fallback_extract));
}

CupsDevice::CupsDevice(std::string queue, DeviceOps::Clock::duration limit, DeviceOps& ops, SheetSetup sheets)
    : queue_(std::move(queue)), no_progress_limit_(limit), ops_(ops), sheet_setup_(std::move(sheets)) {
    cupsSetPasswordCB2(no_password, nullptr);
}

CupsDevice::~CupsDevice() {
    try {
        close();
    } catch (const BasicError&) {
        // Too late for anyone to be told: the program has ended.
    }
}

bool CupsDevice::is_open() const { return http_ != nullptr; }

void CupsDevice::open() {
    if (http_ == nullptr) check_queue();
}

// A fresh connection for each printout: a server that was restarted, or
// that closed an idle connection, costs nothing.
void CupsDevice::check_queue() {
    const auto limit_ms = std::chrono::duration_cast<std::chrono::milliseconds>(no_progress_limit_);
    http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                         static_cast<int>(limit_ms.count()), ops_.termination_cancel_flag());
    if (http_ == nullptr) {
        end_on_termination(ops_);
        raise_error(error_device_timeout);
    }
    httpSetTimeout(http_, wait_interval_seconds, &CupsDevice::keep_waiting, this);

    destination_ = queue_;
    if (destination_.empty()) {
        begin_wait();
        cups_dest_t* found = cupsGetNamedDest(http_, nullptr, nullptr);
        if (found == nullptr) {
            // No default anywhere is a printer that does not exist; a server
            // lost on the way is not.
            int error = error_device_unavailable;
            if (httpGetStatus(http_) == HTTP_STATUS_ERROR) error = error_device_io;
            else if (cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE) error = error_device_timeout;
            fail_after_wait(error);
        }
        destination_ = found->name;
        cupsFreeDests(1, found);
    }

    static const char* const wanted[] = {"printer-state",          "printer-state-reasons", "printer-is-accepting-jobs",
                                         "printer-make-and-model", "printer-device-id",     "document-format-supported",
                                         "media-default"};
    ipp_t* request = queue_request(IPP_OP_GET_PRINTER_ATTRIBUTES, destination_);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(wanted)), nullptr, wanted);
    begin_wait();
    const IppMessage response = checked(cupsDoRequest(http_, request, resource().c_str()));
    const std::vector<QueueState> groups = queue_states(response.get());
    const QueueState queue = groups.empty() ? QueueState{} : groups.front();
    const int condition = queue_condition(static_cast<ipp_pstate_t>(queue.state), queue.accepting, queue.reasons);
    if (condition != 0) fail(condition);
    learn_kind(queue);
}

// The kind is the queue's first answer: a run does not change its mind
// about the paper in the printer.
void CupsDevice::learn_kind(const QueueState& queue) {
    if (!kind_) kind_ = queue_kind(queue.description);
    if (*kind_ != QueueKind::sheet) return;
    try {
        if (!feeder_) {
            if (sheet_setup_.state_folder.empty())
                throw StateFault("ni XDG_STATE_HOME ni HOME ne disent où garder la place sur la feuille");
            feeder_ = std::make_unique<SheetFeeder>(
                SheetStateFile(queue_state_file(sheet_setup_.state_folder, destination_)), sheet_setup_);
            feeder_->hold_next(to_hold_);
        }
        if (!feeder_->loaded()) feeder_->load(queue.description.media);
    } catch (const StateFault& fault) {
        sheet_fault_ = fault.what();
        fail(error_device_unavailable);
    }
}

std::string CupsDevice::check_sheet() {
    try {
        open();
    } catch (const BasicError& error) {
        if (!sheet_fault_.empty()) return sheet_fault_;
        return "erreur " + std::to_string(error.number) + ", " + cp850_to_utf8(error_message(error.number));
    }
    disconnect();
    if (kind_ == QueueKind::escp) return "la file prend l'ESC/P tel quel, elle n'imprime pas sur des feuilles";
    return {};
}

void CupsDevice::write(std::string_view bytes) {
    if (bytes.empty()) return;
    open();
    // A label drawn on a sheet is drawn whole, at its end.
    if (feeder_) {
        gathered_ += bytes;
        return;
    }
    if (job_) {
        send(bytes);
        return;
    }
    // The device sees only bytes: the label's first line, the title, is
    // known once its line has ended, a few dozen bytes in.
    gathered_ += bytes;
    if (const auto title = first_line_title(gathered_)) {
        start_job(*title);
    } else if (gathered_.size() >= title_window) {
        start_job(fallback_title(gathered_));
    }
}

// The job and its one document, each a request of its own over the
// program's connection, so that every wait is the program's: libcups's own
// job calls look the destination up again over connections of their own,
// with their own time limits and no way to be cut short by a signal.
void CupsDevice::start_job(const std::string& title, const char* format, const sheets::SheetLayout* sheet) {
    char uuid[64];
    httpAssembleUUID(cupsServer(), ippPort(), destination_.c_str(), ++jobs_made_, uuid, sizeof uuid);
    // From here on the server may hold a job, even if its answer is lost.
    job_ = Job{0, uuid, false};
    ipp_t* create = queue_request(IPP_OP_CREATE_JOB, destination_);
    ippAddString(create, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
    ippAddString(create, IPP_TAG_JOB, IPP_TAG_URI, "job-uuid", nullptr, uuid);
    if (sheet != nullptr) {
        // The sheet's own paper, and its page at real size: a label is where
        // its place is only when nothing scales the page to fit.
        ippAddString(create, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr, std::string(sheet->paper.media).c_str());
        ippAddString(create, IPP_TAG_JOB, IPP_TAG_KEYWORD, "print-scaling", nullptr, "none");
    }
    begin_wait();
    const IppMessage created = checked(cupsDoRequest(http_, create, resource().c_str()));
    job_->id = ippGetInteger(ippFindAttribute(created.get(), "job-id", IPP_TAG_INTEGER), 0);
    if (job_->id <= 0) fail(error_device_io);

    ipp_t* send_document = queue_request(IPP_OP_SEND_DOCUMENT, destination_);
    ippAddInteger(send_document, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_->id);
    ippAddString(send_document, IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr, title.c_str());
    ippAddString(send_document, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
    ippAddBoolean(send_document, IPP_TAG_OPERATION, "last-document", 1);
    begin_wait();
    const http_status_t status = cupsSendRequest(http_, send_document, resource().c_str(), CUPS_LENGTH_VARIABLE);
    ippDelete(send_document);
    if (status != HTTP_STATUS_CONTINUE) fail_after_wait(http_error_number(status));
    if (!gathered_.empty()) send(std::exchange(gathered_, {}));
}

void CupsDevice::send(std::string_view bytes) {
    begin_wait();
    if (cupsWriteRequestData(http_, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
        fail_after_wait(error_device_io);
    }
}

void CupsDevice::end_printout() {
    if (http_ == nullptr) return;
    if (feeder_) {
        end_sheet_printout();
        return;
    }
    if (!job_) {
        const auto title = first_line_title(gathered_);
        start_job(title ? *title : fallback_title(gathered_));
    }
    finish_job();
}

// The server's answer to the whole document: a job it refuses at the end,
// a server that has gone or one that no longer answers is an error, never a
// label silently lost; nor is a job that the server took whole and prints,
// though its answer was lost, printed twice.
void CupsDevice::finish_job() {
    begin_wait();
    job_->document_sent = true;
    const int error = answer_error(IppMessage(cupsGetResponse(http_, resource().c_str())));
    const bool timed_out = timed_out_;
    disconnect();
    const Job job = *std::exchange(job_, std::nullopt);
    if (error == 0) return;
    const JobFate fate = settle(job);
    if (fate == JobFate::printed) return;
    given_up_ = fate;
    end_on_termination(ops_);
    raise_error(timed_out ? error_device_timeout : error);
}

// The label is in hand whole: it joins the sheet's job, which goes once the
// sheet is full or nothing more is to join it. The places the job takes are
// kept only once the server has it.
void CupsDevice::end_sheet_printout() {
    if (!feeder_->add(std::exchange(gathered_, {}))) {
        disconnect();
        return;
    }
    const std::vector<std::string>& job = feeder_->job();
    const auto title = first_line_title(job.front());
    std::string name = title ? *title : fallback_title(job.front());
    if (job.size() > 1) name += " et " + std::to_string(job.size() - 1) + " autres";
    try {
        std::string pdf;
        try {
            pdf = feeder_->job_pdf();
        } catch (const std::exception&) {
            fail(error_device_io);
        }
        try {
            feeder_->stage();
        } catch (const StateFault&) {
            fail(error_device_unavailable);
        }
        start_job(name, CUPS_FORMAT_PDF, &feeder_->state().layout);
        send(pdf);
        finish_job();
    } catch (...) {
        feeder_->failed();
        throw;
    }
    disconnect();
    feeder_->delivered();
}

void CupsDevice::hold_printouts(int count) {
    to_hold_ = count;
    if (feeder_) feeder_->hold_next(count);
}

int CupsDevice::printouts_held() const { return feeder_ ? feeder_->held() : 0; }

std::optional<SheetPlace> CupsDevice::next_sheet_place() const { return feeder_ ? feeder_->place() : std::nullopt; }

void CupsDevice::close() {
    if (feeder_) {
        feeder_->abandon();
        feeder_->hold_next(1);
    }
    try {
        end_printout();
    } catch (const ProgramEnd&) {
        // The program is ending already; the signal's own status stands.
    }
    disconnect();
}

void CupsDevice::disconnect() {
    if (http_ != nullptr) httpClose(http_);
    http_ = nullptr;
    gathered_.clear();
}

PrintoutHeld CupsDevice::abandon_printout(std::size_t taken) {
    if (job_) give_up_job();
    disconnect();
    switch (std::exchange(given_up_, JobFate::not_printed)) {
        case JobFate::printed: return {taken, taken};
        case JobFate::unknown: return {0, taken};
        case JobFate::not_printed: break;
    }
    return {};
}

std::string CupsDevice::resource() const { return "/printers/" + destination_; }

IppMessage CupsDevice::checked(ipp_t* response) {
    IppMessage answer(response);
    if (const int error = answer_error(answer); error != 0) fail_after_wait(error);
    return answer;
}

int CupsDevice::answer_error(const IppMessage& answer) {
    // The exchange first: when the connection itself fails, libcups leaves
    // cupsLastError() at the last request that succeeded.
    if (!answer) return http_error_number(httpGetStatus(http_));
    const ipp_status_t status = ippGetStatusCode(answer.get());
    return failed(status) ? ipp_error_number(status) : 0;
}

void CupsDevice::begin_wait() {
    waiting_since_.reset();
    timed_out_ = false;
}

void CupsDevice::fail(int error) {
    give_up_job();
    raise_error(error);
}

void CupsDevice::fail_after_wait(int error) {
    const bool timed_out = timed_out_;
    give_up_job();
    end_on_termination(ops_);
    raise_error(timed_out ? error_device_timeout : error);
}

// The fate of a job that a failure or a signal cut short
// -------------------------------------------------------

namespace {

// The most a job is settled for once a termination signal came: the
// program still ends within the second.
constexpr std::chrono::milliseconds settle_grace{300};
// How often a question of the settling looks at the clock and the signals.
constexpr double settle_interval_seconds = 0.1;
// The most a job whose document did not all go out is settled for: it
// cannot print, and only its cancelling waits on the answer.
constexpr std::chrono::seconds tidy_limit{2};

bool held_by_server(int state) { return state == IPP_JSTATE_PENDING || state == IPP_JSTATE_HELD; }

bool printed_by_server(int state) {
    return state == IPP_JSTATE_PROCESSING || state == IPP_JSTATE_STOPPED || state == IPP_JSTATE_COMPLETED;
}

}  // namespace

void CupsDevice::give_up_job() {
    disconnect();
    if (job_) given_up_ = settle(*std::exchange(job_, std::nullopt));
}

// A job whose document did not all go out cannot print: settling it only
// cancels it, so that no job stays behind waiting for a document. One whose
// document went out may have printed; when the server cannot be asked, no
// one knows.
CupsDevice::JobFate CupsDevice::settle(const Job& job) {
    const JobFate unasked = job.document_sent ? JobFate::unknown : JobFate::not_printed;
    const bool ending = ops_.termination_signal() != 0;
    DeviceOps::Clock::duration limit = no_progress_limit_;
    if (!job.document_sent) limit = std::min<DeviceOps::Clock::duration>(limit, tidy_limit);
    if (ending) limit = std::min<DeviceOps::Clock::duration>(limit, settle_grace);
    settle_deadline_ = ops_.now() + limit;
    const auto limit_ms = std::chrono::ceil<std::chrono::milliseconds>(*settle_deadline_ - ops_.now());
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                static_cast<int>(limit_ms.count()), ending ? nullptr : ops_.termination_cancel_flag());
    JobFate fate = unasked;
    if (http != nullptr) {
        httpSetTimeout(http, settle_interval_seconds, &CupsDevice::keep_waiting, this);
        const int id = job.id != 0 ? job.id : find_job(http, job.uuid);
        // A job not made, or no longer there, is not printed; one lost
        // with the answer that would have said so may be.
        if (id > 0) fate = settled_by_state(http, job, id);
        else if (id == 0) fate = JobFate::not_printed;
        httpClose(http);
    }
    settle_deadline_.reset();
    return fate;
}

CupsDevice::JobFate CupsDevice::settled_by_state(http_t* http, const Job& job, int id) {
    const JobFate unasked = job.document_sent ? JobFate::unknown : JobFate::not_printed;
    static const char* const wanted[] = {"job-state"};
    const auto state = [&]() -> int {
        ipp_t* request = queue_request(IPP_OP_GET_JOB_ATTRIBUTES, destination_);
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, wanted);
        const IppMessage answer = ask(http, request);
        return answer ? ippGetInteger(ippFindAttribute(answer.get(), "job-state", IPP_TAG_ENUM), 0) : 0;
    };
    int now = state();
    if (held_by_server(now)) {
        ipp_t* cancel = queue_request(IPP_OP_CANCEL_JOB, destination_);
        ippAddInteger(cancel, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
        if (ask(http, cancel)) return JobFate::not_printed;
        // It may have begun to print meanwhile.
        now = state();
    }
    if (printed_by_server(now)) return JobFate::printed;
    if (now == IPP_JSTATE_CANCELED || now == IPP_JSTATE_ABORTED) return JobFate::not_printed;
    return unasked;
}

// The job the program made, by the identity it gave it, among the user's
// jobs the server has not finished: its number, 0 when there is none (the
// server never made it), -1 when the server could not say.
int CupsDevice::find_job(http_t* http, const std::string& uuid) {
    static const char* const wanted[] = {"job-id", "job-uuid"};
    ipp_t* request = queue_request(IPP_OP_GET_JOBS, destination_);
    ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(wanted)), nullptr, wanted);
    const IppMessage answer = ask(http, request);
    if (!answer) return -1;
    // Each job is a group of its own, its attributes in any order.
    int id = 0;
    bool ours = false;
    for (ipp_attribute_t* a = ippFirstAttribute(answer.get());; a = ippNextAttribute(answer.get())) {
        const char* name = a != nullptr ? ippGetName(a) : nullptr;
        if (name == nullptr) {
            if (ours && id > 0) return id;
            if (a == nullptr) return 0;
            id = 0;
            ours = false;
        } else if (std::string_view(name) == "job-id") {
            id = ippGetInteger(a, 0);
        } else if (std::string_view(name) == "job-uuid") {
            ours = uuid == ippGetString(a, 0, nullptr);
        }
    }
}

// One question of the settling; nothing when it failed or found no answer.
// Once a termination signal came, it goes without waiting for the server's
// go-ahead, as libcups's requests do for a second that nothing cuts short:
// a server that stopped answering would hold a program that is ending.
IppMessage CupsDevice::ask(http_t* http, ipp_t* request) {
    if (ops_.termination_signal() == 0) {
        IppMessage answer(cupsDoRequest(http, request, resource().c_str()));
        if (answer && failed(ippGetStatusCode(answer.get()))) answer.reset();
        return answer;
    }
    const IppMessage question(request);
    httpClearFields(http);
    httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
    httpSetLength(http, ippLength(request));
    if (httpPost(http, resource().c_str()) != 0) return {};
    for (ipp_state_t state = IPP_STATE_IDLE; state != IPP_STATE_DATA;) {
        state = ippWrite(http, request);
        if (state == IPP_STATE_ERROR) return {};
    }
    IppMessage answer(cupsGetResponse(http, resource().c_str()));
    if (answer && failed(ippGetStatusCode(answer.get()))) answer.reset();
    return answer;
}

// libcups's question after each interval without progress: go on waiting
// (1) or give up (0).
int CupsDevice::keep_waiting(http_t*, void* data) {
    auto& device = *static_cast<CupsDevice*>(data);
    if (device.settle_deadline_) {
        const auto now = device.ops_.now();
        if (device.ops_.termination_signal() != 0)
            device.settle_deadline_ = std::min(*device.settle_deadline_, now + settle_grace);
        return now < *device.settle_deadline_ ? 1 : 0;
    }
    if (device.ops_.termination_signal() != 0) return 0;
    device.ops_.stop_if_requested();
    const auto now = device.ops_.now();
    if (!device.waiting_since_) {
        device.waiting_since_ = now - std::chrono::duration_cast<DeviceOps::Clock::duration>(
                                          std::chrono::duration<double>(wait_interval_seconds));
    }
    if (now - *device.waiting_since_ < device.no_progress_limit_) return 1;
    device.timed_out_ = true;
    return 0;
}

}  // namespace galvinor::host
