// A PNG read back as the pixels a viewer shows, grey or in colour, for the
// tests that measure a picture; whoever includes it links libpng.
#pragma once

#include <png.h>

#include <algorithm>
#include <cstddef>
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

// A picture as RGB bytes, whatever it was written as; empty when the bytes
// are no PNG.
struct Rgb {
    int width = 0;
    int height = 0;
    bool colour = false;  // written in colour, not grey
    std::vector<unsigned char> bytes;
    const unsigned char* at(int x, int y) const { return bytes.data() + 3 * (static_cast<std::size_t>(y) * width + x); }
    // How far a pixel is from grey.
    static int spread(const unsigned char* p) { return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}); }
};

inline Rgb decode_png_rgb(const std::string& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
    Rgb picture{
        static_cast<int>(image.width), static_cast<int>(image.height), (image.format & PNG_FORMAT_FLAG_COLOR) != 0, {}};
    image.format = PNG_FORMAT_RGB;
    picture.bytes.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.bytes.data(), 0, nullptr)) return {};
    return picture;
}

}  // namespace galvinor::test
