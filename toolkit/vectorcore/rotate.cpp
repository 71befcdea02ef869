// Rotation of stored objects about a given point or their own centre. The
// turned geometry is stored explicitly: rectangles and unequal ellipses become
// polygons, arcs keep their shape and move their start angle.
#include <cmath>
#include <cstring>

#include "drawingstate.h"
#include "geometry.h"

using namespace vecstate;

// Vertices of the polygon an ellipse becomes when turned.
static constexpr int kEllipseVertices = 72;

// Centre of the bounding box of the object's finite points; false for none.
static bool pointsCentre(const PointSpan& points, double* x, double* y) {
    bool any = false;
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
    for (const PointRecord& point : points) {
        if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
            continue;
        }
        if (!any) {
            minX = maxX = point.x;
            minY = maxY = point.y;
            any = true;
        }
        minX = std::fmin(minX, point.x);
        minY = std::fmin(minY, point.y);
        maxX = std::fmax(maxX, point.x);
        maxY = std::fmax(maxY, point.y);
    }
    *x = (minX + maxX) / 2.0;
    *y = (minY + maxY) / 2.0;
    return any;
}

// Mean of a polygon's finite vertices, a closing vertex that repeats the first
// counted once. For a regular polygon (a Gerber polygon pad) this is its
// centre, which the bounding box is not when the vertex count is odd.
static bool verticesCentre(const PointSpan& points, double* x, double* y) {
    size_t count = points.size();
    if (count > 1 && points[0].x == points[count - 1].x && points[0].y == points[count - 1].y) {
        --count;
    }
    double sumX = 0.0, sumY = 0.0;
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        if (std::isfinite(points[i].x) && std::isfinite(points[i].y)) {
            sumX += points[i].x;
            sumY += points[i].y;
            ++used;
        }
    }
    if (used == 0) {
        return false;
    }
    *x = sumX / static_cast<double>(used);
    *y = sumY / static_cast<double>(used);
    return true;
}

// The point an object turns about when the caller names none.
static bool ownCentre(const KernelObject& object, double* x, double* y) {
    const ObjectDescriptor& d = object.descriptor;
    switch (object.type) {
        case kObjectPoint:
            *x = d.point.position.x;
            *y = d.point.position.y;
            return true;
        case kObjectLine:
            *x = (d.line.start.x + d.line.end.x) / 2.0;
            *y = (d.line.start.y + d.line.end.y) / 2.0;
            return true;
        case kObjectRectangle:
            *x = (d.rectangle.corner1.x + d.rectangle.corner2.x) / 2.0;
            *y = (d.rectangle.corner1.y + d.rectangle.corner2.y) / 2.0;
            return true;
        case kObjectEllipse:
            *x = d.ellipse.centre.x;
            *y = d.ellipse.centre.y;
            return true;
        case kObjectCircle:
            *x = d.circle.centre.x;
            *y = d.circle.centre.y;
            return true;
        case kObjectArc:
            *x = d.arc.centre.x;
            *y = d.arc.centre.y;
            return true;
        case kObjectPie:
        case kObjectChord:
            *x = d.chord.centre.x;
            *y = d.chord.centre.y;
            return true;
        case kObjectPolygon:
            return verticesCentre(object.points, x, y);
        default:
            return pointsCentre(object.points, x, y);
    }
}

static PointRecord makePoint(double x, double y) {
    PointRecord point;
    std::memset(&point, 0, sizeof(point));
    point.x = x;
    point.y = y;
    return point;
}

// Replaces the object by a closed polygon of `vertices` with the given pen and
// brush; the header bytes after the type are kept.
static void becomePolygon(StoredObject* object, std::vector<PointRecord>* vertices,
                          const PenRecord& pen, const BrushRecord& brush) {
    ObjectDescriptor polygon;
    std::memset(&polygon, 0, sizeof(polygon));
    std::memcpy(polygon.header.rest, object->descriptor.header.rest, sizeof(polygon.header.rest));
    polygon.header.size = descriptorSize(kObjectPolygon);
    polygon.header.type = kObjectPolygon;
    polygon.polygon.points = nullptr;
    polygon.polygon.count = static_cast<uint32_t>(vertices->size());
    polygon.polygon.pen = pen;
    polygon.polygon.brush = brush;
    polygon.polygon.closed = 1;
    object->descriptor = polygon;
    object->type = kObjectPolygon;
    object->points.swap(*vertices);
    object->pathTypes.clear();
    refreshPath(object);
}

