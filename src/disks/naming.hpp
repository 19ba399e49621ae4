// The names of the images found on the command line: each image's title
// when the disk has no name, its set and its number in the set, from a
// playlist or from the image's file name and its neighbours'.
#pragma once

#include <string>
#include <vector>

#include "disks/disk_label.hpp"

namespace galvinor::disks {

struct ImageRef {
    std::string path;  // as the messages name it
    // From a playlist: its own path, the label it gives (may be empty), the
    // image's place in it (1-based) and the count of its images.
    std::string playlist;
    std::string label;
    int position = 0;
    int count = 0;
    bool device = false;
    // Why the path names no disk (a folder that cannot be read, a missing
    // file, an empty playlist), said at its place; empty when it does.
    std::string refused;
};

// The naming of each image, in the same order. Images of one folder whose
// file names say they are disks of one set ("Ishar (Disk A)", "Ishar (Disk
// B)") are counted together for the "of" their names do not give.
std::vector<DiskNaming> name_images(const std::vector<ImageRef>& images);

// The last part of a path, without the slashes that may end it.
std::string base_name(std::string_view path);

// The folder of a path with its last slash ("box/" of "box/a.adf", "/" of
// "/a.adf"), or "" for a name alone.
std::string folder_of(std::string_view path);

}  // namespace galvinor::disks
