// The vector kernel stand-in as the module relies on it: drawings that own
// their objects, layers, enumeration, read-back, rotation, copies and sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sdk/vectorcore.h"
#include "support/records.h"
#include "vectorcore/vectorcore_ext.h"

namespace {

using testsupport::blank;
using testsupport::point;

// Colours are laid out as 0x00BBGGRR and printed as six hex digits, so 0xC8 shows up as 0000c8 in
// the expected descriptions. Changing this value means changing the pen and brush parts of those
// strings too.
constexpr uint32_t kDark = 0xC8;
constexpr double kPi = 3.14159265358979323846;

// The width goes into two fields, and a description prints both: pen(2) reads back as
// pen=2/2/0000c8. The default colour keeps most expected strings the same at their end.
PenRecord pen(int32_t width, uint32_t colour = kDark) {
    return {20, 0, width, width, colour};
}

// A solid brush is described by its colour, as brush=0000c8, while kBrushHollow makes the
// description end in the word hollow and leaves the colour out.
BrushRecord brush(uint32_t colour = kDark, uint32_t style = kBrushSolid) {
    return {16, style, colour, 0};
}

// Width 0 gives a hairline that adds nothing to the extents. Other widths are in the units of the
// coordinates: with width 2, a line ending at x = 12 reaches x = 13.
ObjectDescriptor line(double x1, double y1, double x2, double y2, int32_t width = 0) {
    ObjectDescriptor d = blank(kObjectLine);
    d.line.start = point(x1, y1);
    d.line.end = point(x2, y2);
    d.line.pen = pen(width);
    return d;
}

ObjectDescriptor rectangle(double x1, double y1, double x2, double y2) {
    ObjectDescriptor d = blank(kObjectRectangle);
    d.rectangle.corner1 = point(x1, y1);
    d.rectangle.corner2 = point(x2, y2);
    d.rectangle.pen = pen(0);
    d.rectangle.brush = brush();
    return d;
}

// The descriptor borrows the vertex array, so the array must stay alive until the call that takes
// the descriptor has returned. Nothing is checked here, which lets a test build a polygon with a
// null array and a count of 3 to see it refused.
ObjectDescriptor polygon(PointRecord* points, uint32_t count) {
    ObjectDescriptor d = blank(kObjectPolygon);
    d.polygon.points = points;
    d.polygon.count = count;
    d.polygon.pen = pen(0);
    d.polygon.brush = brush();
    d.polygon.closed = 1;
    return d;
}

// Angles are in degrees, counterclockwise from the positive x axis with y up. A negative sweep
// runs clockwise: start 135 with sweep -90 covers the same ground as start 45 with sweep 90.
ObjectDescriptor arc(double cx, double cy, double r, double start, double sweep, int32_t w = 0) {
    ObjectDescriptor d = blank(kObjectArc);
    d.arc.centre = point(cx, cy);
    d.arc.pen = pen(w);
    d.arc.radius = r;
    d.arc.startAngle = start;
    d.arc.sweepAngle = sweep;
    return d;
}

ObjectDescriptor circle(double cx, double cy, double r) {
    ObjectDescriptor d = blank(kObjectCircle);
    d.circle.centre = point(cx, cy);
    d.circle.pen = pen(0);
    d.circle.brush = brush();
    d.circle.radius = r;
    return d;
}

// Pies and chords share one descriptor layout, so the caller passes the type that tells them
// apart. It is stored in the header by blank and is what the description later names.
ObjectDescriptor chord(uint32_t type, double cx, double cy, double r, double start, double sweep) {
    ObjectDescriptor d = blank(type);
    d.chord.centre = point(cx, cy);
    d.chord.pen = pen(0);
    d.chord.brush = brush();
    d.chord.radius = r;
    d.chord.startAngle = start;
    d.chord.sweepAngle = sweep;
    return d;
}

ObjectDescriptor ellipse(double cx, double cy, double rx, double ry) {
    ObjectDescriptor d = blank(kObjectEllipse);
    d.ellipse.centre = point(cx, cy);
    d.ellipse.pen = pen(0);
    d.ellipse.brush = brush();
    d.ellipse.radiusX = rx;
    d.ellipse.radiusY = ry;
    return d;
}

// The user pointer must be a vector of ObjectReference, since the cast cannot check it. Each
// reference is copied by value, and returning 1 keeps the walk going to the next object.
int32_t collect(DrawingRecord*, ObjectReference* object, void* user) {
    static_cast<std::vector<ObjectReference>*>(user)->push_back(*object);
    return 1;
}

// Each test starts with an empty drawing whose single layer, Layer1, is active. That layer has
// index 0, which is why the expected descriptions say layer=0. A test that frees the drawing
// itself has to initialise it again before it ends, so that TearDown finds a live one.
class VectorcoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vecInit(&drawing), 1);
        ASSERT_EQ(addLayer(&drawing, "Layer1", true), 1);
    }
    void TearDown() override { vecFree(&drawing); }

    // Returns 1 only if each step it was asked for worked, and otherwise the status of the step
    // that did not. Adding a layer does not make it active, so activation needs the second call
    // with the reference that vecAddLayer filled in.
    static int32_t addLayer(DrawingRecord* target, const char* name, bool activate) {
        LayerRecord record;
        // Clearing the whole record first gives the fields not set below a known value of zero and
        // pads the name with NULs.
        std::memset(&record, 0, sizeof(record));
        record.size = sizeof(record);
        std::strncpy(record.name, name, sizeof(record.name));
        record.visible = 1;
        LayerReference layer = {0, 0};
        const int32_t status = vecAddLayer(target, &record, &layer, 4);
        if (status == 1 && activate) {
            return vecSetActiveLayer(target, &layer);
        }
        return status;
    }

    ObjectReference add(const ObjectDescriptor& d) { return addTo(&drawing, d); }

    // Layer 0 in the add call stands for the active layer, so one must have been activated before.
    // The check is an EXPECT because a gtest ASSERT returns without a value and cannot be used in
    // a function that returns one.
    static ObjectReference addTo(DrawingRecord* target, const ObjectDescriptor& d) {
        ObjectReference object;
        // The filler makes unwritten bytes visible: the kernel has to set the complete reference,
        // including its reserved bytes, which another test expects to be zero.
        std::memset(&object, 0xEE, sizeof(object));
        EXPECT_EQ(vecAddObject(target, 0, d.header.type, &d, &object), 1);
        return object;
    }

    // The walk gives references in the order the objects were added, so tests may index the
    // result. It returns a snapshot; objects added later do not appear in it.
    static std::vector<ObjectReference> objects(DrawingRecord* target) {
        std::vector<ObjectReference> all;
        EXPECT_EQ(vecEnumObjects(target, collect, &all, 0), 1);
        return all;
    }

    // A negative status becomes text such as <-13>, so a failed description shows up as a readable
    // mismatch in a string comparison instead of leaving an unset buffer to be read.
    static std::string describe(DrawingRecord* target, const ObjectReference& object) {
        char text[2048];
        const int32_t length = vecDescribeObject(target, &object, text, sizeof(text));
        return length < 0 ? "<" + std::to_string(length) + ">" : std::string(text);
    }

    // One line per object in drawing order. Comparing two dumps therefore compares the kind,
    // layer, order and printed geometry of two drawings at once.
    static std::vector<std::string> dump(DrawingRecord* target) {
        std::vector<std::string> lines;
        for (const ObjectReference& object : objects(target)) {
            lines.push_back(describe(target, object));
        }
        return lines;
    }

    // Left uninitialised on purpose until SetUp, since vecInit has to cope with whatever bytes the
    // record holds.
    DrawingRecord drawing;
};

