// Bounds of a drawing's geometry: arcs by their true circular extent, Bezier
// segments tightly, strokes widened by half the pen; non-finite objects left out.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "drawingstate.h"
#include "geometry.h"
#include "vectorcore_ext.h"
#include "vectorcore_testing.h"

using namespace vecstate;

namespace {

// Works out axis-aligned boxes for single objects and merges them into one box for a whole
// drawing. objectExtents reduces an object to points and part boxes, passes them through include,
// and widens the result by the pen. foldExtents runs that over the object list in chunks, on one
// or more threads, then merges the chunk boxes in order for vecGetExtents. A box whose any is
// false is empty and its four numbers mean nothing, so any is tested before they are read. When
// nothing could be measured, the caller's outputs are left unwritten.
struct Bounds {
    double minX;
    double minY;
    double maxX;
    double maxY;
    bool any;
};

}  // namespace

// One bad coordinate drops the whole point, so an infinity or NaN can't reach a side of the box.
static void include(Bounds* bounds, double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return;
    }
    // The first point sets all four sides. Comparing it with the initial zeros instead would pull
    // the origin into the box: a lone point (5, 7) must give 5, 7, 5, 7.
    if (!bounds->any) {
        bounds->minX = bounds->maxX = x;
        bounds->minY = bounds->maxY = y;
        bounds->any = true;
        return;
    }
    // fmin and fmax of numbers, inline: on a tie the bound stays (a zero of
    // either sign as the fold found it first).
    bounds->minX = x < bounds->minX ? x : bounds->minX;
    bounds->minY = y < bounds->minY ? y : bounds->minY;
    bounds->maxX = x > bounds->maxX ? x : bounds->maxX;
    bounds->maxY = y > bounds->maxY ? y : bounds->maxY;
}

// Two opposite corners are enough, because include settles each axis on its own. Each corner is
// checked separately, so one that overflowed to infinity is dropped while the other still counts.
static void includeBox(Bounds* bounds, double minX, double minY, double maxX, double maxY) {
    include(bounds, minX, minY);
    include(bounds, maxX, maxY);
}

static void includeArc(Bounds* bounds, double cx, double cy, double radius, double start,
                       double sweep) {
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
    arcBounds(cx, cy, radius, start, sweep, &minX, &minY, &maxX, &maxY);
    includeBox(bounds, minX, minY, maxX, maxY);
}

static void includeBezier(Bounds* bounds, const PointRecord& p0, const PointRecord& p1,
                          const PointRecord& p2, const PointRecord& p3) {
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
    bezierBounds(p0, p1, p2, p3, &minX, &minY, &maxX, &maxY);
    includeBox(bounds, minX, minY, maxX, maxY);
}

// Extreme of one coordinate of a cubic over t in [0, 1].
static void bezierAxis(double p0, double p1, double p2, double p3, double* low, double* high) {
    *low = std::fmin(p0, p3);
    *high = std::fmax(p0, p3);
    // The derivative divided by 3 is a t^2 + b t + c.
    const double a = -p0 + 3.0 * p1 - 3.0 * p2 + p3;
    const double b = 2.0 * (p0 - 2.0 * p1 + p2);
    // Example: 0, 1, 1, 0 gives a = 0, b = -2, c = 1, so the curve turns at t = 1/2 with value
    // 0.75. The range is then 0 to 0.75, not the 1 that the control points reach.
    const double c = p1 - p0;
    double roots[2];
    int found = 0;
    // When a is tiny beside b and c, dividing by it would blow up rounding errors, so the
    // derivative is treated as linear. The 1e-300 keeps the right side above zero when b and c are
    // both 0, so a = 0 still lands here.
    if (std::fabs(a) < 1e-12 * (std::fabs(b) + std::fabs(c) + 1e-300)) {
        // With b also zero the derivative is constant: the coordinate runs one way and its end
        // values already bound it.
        if (b != 0.0) {
            roots[found++] = -c / b;
        }
    } else {
        const double discriminant = b * b - 4.0 * a * c;
        // A negative discriminant means the coordinate never turns, so the end values stand. A
        // double root is simply evaluated twice.
        if (discriminant >= 0.0) {
            const double root = std::sqrt(discriminant);
            roots[found++] = (-b + root) / (2.0 * a);
            roots[found++] = (-b - root) / (2.0 * a);
        }
    }
    for (int i = 0; i < found; ++i) {
        const double t = roots[i];
        // The ends are already counted, and roots outside the interval belong to the cubic's
        // continuation beyond the drawn segment.
        if (t > 0.0 && t < 1.0) {
            const double u = 1.0 - t;
            const double value =
                u * u * u * p0 + 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t * p3;
            *low = std::fmin(*low, value);
            *high = std::fmax(*high, value);
        }
    }
}

