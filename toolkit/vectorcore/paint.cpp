// Painting of a drawing into the bitmap behind a device context: the drawing's
// extents fitted into its rectangle, y up, every object in order as a figure
// handed to the canvas, tile by tile.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "canvas.h"
#include "drawingstate.h"
#include "geometry.h"
#include "pixelcore_ext.h"
#include "vectorcore_ext.h"

using namespace vecstate;
using namespace vecpaint;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Rows of the thinnest band painted on a thread of its own.
constexpr int32_t kMinimumBand = 8;
// Rows painted above and below a band and dropped, besides the widest stroke
// of the band's objects: the rasteriser's results for an object that crosses
// a surface edge differ by a shade from those on one surface, so band edges
// must lie well outside the rows they deliver.
constexpr int32_t kBandMargin = 16;

// The most threads vecPaint uses; 0 for one per core.
std::atomic<int32_t> paintThreadLimit(0);

// Drawing units to image pixels: one uniform scale about the extents' centre,
// y flipped so that larger y lies higher in the image.
struct Mapping {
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

// Adds steps to a figure from geometry in drawing units.
struct FigureBuilder {
    Figure* figure;
    const Mapping* mapping;
    bool open;  // a figure has a current point
};

}  // namespace

static double toPixelX(const Mapping& m, double x) {
    return m.pixelX + (x - m.centreX) * m.scale;
}
static double toPixelY(const Mapping& m, double y) {
    return m.pixelY - (y - m.centreY) * m.scale;
}

static void addStep(FigureBuilder* b, FigureOp op, const double* xy, int pairs) {
    FigureStep step;
    std::memset(&step, 0, sizeof(step));
    step.op = op;
    for (int i = 0; i < pairs; ++i) {
        step.v[2 * i] = toPixelX(*b->mapping, xy[2 * i]);
        step.v[2 * i + 1] = toPixelY(*b->mapping, xy[2 * i + 1]);
    }
    b->figure->steps.push_back(step);
}

static void moveTo(FigureBuilder* b, double x, double y) {
    const double xy[2] = {x, y};
    addStep(b, kFigureMove, xy, 1);
    b->open = true;
}

static void lineTo(FigureBuilder* b, double x, double y) {
    const double xy[2] = {x, y};
    addStep(b, b->open ? kFigureLine : kFigureMove, xy, 1);
    b->open = true;
}

static void curveTo(FigureBuilder* b, const PointRecord& c1, const PointRecord& c2,
                    const PointRecord& end) {
    const double xy[6] = {c1.x, c1.y, c2.x, c2.y, end.x, end.y};
    addStep(b, kFigureCurve, xy, 3);
}

static void closeFigure(FigureBuilder* b) {
    if (b->open) {
        addStep(b, kFigureClose, nullptr, 0);
    }
}

// An elliptical arc counterclockwise from `start` through `sweep` degrees (negative
// sweeps run clockwise) as cubic segments of at most 45 degrees; joined to the
// current point by a line when a figure is open.
static void arcTo(FigureBuilder* b, double cx, double cy, double rx, double ry, double start,
                  double sweep) {
    sweep = std::fmax(-360.0, std::fmin(360.0, sweep));
    const int segments = static_cast<int>(std::fmax(1.0, std::ceil(std::fabs(sweep) / 45.0)));
    const double step = sweep / segments * (kPi / 180.0);
    const double first = std::fmod(start, 360.0) * (kPi / 180.0);
    const double k = 4.0 / 3.0 * std::tan(step / 4.0);
    lineTo(b, cx + rx * std::cos(first), cy + ry * std::sin(first));
    for (int i = 0; i < segments; ++i) {
        const double a0 = first + step * i;
        const double a1 = a0 + step;
        const double c0 = std::cos(a0), s0 = std::sin(a0);
        const double c1 = std::cos(a1), s1 = std::sin(a1);
        PointRecord p1, p2, p3;
        std::memset(&p1, 0, sizeof(p1));
        p2 = p3 = p1;
        p1.x = cx + rx * (c0 - k * s0);
        p1.y = cy + ry * (s0 + k * c0);
        p2.x = cx + rx * (c1 + k * s1);
        p2.y = cy + ry * (s1 - k * c1);
        p3.x = cx + rx * c1;
        p3.y = cy + ry * s1;
        curveTo(b, p1, p2, p3);
    }
}

