// Painting of a drawing into the bitmap behind a device context: the drawing's
// extents fitted into its rectangle, y up, tile by tile; the tiles painted
// side by side on several threads when the drawing is large enough to pay
// for them. Objects are rasterised by paintcoverage.cpp, or on Windows (and
// for tests) painted figure by figure on a canvas (paintfigures.cpp); a tile
// whose objects pile up deep is painted front to back (layered.h), the
// objects hidden under later ones skipped.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "numbers.h"
#include "paint.h"
#include "pixelcore_ext.h"
#include "vectorcore_ext.h"
#include "vectorcore_testing.h"

using namespace vecstate;
using namespace vecpaint;

namespace {

// Tiles of large drawings: about this many objects to a tile, and no side
// below this many pixels (an object across a tile's edge is flattened for
// each tile it touches). The split is the drawing's, whatever the number of
// threads, so that threads paint exactly what one thread paints.
constexpr size_t kObjectsPerTile = 1024;
constexpr int32_t kMinTileSide = 128;
// Objects (counted once per tile they touch) a thread must have to paint
// before it is worth starting: about two milliseconds of work.
constexpr double kThreadWork = 512.0;
// How many times over objects' boxes must cover a tile for it to be painted
// front to back. Tiles of generated boards whose boxes cover them 4 to 16
// times over still paint about three quarters of their objects, which does
// not pay for the tile's buffer; beyond 16, 10 to 30 %.
constexpr double kFrontToBackDepth = 16.0;
// The largest tile painted front to back, which takes 16 bytes a pixel;
// larger ones, the whole bitmaps of drawings of few objects, stay in order.
constexpr int64_t kFrontToBackPixels = 512 * 512;

// The most threads vecPaint uses; 0 for one per core.
std::atomic<int32_t> paintThreadLimit(0);

#ifdef VECTORCORE_TESTING
// What tests may change in how vecPaint paints (vectorcore_testing.h); the
// library that ships has none of it.
std::atomic<int32_t> testPaintMode(0);  // 0 coverage, 1 figure by figure on a canvas, 2 the
                                        // same without anti-aliasing
// The hairline's width as a float's bits: four bytes, which every target
// stores atomically without a library call.
std::atomic<uint32_t> testThinnestStroke(0x3F800000u);  // 1.0f
std::atomic<int32_t> testTileSide(0);
std::atomic<int32_t> testForceThreads(0);
std::atomic<int32_t> testPaintOrder(0);  // 0 chosen, 1 back to front, 2 front to back
#endif

}  // namespace

// Fits the drawing's extents into its rectangle; false when there is nothing
// to paint or nowhere to paint it.
static bool makeMapping(DrawingRecord* drawing, double minX, double minY, double maxX, double maxY,
                        Mapping* mapping) {
    int32_t rect[4];
    std::memcpy(rect, drawing->rect, sizeof(rect));
    const double width = static_cast<double>(rect[2]) - rect[0];
    const double height = static_cast<double>(rect[3]) - rect[1];
    const double spanX = maxX - minX;
    const double spanY = maxY - minY;
    if (width <= 0.0 || height <= 0.0 || !std::isfinite(spanX) || !std::isfinite(spanY)) {
        return false;
    }
    double scale = 1.0;  // a drawing that is a single dot has no size to fit
    if (spanX > 0.0 && spanY > 0.0) {
        scale = std::fmin(width / spanX, height / spanY);
    } else if (spanX > 0.0) {
        scale = width / spanX;
    } else if (spanY > 0.0) {
        scale = height / spanY;
    }
    if (!std::isfinite(scale) || scale <= 0.0) {
        return false;
    }
    mapping->scale = scale;
    mapping->centreX = minX / 2.0 + maxX / 2.0;
    mapping->centreY = minY / 2.0 + maxY / 2.0;
    mapping->pixelX = rect[0] + width / 2.0;
    mapping->pixelY = rect[1] + height / 2.0;
    return true;
}

// The box in image pixels of an object's extents in drawing units.
static PixelBox pixelBox(const PixelBox& units, const Mapping& mapping) {
    const double margin = 1.0;  // hairlines and anti-aliased edges
    return {toPixelX(mapping, units.left) - margin, toPixelX(mapping, units.right) + margin,
            toPixelY(mapping, units.top) - margin, toPixelY(mapping, units.bottom) + margin};
}

