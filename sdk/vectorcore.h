// vectorcore, the toolkit's vector kernel, as the module calls it: drawings
// made of layers and objects, enumeration, painting. Records are byte-packed
// (doubles after the 32-byte object header sit at unaligned offsets).
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi.h"
#include "pixelcore.h"

// Object type codes. The loader creates 2, 3, 6, 8, 9 and 12; the writer reads all.
// The two outline kinds' notes stand in one column: kept as written.
// clang-format off
enum ObjectType : uint32_t {
    kObjectPoint = 1,
    kObjectLine = 2,
    kObjectRectangle = 3,
    kObjectPolyline = 4,
    kObjectBezier = 5,
    kObjectPolygon = 6,
    kObjectEllipse = 7,
    kObjectCircle = 8,
    kObjectArc = 9,
    kObjectOutline = 10,         // outline from vecGetObjectPath
    kObjectPie = 11,
    kObjectChord = 12,
    kObjectPath = 13,
    kObjectFlaggedOutline = 14,  // outline from vecGetObjectPath
};
// clang-format on

enum : uint32_t { kBrushSolid = 0, kBrushHollow = 1 };

#pragma pack(push, 1)

struct PointRecord {
    double x;
    double y;
    double z;           // always 0
    uint32_t reserved;  // always 0
};

struct PenRecord {
    uint32_t size;   // 20
    uint32_t style;  // 0 solid
    int32_t widthX;  // drawing units
    int32_t widthY;
    uint32_t colour;  // 0x00BBGGRR
};

struct BrushRecord {
    uint32_t size;    // 16
    uint32_t style;   // 0 solid, 1 hollow
    uint32_t colour;  // 0x00BBGGRR
    uint32_t hatch;   // 0
};

// The 32-byte header common to every object descriptor.
struct ObjectHeader {
    uint32_t size;     // total size of the descriptor for its kind
    uint32_t type;     // ObjectType
    uint8_t rest[24];  // left to vecInitObject
};

struct PointObject {  // type 1, 80 bytes
    ObjectHeader header;
    PointRecord position;  // 32
    PenRecord pen;         // 60
};

struct LineObject {  // type 2, 108 bytes
    ObjectHeader header;
    PointRecord start;  // 32
    PointRecord end;    // 60
    PenRecord pen;      // 88
};

struct RectangleObject {  // type 3, 124 bytes
    ObjectHeader header;
    PointRecord corner1;  // 32: lower-left as the loader passes it
    PointRecord corner2;  // 60
    PenRecord pen;        // 88
    BrushRecord brush;    // 108
};

struct PolylineObject {  // types 4 (polyline) and 5 (Bezier curve), 60 bytes
    ObjectHeader header;
    PointRecord* points;  // 32
    int32_t count;        // 36
    PenRecord pen;        // 40
};

struct PolygonObject {  // type 6, 80 bytes
    ObjectHeader header;
    PointRecord* points;  // 32: owned by the caller while adding
    uint32_t count;       // 36
    PenRecord pen;        // 40
    BrushRecord brush;    // 60
    uint32_t closed;      // 76: always 1 from the loader
};

struct EllipseObject {  // type 7, 112 bytes
    ObjectHeader header;
    PointRecord centre;  // 32
    PenRecord pen;       // 60
    BrushRecord brush;   // 80
    double radiusX;      // 96
    double radiusY;      // 104
};

struct CircleObject {  // type 8, 104 bytes
    ObjectHeader header;
    PointRecord centre;  // 32
    PenRecord pen;       // 60
    BrushRecord brush;   // 80
    double radius;       // 96
};

struct ArcObject {  // type 9, 104 bytes
    ObjectHeader header;
    PointRecord centre;  // 32
    PenRecord pen;       // 60
    double radius;       // 80
    double startAngle;   // 88: degrees, counterclockwise from +x
    double sweepAngle;   // 96
};

// Types 10 and 14 take their outline from a point path. When such an object is
// added, the kernel reads a PathRecord pointer at byte 32 (a kernel convention;
// the module never writes it) and keeps its own copy of the path.
struct OutlineObject {  // type 10, 80 bytes
    ObjectHeader header;
    struct PathRecord* path;  // 32: input to vecAddObject only
    uint8_t reserved[24];     // 36
    PenRecord pen;            // 60
};

struct ChordObject {  // types 11 (pie) and 12 (chord), 120 bytes
    ObjectHeader header;
    PointRecord centre;  // 32
    PenRecord pen;       // 60
    BrushRecord brush;   // 80
    double radius;       // 96
    double startAngle;   // 104
    double sweepAngle;   // 112
};

