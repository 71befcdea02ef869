// Geometry shared by the extents, rotation and painting of stored objects:
// angles in degrees, points on arcs, and the walk over a point path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "drawingstate.h"

namespace vecstate {

// cos and sin of an angle in degrees, exact at multiples of 90.
void cosSinDegrees(double degrees, double* cosine, double* sine);

// The point at `degrees` on the circle about (cx, cy).
void arcPoint(double cx, double cy, double radius, double degrees, double* x, double* y);

// Turns (x, y) about (cx, cy) by the angle whose cos and sin are given.
void rotatePoint(double cx, double cy, double cosine, double sine, double* x, double* y);

// Whether every coordinate, radius and angle the object's geometry uses is finite.
bool objectIsFinite(const KernelObject& object);

enum SegmentKind : uint8_t { kSegmentMove, kSegmentLine, kSegmentCurve };

// One step of a point path (types 10, 13, 14).
struct PathSegment {
    SegmentKind kind;
    bool close;                    // the figure closes after this segment
    const PointRecord* from;       // curves: the point the curve starts at
    const PointRecord* points[3];  // move and line: [0]; curve: two controls, then the end
};

struct PathCursor {
    size_t index;
    const PointRecord* previous;  // null before the first move or line
};

// The next segment of the object's point path; false at its end. Type bytes
// other than moves, lines and curves are skipped; a line or curve with no point
// before it starts the figure there; a curve cut short by the end of the path
// ends with a line.
bool nextPathSegment(const KernelObject& object, PathCursor* cursor, PathSegment* segment);

}  // namespace vecstate
