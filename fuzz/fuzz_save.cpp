// Fuzz target: fltSave on drawings decoded from the input (all fourteen object
// types, odd counts and values, non-finite doubles, paths with any type bytes),
// the text checked and loaded again, then the same save with one write failing.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "harness.h"
#include "pixelcore/testing.h"
#include "sdk/records.h"
#include "sdk/status.h"
#include "sdk/vectorcore.h"
#include "vectorcore/vectorcore_ext.h"

using namespace fuzzharness;

namespace {

// kMaxObjects bounds the rounds of the loop in buildDrawing, so layers and refused objects use it
// up as well.
enum : int32_t { kMaxObjects = 48, kMaxPoints = 40 };

// The arrays a descriptor points to while it is added; the kernel copies them.
struct Arrays {
    // The descriptor holds raw pointers into these vectors, so an Arrays must outlive the
    // vecAddObject call and must not be refilled between takeObject and that call.
    std::vector<PointRecord> points;
    std::vector<uint8_t> types;
    // Used by the two outline types, whose descriptors point to this record, which in turn points
    // to the vectors.
    PathRecord path;
};

}  // namespace

static uint32_t takeColour(ByteReader* reader, uint32_t background) {
    switch (takeByte(reader) % 4) {
        case 0:
            return background;
        case 1:
            // Just the low byte of the background counts and the sum wraps: background 0 gives
            // 200, and a low byte of 0xFF gives 455 & 0xFF, which is 199.
            return ((background & 0xFFu) + 200u) & 0xFFu;  // the loader's dark colour
        case 2:
            return 0;
        default:
            return takeWord(reader);
    }
}

static void takePen(ByteReader* reader, PenRecord* pen, uint32_t background) {
    pen->size = sizeof(PenRecord);
    pen->style = takeByte(reader) % 3;
    const uint8_t form = takeByte(reader);
    // One form value in four takes a full 32-bit width, so huge and very negative widths occur;
    // the rest take one signed byte, -128 to 127, where 0xF6 means -10.
    if (form % 4 == 0) {
        pen->widthX = static_cast<int32_t>(takeWord(reader));
    } else {
        pen->widthX = static_cast<int8_t>(takeByte(reader));
    }
    pen->widthY = pen->widthX;
    pen->colour = takeColour(reader, background);
}

static void takeBrush(ByteReader* reader, BrushRecord* brush, uint32_t background) {
    brush->size = sizeof(BrushRecord);
    brush->style = takeByte(reader) % 3;  // 0 solid, 1 hollow, 2 a style the writer fills
    // The colour is read even for a hollow brush, so the bytes used do not depend on the style.
    brush->colour = takeColour(reader, background);
    brush->hatch = 0;
}

static void takePoint(ByteReader* reader, PointRecord* point) {
    point->x = takeReal(reader);
    point->y = takeReal(reader);
    point->z = 0.0;
    point->reserved = 0;
}

// A point count: mostly small, sometimes none at all.
static int32_t takeCount(ByteReader* reader) {
    // The result is 0 to 40, both included: a byte of 40 gives 40 points and a byte of 41 gives
    // none.
    return takeByte(reader) % (kMaxPoints + 1);
}

static void takePoints(ByteReader* reader, Arrays* arrays, int32_t count, bool withTypes) {
    // Both vectors get their final length before any element is filled, so they do not grow later
    // and the data() pointers taken by takeObject stay valid. The types are sized and zeroed even
    // when withTypes is false.
    arrays->points.assign(static_cast<size_t>(count), PointRecord{});
    arrays->types.assign(static_cast<size_t>(count), 0);
    for (int32_t i = 0; i < count; ++i) {
        takePoint(reader, &arrays->points[static_cast<size_t>(i)]);
        if (withTypes) {
            // Any byte: moves, lines, curves, closings and values the writer does not know.
            arrays->types[static_cast<size_t>(i)] = takeByte(reader);
        }
    }
}

