// What the name of an image says: the set it belongs to and its number in
// the set, as emulator front-ends and collections write them: "Monkey
// Island (1990)(Disk 1 of 4)[cr]", "Valhalla_Disk2", "game-1of3",
// "Ishar (Disk A)".
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace galvinor::disks {

struct NameParts {
    std::string set;  // the name without its disk number and its tags
    std::optional<int> disk;
    std::optional<int> of;
};

// `name` is a file's name without its folder and extension, or a label of
// a playlist.
NameParts parse_name(std::string_view name);

// "Disk 1.adf" without ".adf": an extension is a dot and one to five
// letters or digits at the end.
std::string_view without_extension(std::string_view file_name);

// The order people sort names in: the numbers in them by their value
// ("Disk 2" before "Disk 10"), letters without regard to case.
bool natural_less(std::string_view a, std::string_view b);

// The same text, letters compared without regard to case (ASCII).
bool same_text(std::string_view a, std::string_view b);

// The text with its ASCII letters in lower case.
std::string lowered(std::string_view s);

// Whether the extension of a file name (after its last dot) is one of
// `extensions`, without regard to case.
bool has_extension(std::string_view file_name, std::span<const std::string_view> extensions);

// Whether a file name has the extension of a diskette image.
bool is_image_name(std::string_view file_name);

}  // namespace galvinor::disks
