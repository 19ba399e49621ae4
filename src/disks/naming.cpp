#include "disks/naming.hpp"

#include <algorithm>
#include <map>

#include "disks/names.hpp"

namespace galvinor::disks {

std::string base_name(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1));
}

std::string folder_of(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? "" : std::string(path.substr(0, slash + 1));
}

std::vector<DiskNaming> name_images(const std::vector<ImageRef>& images) {
    std::vector<DiskNaming> names(images.size());
    // The numbered images of each folder and set, for the count of a set.
    std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> sets;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const ImageRef& image = images[i];
        DiskNaming& naming = names[i];
        const std::string file = base_name(image.path);
        if (!image.refused.empty()) continue;
        if (image.device) {
            naming.name = file;
            continue;
        }
        const NameParts from_file = parse_name(without_extension(file));
        if (!image.playlist.empty()) {
            naming.name = image.label.empty() ? from_file.set : parse_name(image.label).set;
            if (naming.name.empty()) naming.name = from_file.set;
            naming.set = parse_name(without_extension(base_name(image.playlist))).set;
            naming.disk = image.position;
            naming.of = image.count;
            continue;
        }
        naming.name = from_file.set;
        naming.set = from_file.set;
        naming.disk = from_file.disk;
        naming.of = from_file.of;
        if (from_file.disk) sets[{folder_of(image.path), lowered(from_file.set)}].push_back(i);
    }
    for (const auto& [key, members] : sets) {
        if (members.size() < 2) continue;
        int highest = static_cast<int>(members.size());
        for (const std::size_t i : members) highest = std::max(highest, *names[i].disk);
        for (const std::size_t i : members)
            if (!names[i].of) names[i].of = highest;
    }
    return names;
}

}  // namespace galvinor::disks