// Fills the descriptor of `type` from the input; the arrays stay in `arrays`.
static void takeObject(ByteReader* reader, uint32_t type, ObjectDescriptor* d, Arrays* arrays,
                       uint32_t background) {
    // Fields that a case does not fill stay zero instead of holding stack contents.
    std::memset(d, 0, sizeof(*d));
    d->header.type = type;
    // The order of the reads in each case is the input format. Moving one changes what every
    // stored input of that type decodes to, so an input kept for a finding may stop reproducing
    // it.
    switch (type) {
        case kObjectPoint:
            takePoint(reader, &d->point.position);
            takePen(reader, &d->point.pen, background);
            break;
        case kObjectLine:
            takePoint(reader, &d->line.start);
            takePoint(reader, &d->line.end);
            takePen(reader, &d->line.pen, background);
            break;
        case kObjectRectangle:
            takePoint(reader, &d->rectangle.corner1);
            takePoint(reader, &d->rectangle.corner2);
            takePen(reader, &d->rectangle.pen, background);
            takeBrush(reader, &d->rectangle.brush, background);
            break;
        // Both types are filled through the polyline member. The count is not adjusted to what a
        // Bezier curve needs, so incomplete curves reach the kernel too.
        case kObjectPolyline:
        case kObjectBezier: {
            const int32_t count = takeCount(reader);
            takePoints(reader, arrays, count, false);
            // An empty list is passed as a null pointer with count 0, because data() of an empty
            // vector may or may not be null.
            d->polyline.points = count > 0 ? arrays->points.data() : nullptr;
            d->polyline.count = count;
            takePen(reader, &d->polyline.pen, background);
            break;
        }
        case kObjectPolygon: {
            const int32_t count = takeCount(reader);
            takePoints(reader, arrays, count, false);
            d->polygon.points = count > 0 ? arrays->points.data() : nullptr;
            d->polygon.count = static_cast<uint32_t>(count);
            takePen(reader, &d->polygon.pen, background);
            takeBrush(reader, &d->polygon.brush, background);
            // Read last, after pen and brush: an odd byte closes the polygon, an even one leaves
            // it open.
            d->polygon.closed = takeByte(reader) % 2;
            break;
        }
        case kObjectEllipse:
            takePoint(reader, &d->ellipse.centre);
            takePen(reader, &d->ellipse.pen, background);
            takeBrush(reader, &d->ellipse.brush, background);
            // Radii are passed as read, so zero, negative, infinite and NaN values all occur.
            d->ellipse.radiusX = takeReal(reader);
            d->ellipse.radiusY = takeReal(reader);
            break;
        case kObjectCircle:
            takePoint(reader, &d->circle.centre);
            takePen(reader, &d->circle.pen, background);
            takeBrush(reader, &d->circle.brush, background);
            d->circle.radius = takeReal(reader);
            break;
        case kObjectArc:
            takePoint(reader, &d->arc.centre);
            takePen(reader, &d->arc.pen, background);
            d->arc.radius = takeReal(reader);
            d->arc.startAngle = takeReal(reader);
            d->arc.sweepAngle = takeReal(reader);
            break;
        case kObjectOutline:
        case kObjectFlaggedOutline: {
            // Points and type bytes come from one takePoints call, so both arrays have exactly
            // count entries. The plain outline then reads just a pen, while the flagged one reads
            // a word and a real before its pen.
            const int32_t count = takeCount(reader);
            takePoints(reader, arrays, count, true);
            arrays->path.count = count;
            arrays->path.points = count > 0 ? arrays->points.data() : nullptr;
            arrays->path.types = count > 0 ? arrays->types.data() : nullptr;
            if (type == kObjectOutline) {
                d->outline.path = &arrays->path;
                takePen(reader, &d->outline.pen, background);
            } else {
                d->flaggedOutline.path = &arrays->path;
                d->flaggedOutline.flags = takeWord(reader);
                d->flaggedOutline.value = takeReal(reader);
                takePen(reader, &d->flaggedOutline.pen, background);
            }
            break;
        }
        // Pie and chord share the chord member; header.type alone tells them apart.
        case kObjectPie:
        case kObjectChord:
            takePoint(reader, &d->chord.centre);
            takePen(reader, &d->chord.pen, background);
            takeBrush(reader, &d->chord.brush, background);
            d->chord.radius = takeReal(reader);
            d->chord.startAngle = takeReal(reader);
            d->chord.sweepAngle = takeReal(reader);
            break;
        case kObjectPath: {
            const int32_t count = takeCount(reader);
            takePoints(reader, arrays, count, true);
            // Unlike the outlines, this type carries the arrays in the descriptor itself, so
            // arrays->path is not touched.
            d->path.points = count > 0 ? arrays->points.data() : nullptr;
            d->path.types = count > 0 ? arrays->types.data() : nullptr;
            d->path.count = count;
            takePen(reader, &d->path.pen, background);
            break;
        }
        default:
            break;  // a type code the kernel refuses
    }
}

