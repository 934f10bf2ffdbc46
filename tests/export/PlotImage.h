// A PNG read back as pixels through Cairo, for the plot tests: the colour of
// a pixel on white and the test of "red" the plot uses for rejections.
#pragma once

#include <cairo.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace nexal::test {

struct Image {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{
        nullptr, &cairo_surface_destroy};
    int width() const { return cairo_image_surface_get_width(surface.get()); }
    int height() const { return cairo_image_surface_get_height(surface.get()); }
    // Red, green, blue (0-255) of the pixel at (x, y), on white.
    std::array<int, 3> rgb(int x, int y) const {
        cairo_surface_flush(surface.get());
        const unsigned char* data = cairo_image_surface_get_data(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        std::uint32_t pixel;
        std::memcpy(&pixel, data + y * stride + 4 * x, 4);
        const int a = static_cast<int>(pixel >> 24);  // premultiplied: add white below
        return {static_cast<int>((pixel >> 16) & 255) + 255 - a,
                static_cast<int>((pixel >> 8) & 255) + 255 - a,
                static_cast<int>(pixel & 255) + 255 - a};
    }
};

inline Image readPng(const std::string& bytes) {
    struct Reader {
        const std::string* bytes;
        std::size_t at = 0;
    } reader{&bytes};
    Image image;
    image.surface.reset(cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* r = static_cast<Reader*>(closure);
            if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, r->bytes->data() + r->at, length);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader));
    EXPECT_EQ(cairo_surface_status(image.surface.get()), CAIRO_STATUS_SUCCESS);
    return image;
}

inline bool isRed(const std::array<int, 3>& c) { return c[0] > 200 && c[1] < 80 && c[2] < 80; }

} // namespace nexal::test
