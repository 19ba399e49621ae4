// The parts loaded as modules, found from the program's own place: the
// package's library folder beside the program's folder once installed
// (GALVINOR_INSTALLED_MODULES, from the folder of the program), the build's
// lib/galvinor in the build tree.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "printers/printer_list.hpp"
#include "printers/printer_parts.hpp"
#include "process/shared_library.hpp"

namespace galvinor::host {
namespace {

constexpr const char* build_modules = "lib/galvinor";

std::string program_folder() {
    std::array<char, 4096> path{};
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return {};
    const std::string program(path.data(), static_cast<std::size_t>(length));
    return program.substr(0, program.rfind('/') + 1);
}

// What a part that cannot be had says, naming it.
std::string unavailable(const char* name, const std::string& why) {
    return std::string(name) + " indisponible : " + why;
}

// The module's file, beside the program once installed or in the build
// tree; empty, with `why`, when it is in neither place.
std::string module_file(const char* file, std::string& why) {
    const std::string folder = program_folder();
    const std::string installed = folder + GALVINOR_INSTALLED_MODULES + "/" + file;
    if (::access(installed.c_str(), F_OK) == 0) return installed;
    const std::string built = folder + build_modules + "/" + file;
    if (::access(built.c_str(), F_OK) == 0) return built;
    why = installed + " : fichier absent";
    return {};
}

// The entry point of the module at `path`, or null with `why`. A module is
// never unloaded: the devices it made live until the program ends.
template <class Part>
const Part* load_module(const std::string& path, const char* entry, std::string& why) {
    void* module = load_library(path, why);
    if (module == nullptr) return nullptr;
    using Entry = const Part* (*)();
    const auto found = reinterpret_cast<Entry>(library_symbol(module, entry, why));
    if (found == nullptr) return nullptr;
    const Part* part = found();
    if (part == nullptr || part->layout != parts_layout) {
        why = path + " : module d'une autre version";
        return nullptr;
    }
    return part;
}

// The entry point of a module, or null with what went wrong, naming the
// part.
template <class Part>
const Part* load(const char* file, const char* entry, const char* name, std::string& refusal) {
    std::string why;
    const std::string path = module_file(file, why);
    const Part* part = path.empty() ? nullptr : load_module<Part>(path, entry, why);
    if (part == nullptr) refusal = unavailable(name, why);
    return part;
}

// Loaded once: later calls give the same part, or the same refusal.
struct CupsLoading {
    std::string refusal;
    const CupsPart* part = load<CupsPart>("galvinor-cups.so", "galvinor_cups_part", "l'accès à CUPS", refusal);
};

const CupsLoading& cups_loading() {
    static const CupsLoading loading;
    return loading;
}

constexpr const char* preview_file = "galvinor-preview.so";
constexpr const char* preview_entry = "galvinor_preview_part";
constexpr const char* preview_name = "le dessin de l'imprimante virtuelle";

// The virtual printer's part, loaded once: when the program first waits
// with its screen up, or at the first printout. Its failure is said only
// once the terminal is given back.
struct PreviewLoad {
    bool wanted = false;  // the target is the virtual printer
    bool tried = false;
    const PreviewPart* part = nullptr;
    std::string refusal;  // what kept the part from being had
    bool said = false;    // whether that has been said
};

PreviewLoad& preview_load() {
    static PreviewLoad state;
    return state;
}

}  // namespace

const CupsPart* find_cups_part(std::string& why) {
    if (cups_loading().part == nullptr) why = cups_loading().refusal;
    return cups_loading().part;
}

const CupsPart* find_cups_part() {
    static bool told = false;
    std::string why;
    const CupsPart* part = find_cups_part(why);
    if (part == nullptr && !std::exchange(told, true)) std::fprintf(stderr, "galvinor : %s\n", why.c_str());
    return part;
}

bool want_preview_part() {
    PreviewLoad& state = preview_load();
    std::string why;
    if (module_file(preview_file, why).empty()) {
        std::fprintf(stderr, "galvinor : %s\n", unavailable(preview_name, why).c_str());
        state.tried = state.said = true;
        return false;
    }
    state.wanted = true;
    return true;
}

const PreviewPart* find_preview_part() {
    PreviewLoad& state = preview_load();
    if (!state.tried) {
        state.tried = true;
        state.part = load<PreviewPart>(preview_file, preview_entry, preview_name, state.refusal);
    }
    return state.part;
}

void load_wanted_parts() {
    if (!preview_load().wanted) return;
    const PreviewPart* part = find_preview_part();
    if (part != nullptr) part->prepare();
}

void say_why_no_preview_part() {
    PreviewLoad& state = preview_load();
    if (state.part != nullptr || !state.tried || std::exchange(state.said, true) || state.refusal.empty()) return;
    std::fprintf(stderr, "galvinor : %s\n", state.refusal.c_str());
}

}  // namespace galvinor::host

namespace galvinor::host {

// --list-printers asks the CUPS server, so the whole listing is the CUPS
// module's; without it there is only the line that says why.
std::string list_printers(const Lpt1Choice& lpt1) {
    const CupsPart* part = find_cups_part();
    return part != nullptr ? part->list_printers(lpt1) : std::string{};
}

}  // namespace galvinor::host