// Whether the object, widened by its stroke, may touch the tile.
static bool touchesTile(const PixelBox& box, const Tile& tile) {
    return box.right >= tile.x && box.left <= static_cast<double>(tile.x) + tile.width &&
           box.bottom >= tile.y && box.top <= static_cast<double>(tile.y) + tile.height;
}

// The bitmap cut into tiles, the surfaces one figure may be cut by: columns of
// equal width (the last one narrower) and rows of equal height (the last one
// lower); per tile, the indexes of the objects that may touch it, in drawing
// order.
struct TileGrid {
    int32_t width;  // bitmap
    int32_t height;
    int32_t tileWidth;
    int32_t tileHeight;
    int32_t columns;
    int32_t rows;
    std::vector<std::vector<uint32_t>> members;  // row by row
};

static Tile tileAt(const TileGrid& grid, int32_t row, int32_t column) {
    const int32_t x = column * grid.tileWidth;
    const int32_t y = row * grid.tileHeight;
    return {x, y, grid.width - x < grid.tileWidth ? grid.width - x : grid.tileWidth,
            grid.height - y < grid.tileHeight ? grid.height - y : grid.tileHeight};
}

// First and last tile index along one axis that a span may touch, one tile
// wider on each side; the exact test decides.
static void tileSpan(double low, double high, int32_t size, int32_t count, int32_t* first,
                     int32_t* last) {
    const double a = floorOf(low / size) - 1.0;
    const double b = floorOf(high / size) + 1.0;
    *first = a < 0.0 ? 0 : (a > count - 1 ? count : static_cast<int32_t>(a));
    *last = b > count - 1 ? count - 1 : (b < 0.0 ? -1 : static_cast<int32_t>(b));
}

// The drawing's extents, and every object's in `boxes` (drawing units: left
// the least x, top the greatest y), found once on several threads; `valid` is
// 0 for objects without extents (also every one with non-finite geometry).
static bool measureObjects(const DrawingState& state, int32_t threads, std::vector<PixelBox>* boxes,
                           std::vector<uint8_t>* valid, double* minX, double* minY, double* maxX,
                           double* maxY) {
    const size_t count = state.objects.size();
    boxes->assign(count, PixelBox{0.0, 0.0, 0.0, 0.0});
    valid->assign(count, 0);
    return foldExtents(
        state, count > 65536 ? threads : 1,
        [&](size_t index, double x0, double y0, double x1, double y1) {
            (*boxes)[index] = {x0, x1, y1, y0};
            (*valid)[index] = 1;
        },
        minX, minY, maxX, maxY);
}
static void sortIntoTiles(const std::vector<PixelBox>& boxes, const std::vector<uint8_t>& valid,
                          TileGrid* grid) {
    grid->members.assign(static_cast<size_t>(grid->rows) * static_cast<size_t>(grid->columns), {});
    const size_t count = boxes.size();
    for (size_t index = 0; index < count; ++index) {
        if (valid[index] == 0) {
            continue;
        }
        const PixelBox& box = boxes[index];
        int32_t firstRow = 0, lastRow = grid->rows - 1;
        int32_t firstColumn = 0, lastColumn = grid->columns - 1;
        if (std::isfinite(box.left) && std::isfinite(box.right) && std::isfinite(box.top) &&
            std::isfinite(box.bottom)) {
            tileSpan(box.top, box.bottom, grid->tileHeight, grid->rows, &firstRow, &lastRow);
            tileSpan(box.left, box.right, grid->tileWidth, grid->columns, &firstColumn,
                     &lastColumn);
        }
        for (int32_t row = firstRow; row <= lastRow; ++row) {
            for (int32_t column = firstColumn; column <= lastColumn; ++column) {
                if (touchesTile(box, tileAt(*grid, row, column))) {
                    grid->members[static_cast<size_t>(row * grid->columns + column)].push_back(
                        static_cast<uint32_t>(index));
                }
            }
        }
    }
}

// How a paint goes, fixed for one vecPaint: only the tests' build of the
// library can change it.
struct PaintSettings {
    bool coverage;     // objects rasterised here; else figure by figure on a canvas
    bool antialias;    // on the canvas; else one sample per pixel
    int32_t tileSide;  // 0: chosen from the drawing
    bool forceThreads;
    int32_t order;    // 0 chosen tile by tile, 1 back to front, 2 front to back
    double thinnest;  // pixels: the width of a hairline
};