namespace vecstate {

// Angles are in degrees. The box starts from the arc's two end points and grows to the circle's
// edge at each multiple of 90 that the sweep touches.
void arcBounds(double cx, double cy, double radius, double start, double sweep, double* minX,
               double* minY, double* maxX, double* maxY) {
    radius = std::fabs(radius);
    if (std::fabs(sweep) >= 360.0) {
        *minX = cx - radius;
        *minY = cy - radius;
        *maxX = cx + radius;
        *maxY = cy + radius;
        return;
    }
    // A negative sweep is the same arc walked from its other end: start 30, sweep -60 becomes
    // start -30, sweep 60, and the reduction below makes that start 330.
    if (sweep < 0.0) {
        start += sweep;
        sweep = -sweep;
    }
    // fmod keeps the sign of its first argument, so a negative remainder still needs a full turn
    // added.
    start = std::fmod(start, 360.0);
    if (start < 0.0) {
        start += 360.0;
    }
    // The end is deliberately not wrapped: it may pass 360, so the loop below walks one rising
    // range.
    const double end = start + sweep;
    double x = 0.0, y = 0.0;
    arcPoint(cx, cy, radius, start, &x, &y);
    *minX = *maxX = x;
    *minY = *maxY = y;
    arcPoint(cx, cy, radius, end, &x, &y);
    *minX = std::fmin(*minX, x);
    *maxX = std::fmax(*maxX, x);
    *minY = std::fmin(*minY, y);
    *maxY = std::fmax(*maxY, y);
    // Every axis crossing inside the sweep is an extreme; start is in [0, 360)
    // and the sweep below 360, so at most four lie in between.
    for (int quarter = static_cast<int>(std::ceil(start / 90.0)); quarter * 90.0 <= end;
         ++quarter) {
        // The remainder folds quarters past a full turn back onto the four axes. From 330 to 390
        // the loop starts at quarter 4, which is 360 degrees, and extends maxX; quarter 5, at 450,
        // is past the end.
        switch (quarter % 4) {
            case 0:
                *maxX = std::fmax(*maxX, cx + radius);
                break;
            case 1:
                *maxY = std::fmax(*maxY, cy + radius);
                break;
            case 2:
                *minX = std::fmin(*minX, cx - radius);
                break;
            default:
                *minY = std::fmin(*minY, cy - radius);
                break;
        }
    }
}

void bezierBounds(const PointRecord& p0, const PointRecord& p1, const PointRecord& p2,
                  const PointRecord& p3, double* minX, double* minY, double* maxX, double* maxY) {
    // The two axes are independent, so the box of the curve is the range of x beside the range of
    // y.
    bezierAxis(p0.x, p1.x, p2.x, p3.x, minX, maxX);
    bezierAxis(p0.y, p1.y, p2.y, p3.y, minY, maxY);
}

// Returns false, with the outputs untouched, for a non-finite object or one that yields no usable
// point.
bool objectExtents(const KernelObject& object, double* minX, double* minY, double* maxX,
                   double* maxY) {
    if (!objectIsFinite(object)) {
        return false;
    }
    Bounds bounds = {0.0, 0.0, 0.0, 0.0, false};
    const ObjectDescriptor& d = object.descriptor;
    const PointSpan& points = object.points;
    switch (object.type) {
        case kObjectPoint:
            include(&bounds, d.point.position.x, d.point.position.y);
            break;
        case kObjectLine:
            include(&bounds, d.line.start.x, d.line.start.y);
            include(&bounds, d.line.end.x, d.line.end.y);
            break;
        case kObjectRectangle:
            include(&bounds, d.rectangle.corner1.x, d.rectangle.corner1.y);
            include(&bounds, d.rectangle.corner2.x, d.rectangle.corner2.y);
            break;
        case kObjectPolyline:
        case kObjectPolygon:
            for (const PointRecord& point : points) {
                include(&bounds, point.x, point.y);
            }
            break;
        case kObjectBezier: {
            size_t index = 0;
            // Neighbouring segments share an end point, hence four points read but a step of
            // three. Adding to index rather than subtracting from size() avoids unsigned
            // wrap-around on lists shorter than three.
            for (; index + 3 < points.size(); index += 3) {
                includeBezier(&bounds, points[index], points[index + 1], points[index + 2],
                              points[index + 3]);
            }
            // Points that don't complete a segment count as plain points. With 9 points, segments
            // start at 0 and 3, leaving 6, 7 and 8; point 6 is already an end, so taking it again
            // changes nothing.
            for (; index < points.size(); ++index) {
                include(&bounds, points[index].x, points[index].y);
            }
            break;
        }
        case kObjectEllipse: {
            const double rx = std::fabs(d.ellipse.radiusX);
            const double ry = std::fabs(d.ellipse.radiusY);
            includeBox(&bounds, d.ellipse.centre.x - rx, d.ellipse.centre.y - ry,
                       d.ellipse.centre.x + rx, d.ellipse.centre.y + ry);
            break;
        }
        case kObjectCircle: {
            const double r = std::fabs(d.circle.radius);
            includeBox(&bounds, d.circle.centre.x - r, d.circle.centre.y - r, d.circle.centre.x + r,
                       d.circle.centre.y + r);
            break;
        }
        case kObjectArc:
            includeArc(&bounds, d.arc.centre.x, d.arc.centre.y, d.arc.radius, d.arc.startAngle,
                       d.arc.sweepAngle);
            break;
        case kObjectPie:
        case kObjectChord:
            includeArc(&bounds, d.chord.centre.x, d.chord.centre.y, d.chord.radius,
                       d.chord.startAngle, d.chord.sweepAngle);
            // A pie's straight edges meet at the centre, which may lie outside the arc's own box.
            // A chord's closing line joins the arc's ends, which are already inside.
            if (object.type == kObjectPie) {
                include(&bounds, d.chord.centre.x, d.chord.centre.y);
            }
            break;
        case kObjectOutline:
        case kObjectPath:
        case kObjectFlaggedOutline: {
            PathCursor cursor = {0, nullptr};
            PathSegment segment;
            while (nextPathSegment(object, &cursor, &segment)) {
                // A curve is measured by its true shape, so control points off the curve don't
                // widen the box. Any other kind adds only its first point.
                if (segment.kind == kSegmentCurve) {
                    includeBezier(&bounds, *segment.from, *segment.points[0], *segment.points[1],
                                  *segment.points[2]);
                } else {
                    include(&bounds, segment.points[0]->x, segment.points[0]->y);
                }
            }
            break;
        }
        default:
            break;
    }
    // Reached with nothing included by an empty point list or an unhandled type. Going on would
    // report the initial zeros as a box at the origin.
    if (!bounds.any) {
        return false;
    }
    // The sign of the pen width is ignored. A line from (0, 0) to (10, 0) with width 4 gives -2,
    // -2, 12, 2.
    const double half = std::fabs(static_cast<double>(penOf(object).widthX)) / 2.0;
    *minX = bounds.minX - half;
    *minY = bounds.minY - half;
    *maxX = bounds.maxX + half;
    *maxY = bounds.maxY + half;
    return true;
}

// The callback, if set, gets the index and box of each object that could be measured. On the
// threaded path it runs concurrently and out of index order across chunks, so it must tolerate
// both, and an exception leaving it on a worker thread would end the program.
bool foldExtents(const DrawingState& state, int32_t threads,
                 const std::function<void(size_t, double, double, double, double)>& each,
                 double* minX, double* minY, double* maxX, double* maxY) {
    // Chunks are folded apart and then in order. That gives what one fold over
    // every object gives: of equal extremes (zeros of either sign) a fold
    // keeps one by its place in the order, and folding the chunks' results in
    // order keeps the same one.
    constexpr size_t kChunk = 16384;
    const size_t count = state.objects.size();
    // Rounds up: 16385 objects make two chunks, the second holding one object, and an empty
    // drawing makes none.
    const size_t chunks = (count + kChunk - 1) / kChunk;
    // Writes only to the box it is handed, so threads working on different chunks share no result.
    const auto foldChunk = [&](size_t chunk, Bounds* bounds) {
        *bounds = Bounds{0.0, 0.0, 0.0, 0.0, false};
        const size_t last = std::min(count, (chunk + 1) * kChunk);
        for (size_t index = chunk * kChunk; index < last; ++index) {
            double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
            if (objectExtents(*state.objects[index], &x0, &y0, &x1, &y1)) {
                includeBox(bounds, x0, y0, x1, y1);
                if (each) {
                    each(index, x0, y0, x1, y1);
                }
            }
        }
    };
    std::vector<Bounds> folded;
    // A non-empty folded is what selects the threaded path below. It is allocated before any
    // thread starts, so running out of memory can still fall back to the serial loop.
    if (threads > 1 && chunks > 1) {
        try {
            folded.resize(chunks);
        } catch (const std::bad_alloc&) {
            folded.clear();  // measured on this thread alone
        }
    }
    Bounds all = {0.0, 0.0, 0.0, 0.0, false};
    const auto combine = [&all](const Bounds& bounds) {
        if (bounds.any) {
            includeBox(&all, bounds.minX, bounds.minY, bounds.maxX, bounds.maxY);
        }
    };
    if (folded.empty()) {
        for (size_t chunk = 0; chunk < chunks; ++chunk) {
            Bounds bounds;
            foldChunk(chunk, &bounds);
            combine(bounds);
        }
    } else {
        std::atomic<size_t> next(0);
        const auto work = [&]() {
            // The atomic increment hands each chunk number to exactly one thread, and a thread
            // that finishes early just takes the next.
            for (size_t chunk = next++; chunk < chunks; chunk = next++) {
                foldChunk(chunk, &folded[chunk]);
            }
        };
        std::vector<std::thread> workers;
        // Counting starts at 1 because the calling thread works too. With 8 threads allowed and 3
        // chunks, two workers are started.
        for (int32_t i = 1; i < threads && static_cast<size_t>(i) < chunks; ++i) {
            try {
                workers.emplace_back(work);
            } catch (const std::exception&) {
                // Fewer workers is not an error: those already running and the calling thread
                // drain the counter between them.
                break;
            }
        }
        work();
        // Joining must come before folded is read, as it makes the workers' results visible here.
        // Destroying a thread that is still joinable would also terminate the program.
        for (std::thread& worker : workers) {
            worker.join();
        }
        // Merged by chunk number, not by order of completion, so thread timing can't affect the
        // result.
        for (const Bounds& bounds : folded) {
            combine(bounds);
        }
    }
    if (!all.any) {
        return false;
    }
    *minX = all.minX;
    *minY = all.minY;
    *maxX = all.maxX;
    *maxY = all.maxY;
    return true;
}

}  // namespace vecstate

