// One-line text descriptions of stored objects, the form the host prints and
// the tests compare against.
#include <cstdio>
#include <cstring>
#include <string>

#include "drawingstate.h"
#include "kinds.h"
#include "vectorcore_ext.h"

using namespace vecstate;

// Ten significant digits with trailing zeros dropped: 2.50 gives "2.5" and 12345678901 gives
// "1.23456789e+10". The longest result, with sign, point and a three-digit exponent, stays well
// inside the 40 bytes.
static void appendNumber(std::string* text, double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof(buffer), "%.10g", value);
    text->append(buffer);
}

static void appendPoint(std::string* text, const PointRecord& point) {
    text->push_back('(');
    appendNumber(text, point.x);
    text->push_back(',');
    appendNumber(text, point.y);
    text->push_back(')');
}

// The mask drops the top byte, so the text is exactly six hex digits, zero-padded: 0xFF0000FF
// gives "0000ff". Without it a set top byte would lengthen the field.
static void appendColour(std::string* text, uint32_t colour) {
    char buffer[12];
    std::snprintf(buffer, sizeof(buffer), "%06x", static_cast<unsigned>(colour & 0xFFFFFFu));
    text->append(buffer);
}

static void appendCount(std::string* text, size_t count) {
    text->append("n=");
    text->append(std::to_string(count));
}

// Two points read as "n=2 (0,0) (5,2.5)"; an empty array leaves just "n=0".
static void appendPoints(std::string* text, const PointSpan& points) {
    appendCount(text, points.size());
    for (const PointRecord& point : points) {
        text->push_back(' ');
        appendPoint(text, point);
    }
}

static void appendPath(std::string* text, const KernelObject& object) {
    appendCount(text, object.points.size());
    for (size_t i = 0; i < object.points.size(); ++i) {
        text->push_back(' ');
        appendPoint(text, object.points[i]);
        text->push_back('/');
        // The type bytes are a separate array that may be shorter than the points; a point without
        // one prints 0 instead of reading past the end.
        text->append(std::to_string(i < object.pathTypes.size() ? object.pathTypes[i] : 0));
    }
}

// Takes plain values rather than a descriptor, because arcs and pies or chords keep them in
// different descriptor members.
static void appendArc(std::string* text, const PointRecord& centre, double radius, double start,
                      double sweep) {
    text->append("centre=");
    appendPoint(text, centre);
    text->append(" r=");
    appendNumber(text, radius);
    text->append(" start=");
    appendNumber(text, start);
    text->append(" sweep=");
    appendNumber(text, sweep);
}

static std::string describe(const KernelObject& object) {
    const ObjectDescriptor& d = object.descriptor;
    std::string text = kindName(object.type);
    text.append(" layer=");
    // Layer ids are index + 1, so this prints the zero-based index. The signed cast makes an id of
    // 0 come out as -1 rather than a huge unsigned number.
    text.append(std::to_string(static_cast<int32_t>(object.layer) - 1));
    text.push_back(' ');
    switch (object.type) {
        case kObjectPoint:
            text.append("at=");
            appendPoint(&text, d.point.position);
            break;
        case kObjectLine:
            appendPoint(&text, d.line.start);
            text.append("->");
            appendPoint(&text, d.line.end);
            break;
        case kObjectRectangle:
            appendPoint(&text, d.rectangle.corner1);
            text.push_back('-');
            appendPoint(&text, d.rectangle.corner2);
            break;
        case kObjectPolyline:
        case kObjectBezier:
        case kObjectPolygon:
            appendPoints(&text, object.points);
            break;
        case kObjectEllipse:
            text.append("centre=");
            appendPoint(&text, d.ellipse.centre);
            text.append(" rx=");
            appendNumber(&text, d.ellipse.radiusX);
            text.append(" ry=");
            appendNumber(&text, d.ellipse.radiusY);
            break;
        case kObjectCircle:
            text.append("centre=");
            appendPoint(&text, d.circle.centre);
            text.append(" r=");
            appendNumber(&text, d.circle.radius);
            break;
        case kObjectArc:
            appendArc(&text, d.arc.centre, d.arc.radius, d.arc.startAngle, d.arc.sweepAngle);
            break;
        case kObjectPie:
        // Pies are read through the chord member too, which holds only while both kinds lay out
        // these fields alike.
        case kObjectChord:
            appendArc(&text, d.chord.centre, d.chord.radius, d.chord.startAngle,
                      d.chord.sweepAngle);
            break;
        // Kinds not named above, the outlines and paths with type bytes among them, are written as
        // points with their types.
        default:
            appendPath(&text, object);
            break;
    }
    const PenRecord& pen = penOf(object);
    text.append(" pen=");
    text.append(std::to_string(pen.widthX));
    text.push_back('/');
    text.append(std::to_string(pen.widthY));
    text.push_back('/');
    appendColour(&text, pen.colour);
    // Kinds without a brush give null, and their line ends after the pen.
    const BrushRecord* brush = brushOf(object);
    if (brush != nullptr) {
        if (brush->style == kBrushHollow) {
            text.append(" hollow");
        } else {
            text.append(" brush=");
            appendColour(&text, brush->colour);
        }
    }
    return text;
}

extern "C" {

// Returns the characters written, without the terminator. A longer line is cut to fit: size 8
// leaves room for 7 characters and returns 7, so a result of size - 1 can mean a cut line.
VECTORCORE_API int32_t vecDescribeObject(DrawingRecord* drawing, const ObjectReference* object,
                                         char* text, int32_t size) {
    const ObjectHandle* found = findHandle(stateOf(drawing), object);
    if (found == nullptr || (text == nullptr && size > 0)) {
        return kStatusInvalid;
    }
    // A null buffer is accepted with size 0. The object is looked up first, so a bad reference is
    // still reported as invalid.
    if (size <= 0) {
        return 0;
    }
    try {
        // The dereferenced view only borrows the object's arrays, but the string owns its text, so
        // nothing borrowed outlives this statement.
        const std::string line = describe(**found);
        const size_t room = static_cast<size_t>(size) - 1;
        const size_t length = line.size() < room ? line.size() : room;
        std::memcpy(text, line.data(), length);
        text[length] = '\0';
        return static_cast<int32_t>(length);
    } catch (const std::bad_alloc&) {
        return kStatusNoMemory;
    }
}

}  // extern "C"