using Lines = std::vector<std::string>;

// ---- drawing lifecycle ---------------------------------------------------------------------

TEST(VectorcoreDrawing, InitLeavesTheModuleFieldsAndTrustsNothingItFinds) {
    // The module stores its flags word in a record fresh from its allocator and
    // only then calls vecInit; a record that looks initialised must not be trusted.
    DrawingRecord first;
    ASSERT_EQ(vecInit(&first), 1);
    DrawingRecord garbage;
    std::memset(&garbage, 0xA5, sizeof(garbage));
    std::memcpy(&garbage, &first, 8);  // magic and the state pointer of another drawing
    // These module fields lie behind the first 8 bytes. They get distinct values so that the
    // comparison after vecInit would notice if it cleared or rewrote them.
    garbage.flags = 0x2002;
    garbage.rect[0] = 1;
    garbage.rect[3] = 480;
    garbage.paintFlag = 1;
    DrawingRecord before;
    std::memcpy(&before, &garbage, sizeof(garbage));

    ASSERT_EQ(vecInit(&garbage), 1);
    // The comparison starts at byte 8 because vecInit may write just the magic and the state
    // pointer before it. Everything after them must come through bit for bit.
    EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(&garbage) + 8,
                          reinterpret_cast<uint8_t*>(&before) + 8, sizeof(garbage) - 8),
              0);
    // The record carried the other drawing's state pointer. Adopting it would leave two records
    // with one state, and releasing either would pull it away from the other.
    EXPECT_NE(garbage.kernelState, first.kernelState);
    EXPECT_EQ(vecPrepareDrawing(&garbage), 1);
    EXPECT_EQ(vecObjectCount(&garbage), 0);
    EXPECT_EQ(vecLayerCount(&garbage), 0);
    EXPECT_EQ(vecGetBackground(&garbage), 0u);

    // A byte copy of an initialised record does not own its state either.
    DrawingRecord copied;
    std::memcpy(&copied, &first, sizeof(first));
    // Magic and pointer both match a live drawing here, yet the copy must be refused. If vecFree
    // accepted it, the later release of first would free the same state again.
    EXPECT_EQ(vecObjectCount(&copied), -13);
    EXPECT_EQ(vecFree(&copied), -13);

    EXPECT_EQ(vecFree(&garbage), 1);
    EXPECT_EQ(garbage.magic, 0u);
    EXPECT_EQ(garbage.kernelState, nullptr);
    // The unary plus turns the field into a temporary value, so the gtest macro does not bind a
    // reference to the field inside the record. The value shows that releasing a drawing leaves
    // the module's flags alone.
    EXPECT_EQ(+garbage.flags, 0x2002u);
    EXPECT_EQ(vecFree(&garbage), -13);  // a second release is harmless
    EXPECT_EQ(vecFree(&first), 1);
}

// Runs the drawing functions against four kinds of bad record: null, all zero, filled with a
// pattern, and already released. The usual answer is -13; functions whose result is not a status
// have their own value for a refusal.
TEST(VectorcoreDrawing, NullAndUninitialisedDrawingsAreRefused) {
    DrawingRecord zero;
    std::memset(&zero, 0, sizeof(zero));
    DrawingRecord garbage;
    std::memset(&garbage, 0x5A, sizeof(garbage));
    DrawingRecord released;
    ASSERT_EQ(vecInit(&released), 1);
    ASSERT_EQ(vecFree(&released), 1);

    // The descriptor, layer, rotation and origin are well formed, so that a refusal of the calls
    // using them is down to the drawing and not to another argument.
    ObjectDescriptor d = line(0, 0, 1, 1);
    ObjectReference object = {1, kObjectLine, {}};
    LayerRecord layerRecord = {57, "Layer1", 1, 0, 0};
    LayerReference layer = {1, 0};
    RotationRecord rotation = {0, 0, 90, 0};
    OriginPoint origin = {0, 0};
    char text[64];
    double extent = 0.0;
    int32_t width = 10, height = 10;
    // The cast gives the null entry the same type as the other three, which the initializer list
    // needs to deduce its element type.
    for (DrawingRecord* bad : {static_cast<DrawingRecord*>(nullptr), &zero, &garbage, &released}) {
        SCOPED_TRACE(bad == nullptr    ? "null"
                     : bad == &zero    ? "zero"
                     : bad == &garbage ? "garbage"
                                       : "released");
        EXPECT_EQ(vecPrepareDrawing(bad), -13);
        EXPECT_EQ(vecFree(bad), -13);
        EXPECT_EQ(vecCopy(bad, bad, 0), -13);
        EXPECT_EQ(vecSetBackground(bad, 5), -13);
        // The background getter returns a colour and has no room for a status, so it answers 0,
        // the same as a fresh drawing does.
        EXPECT_EQ(vecGetBackground(bad), 0u);
        EXPECT_EQ(vecResetTranslation(bad, 0, 0), -13);
        EXPECT_EQ(vecResetRotation(bad, 0), -13);
        EXPECT_EQ(vecResetScale(bad, 0), -13);
        EXPECT_EQ(vecSetOrigin(bad, &origin), -13);
        EXPECT_EQ(vecComputeSize(bad, 0, &width, &height), -13);
        EXPECT_EQ(vecGetActiveLayer(bad, &layer), -13);
        EXPECT_EQ(vecAddLayer(bad, &layerRecord, &layer, 4), -13);
        EXPECT_EQ(vecSetActiveLayer(bad, &layer), -13);
        EXPECT_EQ(vecAddObject(bad, 0, kObjectLine, &d, &object), -13);
        EXPECT_EQ(vecRotateObject(bad, &rotation, &object, nullptr, 1), -13);
        // The null user pointer would be dereferenced by collect on its first call, so the drawing
        // has to be refused before any callback runs.
        EXPECT_EQ(vecEnumObjects(bad, collect, nullptr, 0), -13);
        EXPECT_EQ(vecGetObject(bad, &object, kObjectLine, &d), -13);
        EXPECT_EQ(vecSetObject(bad, &object, kObjectLine, &d), -13);
        EXPECT_EQ(vecGetObjectPath(bad, &object), nullptr);
        EXPECT_EQ(vecObjectCount(bad), -13);
        EXPECT_EQ(vecLayerCount(bad), -13);
        // The result is a layer index, and 0 is a valid one, hence -1 here where a status function
        // would give -13.
        EXPECT_EQ(vecGetObjectLayer(bad, &object), -1);
        EXPECT_EQ(vecGetLayerName(bad, 0, text, sizeof(text)), -13);
        EXPECT_EQ(vecGetExtents(bad, &extent, &extent, &extent, &extent), -13);
        EXPECT_EQ(vecDescribeObject(bad, &object, text, sizeof(text)), -13);
        EXPECT_EQ(vecPaint(nullptr, bad, 1), -13);
    }
    EXPECT_EQ(vecInit(nullptr), -13);
    EXPECT_EQ(vecInitObject(nullptr), -13);
    EXPECT_EQ(vecCopyPoint(nullptr, nullptr), -13);
    EXPECT_EQ(vecFreeObject(kObjectPolygon, nullptr), -13);
}