static void pointsFigure(FigureBuilder* b, const PointSpan& points, bool close) {
    for (const PointRecord& point : points) {
        lineTo(b, point.x, point.y);
    }
    if (points.size() == 1) {
        lineTo(b, points[0].x, points[0].y);  // a single point paints as a dot
    }
    if (close) {
        closeFigure(b);
    }
}

static void bezierFigure(FigureBuilder* b, const PointSpan& points) {
    if (points.empty()) {
        return;
    }
    moveTo(b, points[0].x, points[0].y);
    size_t index = 1;
    for (; index + 2 < points.size(); index += 3) {
        curveTo(b, points[index], points[index + 1], points[index + 2]);
    }
    for (; index < points.size(); ++index) {
        lineTo(b, points[index].x, points[index].y);
    }
}

static void pathFigure(FigureBuilder* b, const KernelObject& object) {
    PathCursor cursor = {0, nullptr};
    PathSegment segment;
    while (nextPathSegment(object, &cursor, &segment)) {
        switch (segment.kind) {
            case kSegmentMove:
                moveTo(b, segment.points[0]->x, segment.points[0]->y);
                break;
            case kSegmentLine:
                lineTo(b, segment.points[0]->x, segment.points[0]->y);
                break;
            case kSegmentCurve:
                curveTo(b, *segment.points[0], *segment.points[1], *segment.points[2]);
                break;
        }
        if (segment.close) {
            closeFigure(b);
        }
    }
}

static void setBrush(Figure* figure, const BrushRecord& brush) {
    figure->fill = brush.style != kBrushHollow;
    figure->fillColour = brush.colour;
}

// The width of the object's stroke in pixels. Pen widths are drawing units;
// 0 is a one-pixel hairline.
static double strokePixels(const KernelObject& object, const Mapping& mapping) {
    return std::fmax(1.0, std::fabs(static_cast<double>(penOf(object).widthX)) * mapping.scale);
}

// The figure of one object: filled kinds fill with their brush and outline with
// their pen; arcs, lines, polylines, curves and paths are strokes.
static void buildFigure(const KernelObject& object, const Mapping& mapping, Figure* figure) {
    figure->steps.clear();
    figure->fill = false;
    figure->fillColour = 0;
    const PenRecord& pen = penOf(object);
    figure->stroke = true;
    figure->strokeColour = pen.colour;
    figure->strokeWidth = strokePixels(object, mapping);
    FigureBuilder b = {figure, &mapping, false};
    const ObjectDescriptor& d = object.descriptor;
    switch (object.type) {
        case kObjectPoint:
            lineTo(&b, d.point.position.x, d.point.position.y);
            lineTo(&b, d.point.position.x, d.point.position.y);
            break;
        case kObjectLine:
            lineTo(&b, d.line.start.x, d.line.start.y);
            lineTo(&b, d.line.end.x, d.line.end.y);
            break;
        case kObjectRectangle: {
            const double x1 = d.rectangle.corner1.x, y1 = d.rectangle.corner1.y;
            const double x2 = d.rectangle.corner2.x, y2 = d.rectangle.corner2.y;
            lineTo(&b, x1, y1);
            lineTo(&b, x2, y1);
            lineTo(&b, x2, y2);
            lineTo(&b, x1, y2);
            closeFigure(&b);
            setBrush(figure, d.rectangle.brush);
            break;
        }
        case kObjectPolyline:
            pointsFigure(&b, object.points, false);
            break;
        case kObjectBezier:
            bezierFigure(&b, object.points);
            break;
        case kObjectPolygon:
            pointsFigure(&b, object.points, true);
            setBrush(figure, d.polygon.brush);
            break;
        case kObjectEllipse:
            arcTo(&b, d.ellipse.centre.x, d.ellipse.centre.y, std::fabs(d.ellipse.radiusX),
                  std::fabs(d.ellipse.radiusY), 0.0, 360.0);
            closeFigure(&b);
            setBrush(figure, d.ellipse.brush);
            break;
        case kObjectCircle: {
            const double r = std::fabs(d.circle.radius);
            arcTo(&b, d.circle.centre.x, d.circle.centre.y, r, r, 0.0, 360.0);
            closeFigure(&b);
            setBrush(figure, d.circle.brush);
            break;
        }
        case kObjectArc: {
            const double r = std::fabs(d.arc.radius);
            arcTo(&b, d.arc.centre.x, d.arc.centre.y, r, r, d.arc.startAngle, d.arc.sweepAngle);
            break;
        }
        case kObjectPie:
        case kObjectChord: {
            const double r = std::fabs(d.chord.radius);
            if (object.type == kObjectPie) {
                moveTo(&b, d.chord.centre.x, d.chord.centre.y);
            }
            arcTo(&b, d.chord.centre.x, d.chord.centre.y, r, r, d.chord.startAngle,
                  d.chord.sweepAngle);
            closeFigure(&b);
            setBrush(figure, d.chord.brush);
            break;
        }
        default:
            pathFigure(&b, object);
            break;
    }
}

