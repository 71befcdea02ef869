// Objects of a vector drawing as JSON: each descriptor vecGetObject fills
// becomes one JSON object with its type, layer, geometry, pen and brush.
#include "objectjson.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/status.h"
#include "vectorcore/vectorcore_ext.h"

// Turns one drawing object into an ordered JSON object, and a colour into hex text. objectToJson
// leads: the kernel fills a zeroed descriptor, the object's kind decides which member of it is
// read, and small helpers write points, pens and brushes alike for the kinds that have them.
// Outlines differ in that their points come from a second kernel call. The descriptor is handed
// back to the kernel only after its arrays have been copied into the JSON.
std::string colourText(uint32_t colour) {
    char text[16];
    // Six digits are a minimum, not a limit: 200 gives "0000c8", while a value with its top byte
    // in use gives up to eight, which the buffer holds with room to spare.
    std::snprintf(text, sizeof text, "%06x", static_cast<unsigned>(colour));
    return text;
}

// Packed fields cannot bind to references, so every value is copied out first.
static Json pointJson(const PointRecord& point) {
    double x = point.x;
    double y = point.y;
    return Json::array({x, y});
}

// A null pointer or a count of zero or less gives an empty array, so the caller's field is written
// in either case.
static Json pointsJson(const PointRecord* points, int32_t count) {
    Json list = Json::array();
    for (int32_t i = 0; points && i < count; ++i) {
        list.push_back(pointJson(points[i]));
    }
    return list;
}

static Json typesJson(const uint8_t* types, int32_t count) {
    Json list = Json::array();
    for (int32_t i = 0; types && i < count; ++i) {
        list.push_back(static_cast<int>(types[i]));
    }
    return list;
}

static Json penJson(const PenRecord& pen) {
    int32_t widthX = pen.widthX;
    int32_t widthY = pen.widthY;
    uint32_t style = pen.style;
    // Both widths go out even when equal or zero, because readPen copies widthX into a missing
    // widthY.
    Json result = {{"widthX", widthX}, {"widthY", widthY}, {"colour", colourText(pen.colour)}};
    // Style 0 is left out; readPen starts from a zeroed record, so it comes back as 0.
    if (style != 0) {
        result["style"] = style;
    }
    return result;
}

// The two known styles get names and another value stays a number; readBrush takes either form.
static Json brushJson(const BrushRecord& brush) {
    uint32_t style = brush.style;
    Json result;
    if (style == kBrushSolid) {
        result["style"] = "solid";
    } else if (style == kBrushHollow) {
        result["style"] = "hollow";
    } else {
        result["style"] = style;
    }
    result["colour"] = colourText(brush.colour);
    return result;
}

static void addArcFields(Json* result, const PointRecord& centre, double radius, double start,
                         double sweep) {
    (*result)["centre"] = pointJson(centre);
    (*result)["radius"] = radius;
    (*result)["start"] = start;
    (*result)["sweep"] = sweep;
}

// Takes points and types from vecGetObjectPath instead of the descriptor. Without a path both
// fields are still written, as empty lists.
static void addKernelPath(DrawingRecord* drawing, const ObjectReference& object, Json* result) {
    const PathRecord* path = vecGetObjectPath(drawing, &object);
    if (!path) {
        (*result)["points"] = Json::array();
        (*result)["types"] = Json::array();
        return;
    }
    (*result)["points"] = pointsJson(path->points, path->count);
    (*result)["types"] = typesJson(path->types, path->count);
}

int32_t objectToJson(DrawingRecord* drawing, const ObjectReference& object, Json* result) {
    const uint32_t type = object.type;
    ObjectDescriptor d;
    // Fields the kernel leaves alone then read as zero or null, which pointsJson and typesJson
    // turn into empty lists.
    std::memset(&d, 0, sizeof d);
    int32_t status = vecGetObject(drawing, &object, readCode(type), &d);
    if (status != kStatusOk) {
        // On failure `result` keeps its old value and vecFreeObject is not called.
        return status;
    }
    Json& out = *result;
    out = Json::object();
    const char* kind = kindName(type);
    // An empty name means the kind has none, so its numeric code is written instead.
    if (*kind) {
        out["type"] = kind;
    } else {
        out["type"] = type;
    }
    out["layer"] = vecGetObjectLayer(drawing, &object);
    switch (type) {
        case kObjectPoint:
            out["at"] = pointJson(d.point.position);
            out["pen"] = penJson(d.point.pen);
            break;
        case kObjectLine:
            out["start"] = pointJson(d.line.start);
            out["end"] = pointJson(d.line.end);
            out["pen"] = penJson(d.line.pen);
            break;
        case kObjectRectangle:
            out["corner1"] = pointJson(d.rectangle.corner1);
            out["corner2"] = pointJson(d.rectangle.corner2);
            out["pen"] = penJson(d.rectangle.pen);
            out["brush"] = brushJson(d.rectangle.brush);
            break;
        case kObjectPolyline:
        case kObjectBezier:
            out["points"] = pointsJson(d.polyline.points, d.polyline.count);
            out["pen"] = penJson(d.polyline.pen);
            break;
        case kObjectPolygon: {
            uint32_t closed = d.polygon.closed;
            out["points"] = pointsJson(d.polygon.points, static_cast<int32_t>(d.polygon.count));
            out["closed"] = closed;
            out["pen"] = penJson(d.polygon.pen);
            out["brush"] = brushJson(d.polygon.brush);
            break;
        }
        case kObjectEllipse: {
            double radiusX = d.ellipse.radiusX;
            double radiusY = d.ellipse.radiusY;
            out["centre"] = pointJson(d.ellipse.centre);
            out["radiusX"] = radiusX;
            out["radiusY"] = radiusY;
            out["pen"] = penJson(d.ellipse.pen);
            out["brush"] = brushJson(d.ellipse.brush);
            break;
        }
        case kObjectCircle: {
            double radius = d.circle.radius;
            out["centre"] = pointJson(d.circle.centre);
            out["radius"] = radius;
            out["pen"] = penJson(d.circle.pen);
            out["brush"] = brushJson(d.circle.brush);
            break;
        }
        case kObjectArc:
            addArcFields(&out, d.arc.centre, d.arc.radius, d.arc.startAngle, d.arc.sweepAngle);
            out["pen"] = penJson(d.arc.pen);
            break;
        // Both kinds are read through the chord member, just as fillGeometry fills it for both.
        case kObjectPie:
        case kObjectChord:
            addArcFields(&out, d.chord.centre, d.chord.radius, d.chord.startAngle,
                         d.chord.sweepAngle);
            out["pen"] = penJson(d.chord.pen);
            out["brush"] = brushJson(d.chord.brush);
            break;
        case kObjectOutline:
            addKernelPath(drawing, object, &out);
            out["pen"] = penJson(d.outline.pen);
            break;
        case kObjectPath:
            out["points"] = pointsJson(d.path.points, d.path.count);
            out["types"] = typesJson(d.path.types, d.path.count);
            out["pen"] = penJson(d.path.pen);
            break;
        case kObjectFlaggedOutline: {
            uint32_t flags = d.flaggedOutline.flags;
            double value = d.flaggedOutline.value;
            addKernelPath(drawing, object, &out);
            out["flags"] = flags;
            out["value"] = value;
            out["pen"] = penJson(d.flaggedOutline.pen);
            break;
        }
        // An unlisted kind still gives type and layer, and still reaches the free below.
        default:
            break;
    }
    // Must come after the switch, which reads the descriptor's arrays, and takes the same code
    // that vecGetObject was given.
    vecFreeObject(readCode(type), &d);
    return kStatusOk;
}
