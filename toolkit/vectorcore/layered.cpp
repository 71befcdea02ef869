// Front-to-back painting of one tile (layered.h).
#include "layered.h"

#include "canvas.h"

namespace {

// Below this share a pixel counts as closed: what could still show through
// it changes no level by more than a quarter.
constexpr float kClosed = 1.0f / 1024.0f;

struct Shares {
    float of[256];  // coverage level a as a share, a / 255
};

// Filled once at start-up, so that lay looks a share up instead of dividing for each pixel.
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

// Must run before the other methods, which take image coordinates and subtract the origin set
// here. assign resets every pixel and bit left from the previous tile.
void Layered::begin(int32_t x, int32_t y, int32_t width, int32_t height) {
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height),
                   Pixel{1.0f, 0.0f, 0.0f, 0.0f});
    // Rounded up to whole words: a width of 33 gives 64 / 32 = 2 words a row.
    wordsPerRow_ = (width + 31) / 32;
    closed_.assign(static_cast<size_t>(wordsPerRow_) * static_cast<size_t>(height), 0);
}

bool Layered::hidden(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
    left -= x_;
    right -= x_;
    top -= y_;
    bottom -= y_;
    const int32_t firstWord = left >> 5, lastWord = (right - 1) >> 5;
    // With left 5 and right 40 the words are 0 and 1: the first mask drops bits 0 to 4, the last
    // keeps bits 0 to 7. The range must not be empty, since right - 1 is taken as its last column.
    const uint32_t firstMask = ~0u << (left & 31);
    const uint32_t lastMask = ~0u >> (31 - ((right - 1) & 31));
    for (int32_t row = top; row < bottom; ++row) {
        const uint32_t* words = &closed_[static_cast<size_t>(row * wordsPerRow_)];
        for (int32_t word = firstWord; word <= lastWord; ++word) {
            // When the range lies within one word, both masks apply to it.
            const uint32_t mask =
                (word == firstWord ? firstMask : ~0u) & (word == lastWord ? lastMask : ~0u);
            if ((words[word] & mask) != mask) {
                return false;
            }
        }
    }
    return true;
}

// layRun calls this only for pixels still open, so each closes at most once per tile.
void Layered::lay(Pixel* pixel, uint32_t a, const float* bgr, int32_t row, int32_t column) {
    const float open = pixel->open;
    if (a >= 255) {
        pixel->b += open * bgr[0];
        pixel->g += open * bgr[1];
        pixel->r += open * bgr[2];
        pixel->open = 0.0f;
    } else {
        // The object gets its share of what is open, not of the whole pixel. At a = 128 the open
        // share goes 1, 0.498, 0.248 and so on, and falls below kClosed at the tenth layer.
        const float part = open * kShares.of[a];
        pixel->b += part * bgr[0];
        pixel->g += part * bgr[1];
        pixel->r += part * bgr[2];
        const float left = open - part;
        if (left >= kClosed) {
            pixel->open = left;
            return;
        }
        // Exactly zero, because layRun skips a pixel by comparing with 0.
        pixel->open = 0.0f;
    }
    // Set whenever open becomes 0; hidden reads only these bits, so the two must change together.
    closed_[static_cast<size_t>(row * wordsPerRow_ + (column >> 5))] |= 1u << (column & 31);
}

void Layered::finish(BitmapRecord* bitmap) const {
    const size_t step = static_cast<size_t>(bitmap->bitsPerPixel / 8);
    for (int32_t row = 0; row < height_; ++row) {
        const Pixel* pixel = &pixels_[static_cast<size_t>(row) * static_cast<size_t>(width_)];
        uint8_t* out = bitmapRow(bitmap, y_ + row) + static_cast<size_t>(x_) * step;
        for (int32_t column = 0; column < width_; ++column, ++pixel, out += step) {
            const float open = pixel->open;
            // The exact comparison works because begin stores 1 and even a coverage of 1 takes
            // 1/255 off it. Untouched pixels keep their bytes.
            if (open == 1.0f) {
                continue;  // nothing laid here
            }
            const float levels[3] = {pixel->b + open * out[0], pixel->g + open * out[1],
                                     pixel->r + open * out[2]};
            for (int channel = 0; channel < 3; ++channel) {
                // The cast cuts off the fraction, so the added half rounds to the nearest level;
                // the cap keeps 255 and above from overflowing the byte.
                const float level = levels[channel] + 0.5f;
                out[channel] = level >= 255.0f ? 255 : static_cast<uint8_t>(level);
            }
        }
    }
}

}  // namespace vecpaint