extern "C" {

VECTORCORE_API int32_t vecGetExtents(DrawingRecord* drawing, double* minX, double* minY,
                                     double* maxX, double* maxY) {
    DrawingState* state = stateOf(drawing);
    if (state == nullptr || minX == nullptr || minY == nullptr || maxX == nullptr ||
        maxY == nullptr) {
        return kStatusInvalid;
    }
    // Large drawings are measured on every core.
    const int32_t threads = state->objects.size() > 65536
                                ? static_cast<int32_t>(std::thread::hardware_concurrency())
                                : 1;
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    // The threshold of 65536 is four full chunks, so threading starts at five.
    // hardware_concurrency may return 0, which foldExtents treats like 1. The null callback means
    // no per-object reports.
    if (!foldExtents(*state, threads, nullptr, &x0, &y0, &x1, &y1)) {
        return kStatusNothing;
    }
    *minX = x0;
    *minY = y0;
    *maxX = x1;
    *maxY = y1;
    return kStatusOk;
}

#if defined(VECTORCORE_TESTING)
// Folds the objects in a single pass with no chunks or threads, using the same objectExtents and
// the same status codes, so its result can be compared with that of vecGetExtents.
VECTORCORE_API int32_t vecTestExtentsOneByOne(DrawingRecord* drawing, double* minX, double* minY,
                                              double* maxX, double* maxY) {
    DrawingState* state = stateOf(drawing);
    if (state == nullptr || minX == nullptr || minY == nullptr || maxX == nullptr ||
        maxY == nullptr) {
        return kStatusInvalid;
    }
    Bounds all = {0.0, 0.0, 0.0, 0.0, false};
    for (const ObjectHandle& object : state->objects) {
        double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
        if (objectExtents(*object, &x0, &y0, &x1, &y1)) {
            includeBox(&all, x0, y0, x1, y1);
        }
    }
    if (!all.any) {
        return kStatusNothing;
    }
    *minX = all.minX;
    *minY = all.minY;
    *maxX = all.maxX;
    *maxY = all.maxY;
    return kStatusOk;
}
#endif

}  // extern "C"