TEST_F(VectorcoreTest, BackgroundViewAndPoints) {
    EXPECT_EQ(vecGetBackground(&drawing), 0u);
    EXPECT_EQ(vecSetBackground(&drawing, 0x00123456), 1);
    EXPECT_EQ(vecGetBackground(&drawing), 0x00123456u);
    EXPECT_EQ(vecResetTranslation(&drawing, 0, 0), 1);
    EXPECT_EQ(vecResetRotation(&drawing, 0), 1);
    EXPECT_EQ(vecResetScale(&drawing, 0), 1);
    const OriginPoint origin = {0, 0};
    EXPECT_EQ(vecSetOrigin(&drawing, &origin), 1);
    EXPECT_EQ(vecSetOrigin(&drawing, nullptr), -13);

    const PointRecord source = point(1.5, -2.5);
    // The target starts with other values than the source, so a copy that did nothing would fail
    // the byte comparison below.
    PointRecord target = point(9, 9);
    EXPECT_EQ(vecCopyPoint(&target, &source), 1);
    EXPECT_EQ(std::memcmp(&target, &source, sizeof(source)), 0);
}

// ---- layers ---------------------------------------------------------------------------------

TEST(VectorcoreLayers, AddingDoesNotActivateAndObjectsFollowTheActiveLayer) {
    // This test needs a drawing without an active layer, which the fixture would already have set
    // up, so it makes its own and must free it at the end.
    DrawingRecord drawing;
    ASSERT_EQ(vecInit(&drawing), 1);
    LayerReference active = {0, 0};
    // A valid drawing with no active layer answers 0, which differs from the -13 given for a bad
    // drawing.
    EXPECT_EQ(vecGetActiveLayer(&drawing, &active), 0);
    const ObjectDescriptor d = line(0, 0, 1, 0);
    EXPECT_EQ(vecAddObject(&drawing, 0, kObjectLine, &d, nullptr), -13);  // no active layer

    LayerRecord record;
    std::memset(&record, 'x', sizeof(record));  // a name without its NUL
    record.size = sizeof(record);
    LayerReference first = {0, 0}, second = {0, 0};
    ASSERT_EQ(vecAddLayer(&drawing, &record, &first, 4), 1);
    // The first layer has been added, and there is still no active one. The kernel does not pick
    // it by itself, so callers have to activate a layer before adding objects with layer 0.
    EXPECT_EQ(vecGetActiveLayer(&drawing, &active), 0);
    std::strcpy(record.name, "Layer1");
    ASSERT_EQ(vecAddLayer(&drawing, &record, &second, 4), 1);
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(vecLayerCount(&drawing), 2);

    char name[64];
    ASSERT_EQ(vecGetLayerName(&drawing, 0, name, sizeof(name)), 1);
    // The unterminated name comes back cut to 40 characters and properly ended, so reading it must
    // not run on into the fields behind it.
    EXPECT_EQ(std::string(name), std::string(40, 'x'));
    // A buffer of 4 holds three characters and the NUL. Cutting the name still counts as success,
    // so the status does not tell a caller that something was lost.
    ASSERT_EQ(vecGetLayerName(&drawing, 1, name, 4), 1);
    EXPECT_STREQ(name, "Lay");
    // An index past the last layer or below zero gives 0, not -13: the drawing is good, there is
    // just no such layer.
    EXPECT_EQ(vecGetLayerName(&drawing, 2, name, sizeof(name)), 0);
    EXPECT_EQ(vecGetLayerName(&drawing, -1, name, sizeof(name)), 0);

    const LayerReference unknown = {99, 0};
    EXPECT_EQ(vecSetActiveLayer(&drawing, &unknown), -13);
    ASSERT_EQ(vecSetActiveLayer(&drawing, &second), 1);
    ASSERT_EQ(vecGetActiveLayer(&drawing, &active), 1);
    EXPECT_EQ(active.id, second.id);
    ObjectReference onSecond, onFirst, onSecondAgain;
    ASSERT_EQ(vecAddObject(&drawing, 0, kObjectLine, &d, &onSecond), 1);
    ASSERT_EQ(vecSetActiveLayer(&drawing, &first), 1);
    ASSERT_EQ(vecAddObject(&drawing, 0, kObjectLine, &d, &onFirst), 1);
    // Names the second layer by its id while the first is active. An id other than 0 overrides the
    // active layer for this one object.
    ASSERT_EQ(
        vecAddObject(&drawing, static_cast<int32_t>(second.id), kObjectLine, &d, &onSecondAgain),
        1);
    // The result is the layer's position in the order of adding, not its id, so the second layer
    // is 1 whatever id it was given.
    EXPECT_EQ(vecGetObjectLayer(&drawing, &onSecond), 1);
    EXPECT_EQ(vecGetObjectLayer(&drawing, &onFirst), 0);
    EXPECT_EQ(vecGetObjectLayer(&drawing, &onSecondAgain), 1);
    // An id that belongs to no layer is refused and does not fall back to the active one. The
    // count of 3 below confirms that nothing was added.
    EXPECT_EQ(vecAddObject(&drawing, 7, kObjectLine, &d, nullptr), -13);
    EXPECT_EQ(vecObjectCount(&drawing), 3);
    vecFree(&drawing);
}

// ---- adding and reading objects --------------------------------------------------------------

TEST_F(VectorcoreTest, ObjectsKeepTheirOrderIdsAndReferences) {
    const ObjectReference a = add(line(0, 0, 1, 0));
    const ObjectReference b = add(circle(1, 1, 0.5));
    const ObjectReference c = add(rectangle(0, 0, 2, 1));
    EXPECT_EQ(a.type, uint32_t(kObjectLine));
    EXPECT_EQ(b.type, uint32_t(kObjectCircle));
    EXPECT_NE(a.objectId, b.objectId);
    EXPECT_NE(b.objectId, c.objectId);
    for (const ObjectReference& reference : {a, b, c}) {
        // addTo filled the reference with 0xEE beforehand, so zeros here prove that the kernel
        // wrote these bytes.
        for (uint8_t byte : reference.reserved) {
            EXPECT_EQ(byte, 0);
        }
    }
    const std::vector<ObjectReference> all = objects(&drawing);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].objectId, a.objectId);
    EXPECT_EQ(all[1].objectId, b.objectId);
    EXPECT_EQ(all[2].objectId, c.objectId);
    // The reference handed out by the walk is the same, byte for byte, as the one from the add, so
    // callers may keep and compare them as plain memory.
    EXPECT_EQ(std::memcmp(&all[2], &c, sizeof(c)), 0);

    // The kinds are numbered 1 to 14. These values lie just below and just above that range and at
    // the top of the 32-bit type, where a signed comparison would see -1.
    for (uint32_t type : {0u, 15u, 0xFFFFFFFFu}) {
        ObjectDescriptor d = line(0, 0, 1, 0);
        EXPECT_EQ(vecAddObject(&drawing, 0, type, &d, nullptr), -13) << type;
    }
    EXPECT_EQ(vecAddObject(&drawing, 0, kObjectLine, nullptr, nullptr), -13);
    EXPECT_EQ(vecObjectCount(&drawing), 3);
}

TEST_F(VectorcoreTest, ArraysBelongToTheKernel) {
    // The loader frees a polygon's vertex array as soon as the add returns.
    std::vector<PointRecord> vertices = {point(0, 0), point(4, 0), point(4, 3)};
    const ObjectReference object = add(polygon(vertices.data(), 3));
    // Overwriting the vertices with 0xFF turns their coordinates into NaNs, so a kernel that had
    // kept the pointer would print something other than the original triangle.
    std::memset(vertices.data(), 0xFF, vertices.size() * sizeof(PointRecord));
    vertices.clear();
    vertices.shrink_to_fit();
    EXPECT_EQ(dump(&drawing), Lines{"polygon layer=0 n=3 (0,0) (4,0) (4,3) pen=0/0/0000c8 "
                                    "brush=0000c8"});

    // What vecGetObject hands out is a fresh copy, released by vecFreeObject.
    ObjectDescriptor read;
    std::memset(&read, 0, sizeof(read));
    ASSERT_EQ(vecGetObject(&drawing, &object, kObjectPolygon, &read), 1);
    ASSERT_NE(read.polygon.points, nullptr);
    ASSERT_EQ(read.polygon.count, 3u);
    // Changing the copy must not reach the stored polygon; the description at the end still shows
    // (4,0) as the second vertex.
    read.polygon.points[1].x = 100;
    EXPECT_EQ(vecFreeObject(kObjectPolygon, &read), 1);
    // Releasing also clears the pointer, which is what makes the second call find nothing to do
    // and still return 1.
    EXPECT_EQ(read.polygon.points, nullptr);
    EXPECT_EQ(vecFreeObject(kObjectPolygon, &read), 1);  // nothing left to release
    EXPECT_EQ(describe(&drawing, object),
              "polygon layer=0 n=3 (0,0) (4,0) (4,3) pen=0/0/0000c8 brush=0000c8");
}

