// Objects as figures for the canvas (canvas.h): their geometry mapped to
// image pixels, arcs and circles as cubic curves. The Windows canvas paints
// every object so; elsewhere only tests paint figure by figure, and the
// painter's own rasteriser flattens the figures of kinds it has no shapes for.
#include <cmath>
#include <cstring>

#include "geometry.h"
#include "numbers.h"
#include "paint.h"

using namespace vecstate;

namespace vecpaint {

namespace {

// Adds steps to a figure from geometry in drawing units.
struct FigureBuilder {
    // Borrowed, as is the mapping: the builder lives only for one buildFigure call and frees
    // neither.
    Figure* figure;
    const Mapping* mapping;
    // Set by the first move or line and left set by closeFigure, so a lineTo after a close still
    // adds a line step.
    bool open;  // a figure has a current point
};

}  // namespace

// Maps `pairs` points from drawing units to pixels and appends them as one step: one pair for a
// move or line, three for a curve. A close passes 0 pairs, so its null `xy` is never read.
static void addStep(FigureBuilder* b, FigureOp op, const double* xy, int pairs) {
    FigureStep step;
    // The slots a step doesn't use must be zero, because figureIsFinite tests every value of `v`
    // whatever the op.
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
    // The first line of a figure turns into a move, so callers can feed all their points through
    // lineTo without treating the first one apart.
    addStep(b, b->open ? kFigureLine : kFigureMove, xy, 1);
    b->open = true;
}

// Needs a current point but does not check `open`: bezierFigure moves first, and arcTo calls
// lineTo first.
static void curveTo(FigureBuilder* b, const PointRecord& c1, const PointRecord& c2,
                    const PointRecord& end) {
    const double xy[6] = {c1.x, c1.y, c2.x, c2.y, end.x, end.y};
    addStep(b, kFigureCurve, xy, 3);
}

static void closeFigure(FigureBuilder* b) {
    // A polygon without points has added no step, so it gets no lone close either.
    if (b->open) {
        addStep(b, kFigureClose, nullptr, 0);
    }
}

// The angles of an arc's cubic segments: their cosines and sines, and the
// control points' factor.
struct ArcAngles {
    // From 1 to 8; only that many entries of the arrays below are filled.
    int segments;
    double k;
    double cosFirst, sinFirst;
    // Entry i holds the cosine and sine where segment i begins (c0, s0) and where it ends (c1,
    // s1).
    double c0[8], s0[8], c1[8], s1[8];  // at most 8 segments: sweeps are within 360
};

static void arcAngles(double start, double sweep, ArcAngles* angles) {
    // The clamp keeps the segment count within the arrays of 8 (360 / 45). A NaN sweep becomes
    // 360, since fmin returns its other argument, so the cast to int below stays defined.
    sweep = std::fmax(-360.0, std::fmin(360.0, sweep));
    // A sweep of 100 gives ceil(2.22) = 3 segments of 33.3 degrees each. A sweep of 0 still gives
    // one segment, which avoids a division by zero in the next line.
    const int segments = static_cast<int>(std::fmax(1.0, std::ceil(std::fabs(sweep) / 45.0)));
    const double step = sweep / segments * (kPi / 180.0);
    // Whole turns are dropped before the conversion to radians, which keeps precision for large
    // angles: 725 becomes 5. The sign stays, so -90 remains -90.
    const double first = std::fmod(start, 360.0) * (kPi / 180.0);
    angles->segments = segments;
    // The usual control point distance for a circular arc of radius 1. For 45 degrees it is 4/3 *
    // tan(11.25 degrees), about 0.2652. A clockwise sweep makes it negative, which turns the
    // tangents round, so arcTo needs no case for direction.
    angles->k = 4.0 / 3.0 * std::tan(step / 4.0);
    angles->cosFirst = std::cos(first);
    angles->sinFirst = std::sin(first);
    for (int i = 0; i < segments; ++i) {
        // Each angle is worked out from the first one rather than from its predecessor, so
        // rounding errors do not add up along the arc.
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
    // Exactly the arguments kWholeTurn was made with. -0.0 compares equal to 0.0 but its sine is
    // -0.0, so it is computed afresh and the table never changes a result.
    const bool isWhole = start == 0.0 && !std::signbit(start) && sweep == 360.0;
    if (!isWhole) {
        arcAngles(start, sweep, &own);
    }
    const ArcAngles& a = isWhole ? kWholeTurn : own;
    const double k = a.k;
    // With a current point, as in a pie, this draws the radius from the centre to the arc; without
    // one it becomes the move that starts the figure.
    lineTo(b, cx + rx * a.cosFirst, cy + ry * a.sinFirst);
    for (int i = 0; i < a.segments; ++i) {
        const double c0 = a.c0[i], s0 = a.s0[i];
        const double c1 = a.c1[i], s1 = a.s1[i];
        PointRecord p1, p2, p3;
        std::memset(&p1, 0, sizeof(p1));
        p2 = p3 = p1;
        // The control points lie on the tangents at both ends, k radii away. For the first segment
        // of a unit circle, p1 is (1, 0.265), p2 about (0.895, 0.520) and p3 (0.707, 0.707).
        p1.x = cx + rx * (c0 - k * s0);
        p1.y = cy + ry * (s0 + k * c0);
        p2.x = cx + rx * (c1 + k * s1);
        p2.y = cy + ry * (s1 - k * c1);
        p3.x = cx + rx * c1;
        p3.y = cy + ry * s1;
        curveTo(b, p1, p2, p3);
    }
}

// Joins the points by lines, the first becoming a move. An empty span adds no steps.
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
    // Runs only while three more points remain: two controls and an end, which is also the start
    // of the next curve.
    for (; index + 2 < points.size(); index += 3) {
        curveTo(b, points[index], points[index + 1], points[index + 2]);
    }
    // Points left over from an incomplete triple are joined by lines. Of 6 points, 0 to 3 make one
    // curve, then 4 and 5 become lines.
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
        // The close is a flag on the segment, not a segment of its own, so it has to follow the
        // step that draws the segment's end point.
        if (segment.close) {
            closeFigure(b);
        }
    }
}