static PaintSettings paintSettings() {
    PaintSettings settings = {kOwnCoverage, true, 0, false, 0, 1.0};
#ifdef VECTORCORE_TESTING
    const int32_t mode = testPaintMode.load(std::memory_order_relaxed);
    settings.coverage = kOwnCoverage && mode == 0;
    settings.antialias = mode != 2;
    settings.tileSide = testTileSide.load(std::memory_order_relaxed);
    settings.forceThreads = testForceThreads.load(std::memory_order_relaxed) != 0;
    settings.order = testPaintOrder.load(std::memory_order_relaxed);
    const uint32_t bits = testThinnestStroke.load(std::memory_order_relaxed);
    float thinnest = 1.0f;
    std::memcpy(&thinnest, &bits, sizeof thinnest);
    settings.thinnest = thinnest;
#endif
    return settings;
}

// Whether the tile's objects pile up deep enough to be painted front to
// back: their boxes, as far as they lie in it, cover it kFrontToBackDepth
// times over. It is decided from the drawing alone, so that threads paint
// what one thread paints.
static bool pilesUp(const Tile& tile, const std::vector<uint32_t>& members,
                    const std::vector<PixelBox>& boxes) {
    if (int64_t{tile.width} * tile.height > kFrontToBackPixels) {
        return false;
    }
    const double left = tile.x, top = tile.y;
    const double right = left + tile.width, bottom = top + tile.height;
    const double enough = kFrontToBackDepth * (right - left) * (bottom - top);
    double area = 0.0;
    for (const uint32_t index : members) {
        const PixelBox& box = boxes[index];
        const double width = lesser(box.right, right) - greater(box.left, left);
        const double height = lesser(box.bottom, bottom) - greater(box.top, top);
        if (width > 0.0 && height > 0.0) {
            area += width * height;
            if (area >= enough) {
                return true;
            }
        }
    }
    return false;
}

// Paints a tile's objects; `crossings` (one per object, or null for a single
// tile) keeps what a polygon's first tile found out about it.
static int32_t paintTile(BitmapRecord* bitmap, const DrawingState& state, const Mapping& mapping,
                         const Tile& tile, const std::vector<uint32_t>& members,
                         const std::vector<PixelBox>& boxes, const PaintSettings& settings,
                         std::atomic<uint8_t>* crossings, Painter* painter) {
    if (!settings.coverage) {
        return paintObjects(bitmap, state, mapping, tile, members, settings.antialias);
    }
    try {
        if (settings.order == 0 ? pilesUp(tile, members, boxes) : settings.order == 2) {
            beginFrontToBack(painter, tile);
            for (auto index = members.rbegin(); index != members.rend(); ++index) {
                if (!hiddenInTile(painter, boxes[*index], tile)) {
                    paintObject(bitmap, *state.objects[*index], mapping, boxes[*index], tile,
                                crossings != nullptr ? &crossings[*index] : nullptr, painter);
                }
            }
            finishFrontToBack(painter, bitmap);
            return kStatusOk;
        }
        for (const uint32_t index : members) {
            paintObject(bitmap, *state.objects[index], mapping, boxes[index], tile,
                        crossings != nullptr ? &crossings[index] : nullptr, painter);
        }
    } catch (const std::bad_alloc&) {
        finishFrontToBack(painter, nullptr);
        return kStatusNoMemory;
    }
    return kStatusOk;
}

// ---- Threads ----

// The tiles' sides: whole bitmaps up to the canvas's limits for small
// drawings; tiles of about kObjectsPerTile objects for large ones, so that
// several threads find work. The split follows from the drawing alone.
static void chooseTiles(int32_t width, int32_t height, size_t objects,
                        const PaintSettings& settings, int32_t* tileWidth, int32_t* tileHeight) {
    int32_t side = settings.tileSide;
    if (side <= 0 && settings.coverage && objects >= 2 * kObjectsPerTile) {
        const double tiles = static_cast<double>(objects / kObjectsPerTile);
        const double fit = std::ceil(std::sqrt(static_cast<double>(width) * height / tiles));
        side = std::max(kMinTileSide, static_cast<int32_t>(std::min(fit, double{kTileMaxSide})));
        side = (side + 15) / 16 * 16;
    }
    *tileWidth = std::min(width, kTileMaxSide);
    if (side > 0) {
        *tileWidth = std::min(*tileWidth, side);
    }
    *tileHeight = std::min(std::min(kTileMaxPixels / *tileWidth, kTileMaxSide), height);
    if (side > 0) {
        *tileHeight = std::min(*tileHeight, side);
    }
}