static bool figureIsFinite(const Figure& figure) {
    for (const FigureStep& step : figure.steps) {
        for (double value : step.v) {
            if (!std::isfinite(value)) {
                return false;
            }
        }
    }
    return std::isfinite(figure.strokeWidth);
}

// Fits the drawing's extents into its rectangle; false when there is nothing
// to paint or nowhere to paint it.
static bool makeMapping(DrawingRecord* drawing, Mapping* mapping) {
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
    if (vecGetExtents(drawing, &minX, &minY, &maxX, &maxY) != 1) {
        return false;
    }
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

// The object's box in image pixels, widened by its stroke margin; false when
// it has no extents.
struct PixelBox {
    double left;
    double right;
    double top;
    double bottom;
};

static bool pixelBox(const KernelObject& object, const Mapping& mapping, PixelBox* box) {
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
    if (!objectExtents(object, &minX, &minY, &maxX, &maxY)) {
        return false;
    }
    const double margin = 2.0;  // hairlines and anti-aliased edges
    box->left = toPixelX(mapping, minX) - margin;
    box->right = toPixelX(mapping, maxX) + margin;
    box->top = toPixelY(mapping, maxY) - margin;
    box->bottom = toPixelY(mapping, minY) + margin;
    return true;
}

// Whether the object, widened by its stroke, may touch the tile.
static bool touchesTile(const PixelBox& box, const Tile& tile) {
    return box.right >= tile.x && box.left <= static_cast<double>(tile.x) + tile.width &&
           box.bottom >= tile.y && box.top <= static_cast<double>(tile.y) + tile.height;
}

// The bitmap cut into tiles: columns of equal width (the last one narrower)
// and rows of bands. Bands never cross the edge of a tile of the full height
// (outerHeight rows, the most one canvas covers), so tile edges stay where
// they are however the bands fall; per band and column, the indexes of the
// objects that may touch it, in drawing order.
struct TileGrid {
    int32_t width;  // bitmap
    int32_t height;
    int32_t tileWidth;
    int32_t outerHeight;  // rows of a whole tile
    int32_t columns;
    int32_t rows;                     // bands
    std::vector<int32_t> bandTops;    // rows + 1 entries: band tops, then the height
    std::vector<std::vector<uint32_t>> members;  // band by band
};

static Tile tileAt(const TileGrid& grid, int32_t row, int32_t column) {
    const int32_t x = column * grid.tileWidth;
    const int32_t y = grid.bandTops[static_cast<size_t>(row)];
    return {x, y, grid.width - x < grid.tileWidth ? grid.width - x : grid.tileWidth,
            grid.bandTops[static_cast<size_t>(row) + 1] - y};
}

// First and last tile index along one axis that a span may touch, one tile
// wider on each side; the exact test decides.
static void tileSpan(double low, double high, int32_t size, int32_t count, int32_t* first,
                     int32_t* last) {
    const double a = std::floor(low / size) - 1.0;
    const double b = std::floor(high / size) + 1.0;
    *first = a < 0.0 ? 0 : (a > count - 1 ? count : static_cast<int32_t>(a));
    *last = b > count - 1 ? count - 1 : (b < 0.0 ? -1 : static_cast<int32_t>(b));
}

// The bands a span of image rows may touch, one band wider on each side.
static void bandSpan(const TileGrid& grid, double top, double bottom, int32_t* first,
                     int32_t* last) {
    const auto below = [&](double y) {  // index of the band holding row y, clamped
        if (!(y >= 0.0)) {
            return 0;
        }
        if (y >= grid.height) {
            return grid.rows - 1;
        }
        const auto at = std::upper_bound(grid.bandTops.begin(), grid.bandTops.end() - 1,
                                         static_cast<int32_t>(y));
        return static_cast<int32_t>(at - grid.bandTops.begin()) - 1;
    };
    *first = std::max(0, below(top) - 1);
    *last = std::min(grid.rows - 1, below(bottom) + 1);
}

// Runs `work` on `threads` threads, this one among them, and waits for all;
// each takes its share from a common counter, so with fewer threads to be had
// the ones running do the rest.
static void runWorkers(int32_t threads, const std::function<void()>& work) {
    std::vector<std::thread> workers;
    for (int32_t i = 1; i < threads; ++i) {
        try {
            workers.emplace_back(work);
        } catch (const std::exception&) {
            break;
        }
    }
    work();
    for (std::thread& worker : workers) {
        worker.join();
    }
}

// Pixel boxes of every object, computed once on several threads; `valid`
// is 0 for objects without extents (also every one with non-finite geometry).
static void computeBoxes(const DrawingState& state, const Mapping& mapping, int32_t threads,
                         std::vector<PixelBox>* boxes, std::vector<uint8_t>* valid,
                         std::vector<float>* strokes) {
    const size_t count = state.objects.size();
    boxes->assign(count, PixelBox{0.0, 0.0, 0.0, 0.0});
    valid->assign(count, 0);
    strokes->assign(count, 0.0f);
    // Chunks of objects taken in turn by the threads.
    constexpr size_t kChunk = 16384;
    std::atomic<size_t> next(0);
    runWorkers(count > 65536 ? threads : 1, [&]() {
        for (size_t first = next.fetch_add(kChunk); first < count;
             first = next.fetch_add(kChunk)) {
            const size_t last = std::min(count, first + kChunk);
            for (size_t index = first; index < last; ++index) {
                const KernelObject& object = *state.objects[index];
                (*valid)[index] = pixelBox(object, mapping, &(*boxes)[index]) ? 1 : 0;
                (*strokes)[index] =
                    static_cast<float>(std::fmin(1e9, strokePixels(object, mapping)));
            }
        }
    });
}

// Band tops for painting on `threads` threads: each tile of the full height
// is cut into one band per thread, of about equal work (objects by the row of
// their centre, so that the threads finish together), none thinner than
// kMinimumBand rows. One band per tile of the full height with one thread.
static std::vector<int32_t> chooseBands(int32_t height, int32_t outerHeight, int32_t threads,
                                        const std::vector<PixelBox>& boxes,
                                        const std::vector<uint8_t>& valid) {
    std::vector<int32_t> tops;
    std::vector<double> rowWork;
    if (threads > 1) {
        rowWork.assign(static_cast<size_t>(height), 0.0);
        for (size_t index = 0; index < boxes.size(); ++index) {
            if (valid[index] == 0) {
                continue;
            }
            const double centre = (boxes[index].top + boxes[index].bottom) / 2.0;
            if (centre >= 0.0 && centre < height) {
                rowWork[static_cast<size_t>(centre)] += 1.0;
            }
        }
    }
    for (int32_t outerTop = 0; outerTop < height; outerTop += outerHeight) {
        const int32_t outerBottom = std::min(height, outerTop + outerHeight);
        tops.push_back(outerTop);
        if (threads <= 1) {
            continue;
        }
        double total = 0.0;
        for (int32_t row = outerTop; row < outerBottom; ++row) {
            total += rowWork[static_cast<size_t>(row)];
        }
        const int32_t wanted =
            std::min((outerBottom - outerTop) / kMinimumBand, threads);
        if (wanted <= 1 || total <= 0.0) {
            continue;
        }
        const double share = total / wanted;
        double sum = 0.0;
        int32_t top = outerTop;
        for (int32_t row = outerTop; row < outerBottom; ++row) {
            sum += rowWork[static_cast<size_t>(row)];
            const int32_t next = row + 1;
            if (sum >= share && next - top >= kMinimumBand && outerBottom - next >= kMinimumBand) {
                tops.push_back(next);
                top = next;
                sum = 0.0;
            }
        }
    }
    tops.push_back(height);
    return tops;
}

static void sortIntoTiles(const std::vector<PixelBox>& boxes, const std::vector<uint8_t>& valid,
                          TileGrid* grid) {
    grid->members.assign(static_cast<size_t>(grid->rows) * grid->columns, {});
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
            bandSpan(*grid, box.top, box.bottom, &firstRow, &lastRow);
            tileSpan(box.left, box.right, grid->tileWidth, grid->columns, &firstColumn,
                     &lastColumn);
        }
        for (int32_t row = firstRow; row <= lastRow; ++row) {
            for (int32_t column = firstColumn; column <= lastColumn; ++column) {
                if (touchesTile(box, tileAt(*grid, row, column))) {
                    grid->members[static_cast<size_t>(row) * grid->columns + column].push_back(
                        static_cast<uint32_t>(index));
                }
            }
        }
    }
}

