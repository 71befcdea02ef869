// Painting of a drawing into the bitmap behind a device context: the drawing's
// extents fitted into its rectangle, y up, every object in order as a figure
// handed to the canvas, tile by tile; on several threads, as coverage blended
// in order.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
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

// Objects rasterised between two blends, at most; and the coverage bytes they
// may take together, as their boxes foretell.
constexpr size_t kBatchObjects = 16384;
constexpr double kBatchBytes = 8.0 * 1024 * 1024;
// Objects a thread takes at once to rasterise.
constexpr uint32_t kRasteriseChunk = 16;
// Pixels of room around an object's box (which has room for anti-aliasing
// already) on its coverage surface, besides a thousandth of its size for the
// curves' flattening; and, should its coverage still reach the edge, the
// room of the next tries, before the whole tile.
constexpr double kCoverageRoom[] = {1.0, 8.0, 64.0};
// Boxes reaching further than this many pixels from a tile are rasterised on
// a surface of the whole tile: so far out cairo's fixed-point coordinates
// wrap, and they must wrap as on the tile's own surface.
constexpr double kCoverageReach = 1 << 21;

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

// The angles of an arc's cubic segments: their cosines and sines, and the
// control points' factor.
struct ArcAngles {
    int segments;
    double k;
    double cosFirst, sinFirst;
    double c0[8], s0[8], c1[8], s1[8];  // at most 8 segments: sweeps are within 360
};

static void arcAngles(double start, double sweep, ArcAngles* angles) {
    sweep = std::fmax(-360.0, std::fmin(360.0, sweep));
    const int segments = static_cast<int>(std::fmax(1.0, std::ceil(std::fabs(sweep) / 45.0)));
    const double step = sweep / segments * (kPi / 180.0);
    const double first = std::fmod(start, 360.0) * (kPi / 180.0);
    angles->segments = segments;
    angles->k = 4.0 / 3.0 * std::tan(step / 4.0);
    angles->cosFirst = std::cos(first);
    angles->sinFirst = std::sin(first);
    for (int i = 0; i < segments; ++i) {
        const double a0 = first + step * i;
        const double a1 = a0 + step;
        angles->c0[i] = std::cos(a0);
        angles->s0[i] = std::sin(a0);
        angles->c1[i] = std::cos(a1);
        angles->s1[i] = std::sin(a1);
    }
}

static ArcAngles wholeTurnAngles() {
    ArcAngles angles;
    arcAngles(0.0, 360.0, &angles);
    return angles;
}

// The angles of whole circles and ellipses, most of a board's pads. Made when
// the library is loaded, before any painting thread can start, so the threads
// only ever read it (a function-local static would have each of them check its
// guard, an ordering race detectors cannot see).
static const ArcAngles kWholeTurn = wholeTurnAngles();