TEST_F(VectorcoreTest, CountsAndArraysFromADescriptorAreChecked) {
    PointRecord some[2] = {point(0, 0), point(1, 1)};
    uint8_t types[2] = {kPathMove, kPathLine};
    struct Case {
        const char* name;
        uint32_t type;
        int32_t count;
        bool points;
        bool types;
        int32_t status;
    };
    // The results tell two refusals apart: -13 for a bad count or a missing array, -1 for a size
    // that cannot be held. With 16 bytes a point, 1 << 30 points need 2^34 bytes, which wraps to 0
    // in 32-bit arithmetic. The array really holds two points, so the size must be rejected before
    // any are read. A count of zero needs no array and is accepted.
    const Case cases[] = {
        {"polyline with a negative count", kObjectPolyline, -1, true, false, -13},
        {"bezier without points", kObjectBezier, 4, false, false, -13},
        {"polygon without points", kObjectPolygon, 3, false, false, -13},
        {"polygon beyond a 32-bit process", kObjectPolygon, 1 << 30, true, false, -1},
        {"polyline beyond a 32-bit process", kObjectPolyline, 0x7FFFFFFF, true, false, -1},
        {"path without type bytes", kObjectPath, 2, true, false, -13},
        {"path with a negative count", kObjectPath, -2, true, true, -13},
        {"outline without type bytes", kObjectOutline, 2, true, false, -13},
        {"flagged outline with a negative count", kObjectFlaggedOutline, -1, true, true, -13},
        {"empty polyline", kObjectPolyline, 0, false, false, 1},
        {"empty path", kObjectPath, 0, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectDescriptor d = blank(c.type);
        // Outlines reach their points through this separate record. It lives for the whole loop
        // pass, so the pointer set below is still good when the object is added.
        PathRecord path = {c.count, c.points ? some : nullptr, c.types ? types : nullptr};
        switch (c.type) {
            case kObjectPolyline:
            case kObjectBezier:
                d.polyline.points = c.points ? some : nullptr;
                d.polyline.count = c.count;
                break;
            case kObjectPolygon:
                d.polygon.points = c.points ? some : nullptr;
                // The polygon's count is unsigned, unlike the one in the other array kinds, which
                // is why it is converted here.
                d.polygon.count = static_cast<uint32_t>(c.count);
                break;
            case kObjectPath:
                d.path.points = c.points ? some : nullptr;
                d.path.types = c.types ? types : nullptr;
                d.path.count = c.count;
                break;
            default:
                d.outline.path = &path;
                break;
        }
        const int32_t before = vecObjectCount(&drawing);
        EXPECT_EQ(vecAddObject(&drawing, 0, c.type, &d, nullptr), c.status);
        // A refused object must leave the drawing as it was, so the count grows by one on status 1
        // and stays put otherwise.
        EXPECT_EQ(vecObjectCount(&drawing), before + (c.status == 1 ? 1 : 0));
    }
}

// One descriptor of every kind, with what reading it back must give.
struct KindCase {
    uint32_t type;
    // The code to pass to vecGetObject. It equals the type except for the chord, which is read
    // with the pie's code 11.
    uint32_t readCode;
    std::string text;
};

class VectorcoreKinds : public VectorcoreTest {
protected:
    // The arrays are members of the fixture, so descriptors returned by make can point at them for
    // as long as the test runs.
    PointRecord points[4] = {point(0, 0), point(1, 2), point(3, 2), point(4, 0)};
    // The type bytes print after each point: a move is 6 and a Bezier point 4. The last byte adds
    // the close bit, 4 | 1 = 5, so the outline reads /6 /4 /4 /5.
    uint8_t types[4] = {kPathMove, kPathBezier, kPathBezier, kPathBezier | kPathClose};
    PathRecord path = {4, points, types};

    ObjectDescriptor make(uint32_t type) {
        ObjectDescriptor d = blank(type);
        // A pattern in the remaining header bytes lets the read-back test see whether they are
        // stored untouched. It lasts for the kinds that fill d in place; those built by a helper
        // bring their own header.
        std::memset(d.header.rest, 0x3C, sizeof(d.header.rest));
        switch (type) {
            case kObjectPoint:
                d.point.position = point(1, 2);
                d.point.pen = pen(1);
                break;
            case kObjectLine:
                return line(1, 2, 3, 4, 2);
            case kObjectRectangle:
                d = rectangle(-1, -2, 1, 2);
                d.rectangle.brush = brush(0, kBrushHollow);
                break;
            case kObjectPolyline:
            case kObjectBezier:
                d.polyline.points = points;
                d.polyline.count = 4;
                d.polyline.pen = pen(3, 0x00ABCDEF);
                break;
            case kObjectPolygon:
                d = polygon(points, 4);
                break;
            case kObjectEllipse:
                d = ellipse(1, 1, 2, 0.5);
                break;
            case kObjectCircle:
                d = circle(0.5, -0.5, 0.25);
                break;
            case kObjectArc:
                d = arc(1, 1, 2, 45, 90, 1);
                break;
            case kObjectPie:
            case kObjectChord:
                // The sweep runs from 270 to 450 degrees, past the full turn, so that angles are
                // seen to be stored as given and not reduced.
                d = chord(type, 0, 0, 1, 270, 180);
                break;
            case kObjectPath:
                d.path.points = points;
                d.path.count = 4;
                d.path.types = types;
                d.path.pen = pen(0);
                break;
            case kObjectOutline:
                d.outline.path = &path;
                d.outline.pen = pen(0);
                break;
            case kObjectFlaggedOutline:
                d.flaggedOutline.path = &path;
                d.flaggedOutline.flags = 3;
                d.flaggedOutline.value = -2.5;
                d.flaggedOutline.pen = pen(0);
                break;
        }
        return d;
    }
};

// One row for each of the 14 kinds. The flagged outline's text does not show its flags and value;
// those are covered by the byte comparison in the test that uses the table.
const KindCase kKinds[] = {
    {kObjectPoint, 1, "point layer=0 at=(1,2) pen=1/1/0000c8"},
    {kObjectLine, 2, "line layer=0 (1,2)->(3,4) pen=2/2/0000c8"},
    {kObjectRectangle, 3, "rectangle layer=0 (-1,-2)-(1,2) pen=0/0/0000c8 hollow"},
    {kObjectPolyline, 4, "polyline layer=0 n=4 (0,0) (1,2) (3,2) (4,0) pen=3/3/abcdef"},
    {kObjectBezier, 5, "bezier layer=0 n=4 (0,0) (1,2) (3,2) (4,0) pen=3/3/abcdef"},
    {kObjectPolygon, 6, "polygon layer=0 n=4 (0,0) (1,2) (3,2) (4,0) pen=0/0/0000c8 brush=0000c8"},
    {kObjectEllipse, 7, "ellipse layer=0 centre=(1,1) rx=2 ry=0.5 pen=0/0/0000c8 brush=0000c8"},
    {kObjectCircle, 8, "circle layer=0 centre=(0.5,-0.5) r=0.25 pen=0/0/0000c8 brush=0000c8"},
    {kObjectArc, 9, "arc layer=0 centre=(1,1) r=2 start=45 sweep=90 pen=1/1/0000c8"},
    {kObjectOutline, 10, "outline layer=0 n=4 (0,0)/6 (1,2)/4 (3,2)/4 (4,0)/5 pen=0/0/0000c8"},
    {kObjectPie, 11,
     "pie layer=0 centre=(0,0) r=1 start=270 sweep=180 pen=0/0/0000c8 brush=0000c8"},
    {kObjectChord, 11,
     "chord layer=0 centre=(0,0) r=1 start=270 sweep=180 pen=0/0/0000c8 brush=0000c8"},
    {kObjectPath, 13, "path layer=0 n=4 (0,0)/6 (1,2)/4 (3,2)/4 (4,0)/5 pen=0/0/0000c8"},
    {kObjectFlaggedOutline, 14,
     "flagged-outline layer=0 n=4 (0,0)/6 (1,2)/4 (3,2)/4 (4,0)/5 pen=0/0/0000c8"},
};

TEST_F(VectorcoreKinds, EveryKindReadsBackAsStoredWithItsReadCode) {
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(c.text);
        const ObjectDescriptor given = make(c.type);
        const ObjectReference object = add(given);
        EXPECT_EQ(object.type, c.type);
        EXPECT_EQ(describe(&drawing, object), c.text);

        ObjectDescriptor read;
        // The filler marks the whole union, so the loop further down can tell whether a read wrote
        // past the size that belongs to this kind.
        std::memset(&read, 0x77, sizeof(read));
        ASSERT_EQ(vecGetObject(&drawing, &object, c.readCode, &read), 1);
        const uint32_t size = descriptorSize(c.type);
        EXPECT_EQ(read.header.size, size);
        EXPECT_EQ(read.header.type, c.type);
        // Bytes outside the array pointers are the ones given.
        ObjectDescriptor expected = given;
        ObjectDescriptor compared = read;
        const bool pointers = c.type == kObjectPolyline || c.type == kObjectBezier ||
                              c.type == kObjectPolygon || c.type == kObjectPath ||
                              c.type == kObjectOutline || c.type == kObjectFlaggedOutline;
        // The array pointers of every kind with arrays lie where the path's do.
        if (pointers) {
            // Pointers take 4 bytes in these records. They are blanked on both sides because a
            // read returns a fresh array, or null for an outline, and so cannot match the pointer
            // that was given.
            std::memset(expected.bytes + offsetof(PathObject, points), 0, 4);
            std::memset(compared.bytes + offsetof(PathObject, points), 0, 4);
        }
        if (c.type == kObjectPath) {
            std::memset(expected.bytes + offsetof(PathObject, types), 0, 4);
            std::memset(compared.bytes + offsetof(PathObject, types), 0, 4);
        }
        EXPECT_EQ(std::memcmp(&expected, &compared, size), 0);
        for (uint32_t i = size; i < sizeof(read); ++i) {
            EXPECT_EQ(read.bytes[i], 0x77) << "byte " << i << " written past the descriptor";
        }

        switch (c.type) {
            case kObjectPolyline:
            case kObjectBezier:
            case kObjectPolygon:
                // Polygons are checked through the polyline member too, since their point array
                // pointer lies at the same offset.
                ASSERT_NE(read.polyline.points, nullptr);
                // The address has to differ from the caller's array. Handing that one back would
                // let vecFreeObject release memory it does not own.
                EXPECT_NE(read.polyline.points, points);
                EXPECT_EQ(std::memcmp(read.polyline.points, points, sizeof(points)), 0);
                break;
            case kObjectPath:
                ASSERT_NE(read.path.points, nullptr);
                ASSERT_NE(read.path.types, nullptr);
                EXPECT_EQ(std::memcmp(read.path.points, points, sizeof(points)), 0);
                EXPECT_EQ(std::memcmp(read.path.types, types, sizeof(types)), 0);
                break;
            case kObjectOutline:
            case kObjectFlaggedOutline: {
                EXPECT_EQ(read.outline.path, nullptr);  // the outline comes from the path
                const PathRecord* kept = vecGetObjectPath(&drawing, &object);
                ASSERT_NE(kept, nullptr);
                ASSERT_EQ(kept->count, 4);
                EXPECT_NE(kept->points, points);
                EXPECT_EQ(std::memcmp(kept->points, points, sizeof(points)), 0);
                EXPECT_EQ(std::memcmp(kept->types, types, sizeof(types)), 0);
                break;
            }
            default:
                EXPECT_EQ(vecGetObjectPath(&drawing, &object), nullptr);
                break;
        }
        EXPECT_EQ(vecFreeObject(c.readCode, &read), 1);

        // Any other code is refused; 11 reads chords, 12 does not read pies.
        for (uint32_t code = 0; code <= 15; ++code) {
            // Skips the codes that are not expected to fail. For the chord that is both 11 and its
            // own number 12. For the pie the two are the same, so 12 is tried on it and must be
            // refused.
            if (code == c.readCode || code == c.type) {
                continue;
            }
            ObjectDescriptor wrong;
            EXPECT_EQ(vecGetObject(&drawing, &object, code, &wrong), -13) << "code " << code;
        }
    }
    EXPECT_EQ(vecObjectCount(&drawing), 14);
}