static int32_t paintObjects(BitmapRecord* bitmap, const DrawingState& state,
                            const Mapping& mapping, const Tile& canvasTile, double shiftY,
                            const std::vector<uint32_t>& members) {
    Canvas* canvas = nullptr;
    if (openCanvas(bitmap, canvasTile.x, canvasTile.y, canvasTile.width, canvasTile.height,
                   &canvas) != 1) {
        return -1;
    }
    int32_t status = kOk;
    try {
        Figure figure;
        for (uint32_t index : members) {
            buildFigure(*state.objects[index], mapping, &figure);
            if (!figureIsFinite(figure)) {
                continue;
            }
            if (shiftY != 0.0) {
                for (FigureStep& step : figure.steps) {
                    step.v[1] -= shiftY;
                    step.v[3] -= shiftY;
                    step.v[5] -= shiftY;
                }
            }
            paintFigure(canvas, figure);
        }
    } catch (const std::bad_alloc&) {
        status = kNoMemory;
    }
    const int32_t closed = closeCanvas(canvas);
    return status == kOk ? closed : status;
}

// Copies the columns [x, x + width) of `count` bitmap rows between two bitmaps
// of the same format, rows counted in memory order.
static void copyRows(const BitmapRecord* from, int32_t fromRow, BitmapRecord* to, int32_t toRow,
                     int32_t count, int32_t x, int32_t width) {
    const size_t step = static_cast<size_t>(from->bitsPerPixel / 8);
    for (int32_t i = 0; i < count; ++i) {
        std::memcpy(to->pixels + static_cast<size_t>(toRow + i) * to->bytesPerRow + x * step,
                    from->pixels + static_cast<size_t>(fromRow + i) * from->bytesPerRow +
                        x * step,
                    static_cast<size_t>(width) * step);
    }
}