// An elliptical arc counterclockwise from `start` through `sweep` degrees (negative
// sweeps run clockwise) as cubic segments of at most 45 degrees; joined to the
// current point by a line when a figure is open.
static void arcTo(FigureBuilder* b, double cx, double cy, double rx, double ry, double start,
                  double sweep) {
    ArcAngles own;
    const bool isWhole = start == 0.0 && !std::signbit(start) && sweep == 360.0;
    if (!isWhole) {
        arcAngles(start, sweep, &own);
    }
    const ArcAngles& a = isWhole ? kWholeTurn : own;
    const double k = a.k;
    lineTo(b, cx + rx * a.cosFirst, cy + ry * a.sinFirst);
    for (int i = 0; i < a.segments; ++i) {
        const double c0 = a.c0[i], s0 = a.s0[i];
        const double c1 = a.c1[i], s1 = a.s1[i];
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
static bool makeMapping(DrawingRecord* drawing, double minX, double minY, double maxX,
                        double maxY, Mapping* mapping) {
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

// An object's box in image pixels, its extents widened for anti-aliasing.
struct PixelBox {
    double left;
    double right;
    double top;
    double bottom;
};

// The box in image pixels of an object's extents in drawing units.
static PixelBox pixelBox(const PixelBox& units, const Mapping& mapping) {
    const double margin = 2.0;  // hairlines and anti-aliased edges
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
    const double a = std::floor(low / size) - 1.0;
    const double b = std::floor(high / size) + 1.0;
    *first = a < 0.0 ? 0 : (a > count - 1 ? count : static_cast<int32_t>(a));
    *last = b > count - 1 ? count - 1 : (b < 0.0 ? -1 : static_cast<int32_t>(b));
}

// The drawing's extents, and every object's in `boxes` (drawing units: left
// the least x, top the greatest y), found once on several threads; `valid` is
// 0 for objects without extents (also every one with non-finite geometry).
static bool measureObjects(const DrawingState& state, int32_t threads,
                           std::vector<PixelBox>* boxes, std::vector<uint8_t>* valid,
                           double* minX, double* minY, double* maxX, double* maxY) {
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
            tileSpan(box.top, box.bottom, grid->tileHeight, grid->rows, &firstRow, &lastRow);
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

// Paints the objects of one tile on one surface, on this thread.
static int32_t paintObjects(BitmapRecord* bitmap, const DrawingState& state,
                            const Mapping& mapping, const Tile& tile,
                            const std::vector<uint32_t>& members) {
    Canvas* canvas = nullptr;
    if (openCanvas(bitmap, tile.x, tile.y, tile.width, tile.height, &canvas) != 1) {
        return -1;
    }
    int32_t status = kOk;
    try {
        Figure figure;
        for (uint32_t index : members) {
            buildFigure(*state.objects[index], mapping, &figure);
            if (figureIsFinite(figure)) {
                paintFigure(canvas, figure);
            }
        }
    } catch (const std::bad_alloc&) {
        status = kNoMemory;
    }
    const int32_t closed = closeCanvas(canvas);
    return status == kOk ? closed : status;
}

// ---- Painting on several threads ----
//
// A figure's coverage does not depend on where the surface it is rasterised
// on lies, only on where the surface's edges cut it. So each object is
// rasterised on a small surface of its own, on whichever thread is free, cut
// only where its tile's surface would cut it; the coverages are then blended
// into the bitmap in drawing order, each thread blending a band of rows. No
// object is rasterised twice, and the pixels are those of one surface per tile.

// Threads that take turns through the steps of one painting together.
class PaintTeam {
  public:
    // Runs work(member, members) on up to `threads` threads, this one (member
    // 0) among them, and waits for all.
    void run(int32_t threads, const std::function<void(int32_t, int32_t)>& work) {
        std::vector<std::thread> workers;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            for (int32_t i = 1; i < threads; ++i) {
                try {
                    workers.emplace_back([this, i, &work]() {
                        {
                            std::unique_lock<std::mutex> wait(mutex_);
                            wake_.wait(wait, [this]() { return size_ > 0; });
                        }
                        work(i, size_);
                    });
                } catch (const std::exception&) {
                    break;
                }
            }
            size_ = static_cast<int32_t>(workers.size()) + 1;  // known once all started
            wake_.notify_all();
        }
        work(0, size_);
        for (std::thread& worker : workers) {
            worker.join();
        }
    }

    // Waits until every member has arrived.
    void sync() {
        std::unique_lock<std::mutex> lock(mutex_);
        const uint64_t round = round_;
        if (++arrived_ == size_) {
            arrived_ = 0;
            ++round_;
            wake_.notify_all();
            return;
        }
        wake_.wait(lock, [&]() { return round_ != round; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    int32_t size_ = 0;
    int32_t arrived_ = 0;
    uint64_t round_ = 0;
};

constexpr size_t kNoCoverage = SIZE_MAX;

// One object's coverage: its rectangle of image pixels, and where the thread
// that rasterised it keeps its fill and stroke.
struct CoverageRecord {
    Tile region;  // width 0: nothing to blend
    int32_t stride;
    int32_t thread;
    size_t fill;  // offsets into the thread's bytes, or kNoCoverage
    size_t stroke;
    uint32_t fillColour;
    uint32_t strokeColour;
};

// The rectangle an object's coverage is rasterised over: its box with `extra`
// pixels of room and more, cut by the tile's edges, which cut the figure on the tile's surface
// too. The whole tile for boxes out of reach; false when nothing is left.
static bool coverageRegion(const PixelBox& box, const Tile& tile, double extra, Tile* region) {
    const double room = extra + 0.001 * std::fmax(box.right - box.left, box.bottom - box.top);
    const double left = std::floor(box.left - room) - tile.x;
    const double right = std::ceil(box.right + room) - tile.x;
    const double top = std::floor(box.top - room) - tile.y;
    const double bottom = std::ceil(box.bottom + room) - tile.y;
    if (!(left > -kCoverageReach && right < kCoverageReach && top > -kCoverageReach &&
          bottom < kCoverageReach)) {
        *region = tile;
        return true;
    }
    const int32_t x0 = std::max(0, static_cast<int32_t>(left));
    const int32_t y0 = std::max(0, static_cast<int32_t>(top));
    const int32_t x1 = std::min(tile.width, static_cast<int32_t>(right));
    const int32_t y1 = std::min(tile.height, static_cast<int32_t>(bottom));
    if (x1 <= x0 || y1 <= y0) {
        return false;
    }
    *region = {tile.x + x0, tile.y + y0, x1 - x0, y1 - y0};
    return true;
}

// Whether coverage reaches a side of the region that is not a side of the
// tile: the box fell short, and the surface's edge cut the figure there.
static bool reachesInnerSide(const uint8_t* rows, const Tile& region, int32_t stride,
                             const Tile& tile) {
    const auto any = [&](int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t count) {
        for (int32_t i = 0; i < count; ++i, x += dx, y += dy) {
            if (rows[static_cast<size_t>(y) * stride + x] != 0) {
                return true;
            }
        }
        return false;
    };
    return (region.x > tile.x && any(0, 0, 0, 1, region.height)) ||
           (region.x + region.width < tile.x + tile.width &&
            any(region.width - 1, 0, 0, 1, region.height)) ||
           (region.y > tile.y && any(0, 0, 1, 0, region.width)) ||
           (region.y + region.height < tile.y + tile.height &&
            any(0, region.height - 1, 1, 0, region.width));
}

// Rasterises one figure into the thread's bytes; false when cairo failed.
static bool rasteriseInto(CoverageCanvas* canvas, const Figure& figure, const Tile& region,
                          const Tile& tile, std::vector<uint8_t>* bytes, CoverageRecord* record) {
    const int32_t stride = (region.width + 3) & ~3;
    const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(region.height);
    const size_t start = bytes->size();
    bytes->resize(start + (figure.fill ? size : 0) + (figure.stroke ? size : 0), 0);
    record->region = region;
    record->stride = stride;
    record->fill = figure.fill ? start : kNoCoverage;
    record->stroke = figure.stroke ? start + (figure.fill ? size : 0) : kNoCoverage;
    uint8_t* fill = figure.fill ? bytes->data() + record->fill : nullptr;
    uint8_t* stroke = figure.stroke ? bytes->data() + record->stroke : nullptr;
    const bool edges = region.x == tile.x || region.y == tile.y ||
                       region.x + region.width == tile.x + tile.width ||
                       region.y + region.height == tile.y + tile.height;
    return rasteriseFigure(canvas, figure, region.x, region.y, region.width, region.height, edges,
                           stride, fill, stroke) == 1;
}

static void rasteriseObject(CoverageCanvas* canvas, const KernelObject& object,
                            const Mapping& mapping, const PixelBox& box, const Tile& tile,
                            Figure* figure, std::vector<uint8_t>* bytes, CoverageRecord* record,
                            std::atomic<int32_t>* failure) {
    record->region.width = 0;
    buildFigure(object, mapping, figure);
    Tile region;
    if (!figureIsFinite(*figure) || !coverageRegion(box, tile, kCoverageRoom[0], &region)) {
        return;
    }
    const size_t start = bytes->size();
    bool made = rasteriseInto(canvas, *figure, region, tile, bytes, record);
    // Should the box fall short, the coverage reaches an edge that cut the
    // figure there: again with more room, at last over the whole tile.
    for (size_t attempt = 1; made && attempt <= std::size(kCoverageRoom); ++attempt) {
        const bool cut = (record->fill != kNoCoverage &&
                          reachesInnerSide(bytes->data() + record->fill, region, record->stride,
                                           tile)) ||
                         (record->stroke != kNoCoverage &&
                          reachesInnerSide(bytes->data() + record->stroke, region,
                                           record->stride, tile));
        if (!cut) {
            break;
        }
        clearCoverage(canvas);
        bytes->resize(start);
        if (attempt == std::size(kCoverageRoom) ||
            !coverageRegion(box, tile, kCoverageRoom[attempt], &region)) {
            region = tile;
        }
        made = rasteriseInto(canvas, *figure, region, tile, bytes, record);
    }
    if (!made) {
        record->region.width = 0;
        failure->store(-1);
    }
    record->fillColour = figure->fillColour;
    record->strokeColour = figure->strokeColour;
}

// Blends the coverages of one batch into the rows [top, bottom) of the bitmap.
static void blendBand(BitmapRecord* bitmap, const std::vector<CoverageRecord>& records,
                      size_t count, const std::vector<std::vector<uint8_t>>& bytes, int32_t top,
                      int32_t bottom) {
    const int32_t step = bitmap->bitsPerPixel / 8;
    const int32_t height = bitmap->height;
    const size_t bytesPerRow = bitmap->bytesPerRow;
    for (size_t i = 0; i < count; ++i) {
        const CoverageRecord& record = records[i];
        const Tile& region = record.region;
        const int32_t first = std::max(top, region.y);
        const int32_t last = std::min(bottom, region.y + region.height);
        if (region.width == 0 || first >= last) {
            continue;
        }
        const uint8_t* own = bytes[static_cast<size_t>(record.thread)].data();
        for (int32_t row = first; row < last; ++row) {
            // Bitmap rows are stored bottom-up.
            uint8_t* pixel = bitmap->pixels + static_cast<size_t>(height - 1 - row) * bytesPerRow +
                             static_cast<size_t>(region.x) * static_cast<size_t>(step);
            const size_t offset = static_cast<size_t>(row - region.y) * record.stride;
            blendCoverage(pixel, step, region.width,
                          record.fill != kNoCoverage ? own + record.fill + offset : nullptr,
                          record.fillColour,
                          record.stroke != kNoCoverage ? own + record.stroke + offset : nullptr,
                          record.strokeColour);
        }
    }
}

// The batches of a tile's objects: [first, last) ranges of its members, each
// of at most kBatchObjects and about kBatchBytes of coverage.
static std::vector<std::pair<size_t, size_t>> chooseBatches(const std::vector<uint32_t>& members,
                                                            const std::vector<PixelBox>& boxes,
                                                            const Tile& tile) {
    std::vector<std::pair<size_t, size_t>> batches;
    size_t first = 0;
    double bytes = 0.0;
    for (size_t i = 0; i < members.size(); ++i) {
        Tile region = {0, 0, 0, 0};
        coverageRegion(boxes[members[i]], tile, kCoverageRoom[0], &region);
        bytes += 2.0 * (region.width + 3.0) * region.height;
        if (i + 1 - first >= kBatchObjects || bytes >= kBatchBytes || i + 1 == members.size()) {
            batches.emplace_back(first, i + 1);
            first = i + 1;
            bytes = 0.0;
        }
    }
    return batches;
}

// Paints every tile on `threads` threads, batch by batch: the team rasterises
// a batch's objects, then blends them band by band.
static int32_t paintWithCoverage(BitmapRecord* bitmap, const DrawingState& state,
                                 const Mapping& mapping, const TileGrid& grid,
                                 const std::vector<PixelBox>& boxes, int32_t threads) {
    struct Step {  // one batch of one tile
        size_t tile;
        size_t first;
        size_t last;
    };
    std::vector<Step> steps;
    size_t longest = 0;
    for (size_t tile = 0; tile < grid.members.size(); ++tile) {
        const Tile at = tileAt(grid, static_cast<int32_t>(tile / grid.columns),
                               static_cast<int32_t>(tile % grid.columns));
        for (const auto& batch : chooseBatches(grid.members[tile], boxes, at)) {
            steps.push_back({tile, batch.first, batch.second});
            longest = std::max(longest, batch.second - batch.first);
        }
    }
    if (steps.empty()) {
        return kOk;
    }
    std::vector<CoverageRecord> records(longest);
    std::vector<std::vector<uint8_t>> bytes(static_cast<size_t>(threads));
    // Two counters per step: objects taken to rasterise, bands taken to blend.
    std::unique_ptr<std::atomic<uint32_t>[]> taken(new std::atomic<uint32_t>[2 * steps.size()]);
    for (size_t i = 0; i < 2 * steps.size(); ++i) {
        taken[i].store(0);
    }
    std::atomic<int32_t> failure(kOk);
    PaintTeam team;
    team.run(threads, [&](int32_t member, int32_t members) {
        Figure figure;
        std::vector<uint8_t>& own = bytes[static_cast<size_t>(member)];
        CoverageCanvas* canvas = nullptr;
        if (openCoverage(&canvas) != 1) {
            failure.store(-1);
        }
        for (size_t s = 0; s < steps.size(); ++s) {
            const Step& step = steps[s];
            const std::vector<uint32_t>& objects = grid.members[step.tile];
            const Tile tile = tileAt(grid, static_cast<int32_t>(step.tile / grid.columns),
                                     static_cast<int32_t>(step.tile % grid.columns));
            const uint32_t count = static_cast<uint32_t>(step.last - step.first);
            own.clear();
            for (uint32_t chunk = taken[2 * s].fetch_add(kRasteriseChunk); chunk < count;
                 chunk = taken[2 * s].fetch_add(kRasteriseChunk)) {
                const uint32_t end = std::min(count, chunk + kRasteriseChunk);
                for (uint32_t i = chunk; i < end; ++i) {
                    CoverageRecord& record = records[i];
                    record.region.width = 0;
                    record.thread = member;
                    if (failure.load(std::memory_order_relaxed) != kOk) {
                        continue;
                    }
                    const uint32_t index = objects[step.first + i];
                    try {
                        rasteriseObject(canvas, *state.objects[index], mapping, boxes[index],
                                        tile, &figure, &own, &record, &failure);
                    } catch (const std::bad_alloc&) {
                        record.region.width = 0;
                        failure.store(kNoMemory);
                    }
                }
            }
            team.sync();
            // Bands of a few rows, several per thread, so that the threads
            // finish together however the objects lie.
            const int32_t bands = std::max(1, std::min(tile.height / 4, 4 * members));
            const int32_t rows = (tile.height + bands - 1) / bands;
            for (uint32_t band = taken[2 * s + 1].fetch_add(1);
                 band < static_cast<uint32_t>(bands); band = taken[2 * s + 1].fetch_add(1)) {
                const int32_t top = tile.y + static_cast<int32_t>(band) * rows;
                blendBand(bitmap, records, count, bytes, top,
                          std::min(tile.y + tile.height, top + rows));
            }
            team.sync();
        }
        closeCoverage(canvas);
    });
    return failure.load();
}

// Threads to paint with: one per core, at most the limit set, one where the
// canvas cannot take coverage.
static int32_t paintThreads() {
    if (!kCanvasCoverage) {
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
    const int32_t threads = paintThreads();
    const int32_t width = bitmap->width;
    const int32_t height = bitmap->height;
    const int32_t tileWidth = width < kTileMaxSide ? width : kTileMaxSide;
    int32_t tileHeight = kTileMaxPixels / tileWidth;
    tileHeight = tileHeight < kTileMaxSide ? tileHeight : kTileMaxSide;
    tileHeight = height < tileHeight ? height : tileHeight;

    krnAccessBitmap(bitmap);
    int32_t status = kOk;
    try {
        std::vector<PixelBox> boxes;
        std::vector<uint8_t> valid;
        double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
        Mapping mapping;
        if (state->objects.empty() ||
            !measureObjects(*state, threads, &boxes, &valid, &minX, &minY, &maxX, &maxY) ||
            !makeMapping(drawing, minX, minY, maxX, maxY, &mapping)) {
            krnReleaseBitmap(bitmap);
            return kOk;  // nothing to paint, or nowhere to paint it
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
        if (threads > 1) {
            status = paintWithCoverage(bitmap, *state, mapping, grid, boxes, threads);
        } else {
            // Every tile is painted; the status is the first failing tile's.
            for (size_t tile = 0; tile < grid.members.size(); ++tile) {
                const int32_t painted =
                    paintObjects(bitmap, *state, mapping,
                                 tileAt(grid, static_cast<int32_t>(tile / grid.columns),
                                        static_cast<int32_t>(tile % grid.columns)),
                                 grid.members[tile]);
                status = status == kOk ? painted : status;
            }
        }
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