static void setBrush(Figure* figure, const BrushRecord& brush) {
    // A hollow brush still hands over its colour, so `fill` alone decides whether the inside is
    // painted.
    figure->fill = brush.style != kBrushHollow;
    figure->fillColour = brush.colour;
}

// Only widthX counts, and its sign is dropped: -5 at a scale of 2 offers 10 pixels, which are then
// weighed against mapping.thinnest.
double strokePixels(const KernelObject& object, const Mapping& mapping) {
    return greater(mapping.thinnest,
                   std::fabs(static_cast<double>(penOf(object).widthX)) * mapping.scale);
}

// Resets the steps, fill and stroke before adding anything, so one Figure can serve object after
// object, as in paintObjects. Kinds without a brush keep `fill` false.
void buildFigure(const KernelObject& object, const Mapping& mapping, Figure* figure) {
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
            // The same position twice gives a move and a line of no length, so that the point has
            // something to stroke.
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
            // The sign of a radius is dropped; a negative one would mirror the curve through the
            // centre.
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
        // Both kinds are read through the `chord` member of the descriptor and differ only in the
        // move to the centre.
        case kObjectPie:
        case kObjectChord: {
            const double r = std::fabs(d.chord.radius);
            if (object.type == kObjectPie) {
                // Opens the figure at the centre, so arcTo draws one radius and the close draws
                // the other. A chord skips this, and its close is the straight line between the
                // ends of the arc.
                moveTo(&b, d.chord.centre.x, d.chord.centre.y);
            }
            arcTo(&b, d.chord.centre.x, d.chord.centre.y, r, r, d.chord.startAngle,
                  d.chord.sweepAngle);
            closeFigure(&b);
            setBrush(figure, d.chord.brush);
            break;
        }
        // All other kinds are walked segment by segment and stay unfilled, since no brush is set
        // here.
        default:
            pathFigure(&b, object);
            break;
    }
}

// False if a coordinate or the stroke width is NaN or infinite, for instance from a corrupt or
// overflowing object.
bool figureIsFinite(const Figure& figure) {
    for (const FigureStep& step : figure.steps) {
        for (double value : step.v) {
            if (!std::isfinite(value)) {
                return false;
            }
        }
    }
    return std::isfinite(figure.strokeWidth);
}
// Paints the members in the order given, each an index into state.objects that must be in range.
// Returns -1 when the canvas does not open.
int32_t paintObjects(BitmapRecord* bitmap, const DrawingState& state, const Mapping& mapping,
                     const Tile& tile, const std::vector<uint32_t>& members, bool antialias) {
    Canvas* canvas = nullptr;
    if (openCanvas(bitmap, tile.x, tile.y, tile.width, tile.height, antialias, &canvas) != 1) {
        return -1;
    }
    int32_t status = kStatusOk;
    try {
        Figure figure;
        for (uint32_t index : members) {
            buildFigure(*state.objects[index], mapping, &figure);
            // An object with unusable coordinates is skipped without an error, and the rest are
            // still painted.
            if (figureIsFinite(figure)) {
                paintFigure(canvas, figure);
            }
        }
    } catch (const std::bad_alloc&) {
        // Caught here so that closeCanvas below still runs; the members after the failing one are
        // not painted.
        status = kStatusNoMemory;
    }
    const int32_t closed = closeCanvas(canvas);
    // Running out of memory outranks whatever closing the canvas reports.
    return status == kStatusOk ? closed : status;
}

}  // namespace vecpaint
