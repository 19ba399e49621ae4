// A PNG read back as the grey pixels a viewer shows, for the tests that
// measure a picture; whoever includes it links libpng.
#pragma once

#include <png.h>

#include <string>
#include <vector>

namespace galvinor::test {

// A greyscale picture, 0 black to 255 white; empty when the bytes are no PNG.
struct Grey {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
    int at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

inline Grey decode_png(const std::string& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
    image.format = PNG_FORMAT_GRAY;
    Grey grey{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    grey.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, grey.pixels.data(), 0, nullptr)) return {};
    return grey;
}

}  // namespace galvinor::test