// The most threads to paint with: one per core, at most the limit set (by
// vecSetPaintThreads or VECTORCORE_PAINT_THREADS), one where the canvas paints
// figure by figure.
static int32_t paintThreads() {
    if (!kOwnCoverage) {
        return 1;
    }
    int32_t threads = static_cast<int32_t>(std::thread::hardware_concurrency());
    int32_t limit = paintThreadLimit.load(std::memory_order_relaxed);
    if (const char* text = std::getenv("VECTORCORE_PAINT_THREADS")) {
        char* end = nullptr;
        const long wanted = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && wanted > 0 && wanted < 4096) {
            limit = limit > 0 ? std::min(limit, static_cast<int32_t>(wanted))
                              : static_cast<int32_t>(wanted);
        }
    }
    if (limit > 0 && limit < threads) {
        threads = limit;
    }
    return threads > 1 ? threads : 1;
}

// Paints every tile, the busiest first, on as many of `threads` threads as the
// work pays for; the status is the first failing tile's.
static int32_t paintTiles(BitmapRecord* bitmap, const DrawingState& state, const Mapping& mapping,
                          const TileGrid& grid, const std::vector<PixelBox>& boxes, int32_t threads,
                          const PaintSettings& settings) {
    std::vector<uint32_t> busy;
    double work = 0.0;
    for (size_t tile = 0; tile < grid.members.size(); ++tile) {
        if (!grid.members[tile].empty()) {
            busy.push_back(static_cast<uint32_t>(tile));
            work += static_cast<double>(grid.members[tile].size());
        }
    }
    std::stable_sort(busy.begin(), busy.end(), [&](uint32_t a, uint32_t b) {
        return grid.members[a].size() > grid.members[b].size();
    });
    int32_t wanted = static_cast<int32_t>(std::min(work / kThreadWork, 4096.0));
    if (settings.forceThreads || !settings.coverage) {
        wanted = threads;
    }
    threads = std::max(1, std::min({threads, wanted, static_cast<int32_t>(busy.size())}));
    if (!settings.coverage) {
        threads = 1;  // the figure-by-figure painter of tests, on this thread
    }
    std::unique_ptr<int32_t[]> statuses(new int32_t[grid.members.size()]);
    std::fill(statuses.get(), statuses.get() + grid.members.size(), kStatusOk);
    std::unique_ptr<std::atomic<uint8_t>[]> crossings;
    if (busy.size() > 1 && settings.coverage) {
        crossings.reset(new std::atomic<uint8_t>[state.objects.size()]);
        for (size_t i = 0; i < state.objects.size(); ++i) {
            crossings[i].store(0, std::memory_order_relaxed);
        }
    }
    std::unique_ptr<StampTable, void (*)(StampTable*)> stamps(nullptr, deleteStampTable);
    if (settings.coverage) {
        stamps.reset(newStampTable(state.objects.size()));
    }
    std::atomic<size_t> next(0);
    const uint32_t columns = static_cast<uint32_t>(grid.columns);
    const auto paintSome = [&]() {
        std::unique_ptr<Painter, void (*)(Painter*)> painter(nullptr, deletePainter);
        try {
            painter.reset(newPainter(stamps.get()));
        } catch (const std::bad_alloc&) {
        }
        for (size_t i = next++; i < busy.size(); i = next++) {
            const uint32_t tile = busy[i];
            int32_t status = kStatusNoMemory;
            try {
                if (painter == nullptr && settings.coverage) {
                    statuses[tile] = status;  // no painter to be had for this thread
                    continue;
                }
                status =
                    paintTile(bitmap, state, mapping,
                              tileAt(grid, static_cast<int32_t>(tile / columns),
                                     static_cast<int32_t>(tile % columns)),
                              grid.members[tile], boxes, settings, crossings.get(), painter.get());
            } catch (const std::bad_alloc&) {
            }
            statuses[tile] = status;
        }
    };
    std::vector<std::thread> workers;
    for (int32_t i = 1; i < threads; ++i) {
        try {
            workers.emplace_back(paintSome);
        } catch (const std::exception&) {
            break;  // the threads that started share the tiles
        }
    }
    paintSome();
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (size_t tile = 0; tile < grid.members.size(); ++tile) {
        if (statuses[tile] != kStatusOk) {
            return statuses[tile];
        }
    }
    return kStatusOk;
}