// Paints the objects of one tile. With a margin the tile is painted in a
// private band `margin` rows taller on each side, and only its own rows are
// kept: the rasteriser's results next to a surface edge differ by a shade from
// those inside, so band edges must lie outside the rows they deliver.
static int32_t paintTile(BitmapRecord* bitmap, const DrawingState& state, const Mapping& mapping,
                         const Tile& tile, const std::vector<uint32_t>& members,
                         int32_t margin, int32_t outerHeight) {
    const int32_t height = bitmap->height;  // a packed field: std::min takes references
    const bool wholeTile =
        tile.y % outerHeight == 0 && tile.height == std::min(outerHeight, height - tile.y);
    if (margin == 0 || wholeTile) {
        // A band that is a whole tile has its edges where one surface has them.
        return paintObjects(bitmap, state, mapping, tile, 0.0, members);
    }
    // The band widens only inside the tile of the full height that holds it.
    const int32_t outerTop = tile.y / outerHeight * outerHeight;
    const int32_t outerBottom = std::min(height, outerTop + outerHeight);
    const int32_t top = std::max(outerTop, tile.y - margin);
    const int32_t bottom = std::min(outerBottom, tile.y + tile.height + margin);
    const int32_t rows = bottom - top;
    std::vector<uint8_t> pixels(static_cast<size_t>(rows) * bitmap->bytesPerRow);
    BitmapRecord band = *bitmap;
    band.height = rows;
    band.pixels = pixels.data();
    band.imageSize = static_cast<uint32_t>(pixels.size());
    // Rows are stored bottom-up: image rows [top, bottom) are the band's rows
    // from 0 on, the tile's own rows the bitmap rows from height - (y + height)
    // on. Only the tile's own rows are taken from the bitmap: painting keeps
    // each pixel to itself, so what the hidden rows start with shows nowhere,
    // and the rows of the neighbouring bands, which other threads are writing,
    // are never read.
    const int32_t below = bottom - (tile.y + tile.height);  // margin rows under the tile
    const int32_t ownRows = bitmap->height - (tile.y + tile.height);
    copyRows(bitmap, ownRows, &band, below, tile.height, tile.x, tile.width);
    const Tile inBand = {tile.x, 0, tile.width, rows};
    const int32_t status =
        paintObjects(&band, state, mapping, inBand, static_cast<double>(top), members);
    copyRows(&band, below, bitmap, ownRows, tile.height, tile.x, tile.width);
    return status;
}

