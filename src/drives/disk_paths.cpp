#include "drives/disk_paths.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "cp850/cp850.hpp"
#include "disks/names.hpp"
#include "disks/playlist.hpp"
#include "process/files.hpp"

namespace galvinor::host {

namespace {

// A playlist is a few lines a disk: a larger file is no playlist.
constexpr std::size_t largest_playlist = 16 << 20;

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.ends_with('/')) return folder + name;
    return folder + "/" + name;
}

// "a/./b/../c" as "a/c", for telling that a playlist names an image of
// its folder.
std::string normal(const std::string& path) { return std::filesystem::path(path).lexically_normal(); }

// The playlist's images, each path taken from the playlist's own folder
// unless it is absolute.
std::vector<disks::ImageRef> playlist_images(const std::string& playlist, DiskList& list) {
    struct TooLong {};
    std::string text;
    try {
        read_to_end(InputStream(playlist), [&](std::string_view bytes) {
            if (text.size() + bytes.size() > largest_playlist) throw TooLong{};
            text += bytes;
        });
    } catch (const FileError& error) {
        list.refuse(playlist, std::string("illisible : ") + std::strerror(error.error));
        return {};
    } catch (const TooLong&) {
        list.refuse(playlist, "plus de " + std::to_string(largest_playlist >> 20) + " Mio : pas une liste de lecture");
        return {};
    }
    const std::vector<disks::PlaylistEntry> entries = disks::read_playlist(text);
    if (entries.empty()) list.refuse(playlist, "liste de lecture sans image");
    std::vector<disks::ImageRef> images;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        disks::ImageRef image;
        image.path =
            entries[i].path.starts_with('/') ? entries[i].path : joined(disks::folder_of(playlist), entries[i].path);
        image.playlist = playlist;
        image.label = entries[i].label;
        image.position = static_cast<int>(i) + 1;
        image.count = static_cast<int>(entries.size());
        images.push_back(std::move(image));
    }
    return images;
}

void list_folder(const std::string& folder, DiskList& list) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        list.refuse(folder, std::string("dossier illisible : ") + std::strerror(errno));
        return;
    }
    std::vector<std::string> images;
    std::vector<std::string> playlists;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.starts_with('.')) continue;
        const bool playlist = disks::is_playlist_name(name);
        if (!playlist && !disks::is_image_name(name)) continue;
        struct stat status {};
        if (::fstatat(::dirfd(dir), name.c_str(), &status, 0) != 0 || !S_ISREG(status.st_mode)) continue;
        (playlist ? playlists : images).push_back(name);
    }
    ::closedir(dir);
    const auto natural = [](const std::string& a, const std::string& b) { return disks::natural_less(a, b); };
    std::sort(images.begin(), images.end(), natural);
    std::sort(playlists.begin(), playlists.end(), natural);

    // Each image of the folder that a playlist lists goes with the
    // playlist's others; the first playlist that lists it wins.
    std::vector<std::vector<disks::ImageRef>> sets;
    std::map<std::string, std::size_t> set_of_image;
    for (const std::string& name : playlists) {
        std::vector<disks::ImageRef> set = playlist_images(joined(folder, name), list);
        if (set.empty()) continue;
        for (const disks::ImageRef& image : set) set_of_image.try_emplace(normal(image.path), sets.size());
        sets.push_back(std::move(set));
    }
    std::vector<bool> emitted(sets.size());
    for (const std::string& name : images) {
        const std::string path = joined(folder, name);
        const auto it = set_of_image.find(normal(path));
        if (it == set_of_image.end()) {
            disks::ImageRef image;
            image.path = path;
            list.images.push_back(std::move(image));
            continue;
        }
        if (emitted[it->second]) continue;
        emitted[it->second] = true;
        for (disks::ImageRef& image : sets[it->second]) list.images.push_back(std::move(image));
    }
    // A playlist whose images are all elsewhere comes after the folder's.
    for (std::size_t s = 0; s < sets.size(); ++s)
        if (!emitted[s])
            for (disks::ImageRef& image : sets[s]) list.images.push_back(std::move(image));
}

}  // namespace

DiskList list_disks(const std::vector<std::string>& paths) {
    DiskList list;
    for (const std::string& path : paths) {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            list.refuse(path, std::strerror(errno));
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            list_folder(path, list);
        } else if (S_ISREG(status.st_mode) && disks::is_playlist_name(path)) {
            for (disks::ImageRef& image : playlist_images(path, list)) list.images.push_back(std::move(image));
        } else {
            // An image, a device, or what DiskFile refuses when it opens it.
            disks::ImageRef image;
            image.path = path;
            image.device = S_ISBLK(status.st_mode);
            list.images.push_back(std::move(image));
        }
    }
    return list;
}

}  // namespace galvinor::host