TEST_F(VectorcoreKinds, SetReplacesTheStoredDescriptorAndKeepsOutlines) {
    // The writer's sequence for a flagged outline: read, change the flags,
    // store back without a path, then take the outline from the kernel.
    const ObjectReference object = add(make(kObjectFlaggedOutline));
    ObjectDescriptor read;
    ASSERT_EQ(vecGetObject(&drawing, &object, kObjectFlaggedOutline, &read), 1);
    // The object was made with flags 3, so setting 0x20 gives 0x23, the value expected after the
    // second read.
    read.flaggedOutline.flags |= 0x20;
    // The read left the path null, and storing that null means keep the outline, not remove it.
    // That is why the path fetched next still has its 4 points.
    ASSERT_EQ(vecSetObject(&drawing, &object, kObjectFlaggedOutline, &read), 1);
    vecFreeObject(kObjectFlaggedOutline, &read);
    const PathRecord* kept = vecGetObjectPath(&drawing, &object);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->count, 4);
    EXPECT_EQ(kept->points[3].x, 4.0);
    ASSERT_EQ(vecGetObject(&drawing, &object, kObjectFlaggedOutline, &read), 1);
    EXPECT_EQ(read.flaggedOutline.flags, 0x23u);

    // A new path replaces the old one.
    PointRecord two[2] = {point(5, 5), point(6, 6)};
    uint8_t twoTypes[2] = {kPathMove, kPathLine};
    PathRecord replacement = {2, two, twoTypes};
    read.flaggedOutline.path = &replacement;
    // With a path given, its points and types take the place of the old ones. The text shows the
    // two new points with their types, 6 for the move and 2 for the line.
    ASSERT_EQ(vecSetObject(&drawing, &object, kObjectFlaggedOutline, &read), 1);
    EXPECT_EQ(describe(&drawing, object),
              "flagged-outline layer=0 n=2 (5,5)/6 (6,6)/2 pen=0/0/0000c8");

    // Replacing a chord with the shared code 11 keeps it a chord; a wrong code
    // or an invalid array changes nothing.
    const ObjectReference chordObject = add(make(kObjectChord));
    ObjectDescriptor c = chord(kObjectChord, 2, 2, 1, 0, 90);
    ASSERT_EQ(vecSetObject(&drawing, &chordObject, kObjectPie, &c), 1);
    EXPECT_EQ(describe(&drawing, chordObject),
              "chord layer=0 centre=(2,2) r=1 start=0 sweep=90 pen=0/0/0000c8 brush=0000c8");
    // The descriptor is a valid chord, but the code names a circle. The code is checked against
    // the stored object, not just against the descriptor passed in.
    EXPECT_EQ(vecSetObject(&drawing, &chordObject, kObjectCircle, &c), -13);

    const ObjectReference polygonObject = add(make(kObjectPolygon));
    ObjectDescriptor broken = polygon(nullptr, 3);
    // A count of 3 without an array is refused before the stored polygon is given up, so the old
    // four vertices are still there afterwards.
    EXPECT_EQ(vecSetObject(&drawing, &polygonObject, kObjectPolygon, &broken), -13);
    EXPECT_EQ(describe(&drawing, polygonObject),
              "polygon layer=0 n=4 (0,0) (1,2) (3,2) (4,0) pen=0/0/0000c8 brush=0000c8");

    // An id that no object has. The functions returning a status give -13 for it, and the path
    // lookup gives null.
    ObjectReference unknown = {9999, kObjectLine, {}};
    EXPECT_EQ(vecSetObject(&drawing, &unknown, kObjectLine, &c), -13);
    EXPECT_EQ(vecGetObject(&drawing, &unknown, kObjectLine, &c), -13);
    EXPECT_EQ(vecGetObjectPath(&drawing, &unknown), nullptr);
    EXPECT_EQ(vecDescribeObject(&drawing, &unknown, nullptr, 0), -13);
}

