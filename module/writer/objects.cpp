// The per-object dispatcher of both passes: reads the object's descriptor,
// derives polarity and aperture, and in the drawing pass writes its geometry.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "sdk/status.h"
#include "writer/writer.h"

namespace {

enum : uint32_t {
    kFirstType = kObjectPoint,
    kLastType = kObjectFlaggedOutline,
    kOutlineWrittenFlag = 0x20,  // set on a flagged outline as it is saved
};

enum : int32_t { kBezierPoints = 4 };

// What the writer needs to know of each kind of object before its geometry:
// the code it is read with, where its pen and brush lie (byte offsets into
// the descriptor) and whether it may be filled.
struct ObjectLayout {
    uint8_t readAs;  // the type code vecGetObject is given
    uint8_t pen;
    uint8_t brush;        // 0: none (every field lies past the 32-byte header)
    uint8_t neverRegion;  // 1: written unfilled whatever its brush
};

// By object type.
constexpr ObjectLayout kLayouts[kLastType + 1] = {
    {0, 0, 0, 0},  // no type 0
    {kObjectPoint, offsetof(PointObject, pen), 0, 0},
    {kObjectLine, offsetof(LineObject, pen), 0, 0},
    {kObjectRectangle, offsetof(RectangleObject, pen), offsetof(RectangleObject, brush), 0},
    {kObjectPolyline, offsetof(PolylineObject, pen), 0, 0},
    {kObjectBezier, offsetof(PolylineObject, pen), 0, 0},
    {kObjectPolygon, offsetof(PolygonObject, pen), offsetof(PolygonObject, brush), 0},
    {kObjectEllipse, offsetof(EllipseObject, pen), offsetof(EllipseObject, brush), 0},
    {kObjectCircle, offsetof(CircleObject, pen), offsetof(CircleObject, brush), 0},
    {kObjectArc, offsetof(ArcObject, pen), 0, 0},
    {kObjectOutline, offsetof(OutlineObject, pen), 0, 0},
    // Pies are never regions; chords share their layout and are read as pies.
    {kObjectPie, offsetof(ChordObject, pen), offsetof(ChordObject, brush), 1},
    {kObjectPie, offsetof(ChordObject, pen), offsetof(ChordObject, brush), 0},
    {kObjectPath, offsetof(PathObject, pen), 0, 0},
    {kObjectFlaggedOutline, offsetof(FlaggedOutlineObject, pen), 0, 0},
};

}  // namespace

template <typename Field>
static const Field* fieldAt(const ObjectDescriptor* d, uint8_t offset) {
    return reinterpret_cast<const Field*>(d->bytes + offset);
}

static int32_t pointIsFinite(const PointRecord* point) {
    return std::isfinite(point->x) && std::isfinite(point->y) ? 1 : 0;
}

static int32_t pointsAreFinite(const PointRecord* points, int32_t count) {
    if (points == nullptr) {
        return 1;  // nothing will be written from them
    }
    for (int32_t i = 0; i < count; ++i) {
        if (pointIsFinite(&points[i]) != 1) {
            return 0;
        }
    }
    return 1;
}

static int32_t valuesAreFinite(double a, double b, double c) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) ? 1 : 0;
}

// Whether every coordinate the object's geometry is written from is finite. An
// object with an infinite or undefined coordinate (a macro's division by zero,
// say) has no place in a Gerber file: it is left out of both passes.
static int32_t geometryIsFinite(const ObjectDescriptor* d, uint32_t type) {
    switch (type) {
        case kObjectPoint:
            return pointIsFinite(&d->point.position);
        case kObjectLine:
            return pointIsFinite(&d->line.start) == 1 && pointIsFinite(&d->line.end) == 1;
        case kObjectRectangle:
            return pointIsFinite(&d->rectangle.corner1) == 1 &&
                   pointIsFinite(&d->rectangle.corner2) == 1;
        case kObjectPolyline:
        case kObjectBezier:
            return pointsAreFinite(d->polyline.points, d->polyline.count);
        case kObjectPolygon:
            return pointsAreFinite(d->polygon.points, static_cast<int32_t>(d->polygon.count));
        case kObjectEllipse:
            return pointIsFinite(&d->ellipse.centre) == 1 &&
                   valuesAreFinite(d->ellipse.radiusX, d->ellipse.radiusY, 0.0) == 1;
        case kObjectCircle:
            return pointIsFinite(&d->circle.centre) == 1 &&
                   valuesAreFinite(d->circle.radius, 0.0, 0.0) == 1;
        case kObjectArc:
            return pointIsFinite(&d->arc.centre) == 1 &&
                   valuesAreFinite(d->arc.radius, d->arc.startAngle, d->arc.sweepAngle) == 1;
        case kObjectPie:
        case kObjectChord:
            return pointIsFinite(&d->chord.centre) == 1 &&
                   valuesAreFinite(d->chord.radius, d->chord.startAngle, d->chord.sweepAngle) == 1;
        case kObjectPath:
            return pointsAreFinite(d->path.points, d->path.count);
        default:  // outlines: their path is checked when it is written
            return 1;
    }
}

