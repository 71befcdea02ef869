// Vector object emission: the only place where objects enter the drawing. Fills
// packed descriptors with pens and brushes, creates the default layer, rotates.
#include <cstring>

#include "builder/builder.h"
#include "sdk/platform.h"
#include "sdk/status.h"

namespace {

enum : uint32_t {
    kLineBytes = 108,
    kRectangleBytes = 124,
    kPolygonBytes = 80,
    kCircleBytes = 104,
    kArcBytes = 104,
    kChordBytes = 120,
    kPenBytes = 20,
    kBrushBytes = 16,
    kLayerBytes = 57,
    kPenStyleSolid = 0,
    kPenUnit = 72,  // pen records hold widths in units of 72 points
    kDarkColourLift = 200,
    kLayerAddFlags = 4,
    kRotateFlags = 1,
};

}  // namespace

// Steps 1 and 2 of every emission: a clean descriptor the kernel has seen.
static void startDescriptor(ObjectDescriptor* descriptor, uint32_t size, uint32_t type) {
    // Cleared in two halves, which the compiler writes as a few vector stores
    // (the whole at once becomes a slower string instruction).
    std::memset(descriptor->bytes, 0, 64);
    std::memset(descriptor->bytes + 64, 0, sizeof(*descriptor) - 64);
    vecInitObject(descriptor);
    descriptor->header.size = size;
    descriptor->header.type = type;
}

static void setPoint(PointRecord* point, double x, double y) {
    point->x = x;
    point->y = y;
    point->z = 0.0;
    point->reserved = 0;
}

// The colour of an object's pen and brush alike, so looked up once per object.
static uint32_t objectColour(DrawingRecord* drawing, int32_t dark) {
    if (dark == 0) {
        return 0;
    }
    const uint32_t background = vecGetBackground(drawing);
    return ((background & 0xFFu) + kDarkColourLift) & 0xFFu;
}

static void fillPen(PenRecord* pen, int32_t widthX, int32_t widthY, uint32_t colour) {
    pen->size = kPenBytes;
    pen->style = kPenStyleSolid;
    // Integer division truncates toward zero: widths below one unit give 0.
    pen->widthX = (widthX == 0 ? 1 : widthX) / static_cast<int32_t>(kPenUnit);
    pen->widthY = (widthY == 0 ? 1 : widthY) / static_cast<int32_t>(kPenUnit);
    pen->colour = colour;
}

static void fillBrush(BrushRecord* brush, uint32_t colour) {
    brush->size = kBrushBytes;
    brush->style = kBrushSolid;
    brush->colour = colour;
    brush->hatch = 0;
}

// Steps 5 to 8: make sure a layer is active, add, and turn the object when the
// kind takes a rotation (`rotatable`) and the angle is not zero. Built into
// each emitter: a call would pass the rotation and the descriptor once more.
static inline __attribute__((always_inline)) int32_t addToDrawing(
    DrawingRecord* drawing, const ObjectDescriptor* descriptor, uint32_t type, int32_t rotatable,
    double rotation) {
    LayerReference layer;
    std::memset(&layer, 0, sizeof(layer));
    if (vecGetActiveLayer(drawing, &layer) != kStatusOk) {
        const int32_t status = addDefaultLayer(drawing);
        if (status != kStatusOk) {
            return status;
        }
    }

    ObjectReference object;
    std::memset(&object, 0, sizeof(object));
    int32_t status = vecAddObject(drawing, 0, type, descriptor, rotatable ? &object : nullptr);
    if (rotatable && rotation != 0.0 && status == kStatusOk) {
        RotationRecord turn;
        std::memset(&turn, 0, sizeof(turn));
        turn.angle = rotation;
        status = vecRotateObject(drawing, &turn, &object, nullptr, kRotateFlags);
    }
    return status;
}

int32_t addDefaultLayer(DrawingRecord* drawing) {
    LayerRecord record;
    std::memset(&record, 0, sizeof(record));
    record.size = kLayerBytes;
    lstrcpyA(record.name, "Layer1");
    record.visible = 1;

    LayerReference layer;
    std::memset(&layer, 0, sizeof(layer));
    const int32_t status = vecAddLayer(drawing, &record, &layer, kLayerAddFlags);
    if (status != kStatusOk) {
        return status;
    }
    vecSetActiveLayer(drawing, &layer);
    return kStatusOk;
}

