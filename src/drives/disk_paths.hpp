// The disks a command line names: each PATH an image, a folder of images,
// an M3U playlist or a block device. Folders and playlists are read here;
// nothing is opened for writing.
#pragma once

#include <string>
#include <vector>

#include "disks/naming.hpp"

namespace galvinor::host {

struct DiskList {
    // In order; a PATH or playlist that names no disk is a ref with its
    // reason in `refused`.
    std::vector<disks::ImageRef> images;
    void refuse(const std::string& path, const std::string& why) {
        disks::ImageRef ref;
        ref.path = path;
        ref.refused = why;
        images.push_back(std::move(ref));
    }
};

// The images in order: each PATH's in turn; a folder's images sorted as
// people sort names, those a playlist of the folder lists taken together,
// in the playlist's order, where the first of them falls.
DiskList list_disks(const std::vector<std::string>& paths);

}  // namespace galvinor::host
