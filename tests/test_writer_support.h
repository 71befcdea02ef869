// Drawings for the writer's tests, built through the vector kernel as a host
// would, and the save of one drawing into a temporary file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/vectorcore.h"
#include "support/records.h"
#include "support/support.h"
#include "writer/writer.h"

namespace writertest {

constexpr uint32_t kDark = 0xC8;   // the loader's dark colour on a background of 0
constexpr uint32_t kClear = 0x00;  // the background colour

// With the 4.3 format and inches set here, the last digit of a coordinate is a thousandth of an
// inch: 1.5 inches is written as 1500.
inline const std::string kHeader =
    "G04 Velmora Products RS-274X Output*\r\n\r\n%FSLAX43Y43*%\r\n%MOIN*%\r\n%ASAXBY*%\r\n"
    "%SFA1.000000B1.000000*%\r\n%IPPOS*%\r\n";
inline const std::string kTrailer = "\r\n%M02*%\r\n";

// An initialised drawing with one active layer, released at the end of scope.
struct Drawing {
    DrawingRecord record;
    // The order matters: the record is zeroed and initialised before a layer is added, and the
    // reference that vecAddLayer receives is then passed on to make that layer active.
    Drawing() {
        std::memset(&record, 0, sizeof(record));
        vecInit(&record);
        LayerRecord layer;
        std::memset(&layer, 0, sizeof(layer));
        layer.size = sizeof(LayerRecord);
        std::strcpy(layer.name, "Layer1");
        layer.visible = 1;
        LayerReference reference;
        std::memset(&reference, 0, sizeof(reference));
        vecAddLayer(&record, &layer, &reference, 4);
        vecSetActiveLayer(&record, &reference);
    }
    ~Drawing() { vecFree(&record); }
    // A copy would hold the same kernel data, and both destructors would free it.
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
};

inline PointRecord at(double x, double y) {
    return testsupport::point(x, y);
}

inline PenRecord pen(int32_t width, uint32_t colour = kDark) {
    return testsupport::pen(width, colour);
}

inline BrushRecord solid(uint32_t colour = kDark) {
    return testsupport::brush(colour);
}

// Has the same dark colour as solid(), so a test that swaps the two changes only the style.
inline BrushRecord hollow() {
    return testsupport::brush(kDark, kBrushHollow);
}

// Adds the descriptor as an object of `type`; 1 on success.
inline int32_t add(Drawing& drawing, uint32_t type, ObjectDescriptor descriptor,
                   ObjectReference* reference = nullptr) {
    // Works on its own copy of the descriptor, though pointers in it still lead to the caller's
    // arrays. Size and type are set after vecInitObject, so that nothing it does can undo them.
    vecInitObject(&descriptor);
    descriptor.header.size = descriptorSize(type);
    descriptor.header.type = type;
    return vecAddObject(&drawing.record, 0, type, &descriptor, reference);
}

// The helpers below start from zeros, so a field they do not set is 0 or null rather than stack
// contents.
inline ObjectDescriptor blank() {
    ObjectDescriptor descriptor;
    std::memset(&descriptor, 0, sizeof(descriptor));
    return descriptor;
}

inline int32_t addPoint(Drawing& d, PointRecord p, PenRecord pn) {
    ObjectDescriptor o = blank();
    o.point.position = p;
    o.point.pen = pn;
    return add(d, kObjectPoint, o);
}

inline int32_t addLine(Drawing& d, PointRecord a, PointRecord b, PenRecord pn = pen(0)) {
    ObjectDescriptor o = blank();
    o.line.start = a;
    o.line.end = b;
    o.line.pen = pn;
    return add(d, kObjectLine, o);
}

inline int32_t addRectangle(Drawing& d, PointRecord c1, PointRecord c2, PenRecord pn,
                            BrushRecord br) {
    ObjectDescriptor o = blank();
    o.rectangle.corner1 = c1;
    o.rectangle.corner2 = c2;
    o.rectangle.pen = pn;
    o.rectangle.brush = br;
    return add(d, kObjectRectangle, o);
}

// Types 4 (polyline) and 5 (Bezier curve).
inline int32_t addPolyline(Drawing& d, uint32_t type, std::vector<PointRecord> points,
                           PenRecord pn = pen(0)) {
    ObjectDescriptor o = blank();
    // The vector is a parameter and lives until add() has returned, so the pointer holds for the
    // whole call. An empty vector gives null with a count of 0, since data() need not be null
    // then.
    o.polyline.points = points.empty() ? nullptr : points.data();
    o.polyline.count = static_cast<int32_t>(points.size());
    o.polyline.pen = pn;
    return add(d, type, o);
}

inline int32_t addPolygon(Drawing& d, std::vector<PointRecord> points, PenRecord pn,
                          BrushRecord br) {
    ObjectDescriptor o = blank();
    o.polygon.points = points.empty() ? nullptr : points.data();
    o.polygon.count = static_cast<uint32_t>(points.size());
    o.polygon.pen = pn;
    o.polygon.brush = br;
    // Set for each polygon built here; a test that needs an open one has to fill the descriptor
    // itself.
    o.polygon.closed = 1;
    return add(d, kObjectPolygon, o);
}

inline int32_t addEllipse(Drawing& d, PointRecord centre, double rx, double ry, PenRecord pn,
                          BrushRecord br) {
    ObjectDescriptor o = blank();
    o.ellipse.centre = centre;
    o.ellipse.pen = pn;
    o.ellipse.brush = br;
    o.ellipse.radiusX = rx;
    o.ellipse.radiusY = ry;
    return add(d, kObjectEllipse, o);
}

inline int32_t addCircle(Drawing& d, PointRecord centre, double radius, PenRecord pn,
                         BrushRecord br) {
    ObjectDescriptor o = blank();
    o.circle.centre = centre;
    o.circle.pen = pn;
    o.circle.brush = br;
    o.circle.radius = radius;
    return add(d, kObjectCircle, o);
}

// Takes a start angle and a sweep, not an end angle.
inline int32_t addArc(Drawing& d, PointRecord centre, double radius, double start, double sweep,
                      PenRecord pn = pen(0)) {
    ObjectDescriptor o = blank();
    o.arc.centre = centre;
    o.arc.pen = pn;
    o.arc.radius = radius;
    o.arc.startAngle = start;
    o.arc.sweepAngle = sweep;
    return add(d, kObjectArc, o);
}

// Types 11 (pie) and 12 (chord).
inline int32_t addPieOrChord(Drawing& d, uint32_t type, PointRecord centre, double radius,
                             double start, double sweep, PenRecord pn, BrushRecord br) {
    // Both types are filled through the chord member; only the type passed to add() tells them
    // apart.
    ObjectDescriptor o = blank();
    o.chord.centre = centre;
    o.chord.pen = pn;
    o.chord.brush = br;
    o.chord.radius = radius;
    o.chord.startAngle = start;
    o.chord.sweepAngle = sweep;
    return add(d, type, o);
}

inline int32_t addPath(Drawing& d, std::vector<PointRecord> points, std::vector<uint8_t> types,
                       PenRecord pn = pen(0)) {
    ObjectDescriptor o = blank();
    o.path.points = points.empty() ? nullptr : points.data();
    o.path.types = types.empty() ? nullptr : types.data();
    // One count serves both arrays and comes from the points, so the caller must give `types` the
    // same length.
    o.path.count = static_cast<int32_t>(points.size());
    o.path.pen = pn;
    return add(d, kObjectPath, o);
}

// Types 10 and 14: the outline goes in as a PathRecord pointer at byte 32.
inline int32_t addOutline(Drawing& d, uint32_t type, std::vector<PointRecord> points,
                          std::vector<uint8_t> types, PenRecord pn = pen(0),
                          ObjectReference* reference = nullptr) {
    // A local record is enough, because it and both vectors stay alive until add() returns. A
    // caller that needs to reach the object afterwards passes a reference.
    PathRecord path;
    path.count = static_cast<int32_t>(points.size());
    path.points = points.empty() ? nullptr : points.data();
    path.types = types.empty() ? nullptr : types.data();
    ObjectDescriptor o = blank();
    o.outline.path = &path;
    // The pen lies in a different member for each type. The flagged form also carries a number,
    // here one that differs from the zero blank() leaves.
    if (type == kObjectOutline) {
        o.outline.pen = pn;
    } else {
        o.flaggedOutline.pen = pn;
        o.flaggedOutline.value = -2.5;
    }
    return add(d, type, o, reference);
}

struct Saved {
    int32_t status;
    std::string text;
};

// Removes an older file first, so that a save which fails early cannot return the text of the one
// before. Calls with the default name reuse one path, but each result keeps its own copy of the
// text.
inline Saved save(Drawing& drawing, const std::string& name = "saved.gbr") {
    const std::string path = testsupport::tempPath(name);
    std::remove(path.c_str());
    const int32_t status = writeGerber(&drawing.record, path.c_str());
    // The text is read whatever the status, so a test can also check what a failed save left.
    return {status, testsupport::readFile(path)};
}

inline bool endsWith(const std::string& text, const std::string& end) {
    // The length is tested first, since the unsigned subtraction would wrap for a text shorter
    // than the ending.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

inline size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Moves on by one character, not by the length of the part, so overlapping matches count:
    // "aaa" holds "aa" twice.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace writertest