// Paints every tile on `threads` threads, the busiest tiles first; the
// status of the first tile that failed, in tile order.
static int32_t paintTiles(BitmapRecord* bitmap, const DrawingState& state,
                          const Mapping& mapping, const TileGrid& grid,
                          const std::vector<float>& strokes, int32_t threads) {
    const size_t count = grid.members.size();
    std::vector<size_t> order(count);
    for (size_t index = 0; index < count; ++index) {
        order[index] = index;
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return grid.members[a].size() > grid.members[b].size();
    });
    std::vector<int32_t> statuses(count, kOk);
    std::atomic<size_t> next(0);
    auto work = [&]() {
        for (size_t taken = next++; taken < count; taken = next++) {
            const size_t index = order[taken];
            float widest = 0.0f;
            for (uint32_t member : grid.members[index]) {
                widest = std::max(widest, strokes[member]);
            }
            const int32_t margin = kBandMargin + static_cast<int32_t>(std::ceil(widest));
            try {
                statuses[index] =
                    paintTile(bitmap, state, mapping,
                              tileAt(grid, static_cast<int32_t>(index / grid.columns),
                                     static_cast<int32_t>(index % grid.columns)),
                              grid.members[index], margin, grid.outerHeight);
            } catch (const std::bad_alloc&) {
                statuses[index] = kNoMemory;
            }
        }
    };
    runWorkers(static_cast<int32_t>(std::min<size_t>(count, static_cast<size_t>(threads))), work);
    for (int32_t status : statuses) {
        if (status != kOk) {
            return status;
        }
    }
    return kOk;
}

// Threads to paint with: one per core, at most the limit set, one where the
// canvas cannot be painted from several threads.
static int32_t paintThreads() {
    if (!kCanvasThreads) {
        return 1;
    }
    int32_t threads = static_cast<int32_t>(std::thread::hardware_concurrency());
    const int32_t limit = paintThreadLimit.load(std::memory_order_relaxed);
    if (limit > 0 && limit < threads) {
        threads = limit;
    }
    return threads > 1 ? threads : 1;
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
        return kInvalid;
    }
    if (bitmap->width == 0 || bitmap->height == 0) {
        return kOk;
    }
    if (!usableBitmap(bitmap)) {
        return kInvalid;
    }
    Mapping mapping;
    if (state->objects.empty() || !makeMapping(drawing, &mapping)) {
        return kOk;
    }
    const int32_t width = bitmap->width;
    const int32_t height = bitmap->height;
    const int32_t tileWidth = width < kTileMaxSide ? width : kTileMaxSide;
    int32_t tileHeight = kTileMaxPixels / tileWidth;
    tileHeight = tileHeight < kTileMaxSide ? tileHeight : kTileMaxSide;
    tileHeight = height < tileHeight ? height : tileHeight;
    const int32_t outerHeight = tileHeight;
    const int32_t threads = paintThreads();

    krnAccessBitmap(bitmap);
    int32_t status = kOk;
    try {
        std::vector<PixelBox> boxes;
        std::vector<uint8_t> valid;
        std::vector<float> strokes;
        computeBoxes(*state, mapping, threads, &boxes, &valid, &strokes);
        TileGrid grid = {width, height, tileWidth, outerHeight,
                         (width + tileWidth - 1) / tileWidth, 0, {}, {}};
        grid.bandTops = chooseBands(height, outerHeight, threads, boxes, valid);
        grid.rows = static_cast<int32_t>(grid.bandTops.size()) - 1;
        sortIntoTiles(boxes, valid, &grid);
        status = paintTiles(bitmap, *state, mapping, grid, strokes, threads);
    } catch (const std::bad_alloc&) {
        status = kNoMemory;
    }
    krnReleaseBitmap(bitmap);
    return status;
}

VECTORCORE_API void vecSetPaintThreads(int32_t threads) {
    paintThreadLimit.store(threads > 0 ? threads : 0, std::memory_order_relaxed);
}

}  // extern "C"
