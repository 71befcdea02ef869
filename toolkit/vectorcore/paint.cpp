// Painting of a drawing into the bitmap behind a device context: the drawing's
// extents fitted into its rectangle, y up, every object in order as a figure
// handed to the canvas, tile by tile.
#include <cmath>
#include <cstring>

#include "canvas.h"
#include "drawingstate.h"
#include "geometry.h"
#include "pixelcore_ext.h"
#include "vectorcore_ext.h"

using namespace vecstate;
using namespace vecpaint;

namespace {

constexpr double kPi = 3.14159265358979323846;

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

static void pointsFigure(FigureBuilder* b, const std::vector<PointRecord>& points, bool close) {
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

static void bezierFigure(FigureBuilder* b, const std::vector<PointRecord>& points) {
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

// The figure of one object: filled kinds fill with their brush and outline with
// their pen; arcs, lines, polylines, curves and paths are strokes.
static void buildFigure(const KernelObject& object, const Mapping& mapping, Figure* figure) {
    figure->steps.clear();
    figure->fill = false;
    figure->fillColour = 0;
    const PenRecord& pen = penOf(object);
    figure->stroke = true;
    figure->strokeColour = pen.colour;
    // Pen widths are drawing units; 0 is a one-pixel hairline.
    figure->strokeWidth =
        std::fmax(1.0, std::fabs(static_cast<double>(pen.widthX)) * mapping.scale);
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

// Whether the object, widened by its stroke, may touch the tile.
static bool touchesTile(const KernelObject& object, const Mapping& mapping, const Tile& tile) {
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
    if (!objectExtents(object, &minX, &minY, &maxX, &maxY)) {
        return false;
    }
    const double margin = 2.0;  // hairlines and anti-aliased edges
    const double left = toPixelX(mapping, minX) - margin;
    const double right = toPixelX(mapping, maxX) + margin;
    const double top = toPixelY(mapping, maxY) - margin;
    const double bottom = toPixelY(mapping, minY) + margin;
    return right >= tile.x && left <= static_cast<double>(tile.x) + tile.width &&
           bottom >= tile.y && top <= static_cast<double>(tile.y) + tile.height;
}

static int32_t paintTile(BitmapRecord* bitmap, const DrawingState& state, const Mapping& mapping,
                         const Tile& tile, Figure* figure) {
    Canvas* canvas = nullptr;
    if (openCanvas(bitmap, tile.x, tile.y, tile.width, tile.height, &canvas) != 1) {
        return -1;
    }
    int32_t status = kOk;
    try {
        for (const std::unique_ptr<KernelObject>& object : state.objects) {
            if (!touchesTile(*object, mapping, tile)) {
                continue;  // also every object with non-finite geometry
            }
            buildFigure(*object, mapping, figure);
            if (figureIsFinite(*figure)) {
                paintFigure(canvas, *figure);
            }
        }
    } catch (const std::bad_alloc&) {
        status = kNoMemory;
    }
    const int32_t closed = closeCanvas(canvas);
    return status == kOk ? closed : status;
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

    krnAccessBitmap(bitmap);
    int32_t status = kOk;
    try {
        Figure figure;
        for (int32_t y = 0; y < height && status == kOk; y += tileHeight) {
            for (int32_t x = 0; x < width && status == kOk; x += tileWidth) {
                const Tile tile = {x, y, width - x < tileWidth ? width - x : tileWidth,
                                   height - y < tileHeight ? height - y : tileHeight};
                status = paintTile(bitmap, *state, mapping, tile, &figure);
            }
        }
    } catch (const std::bad_alloc&) {
        status = kNoMemory;
    }
    krnReleaseBitmap(bitmap);
    return status;
}

}  // extern "C"
