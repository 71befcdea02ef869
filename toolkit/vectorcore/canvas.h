// The painter's drawing surface: one tile of a bitmap at a time, filled and
// stroked with figures in image pixels. paint.cpp maps objects to figures; the
// backend (cairo here) rasterises them and keeps what the bitmap already held.
#pragma once

#include <cstdint>
#include <vector>

#include "pixelcore.h"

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

// Largest tile a canvas covers; bitmaps beyond it are painted tile by tile.
constexpr int32_t kTileMaxSide = 8192;
constexpr int32_t kTileMaxPixels = 4 << 20;

// Whether figures can be rasterised as coverage (below), on several threads
// at once, and blended into the bitmap in drawing order: the cairo canvas can;
// the Windows one paints one tile at a time on one thread.
#ifdef _WIN32
constexpr bool kCanvasCoverage = false;
#else
constexpr bool kCanvasCoverage = true;
#endif

// Opens a canvas over the tile (x, y, width, height) of the bitmap, image rows
// counted from the top, with the bitmap's pixels in it. 1, or -1 when no
// surface can be had.
int32_t openCanvas(BitmapRecord* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                   Canvas** canvas);

// Fills, then strokes, one figure, anti-aliased, over what lies beneath.
void paintFigure(Canvas* canvas, const Figure& figure);

// Writes the tile back into the bitmap and releases the canvas; 1, or -1 when
// the backend ran out of memory while painting.
int32_t closeCanvas(Canvas* canvas);

// A thread's means of rasterising figures as coverage.
struct CoverageCanvas;

// 1, or -1 when no surface can be had.
int32_t openCoverage(CoverageCanvas** canvas);
void closeCoverage(CoverageCanvas* canvas);
// Clears the canvas after a figure reached beyond the rectangle it was given.
void clearCoverage(CoverageCanvas* canvas);

// The coverage of a figure's fill and of its stroke (0 to 255 per pixel) over
// the rectangle (x, y, width, height) of image pixels, in rows of `stride`
// bytes; `fill` or `stroke` is null when the figure has none. Blending them in
// turn into the bitmap gives the pixels paintFigure gives on a canvas whose
// edges cut the figure where the rectangle's edges cut it, when `edges`, and
// else nowhere (the figure lies inside). The rows must be zero on entry. 1, or
// -1 when the rasteriser failed.
int32_t rasteriseFigure(CoverageCanvas* canvas, const Figure& figure, int32_t x, int32_t y,
                        int32_t width, int32_t height, bool edges, int32_t stride, uint8_t* fill,
                        uint8_t* stroke);

// Blends `count` pixels of a figure's coverage into a bitmap row from `pixel`
// on, pixels `step` bytes apart, as paintFigure blends: the fill's coverage in
// its colour (0x00BBGGRR), then the stroke's; either may be null.
void blendCoverage(uint8_t* pixel, int32_t step, int32_t count, const uint8_t* fill,
                   uint32_t fillColour, const uint8_t* stroke, uint32_t strokeColour);

}  // namespace vecpaint