// ---- enumeration ---------------------------------------------------------------------------

struct Walk {
    std::vector<uint32_t> ids;
    int32_t stopAt;  // the call (1-based) that returns `result`
    int32_t result;
};

// The length of the id list serves as the call counter. It is at least 1 when compared, so a
// stopAt of 0 never matches and the walk runs to the end.
int32_t walkUntil(DrawingRecord*, ObjectReference* object, void* user) {
    Walk* walk = static_cast<Walk*>(user);
    walk->ids.push_back(object->objectId);
    return static_cast<int32_t>(walk->ids.size()) == walk->stopAt ? walk->result : 1;
}

TEST_F(VectorcoreTest, EnumerationStopsAtTheFirstResultOtherThanOne) {
    Walk empty = {{}, 0, 1};
    // Walking an empty drawing is a success: the result is 1 although the callback was not called.
    EXPECT_EQ(vecEnumObjects(&drawing, walkUntil, &empty, 0), 1);
    EXPECT_TRUE(empty.ids.empty());
    EXPECT_EQ(vecEnumObjects(&drawing, nullptr, nullptr, 0), -13);

    for (int i = 0; i < 5; ++i) {
        add(line(i, 0, i, 1));
    }
    const struct {
        int32_t stopAt;
        int32_t result;
        // The callback's result is passed on unchanged, be it 0, a positive number or a negative
        // one. In {3, 0, 3} the third call returns 0, the walk ends there and three ids are
        // recorded. {5, 2, 5} shows that a result from the last object is not lost either.
        size_t calls;
    } cases[] = {{0, 1, 5}, {3, 0, 3}, {1, -5, 1}, {5, 2, 5}, {4, -13, 4}};
    for (const auto& c : cases) {
        Walk walk = {{}, c.stopAt, c.result};
        EXPECT_EQ(vecEnumObjects(&drawing, walkUntil, &walk, 0), c.stopAt ? c.result : 1);
        EXPECT_EQ(walk.ids.size(), c.calls);
    }
}

// Reads every object and stores it back moved right by one, as a callback may.
int32_t shiftRight(DrawingRecord* drawing, ObjectReference* object, void*) {
    ObjectDescriptor d;
    int32_t status = vecGetObject(drawing, object, object->type, &d);
    // Any status but 1 ends the walk and becomes the result of vecEnumObjects, so a failed read
    // reaches the caller.
    if (status != 1) {
        return status;
    }
    // Goes straight to the line part of the union without looking at the type, so this callback
    // suits drawings that hold lines and nothing else.
    d.line.start.x += 1;
    d.line.end.x += 1;
    status = vecSetObject(drawing, object, object->type, &d);
    // Comes after the store and runs whatever its status, so a descriptor that was read is given
    // back on both outcomes.
    vecFreeObject(object->type, &d);
    return status;
}

TEST_F(VectorcoreTest, CallbacksMayReadAndReplaceObjectsDuringTheWalk) {
    add(line(0, 0, 1, 0));
    add(line(0, 1, 1, 1));
    EXPECT_EQ(vecEnumObjects(&drawing, shiftRight, nullptr, 0), 1);
    // The parentheses around Lines are needed because the macro would otherwise split its
    // arguments at the comma between the two strings.
    EXPECT_EQ(dump(&drawing), (Lines{"line layer=0 (1,0)->(2,0) pen=0/0/0000c8",
                                     "line layer=0 (1,1)->(2,1) pen=0/0/0000c8"}));
}

// ---- copies ----------------------------------------------------------------------------------

TEST_F(VectorcoreTest, CopyIsDeepAndIndependent) {
    std::vector<PointRecord> vertices = {point(0, 0), point(2, 0), point(1, 1)};
    add(polygon(vertices.data(), 3));
    ASSERT_EQ(addLayer(&drawing, "second", true), 1);
    const ObjectReference lineObject = add(line(0, 0, 1, 1));
    vecSetBackground(&drawing, 0x38);

    DrawingRecord copy;
    // The target has to be an initialised drawing of its own before the copy. It also gets a layer
    // and a circle, to show that vecCopy replaces the contents and does not append to them.
    ASSERT_EQ(vecInit(&copy), 1);
    ASSERT_EQ(addLayer(&copy, "old", true), 1);
    addTo(&copy, circle(0, 0, 1));  // replaced by the copy
    ASSERT_EQ(vecCopy(&copy, &drawing, 0), 1);
    // Kept as text, so it still describes the source as it was at the time of the copy once the
    // source changes below.
    const Lines original = dump(&drawing);
    EXPECT_EQ(dump(&copy), original);
    EXPECT_EQ(vecLayerCount(&copy), 2);
    EXPECT_EQ(vecGetBackground(&copy), 0x38u);
    char name[41];
    ASSERT_EQ(vecGetLayerName(&copy, 1, name, sizeof(name)), 1);
    EXPECT_STREQ(name, "second");
    LayerReference active = {0, 0};
    ASSERT_EQ(vecGetActiveLayer(&copy, &active), 1);

    // Changing the source afterwards leaves the copy alone, and the other way round.
    ObjectDescriptor moved = line(5, 5, 6, 6);
    ASSERT_EQ(vecSetObject(&drawing, &lineObject, kObjectLine, &moved), 1);
    add(circle(3, 3, 1));
    vecSetBackground(&drawing, 0);
    EXPECT_EQ(dump(&copy), original);
    EXPECT_EQ(vecGetBackground(&copy), 0x38u);
    addTo(&copy, rectangle(0, 0, 1, 1));
    // Both counts are 3 for different reasons: each drawing had two objects, then the source
    // gained a circle and the copy a rectangle.
    EXPECT_EQ(vecObjectCount(&drawing), 3);
    EXPECT_EQ(vecObjectCount(&copy), 3);

    // Copying a drawing onto itself must succeed and keep its objects. Clearing the target before
    // reading the source would lose them here.
    EXPECT_EQ(vecCopy(&copy, &copy, 0), 1);
    EXPECT_EQ(vecObjectCount(&copy), 3);
    EXPECT_EQ(vecFree(&drawing), 1);  // the copy survives the source
    EXPECT_EQ(vecObjectCount(&copy), 3);
    EXPECT_EQ(vecFree(&copy), 1);
    ASSERT_EQ(vecInit(&drawing), 1);  // for TearDown
}

