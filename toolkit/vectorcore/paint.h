// What the painter's parts share: the mapping of drawing units to image
// pixels, tiles and object boxes in pixels. paint.cpp schedules a paint
// (extents, tiles, the thread team); paintfigures.cpp makes an object's
// figure for a canvas; paintcoverage.cpp rasterises objects itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "canvas.h"
#include "drawingstate.h"
#include "sdk/pixelcore.h"

namespace vecpaint {

constexpr double kPi = 3.14159265358979323846;

// y flipped so that larger y lies higher in the image.
struct Mapping {
    double thinnest;  // pixels: the width of a hairline
    double scale;
    double centreX;  // drawing units
    double centreY;
    double pixelX;  // where the centre lands, image pixels
    double pixelY;
};

struct Tile {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// An object's box in image pixels, its extents widened for anti-aliasing.
struct PixelBox {
    double left;
    double right;
    double top;
    double bottom;
};

inline double toPixelX(const Mapping& m, double x) {
    return m.pixelX + (x - m.centreX) * m.scale;
}
inline double toPixelY(const Mapping& m, double y) {
    return m.pixelY - (y - m.centreY) * m.scale;
}

// ---- paintfigures.cpp: objects as figures ----

// The width of the object's stroke in pixels. Pen widths are drawing units;
// 0 is a one-pixel hairline.
double strokePixels(const vecstate::KernelObject& object, const Mapping& mapping);
// The figure of one object: filled kinds fill with their brush and outline with
// their pen; arcs, lines, polylines, curves and paths are strokes.
void buildFigure(const vecstate::KernelObject& object, const Mapping& mapping, Figure* figure);
bool figureIsFinite(const Figure& figure);
// Paints the objects of one tile on one surface, each a figure of its own.
int32_t paintObjects(BitmapRecord* bitmap, const vecstate::DrawingState& state,
                     const Mapping& mapping, const Tile& tile, const std::vector<uint32_t>& members,
                     bool antialias);

// ---- paintcoverage.cpp: objects rasterised by the painter ----

// The stamps of small pads one paint shares among its threads, sized for a
// drawing of `objects` objects.
struct StampTable;
StampTable* newStampTable(size_t objects);
void deleteStampTable(StampTable* table);

// What one painting thread keeps from object to object; `stamps` may be null.
struct Painter;
Painter* newPainter(StampTable* stamps);
void deletePainter(Painter* painter);

// Paints one object over the tile: rasterised in the window where its box
// meets the tile. `crossing` (null where the object is painted once) keeps
// what its first tile found out about a polygon's crossing itself.
void paintObject(BitmapRecord* bitmap, const vecstate::KernelObject& object, const Mapping& mapping,
                 const PixelBox& box, const Tile& tile, std::atomic<uint8_t>* crossing,
                 Painter* painter);

// Front to back: the painter's tile starts with every pixel open; objects
// are then painted last first, those hidden under what is laid skipped, and
// the tile is laid over the bitmap at the end (with a null bitmap, dropped).
void beginFrontToBack(Painter* painter, const Tile& tile);
bool hiddenInTile(const Painter* painter, const PixelBox& box, const Tile& tile);
void finishFrontToBack(Painter* painter, BitmapRecord* bitmap);

}  // namespace vecpaint