// Whether the record describes pixels the painter can address.
static bool usableBitmap(const BitmapRecord* bitmap) {
    if (bitmap->bitsPerPixel != 24 && bitmap->bitsPerPixel != 32) {
        return false;
    }
    if (bitmap->pixels == nullptr || bitmap->width < 0 || bitmap->height < 0) {
        return false;
    }
    const int64_t rowBytes = int64_t{bitmap->width} * (bitmap->bitsPerPixel / 8);
    return bitmap->bytesPerRow >= rowBytes &&
           int64_t{bitmap->bytesPerRow} * bitmap->height <= int64_t{bitmap->imageSize};
}

extern "C" {

VECTORCORE_API int32_t vecPaint(DeviceContextHandle dc, DrawingRecord* drawing, int32_t) {
    DrawingState* state = stateOf(drawing);
    BitmapRecord* bitmap = dc != nullptr ? krnBitmapOfDC(dc) : nullptr;
    if (state == nullptr || bitmap == nullptr) {
        return kStatusInvalid;
    }
    if (bitmap->width == 0 || bitmap->height == 0) {
        return kStatusOk;
    }
    if (!usableBitmap(bitmap)) {
        return kStatusInvalid;
    }
    const PaintSettings settings = paintSettings();
    const int32_t threads = paintThreads();
    const int32_t width = bitmap->width;
    const int32_t height = bitmap->height;
    int32_t tileWidth = 0, tileHeight = 0;
    chooseTiles(width, height, state->objects.size(), settings, &tileWidth, &tileHeight);

    krnAccessBitmap(bitmap);
    int32_t status = kStatusOk;
    try {
        std::vector<PixelBox> boxes;
        std::vector<uint8_t> valid;
        double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
        Mapping mapping;
        mapping.thinnest = settings.thinnest;
        if (state->objects.empty() ||
            !measureObjects(*state, threads, &boxes, &valid, &minX, &minY, &maxX, &maxY) ||
            !makeMapping(drawing, minX, minY, maxX, maxY, &mapping)) {
            krnReleaseBitmap(bitmap);
            return kStatusOk;  // nothing to paint, or nowhere to paint it
        }
        for (size_t index = 0; index < boxes.size(); ++index) {
            if (valid[index] != 0) {
                boxes[index] = pixelBox(boxes[index], mapping);
            }
        }
        TileGrid grid = {width,
                         height,
                         tileWidth,
                         tileHeight,
                         (width + tileWidth - 1) / tileWidth,
                         (height + tileHeight - 1) / tileHeight,
                         {}};
        sortIntoTiles(boxes, valid, &grid);
        status = paintTiles(bitmap, *state, mapping, grid, boxes, threads, settings);
    } catch (const std::bad_alloc&) {
        status = kStatusNoMemory;
    }
    krnReleaseBitmap(bitmap);
    return status;
}

VECTORCORE_API void vecSetPaintThreads(int32_t threads) {
    paintThreadLimit.store(threads > 0 ? threads : 0, std::memory_order_relaxed);
}

#ifdef VECTORCORE_TESTING
VECTORCORE_API void vecTestSetPaintMode(int32_t mode, double thinnestStroke) {
    testPaintMode.store(mode >= 0 && mode <= 2 ? mode : 0, std::memory_order_relaxed);
    const float thinnest =
        thinnestStroke > 0.0 && thinnestStroke < 1e30 ? static_cast<float>(thinnestStroke) : 1.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &thinnest, sizeof bits);
    testThinnestStroke.store(bits, std::memory_order_relaxed);
}

VECTORCORE_API void vecTestSetPaintSplit(int32_t tileSide, int32_t forceThreads) {
    testTileSide.store(tileSide > 0 ? tileSide : 0, std::memory_order_relaxed);
    testForceThreads.store(forceThreads != 0 ? 1 : 0, std::memory_order_relaxed);
}

VECTORCORE_API void vecTestSetPaintOrder(int32_t order) {
    testPaintOrder.store(order >= 0 && order <= 2 ? order : 0, std::memory_order_relaxed);
}
#endif

}  // extern "C"
