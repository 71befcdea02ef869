// Front-to-back painting of one tile (layered.h).
#include "layered.h"

#include <algorithm>

namespace {

// Below this share a pixel counts as closed: what could still show through
// it changes no level by more than a quarter.
constexpr float kClosed = 1.0f / 1024.0f;

struct Shares {
    float of[256];  // coverage level a as a share, a / 255
};

Shares makeShares() {
    Shares shares;
    for (int a = 0; a < 256; ++a) {
        shares.of[a] = static_cast<float>(a) / 255.0f;
    }
    return shares;
}

const Shares kShares = makeShares();

}  // namespace

namespace vecpaint {

void Layered::begin(int32_t x, int32_t y, int32_t width, int32_t height) {
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height),
                   Pixel{1.0f, 0.0f, 0.0f, 0.0f});
    const int32_t side = 1 << kBlockShift;
    blockColumns_ = (width + side - 1) >> kBlockShift;
    const int32_t blockRows = (height + side - 1) >> kBlockShift;
    openInBlock_.resize(static_cast<size_t>(blockColumns_) * static_cast<size_t>(blockRows));
    for (int32_t by = 0; by < blockRows; ++by) {
        const int32_t rows = std::min(side, height - (by << kBlockShift));
        for (int32_t bx = 0; bx < blockColumns_; ++bx) {
            const int32_t columns = std::min(side, width - (bx << kBlockShift));
            openInBlock_[static_cast<size_t>(by * blockColumns_ + bx)] = rows * columns;
        }
    }
}

bool Layered::hidden(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
    left -= x_;
    right -= x_;
    top -= y_;
    bottom -= y_;
    const int32_t firstColumn = left >> kBlockShift, lastColumn = (right - 1) >> kBlockShift;
    const int32_t firstRow = top >> kBlockShift, lastRow = (bottom - 1) >> kBlockShift;
    for (int32_t by = firstRow; by <= lastRow; ++by) {
        for (int32_t bx = firstColumn; bx <= lastColumn; ++bx) {
            if (openInBlock_[static_cast<size_t>(by * blockColumns_ + bx)] == 0) {
                continue;
            }
            // Some pixel of the block is open: is it one of the window's?
            const int32_t x0 = std::max(left, bx << kBlockShift);
            const int32_t x1 = std::min(right, (bx + 1) << kBlockShift);
            const int32_t y0 = std::max(top, by << kBlockShift);
            const int32_t y1 = std::min(bottom, (by + 1) << kBlockShift);
            for (int32_t y = y0; y < y1; ++y) {
                const Pixel* pixel =
                    &pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) +
                             static_cast<size_t>(x0)];
                for (int32_t x = x0; x < x1; ++x, ++pixel) {
                    if (pixel->open != 0.0f) {
                        return false;
                    }
                }
            }
        }
    }
    return true;
}

void Layered::lay(Pixel* pixel, uint32_t a, const float* bgr, int32_t row, int32_t column) {
    const float open = pixel->open;
    if (a >= 255) {
        pixel->b += open * bgr[0];
        pixel->g += open * bgr[1];
        pixel->r += open * bgr[2];
        pixel->open = 0.0f;
    } else {
        const float part = open * kShares.of[a];
        pixel->b += part * bgr[0];
        pixel->g += part * bgr[1];
        pixel->r += part * bgr[2];
        const float left = open - part;
        if (left >= kClosed) {
            pixel->open = left;
            return;
        }
        pixel->open = 0.0f;
    }
    --openInBlock_[static_cast<size_t>((row >> kBlockShift) * blockColumns_ +
                                       (column >> kBlockShift))];
}

void Layered::finish(BitmapRecord* bitmap) const {
    const size_t step = static_cast<size_t>(bitmap->bitsPerPixel / 8);
    for (int32_t row = 0; row < height_; ++row) {
        const Pixel* pixel = &pixels_[static_cast<size_t>(row) * static_cast<size_t>(width_)];
        uint8_t* out = bitmap->pixels +
                       static_cast<size_t>(bitmap->height - 1 - (y_ + row)) *
                           static_cast<size_t>(bitmap->bytesPerRow) +
                       static_cast<size_t>(x_) * step;
        for (int32_t column = 0; column < width_; ++column, ++pixel, out += step) {
            const float open = pixel->open;
            if (open == 1.0f) {
                continue;  // nothing laid here
            }
            const float levels[3] = {pixel->b + open * out[0], pixel->g + open * out[1],
                                     pixel->r + open * out[2]};
            for (int channel = 0; channel < 3; ++channel) {
                const float level = levels[channel] + 0.5f;
                out[channel] = level >= 255.0f ? 255 : static_cast<uint8_t>(level);
            }
        }
    }
}

}  // namespace vecpaint