static void turn(PointRecord* point, double cx, double cy, double cosine, double sine) {
    double x = point->x;
    double y = point->y;
    rotatePoint(cx, cy, cosine, sine, &x, &y);
    point->x = x;
    point->y = y;
}

// Turns the object by `angle` degrees about (cx, cy); throws bad_alloc before
// changing anything when a reshaped object's vertices cannot be had.
static void rotateObject(StoredObject* object, double angle, double cx, double cy) {
    double cosine = 0.0, sine = 0.0;
    cosSinDegrees(angle, &cosine, &sine);
    ObjectDescriptor& d = object->descriptor;
    switch (object->type) {
        case kObjectPoint:
            turn(&d.point.position, cx, cy, cosine, sine);
            break;
        case kObjectLine:
            turn(&d.line.start, cx, cy, cosine, sine);
            turn(&d.line.end, cx, cy, cosine, sine);
            break;
        case kObjectRectangle: {
            const double x1 = d.rectangle.corner1.x, y1 = d.rectangle.corner1.y;
            const double x2 = d.rectangle.corner2.x, y2 = d.rectangle.corner2.y;
            std::vector<PointRecord> corners = {makePoint(x1, y1), makePoint(x2, y1),
                                                makePoint(x2, y2), makePoint(x1, y2)};
            for (PointRecord& corner : corners) {
                turn(&corner, cx, cy, cosine, sine);
            }
            becomePolygon(object, &corners, d.rectangle.pen, d.rectangle.brush);
            break;
        }
        case kObjectEllipse: {
            if (d.ellipse.radiusX == d.ellipse.radiusY) {
                turn(&d.ellipse.centre, cx, cy, cosine, sine);
                break;
            }
            std::vector<PointRecord> outline;
            outline.reserve(kEllipseVertices);
            for (int i = 0; i < kEllipseVertices; ++i) {
                double c = 0.0, s = 0.0;
                cosSinDegrees(i * (360.0 / kEllipseVertices), &c, &s);
                outline.push_back(makePoint(d.ellipse.centre.x + d.ellipse.radiusX * c,
                                            d.ellipse.centre.y + d.ellipse.radiusY * s));
                turn(&outline.back(), cx, cy, cosine, sine);
            }
            becomePolygon(object, &outline, d.ellipse.pen, d.ellipse.brush);
            break;
        }
        case kObjectCircle:
            turn(&d.circle.centre, cx, cy, cosine, sine);
            break;
        case kObjectArc:
            turn(&d.arc.centre, cx, cy, cosine, sine);
            d.arc.startAngle += angle;
            break;
        case kObjectPie:
        case kObjectChord:
            turn(&d.chord.centre, cx, cy, cosine, sine);
            d.chord.startAngle += angle;
            break;
        default:
            for (PointRecord& point : object->points) {
                turn(&point, cx, cy, cosine, sine);
            }
            break;
    }
}

extern "C" {

// Counterclockwise for positive angles, y up. An angle of 0 changes nothing.
VECTORCORE_API int32_t vecRotateObject(DrawingRecord* drawing, const RotationRecord* rotation,
                                       const ObjectReference* object, const PointRecord* centre,
                                       int32_t) {
    DrawingState* state = stateOf(drawing);
    ObjectHandle* handle = findHandle(state, object);
    if (handle == nullptr || rotation == nullptr) {
        return kStatusInvalid;
    }
    const double angle = rotation->angle;
    if (angle == 0.0) {
        return kStatusOk;
    }
    double cx = 0.0, cy = 0.0;
    if (centre != nullptr) {
        cx = centre->x;
        cy = centre->y;
    } else if (!ownCentre(**handle, &cx, &cy)) {
        return kStatusOk;  // nothing to turn
    }
    if (handle->whole() != nullptr) {
        // Turned in place, so that an outline's path record stays its own.
        StoredObject* found = nullptr;
        const int32_t owned = ownObject(handle, &found);
        if (owned != kStatusOk) {
            return owned;
        }
        try {
            rotateObject(found, angle, cx, cy);
        } catch (const std::bad_alloc&) {
            return kStatusNoMemory;
        }
        return kStatusOk;
    }
    try {
        std::unique_ptr<StoredObject> turned = wholeObject(*handle);
        rotateObject(turned.get(), angle, cx, cy);
        ObjectHandle kept = keepObject(&state->store, std::move(turned), handle);
        *handle = std::move(kept);
    } catch (const std::bad_alloc&) {
        return kStatusNoMemory;
    }
    return kStatusOk;
}

}  // extern "C"