// Polarity and aperture of one object: its D code is defined (first pass) or
// selected (drawing pass) after any polarity change.
static int32_t prepareObject(WriterContext* context, const ObjectDescriptor* d, uint32_t type,
                             const ObjectLayout& layout) {
    const PenRecord* pen = fieldAt<PenRecord>(d, layout.pen);
    const BrushRecord* brush = layout.brush != 0 ? fieldAt<BrushRecord>(d, layout.brush) : nullptr;
    double size = static_cast<double>(pen->widthX);
    double diameter = 0.0;
    if (type == kObjectCircle) {
        // A circle is a flash: a disc when filled, else a ring that takes the
        // polarity of its pen.
        context->circleMode = 1;
        selectPenAndBrush(context, pen, brush, 0);
        // Filled and outlined in the background colour, the circle is clear
        // all over: its flash stays the disc however thin the pen.
        context->backgroundDisc =
            (context->filled == 1 && context->fillIsBackground == 1 && context->outlineDark == 0)
                ? 1
                : 0;
        if (context->filled == 0 || context->fillIsBackground == 1) {
            selectPenAndBrush(context, pen, brush, 1);
        }
        diameter = d->circle.radius * 2.0;
        size = diameter;
    } else {
        selectPenAndBrush(context, pen, brush, layout.neverRegion);
    }
    const int32_t dCode = apertureForSize(context, size);
    return prepareAperture(context, dCode, pen->widthX, diameter);
}

int32_t writeKernelPath(WriterContext* context, const ObjectReference* object) {
    const PathRecord* path = vecGetObjectPath(&context->drawingCopy, object);
    if (path == nullptr) {
        return kStatusNothing;
    }
    if (path->count < 1 || pointsAreFinite(path->points, path->count) != 1) {
        return kStatusOk;
    }
    return walkPath(context, path->count, path->points, path->types);
}

// The drawing pass's geometry of one object.
static int32_t writeGeometry(WriterContext* context, const ObjectReference* object,
                             ObjectDescriptor* d, uint32_t type) {
    switch (type) {
        case kObjectPoint:
            return flashPoint(context, &d->point.position);
        case kObjectLine:
            return writeLine(context, &d->line.start, &d->line.end);
        case kObjectRectangle:
            return writeRectangle(context, &d->rectangle.corner1, &d->rectangle.corner2);
        case kObjectPolyline:
            return writePolyline(context, d->polyline.points, d->polyline.count);
        case kObjectBezier:
            // A curve needs its four points; with fewer, the points there are
            // are joined by straight lines.
            if (d->polyline.points != nullptr && d->polyline.count >= kBezierPoints) {
                return writeBezier(context, d->polyline.points);
            }
            return writePolyline(context, d->polyline.points, d->polyline.count);
        case kObjectPolygon:
            return writePolygon(context, d->polygon.points, static_cast<int32_t>(d->polygon.count));
        case kObjectEllipse:
            return writeEllipse(context, &d->ellipse);
        case kObjectCircle:
            return flashPoint(context, &d->circle.centre);
        case kObjectArc:
            return writeArc(context, &d->arc.centre, d->arc.radius, d->arc.startAngle,
                            d->arc.sweepAngle, type);
        case kObjectOutline:
            return writeKernelPath(context, object);
        case kObjectPie:
        case kObjectChord:
            return writePieOrChord(context, &d->chord);
        case kObjectPath:
            if (d->path.count > 0) {
                return walkPath(context, d->path.count, d->path.points, d->path.types);
            }
            return kStatusOk;
        default: {  // flagged outline: marked as written in the copy, then its path
            d->flaggedOutline.flags |= kOutlineWrittenFlag;
            const int32_t status = vecSetObject(&context->drawingCopy, object, type, d);
            if (status != kStatusOk) {
                return status;
            }
            return writeKernelPath(context, object);
        }
    }
}

int32_t writeObject(WriterContext* context, const ObjectReference* object) {
    context->circleMode = 0;
    context->backgroundDisc = 0;
    const uint32_t type = object->type;
    if (type < kFirstType || type > kLastType) {
        return kStatusOk;  // not a kind the writer knows: left out
    }
    const ObjectLayout& layout = kLayouts[type];
    const uint32_t code = layout.readAs;
    // vecGetObject fills the bytes of the object's kind, all that is read of
    // it; the record lives in the context so that the rest stay initialised
    // without being cleared for every object.
    ObjectDescriptor& descriptor = context->objectDescriptor;
    int32_t status = vecGetObject(&context->drawingCopy, object, code, &descriptor);
    if (status != kStatusOk) {
        return status;
    }
    if (type == kObjectFlaggedOutline) {
        descriptor.flaggedOutline.value = std::fabs(descriptor.flaggedOutline.value);
    }
    if (geometryIsFinite(&descriptor, type) == 1) {
        status = prepareObject(context, &descriptor, type, layout);
        if (status == kStatusOk && context->drawingPass == 1) {
            status = writeGeometry(context, object, &descriptor, type);
        }
    }
    vecFreeObject(code, &descriptor);
    return status;
}