struct PathObject {  // type 13, 64 bytes
    ObjectHeader header;
    PointRecord* points;  // 32
    int32_t count;        // 36
    uint8_t* types;       // 40: one type byte per point
    PenRecord pen;        // 44
};

struct FlaggedOutlineObject {  // type 14, 104 bytes
    ObjectHeader header;
    struct PathRecord* path;  // 32: input to vecAddObject only
    uint8_t reserved0[28];    // 36
    uint32_t flags;           // 64
    double value;             // 68
    uint8_t reserved1[8];     // 76
    PenRecord pen;            // 84
};

// Any object's descriptor; 124 bytes hold the largest kind.
union ObjectDescriptor {
    ObjectHeader header;
    PointObject point;
    LineObject line;
    RectangleObject rectangle;
    PolylineObject polyline;
    PolygonObject polygon;
    EllipseObject ellipse;
    CircleObject circle;
    ArcObject arc;
    OutlineObject outline;
    ChordObject chord;
    PathObject path;
    FlaggedOutlineObject flaggedOutline;
    uint8_t bytes[124];
};

// Path type bytes: 6/7 move, 2/3 line, 4/5 cubic Bezier (this point and the
// next are control points, the one after is the end); bit 0 closes a figure.
enum : uint8_t {
    kPathLine = 2,
    kPathBezier = 4,
    kPathMove = 6,
    kPathClose = 1,
};

struct PathRecord {
    int32_t count;
    PointRecord* points;
    uint8_t* types;
};

struct RotationRecord {
    double reserved0;   // 0
    double reserved1;   // 8
    double angle;       // 16: degrees
    uint32_t reserved;  // 24
};

struct LayerRecord {
    uint32_t size;     // 57
    char name[41];     // 4: "Layer1"
    uint32_t visible;  // 45: 1
    uint32_t second;   // 49: 0
    uint32_t third;    // 53: 0
};

// The kernel's reference to one layer (opaque, at most 8 bytes).
struct LayerReference {
    uint32_t id;
    uint32_t reserved;
};

// The kernel's reference to one object (32 bytes).
struct ObjectReference {
    uint32_t objectId;  // 0
    uint32_t type;      // 4: ObjectType
    uint8_t reserved[24];
};

struct OriginPoint {
    int32_t x;
    int32_t y;
};

// A vector drawing (765 bytes). The module touches only the rectangle (16),
// the paint flag (317) and the flags word (749); the kernel keeps its own
// state behind `kernelState`. The offsets stand in one column: kept as written.
// clang-format off
struct DrawingRecord {
    uint32_t magic;           // 0: set by vecInit
    void* kernelState;        // 4: kernel private
    uint8_t reserved0[8];     // 8
    int32_t rect[4];          // 16: left, top, right, bottom
    uint8_t reserved1[285];   // 32
    int32_t paintFlag;        // 317
    uint8_t reserved2[428];   // 321
    uint32_t flags;           // 749
    uint8_t reserved3[12];    // 753
};
// clang-format on

#pragma pack(pop)

// The size of a descriptor of each type code, which vecInitObject and
// vecAddObject expect in its header; 0 for an unknown code. The table is the
// namespace's, not the function's: a constexpr function's own table would be
// built on the stack at each call.
inline constexpr uint32_t kDescriptorSizes[15] = {
    0,
    sizeof(PointObject),
    sizeof(LineObject),
    sizeof(RectangleObject),
    sizeof(PolylineObject),  // polyline
    sizeof(PolylineObject),  // Bezier curve
    sizeof(PolygonObject),
    sizeof(EllipseObject),
    sizeof(CircleObject),
    sizeof(ArcObject),
    sizeof(OutlineObject),
    sizeof(ChordObject),  // pie
    sizeof(ChordObject),  // chord
    sizeof(PathObject),
    sizeof(FlaggedOutlineObject),
};

constexpr uint32_t descriptorSize(uint32_t type) {
    return type >= 1 && type <= 14 ? kDescriptorSizes[type] : 0;
}

static_assert(sizeof(PointRecord) == 28, "PointRecord is 28 bytes");
static_assert(offsetof(PointRecord, reserved) == 24, "PointRecord reserved at 24");
static_assert(sizeof(PenRecord) == 20, "PenRecord is 20 bytes");
static_assert(offsetof(PenRecord, widthX) == 8, "PenRecord widthX at 8");
static_assert(offsetof(PenRecord, colour) == 16, "PenRecord colour at 16");
static_assert(sizeof(BrushRecord) == 16, "BrushRecord is 16 bytes");
static_assert(offsetof(BrushRecord, colour) == 8, "BrushRecord colour at 8");
static_assert(sizeof(ObjectHeader) == 32, "object header is 32 bytes");