int32_t emitLine(DrawingRecord* drawing, double x1, double y1, double x2, double y2,
                 int32_t penWidthX, int32_t penWidthY, double rotation, int32_t dark) {
    ObjectDescriptor descriptor;
    startDescriptor(&descriptor, kLineBytes, kObjectLine);
    LineObject* line = &descriptor.line;
    fillPen(&line->pen, penWidthX, penWidthY, objectColour(drawing, dark));
    setPoint(&line->start, x1, y1);
    setPoint(&line->end, x2, y2);
    return addToDrawing(drawing, &descriptor, kObjectLine, 1, rotation);
}

int32_t emitRectangle(DrawingRecord* drawing, double x1, double y1, double x2, double y2,
                      double rotation, int32_t dark) {
    ObjectDescriptor descriptor;
    startDescriptor(&descriptor, kRectangleBytes, kObjectRectangle);
    RectangleObject* rectangle = &descriptor.rectangle;
    const uint32_t colour = objectColour(drawing, dark);
    fillPen(&rectangle->pen, 1, 1, colour);
    fillBrush(&rectangle->brush, colour);
    setPoint(&rectangle->corner1, x1, y1);
    setPoint(&rectangle->corner2, x2, y2);
    return addToDrawing(drawing, &descriptor, kObjectRectangle, 1, rotation);
}

int32_t emitPolygon(DrawingRecord* drawing, PointRecord* points, int32_t count, double rotation,
                    int32_t dark) {
    ObjectDescriptor descriptor;
    startDescriptor(&descriptor, kPolygonBytes, kObjectPolygon);
    PolygonObject* polygon = &descriptor.polygon;
    const uint32_t colour = objectColour(drawing, dark);
    fillPen(&polygon->pen, 1, 1, colour);
    fillBrush(&polygon->brush, colour);
    // The kernel copies the vertices during the add; the array stays the caller's.
    polygon->points = points;
    polygon->count = static_cast<uint32_t>(count);
    polygon->closed = 1;
    return addToDrawing(drawing, &descriptor, kObjectPolygon, 1, rotation);
}

int32_t emitCircle(DrawingRecord* drawing, double cx, double cy, double radius, int32_t dark) {
    ObjectDescriptor descriptor;
    startDescriptor(&descriptor, kCircleBytes, kObjectCircle);
    CircleObject* circle = &descriptor.circle;
    const uint32_t colour = objectColour(drawing, dark);
    fillPen(&circle->pen, 1, 1, colour);
    fillBrush(&circle->brush, colour);
    setPoint(&circle->centre, cx, cy);
    circle->radius = radius;
    return addToDrawing(drawing, &descriptor, kObjectCircle, 0, 0.0);
}

int32_t emitArc(DrawingRecord* drawing, double cx, double cy, double radius, double startAngle,
                double sweepAngle, double rotation, int32_t penWidthX, int32_t penWidthY,
                int32_t dark) {
    ObjectDescriptor descriptor;
    startDescriptor(&descriptor, kArcBytes, kObjectArc);
    ArcObject* arc = &descriptor.arc;
    fillPen(&arc->pen, penWidthX, penWidthY, objectColour(drawing, dark));
    setPoint(&arc->centre, cx, cy);
    arc->radius = radius;
    arc->startAngle = startAngle;
    arc->sweepAngle = sweepAngle;
    return addToDrawing(drawing, &descriptor, kObjectArc, 1, rotation);
}

int32_t emitChord(DrawingRecord* drawing, double cx, double cy, double radius, double startAngle,
                  double sweepAngle, int32_t dark) {
    ObjectDescriptor descriptor;
    startDescriptor(&descriptor, kChordBytes, kObjectChord);
    ChordObject* chord = &descriptor.chord;
    const uint32_t colour = objectColour(drawing, dark);
    fillPen(&chord->pen, 1, 1, colour);
    fillBrush(&chord->brush, colour);
    setPoint(&chord->centre, cx, cy);
    chord->radius = radius;
    chord->startAngle = startAngle;
    chord->sweepAngle = sweepAngle;
    return addToDrawing(drawing, &descriptor, kObjectChord, 0, 0.0);
}
