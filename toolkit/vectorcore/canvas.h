// The painter's figure-by-figure drawing surface: one tile of a bitmap at a
// time, filled and stroked with figures in image pixels. paint.cpp maps
// objects to figures; the backend (GDI on Windows, where it paints every
// drawing; cairo elsewhere, for the tests that measure the painter's own
// rasteriser against it) rasterises them and keeps what the bitmap held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/pixelcore.h"

namespace vecpaint {

enum FigureOp : uint8_t { kFigureMove, kFigureLine, kFigureCurve, kFigureClose };

// Coordinates in image pixels of the whole bitmap: x to the right, y down from
// the top scan line. Curves: two control points, then the end point.
struct FigureStep {
    FigureOp op;
    double v[6];
};

struct Figure {
    std::vector<FigureStep> steps;
    bool fill;
    uint32_t fillColour;  // 0x00BBGGRR
    bool stroke;
    uint32_t strokeColour;  // 0x00BBGGRR
    double strokeWidth;     // pixels, at least one
};

struct Canvas;

// The bitmap row that holds image row `imageRow` (rows are stored bottom-up).
inline uint8_t* bitmapRow(const BitmapRecord* bitmap, int32_t imageRow) {
    const int32_t row = bitmap->height - 1 - imageRow;
    return bitmap->pixels + static_cast<size_t>(row) * static_cast<size_t>(bitmap->bytesPerRow);
}

// Largest tile a canvas covers; bitmaps beyond it are painted tile by tile.
constexpr int32_t kTileMaxSide = 8192;
constexpr int32_t kTileMaxPixels = 4 << 20;

// Whether the painter rasterises objects itself (mask.h), tiles side by side
// on several threads, and keeps the canvas for the figure-by-figure painting
// that tests compare with; on Windows every figure goes through GDI, one tile
// at a time on one thread.
#ifdef _WIN32
constexpr bool kOwnCoverage = false;
#else
constexpr bool kOwnCoverage = true;
#endif

// Opens a canvas over the tile (x, y, width, height) of the bitmap, image rows
// counted from the top, with the bitmap's pixels in it; anti-aliased unless
// `antialias` is false. 1, or -1 when no surface can be had.
int32_t openCanvas(BitmapRecord* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                   bool antialias, Canvas** canvas);

// Fills (even-odd), then strokes, one figure over what lies beneath.
void paintFigure(Canvas* canvas, const Figure& figure);

// Writes the tile back into the bitmap and releases the canvas; 1, or -1 when
// the backend ran out of memory while painting.
int32_t closeCanvas(Canvas* canvas);

}  // namespace vecpaint