// ---- rotation --------------------------------------------------------------------------------

TEST_F(VectorcoreTest, RotationTurnsObjectsAboutTheirOwnCentre) {
    // Declared outside the table because the polygon's descriptor points at these vertices until
    // it is added in the loop.
    std::vector<PointRecord> triangle = {point(0, 0), point(2, 0), point(2, 4)};
    // Turning is counterclockwise for positive angles, (x, y) becoming (-y, x) at 90 degrees. The
    // rectangle's centre is (1,0.5), so corner (0,0) lies at (-1,-0.5) from it, turns to (0.5,-1)
    // and lands on (1.5,-0.5). Start angles are added up without reduction, 270 + 180 = 450. The
    // triangle's mean is (4/3,4/3), which sends (0,0) to (8/3,8/3) after half a turn.
    const struct {
        const char* name;
        ObjectDescriptor descriptor;
        double angle;
        const char* text;
    } cases[] = {
        {"rectangle becomes a polygon of its corners", rectangle(0, 0, 2, 1), 90,
         "polygon layer=0 n=4 (1.5,-0.5) (1.5,1.5) (0.5,1.5) (0.5,-0.5) pen=0/0/0000c8 "
         "brush=0000c8"},
        {"line about its midpoint", line(0, 0, 2, 0), 90,
         "line layer=0 (1,-1)->(1,1) pen=0/0/0000c8"},
        {"line by a negative angle", line(0, 0, 2, 0), -90,
         "line layer=0 (1,1)->(1,-1) pen=0/0/0000c8"},
        {"arc moves its start angle", arc(1, 1, 2, 30, 60), 45,
         "arc layer=0 centre=(1,1) r=2 start=75 sweep=60 pen=0/0/0000c8"},
        {"chord moves its start angle", chord(kObjectChord, 0, 0, 1, 270, 180), 180,
         "chord layer=0 centre=(0,0) r=1 start=450 sweep=180 pen=0/0/0000c8 brush=0000c8"},
        {"circle stays", circle(1, 2, 3), 33,
         "circle layer=0 centre=(1,2) r=3 pen=0/0/0000c8 "
         "brush=0000c8"},
        // The mean of the vertices, not the bounding box: a rotated triangle pad
        // stays centred on its flash point.
        {"polygon about the mean of its vertices", polygon(triangle.data(), 3), 180,
         "polygon layer=0 n=3 (2.666666667,2.666666667) (0.6666666667,2.666666667) "
         "(0.6666666667,-1.333333333) pen=0/0/0000c8 brush=0000c8"},
        {"round ellipse stays an ellipse", ellipse(1, 1, 2, 2), 30,
         "ellipse layer=0 centre=(1,1) rx=2 ry=2 pen=0/0/0000c8 brush=0000c8"},
        {"zero angle changes nothing", rectangle(0, 0, 2, 1), 0,
         "rectangle layer=0 (0,0)-(2,1) pen=0/0/0000c8 brush=0000c8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ObjectReference object = add(c.descriptor);
        const RotationRecord rotation = {0, 0, c.angle, 0};
        // The null centre asks for the object's own. Passing a point turns the object about that
        // point instead.
        ASSERT_EQ(vecRotateObject(&drawing, &rotation, &object, nullptr, 1), 1);
        // The reference still carries the type from before the rotation, yet it must go on finding
        // the object even when the stored kind has changed.
        EXPECT_EQ(describe(&drawing, object), c.text);
    }
    // Enumeration reports the reshaped rectangle as a polygon.
    EXPECT_EQ(objects(&drawing)[0].type, uint32_t(kObjectPolygon));
    ObjectDescriptor read;
    // The vector returned by objects is a temporary, but it lasts until the end of the full call,
    // so pointing into it is fine as an argument and must not be kept beyond that.
    ASSERT_EQ(vecGetObject(&drawing, &objects(&drawing)[0], kObjectPolygon, &read), 1);
    EXPECT_EQ(read.polygon.closed, 1u);
    EXPECT_EQ(read.polygon.count, 4u);
    vecFreeObject(kObjectPolygon, &read);
    // Once reshaped, the object is a polygon for good as far as reading goes; the code for its
    // former kind is refused.
    EXPECT_EQ(vecGetObject(&drawing, &objects(&drawing)[0], kObjectRectangle, &read), -13);
}

TEST_F(VectorcoreTest, RotationAboutAGivenCentreAndBySkewAngles) {
    // 30 degrees counterclockwise about the origin, y up.
    const ObjectReference object = add(line(1, 0, 2, 0));
    const PointRecord origin = point(0, 0);
    const RotationRecord rotation = {0, 0, 30, 0};
    ASSERT_EQ(vecRotateObject(&drawing, &rotation, &object, &origin, 1), 1);
    ObjectDescriptor read;
    ASSERT_EQ(vecGetObject(&drawing, &object, kObjectLine, &read), 1);
    // The point (1,0) turns to (cos 30, sin 30), about (0.866,0.5), and the end at twice the
    // distance to twice that.
    EXPECT_NEAR(read.line.start.x, std::sqrt(3.0) / 2, 1e-12);
    EXPECT_NEAR(read.line.start.y, 0.5, 1e-12);
    EXPECT_NEAR(read.line.end.x, std::sqrt(3.0), 1e-12);
    EXPECT_NEAR(read.line.end.y, 1.0, 1e-12);

    // An ellipse with unequal radii becomes a polygon whose vertices keep their
    // distances from the centre.
    const ObjectReference oval = add(ellipse(1, 1, 2, 1));
    ASSERT_EQ(vecRotateObject(&drawing, &rotation, &oval, nullptr, 1), 1);
    ASSERT_EQ(vecGetObject(&drawing, &oval, kObjectPolygon, &read), 1);
    // With 72 vertices around the ellipse, each step is 5 degrees, so vertex 18 stands at 90
    // degrees, the end of the y radius.
    ASSERT_EQ(read.polygon.count, 72u);
    EXPECT_EQ(read.polygon.brush.colour, kDark);
    const double c = std::cos(kPi / 6), s = std::sin(kPi / 6);
    EXPECT_NEAR(read.polygon.points[0].x, 1 + 2 * c, 1e-12);  // the end of the x radius
    EXPECT_NEAR(read.polygon.points[0].y, 1 + 2 * s, 1e-12);
    // The y radius ends at (0,1) from the centre, which turns to (-sin 30, cos 30). Adding the
    // centre (1,1) gives (1 - s, 1 + c).
    EXPECT_NEAR(read.polygon.points[18].x, 1 - s, 1e-12);  // the end of the y radius
    EXPECT_NEAR(read.polygon.points[18].y, 1 + c, 1e-12);
    vecFreeObject(kObjectPolygon, &read);

    ObjectReference unknown = {9999, kObjectLine, {}};
    EXPECT_EQ(vecRotateObject(&drawing, &rotation, &unknown, nullptr, 1), -13);
    // A missing rotation is an error, in contrast to a missing centre, which has a meaning of its
    // own.
    EXPECT_EQ(vecRotateObject(&drawing, nullptr, &object, nullptr, 1), -13);
}

// ---- extents and sizes ------------------------------------------------------------------------

TEST_F(VectorcoreTest, ExtentsFollowTheTrueGeometryAndPens) {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    // A drawing with nothing to measure gives 0, which callers must tell apart from both success
    // and -13.
    EXPECT_EQ(vecGetExtents(&drawing, &minX, &minY, &maxX, &maxY), 0);
    // A quarter arc about 90 degrees reaches y = r, beyond both of its ends.
    add(arc(0, 0, 1, 45, 90));
    ASSERT_EQ(vecGetExtents(&drawing, &minX, &minY, &maxX, &maxY), 1);
    // The ends lie at 45 and 135 degrees, at x = plus and minus the root of 0.5 and at that same
    // height, which is therefore the lowest y.
    EXPECT_NEAR(minX, -std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(maxX, std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(minY, std::sqrt(0.5), 1e-12);
    EXPECT_DOUBLE_EQ(maxY, 1.0);

    // A clockwise sweep covers the same ground as its counterclockwise twin.
    ASSERT_EQ(vecFree(&drawing), 1);
    ASSERT_EQ(vecInit(&drawing), 1);
    ASSERT_EQ(addLayer(&drawing, "Layer1", true), 1);
    add(arc(0, 0, 1, 135, -90));
    ASSERT_EQ(vecGetExtents(&drawing, &minX, &minY, &maxX, &maxY), 1);
    EXPECT_DOUBLE_EQ(maxY, 1.0);
    EXPECT_NEAR(minY, std::sqrt(0.5), 1e-12);

    // Strokes widen by half their pen; non-finite objects are left out.
    add(line(10, 0, 12, 0, 2));
    add(circle(NAN, 0, 1));
    add(line(0, INFINITY, 1, 1));
    ASSERT_EQ(vecGetExtents(&drawing, &minX, &minY, &maxX, &maxY), 1);
    EXPECT_NEAR(minX, -std::sqrt(0.5), 1e-12);
    EXPECT_DOUBLE_EQ(maxX, 13.0);
    EXPECT_DOUBLE_EQ(minY, -1.0);
    EXPECT_DOUBLE_EQ(maxY, 1.0);

    // A Bezier curve is bounded by the curve, not by its control points.
    PointRecord curve[4] = {point(0, 0), point(0, 4), point(4, 4), point(4, 0)};
    ObjectDescriptor bezier = blank(kObjectBezier);
    bezier.polyline.points = curve;
    bezier.polyline.count = 4;
    bezier.polyline.pen = pen(0);
    // A drawing of its own keeps the earlier arc and line out of the bounds.
    DrawingRecord single;
    ASSERT_EQ(vecInit(&single), 1);
    ASSERT_EQ(addLayer(&single, "Layer1", true), 1);
    addTo(&single, bezier);
    ASSERT_EQ(vecGetExtents(&single, &minX, &minY, &maxX, &maxY), 1);
    EXPECT_DOUBLE_EQ(maxY, 3.0);
    EXPECT_DOUBLE_EQ(maxX, 4.0);
    vecFree(&single);
}

TEST_F(VectorcoreTest, ComputeSizeKeepsTheAspectRatioWithinTheBox) {
    int32_t width = 640, height = 480;
    EXPECT_EQ(vecComputeSize(&drawing, 0, &width, &height), 1);  // empty: left as given
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(vecComputeSize(&drawing, 0, nullptr, &height), -13);

    add(rectangle(0, 0, 4, 1));  // 4 x 1 inches
    const struct {
        // Width and height are the box going in. For 4 x 1, the box 100 x 100 is limited by its
        // width and gives 100 x 25, and 400 x 50 is limited by its height and gives 200 x 50. In 1
        // x 1 the height would be a quarter, so it is raised to 1. Boxes with a zero or negative
        // side come back unchanged, still with status 1.
        int32_t width, height;
        int32_t expectedWidth, expectedHeight;
    } cases[] = {
        {100, 100, 100, 25}, {400, 50, 200, 50}, {2, 2, 2, 1},
        {1, 1, 1, 1},        {0, 10, 0, 10},     {-5, 10, -5, 10},
    };
    for (const auto& c : cases) {
        // The call overwrites both values with its result, so they have to be set again for each
        // case.
        width = c.width;
        height = c.height;
        EXPECT_EQ(vecComputeSize(&drawing, 0, &width, &height), 1);
        EXPECT_EQ(width, c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(height, c.expectedHeight) << c.width << "x" << c.height;
    }
    // A hairline has no height: it gets one row.
    DrawingRecord flat;
    ASSERT_EQ(vecInit(&flat), 1);
    ASSERT_EQ(addLayer(&flat, "Layer1", true), 1);
    addTo(&flat, line(0, 0, 10, 0));
    width = 300;
    height = 200;
    EXPECT_EQ(vecComputeSize(&flat, 0, &width, &height), 1);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 1);
    vecFree(&flat);
}

// ---- descriptions ---------------------------------------------------------------------------

TEST_F(VectorcoreTest, DescriptionsAreCutToTheBuffer) {
    // The coordinates exercise the number format: ten significant digits, no trailing zeros and an
    // exponent for very small or large values. So 123456789012 is printed as 1.23456789e+11.
    ObjectDescriptor d = line(0.1, 1e-12, 123456789012.0, -2.5);
    d.line.pen.colour = 0xFF00ABCD;  // only the 0x00BBGGRR part is printed
    const ObjectReference object = add(d);
    const std::string full = "line layer=0 (0.1,1e-12)->(1.23456789e+11,-2.5) pen=0/0/00abcd";
    EXPECT_EQ(describe(&drawing, object), full);
    char text[8];
    std::memset(text, '#', sizeof(text));
    // A size of 5 leaves room for four characters and the NUL, and the result counts the
    // characters written. The byte at index 5 keeps its filler, which shows that the limit is
    // obeyed.
    EXPECT_EQ(vecDescribeObject(&drawing, &object, text, 5), 4);
    EXPECT_STREQ(text, "line");
    EXPECT_EQ(text[5], '#');
    // With size 0 there is no room even for a NUL, so nothing is written and the text from the
    // previous call still begins with l.
    EXPECT_EQ(vecDescribeObject(&drawing, &object, text, 0), 0);
    EXPECT_EQ(text[0], 'l');
}

// ---- independence of drawings --------------------------------------------------------------

TEST(VectorcoreThreads, DrawingsOnDifferentThreadsDoNotInterfere) {
    // Sized before the threads start, so the vector does not move its strings while they run. Each
    // thread writes its own element, which needs no lock.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t) {
        // The index is captured by value because the loop goes on changing it. The results are
        // captured by reference and outlive the threads, which are joined below.
        threads.emplace_back([t, &results] {
            DrawingRecord drawing;
            vecInit(&drawing);
            LayerRecord record = {57, "Layer1", 1, 0, 0};
            LayerReference layer;
            vecAddLayer(&drawing, &record, &layer, 4);
            vecSetActiveLayer(&drawing, &layer);
            for (int i = 0; i < 2000; ++i) {
                ObjectDescriptor d = line(static_cast<double>(t), i, 0, 0);
                vecAddObject(&drawing, 0, kObjectLine, &d, nullptr);
            }
            DrawingRecord copy;
            vecInit(&copy);
            vecCopy(&copy, &drawing, 0);
            // Counting the objects of the copy covers both the 2000 adds and the copying done in
            // each thread. The outcome is compared after the join, on the main thread.
            results[t] = std::to_string(vecObjectCount(&copy));
            vecFree(&copy);
            vecFree(&drawing);
        });
    }
    for (std::thread& thread : threads) {
        // Joining must come before the results are read, and a std::thread destroyed while still
        // joinable would end the program.
        thread.join();
    }
    EXPECT_EQ(results, std::vector<std::string>(4, "2000"));
}

}  // namespace