static_assert(sizeof(PointObject) == 80, "point descriptor");
static_assert(offsetof(PointObject, pen) == 60, "point pen at 60");
static_assert(sizeof(LineObject) == 108, "line descriptor is 108 bytes");
static_assert(offsetof(LineObject, end) == 60, "line end at 60");
static_assert(offsetof(LineObject, pen) == 88, "line pen at 88");
static_assert(sizeof(RectangleObject) == 124, "rectangle descriptor is 124 bytes");
static_assert(offsetof(RectangleObject, corner2) == 60, "rectangle corner 2 at 60");
static_assert(offsetof(RectangleObject, pen) == 88, "rectangle pen at 88");
static_assert(offsetof(RectangleObject, brush) == 108, "rectangle brush at 108");
static_assert(offsetof(PolylineObject, points) == 32, "polyline points at 32");
static_assert(offsetof(PolylineObject, count) == 36, "polyline count at 36");
static_assert(offsetof(PolylineObject, pen) == 40, "polyline pen at 40");
static_assert(sizeof(PolygonObject) == 80, "polygon descriptor is 80 bytes");
static_assert(offsetof(PolygonObject, count) == 36, "polygon count at 36");
static_assert(offsetof(PolygonObject, pen) == 40, "polygon pen at 40");
static_assert(offsetof(PolygonObject, brush) == 60, "polygon brush at 60");
static_assert(offsetof(PolygonObject, closed) == 76, "polygon flag at 76");
static_assert(offsetof(EllipseObject, pen) == 60, "ellipse pen at 60");
static_assert(offsetof(EllipseObject, brush) == 80, "ellipse brush at 80");
static_assert(offsetof(EllipseObject, radiusX) == 96, "ellipse x radius at 96");
static_assert(offsetof(EllipseObject, radiusY) == 104, "ellipse y radius at 104");
static_assert(sizeof(CircleObject) == 104, "circle descriptor is 104 bytes");
static_assert(offsetof(CircleObject, pen) == 60, "circle pen at 60");
static_assert(offsetof(CircleObject, brush) == 80, "circle brush at 80");
static_assert(offsetof(CircleObject, radius) == 96, "circle radius at 96");
static_assert(sizeof(ArcObject) == 104, "arc descriptor is 104 bytes");
static_assert(offsetof(ArcObject, pen) == 60, "arc pen at 60");
static_assert(offsetof(ArcObject, radius) == 80, "arc radius at 80");
static_assert(offsetof(ArcObject, startAngle) == 88, "arc start at 88");
static_assert(offsetof(ArcObject, sweepAngle) == 96, "arc sweep at 96");
static_assert(offsetof(OutlineObject, pen) == 60, "outline pen at 60");
static_assert(sizeof(ChordObject) == 120, "chord descriptor is 120 bytes");
static_assert(offsetof(ChordObject, pen) == 60, "chord pen at 60");
static_assert(offsetof(ChordObject, brush) == 80, "chord brush at 80");
static_assert(offsetof(ChordObject, radius) == 96, "chord radius at 96");
static_assert(offsetof(ChordObject, startAngle) == 104, "chord start at 104");
static_assert(offsetof(ChordObject, sweepAngle) == 112, "chord sweep at 112");
static_assert(offsetof(PathObject, count) == 36, "path count at 36");
static_assert(offsetof(PathObject, types) == 40, "path types at 40");
static_assert(offsetof(PathObject, pen) == 44, "path pen at 44");
static_assert(offsetof(FlaggedOutlineObject, flags) == 64, "flagged outline flags at 64");
static_assert(offsetof(FlaggedOutlineObject, value) == 68, "flagged outline value at 68");
static_assert(offsetof(FlaggedOutlineObject, pen) == 84, "flagged outline pen at 84");
static_assert(sizeof(ObjectDescriptor) == 124, "descriptor buffer is 124 bytes");
static_assert(sizeof(PathRecord) == 12, "PathRecord is count, points, types");
static_assert(sizeof(RotationRecord) == 28, "RotationRecord is 28 bytes");
static_assert(offsetof(RotationRecord, angle) == 16, "rotation angle at 16");
static_assert(sizeof(LayerRecord) == 57, "LayerRecord is 57 bytes");
static_assert(offsetof(LayerRecord, visible) == 45, "layer flag at 45");
static_assert(offsetof(LayerRecord, third) == 53, "layer third field at 53");
static_assert(sizeof(LayerReference) <= 8, "a layer reference is at most 8 bytes");
static_assert(sizeof(ObjectReference) == 32, "ObjectReference is 32 bytes");
static_assert(offsetof(ObjectReference, type) == 4, "object type at 4");
static_assert(sizeof(DrawingRecord) == 765, "DrawingRecord is 765 bytes");
static_assert(offsetof(DrawingRecord, rect) == 16, "drawing rectangle at 16");
static_assert(offsetof(DrawingRecord, paintFlag) == 317, "paint flag at 317");
static_assert(offsetof(DrawingRecord, flags) == 749, "flags word at 749");

