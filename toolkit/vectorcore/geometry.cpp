// Geometry shared by the extents, rotation and painting of stored objects:
// angles in degrees, points on arcs, and the walk over a point path.
#include "geometry.h"

#include <cmath>

// Converts angles to cosines and sines, places and turns points with them, checks an object's
// numbers for infinities and NaN, and splits a point path into segments. arcPoint gets its pair
// from cosSinDegrees, while rotatePoint takes one ready made, so a single pair can turn many
// points. nextPathSegment keeps no state of its own: the cursor carries the position and the last
// point from call to call, so a walk starts at index 0 with a null previous. Segments point into
// the object's own points, which must stay in place while a segment is in use.
static constexpr double kPi = 3.14159265358979323846;

namespace vecstate {

void cosSinDegrees(double degrees, double* cosine, double* sine) {
    // fmod keeps the sign, so the result lies strictly between -360 and 360; an infinite angle
    // turns into NaN, and so do both results.
    const double reduced = std::fmod(degrees, 360.0);
    const double quarters = reduced / 90.0;
    if (std::isfinite(reduced) && quarters == std::floor(quarters)) {
        static constexpr double kCos[4] = {1.0, 0.0, -1.0, 0.0};
        static constexpr double kSin[4] = {0.0, 1.0, 0.0, -1.0};
        // The remainder can be negative, hence the second step into 0..3: -450 reduces to -90,
        // quarters is -1, the index is 3, and the pair is exactly (0, -1).
        const int index = ((static_cast<int>(quarters) % 4) + 4) % 4;
        *cosine = kCos[index];
        *sine = kSin[index];
        return;
    }
    const double radians = reduced * (kPi / 180.0);
    *cosine = std::cos(radians);
    *sine = std::sin(radians);
}

void arcPoint(double cx, double cy, double radius, double degrees, double* x, double* y) {
    double cosine = 0.0, sine = 0.0;
    cosSinDegrees(degrees, &cosine, &sine);
    *x = cx + radius * cosine;
    *y = cy + radius * sine;
}

// Both offsets are taken before either output is written, because x and y are input and output at
// once; writing x first would spoil the new y.
void rotatePoint(double cx, double cy, double cosine, double sine, double* x, double* y) {
    const double dx = *x - cx;
    const double dy = *y - cy;
    *x = cx + dx * cosine - dy * sine;
    *y = cy + dx * sine + dy * cosine;
}

static bool finitePoint(const PointRecord& point) {
    return std::isfinite(point.x) && std::isfinite(point.y);
}

static bool allFinite(const PointSpan& points) {
    for (const PointRecord& point : points) {
        if (!finitePoint(point)) {
            return false;
        }
    }
    return true;
}

bool objectIsFinite(const KernelObject& object) {
    const ObjectDescriptor& d = object.descriptor;
    switch (object.type) {
        case kObjectPoint:
            return finitePoint(d.point.position);
        case kObjectLine:
            return finitePoint(d.line.start) && finitePoint(d.line.end);
        case kObjectRectangle:
            return finitePoint(d.rectangle.corner1) && finitePoint(d.rectangle.corner2);
        case kObjectEllipse:
            return finitePoint(d.ellipse.centre) && std::isfinite(d.ellipse.radiusX) &&
                   std::isfinite(d.ellipse.radiusY);
        case kObjectCircle:
            return finitePoint(d.circle.centre) && std::isfinite(d.circle.radius);
        case kObjectArc:
            return finitePoint(d.arc.centre) && std::isfinite(d.arc.radius) &&
                   std::isfinite(d.arc.startAngle) && std::isfinite(d.arc.sweepAngle);
        // Pies and chords share the chord descriptor, so one check serves both.
        case kObjectPie:
        case kObjectChord:
            return finitePoint(d.chord.centre) && std::isfinite(d.chord.radius) &&
                   std::isfinite(d.chord.startAngle) && std::isfinite(d.chord.sweepAngle);
        // The remaining types are judged by their points alone; with no points the answer is true.
        default:
            return allFinite(object.points);
    }
}

bool nextPathSegment(const KernelObject& object, PathCursor* cursor, PathSegment* segment) {
    const PointSpan& points = object.points;
    const ByteSpan& types = object.pathTypes;
    // Only indexes that have both a point and a type byte are walked, so spans of unequal length
    // are never read past the shorter one.
    const size_t count = points.size() < types.size() ? points.size() : types.size();
    while (cursor->index < count) {
        const size_t index = cursor->index;
        const uint8_t kind = static_cast<uint8_t>(types[index] & ~kPathClose);
        segment->from = cursor->previous;
        segment->points[1] = nullptr;
        segment->points[2] = nullptr;
        // Without a previous point a line or curve has nowhere to start, so its first point is
        // handed out as a move, and any close flag on it is dropped.
        if (kind == kPathMove ||
            ((kind == kPathLine || kind == kPathBezier) && cursor->previous == nullptr)) {
            segment->kind = kSegmentMove;
            segment->close = false;
            segment->points[0] = &points[index];
            cursor->previous = &points[index];
            cursor->index = index + 1;
            return true;
        }
        // A curve needs three entries. With count 5 and index 3, 3 + 2 >= 5 holds, so point 3
        // becomes a line, and point 4 then does too if it is also marked as a curve.
        if (kind == kPathLine || (kind == kPathBezier && index + 2 >= count)) {
            segment->kind = kSegmentLine;
            segment->close = (types[index] & kPathClose) != 0;
            segment->points[0] = &points[index];
            cursor->previous = &points[index];
            cursor->index = index + 1;
            return true;
        }
        if (kind == kPathBezier) {
            segment->kind = kSegmentCurve;
            // The close flag counts on the curve's last entry; the kinds of the second and third
            // entries are not looked at.
            segment->close = (types[index + 2] & kPathClose) != 0;
            segment->points[0] = &points[index];
            segment->points[1] = &points[index + 1];
            segment->points[2] = &points[index + 2];
            cursor->previous = &points[index + 2];
            cursor->index = index + 3;
            return true;
        }
        cursor->index = index + 1;  // an unknown type byte: its point is skipped
    }
    return false;
}

}  // namespace vecstate