static void addLayer(DrawingRecord* drawing) {
    LayerRecord record;
    std::memset(&record, 0, sizeof(record));
    record.size = sizeof(LayerRecord);
    // Later layers are requested under the same name, so a drawing can be asked to hold several
    // called "Layer1".
    std::strcpy(record.name, "Layer1");
    record.visible = 1;
    LayerReference layer;
    std::memset(&layer, 0, sizeof(layer));
    // The new layer becomes active only if it was added; otherwise the choice of active layer is
    // left alone.
    if (vecAddLayer(drawing, &record, &layer, 4) == 1) {
        vecSetActiveLayer(drawing, &layer);
    }
}

static void buildDrawing(ByteReader* reader, DrawingRecord* drawing) {
    // An even first byte gives background 0 and uses no more input; an odd one takes four further
    // bytes.
    const uint32_t background = takeByte(reader) % 2 == 0 ? 0u : takeWord(reader);
    vecSetBackground(drawing, background);
    addLayer(drawing);
    // Every round takes at least one byte while input remains, so the loop ends at 48 rounds or at
    // the end of the input. An object cut off by that end is completed with zero bytes.
    for (int32_t n = 0; n < kMaxObjects && !exhausted(reader); ++n) {
        const uint8_t code = takeByte(reader);
        // Must come before the modulo, which would turn 0xFF into the refused type 15.
        if (code == 0xFF) {
            addLayer(drawing);  // a later layer, as a polarity change makes one
            continue;
        }
        // A code of 0x13 is 19, and 19 % 16 selects type 3.
        const uint32_t type = code % 16;  // 0 and 15 are not object types
        ObjectDescriptor descriptor;
        Arrays arrays;
        takeObject(reader, type, &descriptor, &arrays, background);
        ObjectReference object;
        std::memset(&object, 0, sizeof(object));
        // A refused object takes no rotation byte, so the next byte is already the next object's
        // code.
        if (vecAddObject(drawing, 0, type, &descriptor, &object) != 1) {
            continue;
        }
        // About one object in four is rotated after it is added, through the reference
        // vecAddObject was given; the angle may be non-finite.
        if (takeByte(reader) % 4 == 0) {
            RotationRecord turn;
            std::memset(&turn, 0, sizeof(turn));
            turn.angle = takeReal(reader);
            vecRotateObject(drawing, &turn, &object, nullptr, 1);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Balance before = takeBalance();
    DrawingRecord drawing;
    std::memset(&drawing, 0, sizeof(drawing));
    vecInit(&drawing);
    ByteReader reader = {data, size, 0};
    buildDrawing(&reader, &drawing);

    MemoryFile output;
    if (!makeFile(&output, nullptr, 0)) {
        // The drawing exists before the output file does, so this early return has to free it as
        // well.
        vecFree(&drawing);
        return 0;
    }
    krnTestReset();
    const int32_t status = saveAndCheck(&drawing, &output, "save");
    const int32_t writes = krnTestWriteCount();
    // The drawing is still alive while before was taken ahead of it, so this check needs the live
    // drawing's own memory to stay out of the block count.
    checkBalance(before, "save");
    // -5: a number too long for its text or more sizes than the aperture table holds.
    if (status != kStatusOk && status != kStatusWriteFailed) {
        fail("save", "a status no save of a valid drawing may end with");
    }
    // A failed save may leave partial text, so only a successful one is loaded again and repeated
    // with a failing write.
    if (status == kStatusOk) {
        const int32_t reloaded = loadVector(output.path, nullptr);
        checkBalance(before, "load of a saved drawing");
        if (reloaded != kStatusOk && reloaded != kStatusNothing) {
            fail("load of a saved drawing", "the writer's text does not load");
        }
        // Every write of the save is needed: failing any one of them fails the save.
        krnTestReset();
        // The modulo needs writes above zero; a successful save has at least put out its trailer.
        // With 12 writes and a hash of 30, nth is 1 + 6, the seventh write.
        const int32_t nth = 1 + static_cast<int32_t>(hashOf(data, size) % writes);
        krnTestFailWrite(nth);
        // Saves over the same file, which is why the reload of the good text comes first.
        const int32_t failed = saveAndCheck(&drawing, &output, "save with a failed write");
        // Disarmed before any further check, since the setting lives in the kernel's test hooks
        // and not in this call.
        krnTestFailWrite(0);
        checkBalance(before, "save with a failed write");
        if (failed != kStatusWriteFailed) {
            fail("save with a failed write", "the failed write was not reported");
        }
    }
    closeFile(&output);
    vecFree(&drawing);
    return 0;
}