// Called once per object by vecEnumObjects; any result but 1 stops the walk.
typedef int32_t (*ObjectCallback)(DrawingRecord* drawing, ObjectReference* object, void* user);

extern "C" {

VECTORCORE_API int32_t vecInit(DrawingRecord* drawing);
VECTORCORE_API int32_t vecPrepareDrawing(DrawingRecord* drawing);
VECTORCORE_API int32_t vecFree(DrawingRecord* drawing);
VECTORCORE_API int32_t vecCopy(DrawingRecord* destination, DrawingRecord* source, int32_t flags);
VECTORCORE_API int32_t vecSetBackground(DrawingRecord* drawing, uint32_t colour);
VECTORCORE_API uint32_t vecGetBackground(DrawingRecord* drawing);
VECTORCORE_API int32_t vecResetTranslation(DrawingRecord* drawing, int32_t x, int32_t y);
VECTORCORE_API int32_t vecResetRotation(DrawingRecord* drawing, int32_t angle);
VECTORCORE_API int32_t vecResetScale(DrawingRecord* drawing, int32_t mode);
VECTORCORE_API int32_t vecSetOrigin(DrawingRecord* drawing, const OriginPoint* origin);
VECTORCORE_API int32_t vecComputeSize(DrawingRecord* drawing, int32_t mode, int32_t* width,
                                      int32_t* height);
VECTORCORE_API int32_t vecPaint(DeviceContextHandle dc, DrawingRecord* drawing, int32_t flags);

VECTORCORE_API int32_t vecGetActiveLayer(DrawingRecord* drawing, LayerReference* layer);
VECTORCORE_API int32_t vecAddLayer(DrawingRecord* drawing, const LayerRecord* record,
                                   LayerReference* layer, int32_t flags);
VECTORCORE_API int32_t vecSetActiveLayer(DrawingRecord* drawing, const LayerReference* layer);

VECTORCORE_API int32_t vecInitObject(ObjectDescriptor* descriptor);
// `layer` 0 adds to the active layer. `object` may be null.
VECTORCORE_API int32_t vecAddObject(DrawingRecord* drawing, int32_t layer, uint32_t type,
                                    const ObjectDescriptor* descriptor, ObjectReference* object);
// Turns the object counterclockwise by the angle about its own centre when
// `centre` is null. The own centre, which the macro flashing relies on to turn
// primitives about the flash point: a line's midpoint; the midpoint of a
// rectangle's two corners (a turned rectangle becomes a polygon of its four
// corners); a circle's, arc's or chord's centre (an arc or chord keeps its
// centre and its start angle grows by the angle); a polygon's vertex mean, a
// last vertex that repeats the first counted once.
VECTORCORE_API int32_t vecRotateObject(DrawingRecord* drawing, const RotationRecord* rotation,
                                       const ObjectReference* object, const PointRecord* centre,
                                       int32_t flags);
VECTORCORE_API int32_t vecEnumObjects(DrawingRecord* drawing, ObjectCallback callback, void* user,
                                      int32_t flags);
// Fills `descriptor`; arrays it points to are the kernel's until vecFreeObject.
VECTORCORE_API int32_t vecGetObject(DrawingRecord* drawing, const ObjectReference* object,
                                    uint32_t code, ObjectDescriptor* descriptor);
VECTORCORE_API int32_t vecFreeObject(uint32_t code, ObjectDescriptor* descriptor);
VECTORCORE_API int32_t vecSetObject(DrawingRecord* drawing, const ObjectReference* object,
                                    uint32_t type, const ObjectDescriptor* descriptor);
// The object's outline, owned by the kernel, or null.
VECTORCORE_API PathRecord* vecGetObjectPath(DrawingRecord* drawing, const ObjectReference* object);
VECTORCORE_API int32_t vecCopyPoint(PointRecord* destination, const PointRecord* source);

}  // extern "C"
