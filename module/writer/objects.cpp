// The per-object dispatcher of both passes: reads the object's descriptor,
// derives polarity and aperture, and in the drawing pass writes its geometry.
#include <cmath>

#include "sdk/status.h"
#include "writer/writer.h"

namespace {

enum : uint32_t {
    kFirstType = kObjectPoint,
    kLastType = kObjectFlaggedOutline,
    kOutlineWrittenFlag = 0x20,  // set on a flagged outline as it is saved
};

enum : int32_t { kBezierPoints = 4 };

}  // namespace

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

static const PenRecord* penOf(const ObjectDescriptor* d, uint32_t type) {
    switch (type) {
        case kObjectPoint:
            return &d->point.pen;
        case kObjectLine:
            return &d->line.pen;
        case kObjectRectangle:
            return &d->rectangle.pen;
        case kObjectPolyline:
        case kObjectBezier:
            return &d->polyline.pen;
        case kObjectPolygon:
            return &d->polygon.pen;
        case kObjectEllipse:
            return &d->ellipse.pen;
        case kObjectCircle:
            return &d->circle.pen;
        case kObjectArc:
            return &d->arc.pen;
        case kObjectOutline:
            return &d->outline.pen;
        case kObjectPie:
        case kObjectChord:
            return &d->chord.pen;
        case kObjectPath:
            return &d->path.pen;
        default:
            return &d->flaggedOutline.pen;
    }
}

static const BrushRecord* brushOf(const ObjectDescriptor* d, uint32_t type) {
    switch (type) {
        case kObjectRectangle:
            return &d->rectangle.brush;
        case kObjectPolygon:
            return &d->polygon.brush;
        case kObjectEllipse:
            return &d->ellipse.brush;
        case kObjectCircle:
            return &d->circle.brush;
        case kObjectPie:
        case kObjectChord:
            return &d->chord.brush;
        default:
            return nullptr;
    }
}

// Polarity and aperture of one object: its D code is defined (first pass) or
// selected (drawing pass) after any polarity change.
static int32_t prepareObject(WriterContext* context, const ObjectDescriptor* d, uint32_t type) {
    const PenRecord* pen = penOf(d, type);
    const BrushRecord* brush = brushOf(d, type);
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
        // Pies are never regions.
        selectPenAndBrush(context, pen, brush, type == kObjectPie ? 1 : 0);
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
    // Pies and chords share one layout and are read with the pie's code.
    const uint32_t code = type == kObjectChord ? static_cast<uint32_t>(kObjectPie) : type;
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
        status = prepareObject(context, &descriptor, type);
        if (status == kStatusOk && context->drawingPass == 1) {
            status = writeGeometry(context, object, &descriptor, type);
        }
    }
    vecFreeObject(code, &descriptor);
    return status;
}
