// A tile painted front to back: the drawing's last objects first, each pixel
// keeping the share of it still open to what lies under it and the colour
// laid so far. Where objects pile up deep (a large board seen whole, a pour
// over its tracks) most of them fall on pixels already closed: such an
// object is hidden and is not rasterised at all. The colours meet the
// bitmap's pixels once, when the tile is done.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/pixelcore.h"

namespace vecpaint {

class Layered {
public:
    // Starts the tile [x, x + width) x [y, y + height) of image pixels, every
    // pixel open.
    void begin(int32_t x, int32_t y, int32_t width, int32_t height);

    // Whether every pixel of [left, right) x [top, bottom) (image pixels,
    // within the tile) is closed, so that nothing laid there would show.
    bool hidden(int32_t left, int32_t top, int32_t right, int32_t bottom) const;

    // Lays `count` pixels of image row y from column x by coverage a of
    // 255 in `bgr` (blue, green, red levels) under what is laid already.
    void layRun(int32_t x, int32_t y, int32_t count, uint32_t a, const float* bgr) {
        if (a == 0) {
            return;
        }
        const int32_t row = y - y_;
        Pixel* pixel = &pixels_[static_cast<size_t>(row) * static_cast<size_t>(width_) +
                                static_cast<size_t>(x - x_)];
        for (int32_t i = 0; i < count; ++i, ++pixel) {
            if (pixel->open != 0.0f) {
                lay(pixel, a, bgr, row, x - x_ + i);
            }
        }
    }

    // Lays the colours over the bitmap's pixels: what is still open of a
    // pixel shows the bitmap's own.
    void finish(BitmapRecord* bitmap) const;

private:
    struct Pixel {
        float open;  // 1 where nothing covers it, 0 once closed
        float b;     // the colour laid so far, levels times the share covered
        float g;
        float r;
    };
    void lay(Pixel* pixel, uint32_t a, const float* bgr, int32_t row, int32_t column);

    int32_t x_ = 0;
    int32_t y_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t wordsPerRow_ = 0;
    std::vector<Pixel> pixels_;
    std::vector<uint32_t> closed_;  // a bit a pixel, row by row: set once it is closed
};

}  // namespace vecpaint
