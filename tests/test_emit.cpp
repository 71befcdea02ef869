// Object emission: descriptors, pens, brushes and colours as the kernel receives
// them, the default layer, rotation, and what the drawing holds afterwards.
#include <gtest/gtest.h>

#if defined(_WIN32)

// Where interposition is not available the file still has one test, so that the gap shows up as a
// skip in the report.
TEST(EmitSpy, NeedsSymbolInterposition) {
    GTEST_SKIP() << "the spy replaces kernel functions by symbol interposition; a DLL's "
                    "imports are bound to the kernel DLL and cannot be interposed";
}

#else

#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "builder/builder.h"
#include "support/support.h"
#include "vectorcore/vectorcore_ext.h"

// ---- a spy in front of the kernel -------------------------------------------
// The test executable defines the kernel operations the emission calls; each
// records its arguments, can be told to fail, and otherwise forwards to the real
// kernel found next in the lookup order. Calls the kernel makes to itself are
// passed straight through.

namespace {

// What the interposed functions share with the tests: switches the tests set, and copies of the
// arguments from the latest recorded call. The copies are needed because the originals belong to
// the emission and may be gone when a test looks. Defaults such as -1 for the layer and true for
// the centre differ from what the tests expect, so a call that never came cannot pass for a right
// one.
struct KernelSpy {
    bool recording = false;
    // How many real kernel calls are under way; above 0, a call comes from the kernel itself and
    // is not recorded.
    int depth = 0;
    std::vector<std::string> calls;

    int32_t activeLayerStatus = 1;  // anything but 1 is returned without asking the kernel
    // For this status and the two below, 1 forwards the call. Another value is returned after the
    // arguments are recorded, and the real kernel is not called. They apply only while recording.
    int32_t addLayerStatus = 1;
    int32_t addObjectStatus = 1;
    int32_t rotateStatus = 1;
    uint32_t initScribble = 0;  // written over size and type after vecInitObject

    bool initSawZeroes = false;
    // Aligned so that the packed fields read back sit at their natural boundaries.
    alignas(8) uint8_t afterInit[sizeof(ObjectDescriptor)] = {};
    // Raw bytes of the whole descriptor, not just of its kind, so that the tests can also check
    // what lies beyond the kind's size.
    alignas(8) uint8_t added[sizeof(ObjectDescriptor)] = {};
    int32_t addedLayer = -1;
    uint32_t addedType = 0;
    bool addedWithReference = false;
    ObjectReference addedReference = {};
    // The descriptor only points to its vertices, so they are copied while the pointer is known to
    // be good.
    std::vector<PointRecord> addedPoints;
    LayerRecord layerRecord = {};
    int32_t layerFlags = 0;
    RotationRecord rotation = {};
    ObjectReference rotatedReference = {};
    bool rotatedWithCentre = true;
    int32_t rotateFlags = 0;
};

// A global, because the interposed functions have the kernel's fixed signatures and no parameter
// through which to reach a test.
KernelSpy spy;

template <typename Function>
Function kernelFunction(const char* name) {
    // RTLD_NEXT searches the objects loaded after this one. A plain lookup would find the
    // executable's own definition, and the spy would call itself without end.
    void* symbol = dlsym(RTLD_NEXT, name);
    Function function;
    static_assert(sizeof(function) == sizeof(symbol), "function and data pointers match");
    // The bytes are copied because C++ does not guarantee a cast from a data pointer to a function
    // pointer; the assertion above makes sure that the sizes agree.
    std::memcpy(&function, &symbol, sizeof(function));
    return function;
}

// True when this call comes from the module while the spy is listening.
bool observe(const char* name) {
    // Calls a test makes itself, for setup or inspection, fail the first condition, and calls from
    // within the kernel fail the second.
    if (!spy.recording || spy.depth > 0) {
        return false;
    }
    spy.calls.push_back(name);
    return true;
}

// Counts by scope, so depth is restored on each way out. In "return real(...)" the call finishes
// before the destructor runs, so the whole of it counts as nested.
struct Nested {
    Nested() { ++spy.depth; }
    ~Nested() { --spy.depth; }
};

}  // namespace

extern "C" {

int32_t vecInitObject(ObjectDescriptor* descriptor) {
    // The static is filled on the first call, so the symbol is looked up once; the other
    // interposed functions do the same.
    static auto real = kernelFunction<int32_t (*)(ObjectDescriptor*)>("vecInitObject");
    const bool mine = observe("vecInitObject");
    if (mine) {
        const uint8_t zeroes[sizeof(ObjectDescriptor)] = {};
        // Must be looked at before the real function runs, as that one writes to the descriptor.
        spy.initSawZeroes = std::memcmp(descriptor, zeroes, sizeof(zeroes)) == 0;
    }
    int32_t status;
    {
        Nested nested;
        status = real(descriptor);
    }
    if (mine) {
        // Spoils the two fields the emission has to set itself: code that relied on the values
        // from vecInitObject, or set them before the call, would hand the scribble on to
        // vecAddObject.
        if (spy.initScribble != 0) {
            descriptor->header.size = spy.initScribble;
            descriptor->header.type = spy.initScribble;
        }
        // Taken after the scribble, as the descriptor goes back to the caller; the descriptor test
        // compares the rest of the header with this.
        std::memcpy(spy.afterInit, descriptor, sizeof(spy.afterInit));
    }
    return status;
}

int32_t vecGetActiveLayer(DrawingRecord* drawing, LayerReference* layer) {
    static auto real =
        kernelFunction<int32_t (*)(DrawingRecord*, LayerReference*)>("vecGetActiveLayer");
    // observe stands first so that the call is recorded whatever the status is; with the operands
    // swapped, calls under the default status would go missing from the list.
    if (observe("vecGetActiveLayer") && spy.activeLayerStatus != 1) {
        return spy.activeLayerStatus;
    }
    Nested nested;
    return real(drawing, layer);
}

int32_t vecAddLayer(DrawingRecord* drawing, const LayerRecord* record, LayerReference* layer,
                    int32_t flags) {
    static auto real =
        kernelFunction<int32_t (*)(DrawingRecord*, const LayerRecord*, LayerReference*, int32_t)>(
            "vecAddLayer");
    if (observe("vecAddLayer")) {
        // Recorded before the forced status is returned, so that a failing call can be inspected
        // too.
        spy.layerRecord = *record;
        spy.layerFlags = flags;
        if (spy.addLayerStatus != 1) {
            return spy.addLayerStatus;
        }
    }
    Nested nested;
    return real(drawing, record, layer, flags);
}

int32_t vecSetActiveLayer(DrawingRecord* drawing, const LayerReference* layer) {
    static auto real =
        kernelFunction<int32_t (*)(DrawingRecord*, const LayerReference*)>("vecSetActiveLayer");
    // The result is not needed, as this call has no arguments to keep and cannot be told to fail.
    observe("vecSetActiveLayer");
    Nested nested;
    return real(drawing, layer);
}

int32_t vecAddObject(DrawingRecord* drawing, int32_t layer, uint32_t type,
                     const ObjectDescriptor* descriptor, ObjectReference* object) {
    static auto real =
        kernelFunction<int32_t (*)(DrawingRecord*, int32_t, uint32_t, const ObjectDescriptor*,
                                   ObjectReference*)>("vecAddObject");
    const bool mine = observe("vecAddObject");
    if (mine) {
        // Reads the full ObjectDescriptor whatever the kind, so the emission has to pass a
        // complete one and not a shorter record of the kind's size.
        std::memcpy(spy.added, descriptor, sizeof(spy.added));
        spy.addedLayer = layer;
        spy.addedType = type;
        spy.addedWithReference = object != nullptr;
        // Cleared for each recorded object, so that the vertices of an earlier polygon do not
        // linger after a circle.
        spy.addedPoints.clear();
        // The type decides which part of the descriptor is valid; for another kind these bytes are
        // not a pointer and must not be followed.
        if (type == kObjectPolygon && descriptor->polygon.points != nullptr) {
            spy.addedPoints.assign(descriptor->polygon.points,
                                   descriptor->polygon.points + descriptor->polygon.count);
        }
        if (spy.addObjectStatus != 1) {
            return spy.addObjectStatus;
        }
    }
    int32_t status;
    {
        Nested nested;
        status = real(drawing, layer, type, descriptor, object);
    }
    // The real kernel fills in the reference, so it is copied after the call. After a forced
    // failure the earlier value stays.
    if (mine && object != nullptr) {
        spy.addedReference = *object;
    }
    return status;
}

int32_t vecRotateObject(DrawingRecord* drawing, const RotationRecord* rotation,
                        const ObjectReference* object, const PointRecord* centre, int32_t flags) {
    static auto real =
        kernelFunction<int32_t (*)(DrawingRecord*, const RotationRecord*, const ObjectReference*,
                                   const PointRecord*, int32_t)>("vecRotateObject");
    if (observe("vecRotateObject")) {
        // The rotation and the object are read without a check for null, so the emission must pass
        // both; the centre may be null, and just its presence is noted.
        spy.rotation = *rotation;
        spy.rotatedReference = *object;
        spy.rotatedWithCentre = centre != nullptr;
        spy.rotateFlags = flags;
        if (spy.rotateStatus != 1) {
            return spy.rotateStatus;
        }
    }
    Nested nested;
    return real(drawing, rotation, object, centre, flags);
}

}  // extern "C"

// ---- the drawing under test ---------------------------------------------------

namespace {

// Appends to the vector that objects() passes as user data. It returns 1 for each object, and the
// tests that expect several objects depend on the enumeration going on after it.
int32_t collectObject(DrawingRecord*, ObjectReference* object, void* user) {
    static_cast<std::vector<ObjectReference>*>(user)->push_back(*object);
    return 1;
}

class EmitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The spy outlives each test, so it is reset here and again in TearDown; otherwise a
        // forced failure would carry over.
        spy = KernelSpy();
        std::memset(&drawing, 0, sizeof(drawing));
        ASSERT_EQ(vecInit(&drawing), 1);
        ASSERT_EQ(vecPrepareDrawing(&drawing), 1);
        // The tests rely on starting without a layer: the first object must be the one that causes
        // it to be made.
        ASSERT_EQ(vecLayerCount(&drawing), 0);
    }
    void TearDown() override {
        spy = KernelSpy();
        vecFree(&drawing);
    }

    // Runs `emit` with the spy listening.
    int32_t spied(const std::function<int32_t()>& emit) {
        // Clears the list of calls and nothing else. Forced statuses stay set from one run to the
        // next, and so do the recorded arguments until a new call replaces them.
        spy.calls.clear();
        spy.recording = true;
        const int32_t status = emit();
        spy.recording = false;
        return status;
    }

    std::vector<ObjectReference> objects() {
        std::vector<ObjectReference> found;
        vecEnumObjects(&drawing, collectObject, &found, 0);
        return found;
    }

    std::vector<std::string> dump() { return testsupport::describeObjects(&drawing); }

    // A view of the spy's buffer, not a copy: the next recorded vecAddObject changes what it
    // shows. The buffer is aligned to 8 bytes for this cast.
    const ObjectDescriptor& added() const {
        return *reinterpret_cast<const ObjectDescriptor*>(spy.added);
    }

    DrawingRecord drawing;
};

// Compared exactly and not with a tolerance, because the emission must hand coordinates on without
// any arithmetic. The unused third coordinate and the reserved field must be zero.
void expectPoint(const PointRecord& point, double x, double y) {
    EXPECT_EQ(point.x, x);
    EXPECT_EQ(point.y, y);
    EXPECT_EQ(point.z, 0.0);
    EXPECT_EQ(point.reserved, 0u);
}

// Widths are those stored in the record, after the division by 72, not the ones passed to the emit
// function.
void expectPen(const PenRecord& pen, int32_t widthX, int32_t widthY, uint32_t colour) {
    EXPECT_EQ(pen.size, 20u);
    EXPECT_EQ(pen.style, 0u);
    EXPECT_EQ(pen.widthX, widthX);
    EXPECT_EQ(pen.widthY, widthY);
    EXPECT_EQ(pen.colour, colour);
}

void expectBrush(const BrushRecord& brush, uint32_t colour) {
    EXPECT_EQ(brush.size, 16u);
    EXPECT_EQ(brush.style, 0u);
    EXPECT_EQ(brush.colour, colour);
    EXPECT_EQ(brush.hatch, 0u);
}

constexpr uint32_t kDark = 0xC8;  // the dark colour on the default black background

}  // namespace

// ---- descriptors ---------------------------------------------------------------

TEST_F(EmitTest, EachKindReachesTheKernelAsItsPackedDescriptor) {
    // Lives as long as the cases, which capture it by reference, so the polygon case can compare
    // the very pointer.
    PointRecord triangle[3] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {1, 1.5, 0, 0}};
    struct Case {
        const char* name;
        std::function<int32_t(DrawingRecord*)> emit;
        uint32_t type;
        // The kind's own size, which differs with its parts: a rectangle has two points and a pen
        // like a line, and a brush of 16 bytes besides, so 108 becomes 124. From arc to chord it
        // is 104 and 120 for the same reason.
        uint32_t size;
        // Whether the emission asks vecAddObject for a reference to the new object. The four kinds
        // with a rotation argument do, as they may need it for vecRotateObject; circle and chord
        // pass null.
        bool takesReference;
        std::function<void(const ObjectDescriptor&)> check;
        // How the stored object reads back from the drawing, which checks the kernel's side of the
        // descriptor as well.
        const char* described;
    };
    const std::vector<Case> cases = {
        {"line", [](DrawingRecord* d) { return emitLine(d, 1, 2, 3, 4, 144, 216, 0.0, 1); },
         kObjectLine, 108, true,
         [](const ObjectDescriptor& o) {
             // The widths 144 and 216 arrive as 144 / 72 = 2 and 216 / 72 = 3.
             expectPoint(o.line.start, 1, 2);
             expectPoint(o.line.end, 3, 4);
             expectPen(o.line.pen, 2, 3, kDark);
         },
         "line layer=0 (1,2)->(3,4) pen=2/3/0000c8"},
        {"rectangle", [](DrawingRecord* d) { return emitRectangle(d, -1, -2, 1, 2, 0.0, 1); },
         kObjectRectangle, 124, true,
         [](const ObjectDescriptor& o) {
             expectPoint(o.rectangle.corner1, -1, -2);
             expectPoint(o.rectangle.corner2, 1, 2);
             expectPen(o.rectangle.pen, 0, 0, kDark);
             expectBrush(o.rectangle.brush, kDark);
         },
         "rectangle layer=0 (-1,-2)-(1,2) pen=0/0/0000c8 brush=0000c8"},
        {"polygon", [&triangle](DrawingRecord* d) { return emitPolygon(d, triangle, 3, 0.0, 0); },
         kObjectPolygon, 80, true,
         [&triangle](const ObjectDescriptor& o) {
             // The same address, not just equal vertices: the emission passes the caller's array
             // straight on. PolygonStaysIntactAfterTheCallerFreesItsVertices covers what happens
             // to it afterwards.
             EXPECT_EQ(o.polygon.points, triangle);
             EXPECT_EQ(o.polygon.count, 3u);
             EXPECT_EQ(o.polygon.closed, 1u);
             // This case passes 0 as the dark argument, so pen and brush both get the clear colour
             // 0.
             expectPen(o.polygon.pen, 0, 0, 0);
             expectBrush(o.polygon.brush, 0);
         },
         "polygon layer=0 n=3 (0,0) (2,0) (1,1.5) pen=0/0/000000 brush=000000"},
        {"circle", [](DrawingRecord* d) { return emitCircle(d, 0.5, -0.5, 0.25, 1); },
         kObjectCircle, 104, false,
         [](const ObjectDescriptor& o) {
             expectPoint(o.circle.centre, 0.5, -0.5);
             EXPECT_EQ(o.circle.radius, 0.25);
             expectPen(o.circle.pen, 0, 0, kDark);
             expectBrush(o.circle.brush, kDark);
         },
         "circle layer=0 centre=(0.5,-0.5) r=0.25 pen=0/0/0000c8 brush=0000c8"},
        {"arc", [](DrawingRecord* d) { return emitArc(d, 1, 1, 2, 45, 90, 0.0, 72, 0, 1); },
         kObjectArc, 104, true,
         [](const ObjectDescriptor& o) {
             expectPoint(o.arc.centre, 1, 1);
             EXPECT_EQ(o.arc.radius, 2.0);
             EXPECT_EQ(o.arc.startAngle, 45.0);
             EXPECT_EQ(o.arc.sweepAngle, 90.0);
             expectPen(o.arc.pen, 1, 0, kDark);
         },
         "arc layer=0 centre=(1,1) r=2 start=45 sweep=90 pen=1/0/0000c8"},
        {"chord", [](DrawingRecord* d) { return emitChord(d, 0, 0, 1, 270, 180, 1); }, kObjectChord,
         120, false,
         [](const ObjectDescriptor& o) {
             expectPoint(o.chord.centre, 0, 0);
             EXPECT_EQ(o.chord.radius, 1.0);
             EXPECT_EQ(o.chord.startAngle, 270.0);
             EXPECT_EQ(o.chord.sweepAngle, 180.0);
             expectPen(o.chord.pen, 0, 0, kDark);
             expectBrush(o.chord.brush, kDark);
         },
         "chord layer=0 centre=(0,0) r=1 start=270 sweep=180 pen=0/0/0000c8 brush=0000c8"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh drawing and spy for each kind, so that each object is the first, on layer 0, and
        // the dump holds a single line. The scribble has to be set after this, as SetUp resets it.
        TearDown();
        SetUp();
        // Whatever vecInitObject puts in size and type is overwritten afterwards.
        spy.initScribble = 0xDEADBEEF;
        ASSERT_EQ(spied([&] { return c.emit(&drawing); }), 1);
        EXPECT_TRUE(spy.initSawZeroes) << "descriptor not zero-filled before vecInitObject";
        EXPECT_EQ(spy.addedType, c.type);
        EXPECT_EQ(spy.addedLayer, 0);
        EXPECT_EQ(spy.addedWithReference, c.takesReference);
        EXPECT_EQ(added().header.size, c.size);
        EXPECT_EQ(added().header.type, c.type);
        // The rest of the header is the kernel's: left as vecInitObject made it.
        EXPECT_EQ(std::memcmp(added().header.rest, spy.afterInit + 8, 24), 0);
        c.check(added());
        // Nothing beyond the kind's own size is set.
        for (uint32_t at = c.size; at < sizeof(ObjectDescriptor); ++at) {
            EXPECT_EQ(added().bytes[at], 0) << "byte " << at;
        }
        spy.initScribble = 0;
        EXPECT_EQ(dump(), std::vector<std::string>{c.described});
    }
}

TEST_F(EmitTest, CallOrderIsInitActiveLayerAddThenRotate) {
    // The rotation of 30 on an empty drawing takes the longest path: the layer is created and made
    // active before the add, and the rotation needs the object that the add returned.
    ASSERT_EQ(spied([&] { return emitLine(&drawing, 0, 0, 1, 0, 1, 1, 30.0, 1); }), 1);
    const std::vector<std::string> first = {"vecInitObject", "vecGetActiveLayer",
                                            "vecAddLayer",   "vecSetActiveLayer",
                                            "vecAddObject",  "vecRotateObject"};
    EXPECT_EQ(spy.calls, first);

    // With a layer in place the second object only asks for it.
    ASSERT_EQ(spied([&] { return emitCircle(&drawing, 0, 0, 1, 1); }), 1);
    const std::vector<std::string> second = {"vecInitObject", "vecGetActiveLayer", "vecAddObject"};
    EXPECT_EQ(spy.calls, second);
}

// ---- pens, brushes, colours -------------------------------------------------------

TEST_F(EmitTest, PenWidthsAreDividedBy72TowardZeroWithZeroCountedAsOne) {
    // Integer division drops the fraction: 143 / 72 is 1, and -71 / 72 is 0, where rounding down
    // would give -1. Zero counted as one still ends as 1 / 72 = 0. The two extreme values show
    // that nothing overflows on the way.
    const struct {
        int32_t argument;
        int32_t width;
    } cases[] = {{0, 0},
                 {1, 0},
                 {71, 0},
                 {72, 1},
                 {143, 1},
                 {144, 2},
                 {-1, 0},
                 {-71, 0},
                 {-72, -1},
                 {-144, -2},
                 {720, 10},
                 {INT32_MAX, INT32_MAX / 72},
                 {INT32_MIN, INT32_MIN / 72}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        // Each argument is tried as one width and then as the other, with a different fixed value
        // beside it, so that swapped widths would be noticed.
        ASSERT_EQ(spied([&] { return emitLine(&drawing, 0, 0, 1, 1, c.argument, 144, 0.0, 1); }),
                  1);
        expectPen(added().line.pen, c.width, 2, kDark);
        ASSERT_EQ(spied([&] { return emitLine(&drawing, 0, 0, 1, 1, 72, c.argument, 0.0, 0); }), 1);
        expectPen(added().line.pen, 1, c.width, 0);
    }
}

TEST_F(EmitTest, DarkColourIsTheBackgroundLowByteLiftedBy200) {
    // The sum keeps its low byte: 0xFF + 0xC8 = 0x1C7 gives 0xC7, and 0x56 + 0xC8 = 0x11E gives
    // 0x1E. The upper bytes of the background play no part, so 0xABCD00 gives the same as 0. With
    // 0x38 the sum is 0x100, and dark comes out as 0.
    const struct {
        uint32_t background;
        uint32_t dark;
    } cases[] = {{0x000000, 0xC8}, {0x0000FF, 0xC7}, {0x000038, 0x00}, {0xFFFFFF, 0xC7},
                 {0x123456, 0x1E}, {0xABCD00, 0xC8}, {0x000037, 0xFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.background);
        // Objects pile up in the one drawing from row to row, which does no harm as the checks
        // read just the latest descriptor.
        ASSERT_EQ(vecSetBackground(&drawing, c.background), 1);
        // A filled shape takes its pen and its brush in the same colour.
        ASSERT_EQ(spied([&] { return emitRectangle(&drawing, 0, 0, 1, 1, 0.0, 1); }), 1);
        EXPECT_EQ(added().rectangle.pen.colour, c.dark);
        expectBrush(added().rectangle.brush, c.dark);
        // Any non-zero dark value is dark; zero is always the clear colour 0.
        ASSERT_EQ(spied([&] { return emitLine(&drawing, 0, 0, 1, 1, 1, 1, 0.0, -7); }), 1);
        EXPECT_EQ(added().line.pen.colour, c.dark);
        ASSERT_EQ(spied([&] { return emitRectangle(&drawing, 0, 0, 1, 1, 0.0, 0); }), 1);
        EXPECT_EQ(added().rectangle.pen.colour, 0u);
        EXPECT_EQ(added().rectangle.brush.colour, 0u);
    }
}

TEST(IsDarkObject, DrawsAndFlashesFollowPolarityOtherOperationsInvertIt) {
    // Operations 1 and 3 are dark when neither flag is set; the others listed are dark when at
    // least one is. So with both flags set, operation 1 gives 0 and operation 2 gives 1.
    const struct {
        int32_t operation, layerClear, imageNegative, dark;
    } cases[] = {
        {1, 0, 0, 1}, {3, 0, 0, 1}, {1, 1, 0, 0},  {1, 0, 1, 0},
        {3, 0, 1, 0}, {3, 1, 0, 0}, {1, 1, 1, 0},  // both flags set is still clear: no exclusive-or
        {2, 0, 0, 0}, {2, 1, 0, 1}, {2, 0, 1, 1},  {2, 1, 1, 1},
        {0, 0, 0, 0}, {0, 1, 0, 1}, {10, 0, 0, 0}, {-1, 0, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isDarkObject(c.operation, c.layerClear, c.imageNegative), c.dark)
            << c.operation << "," << c.layerClear << "," << c.imageNegative;
    }
}

// ---- layers --------------------------------------------------------------------------

TEST_F(EmitTest, FirstObjectCreatesOneLayerNamedLayer1) {
    ASSERT_EQ(spied([&] { return emitCircle(&drawing, 0, 0, 1, 1); }), 1);
    EXPECT_EQ(uint32_t{spy.layerRecord.size}, 57u);
    EXPECT_STREQ(spy.layerRecord.name, "Layer1");
    // Checks the whole field, not just the text, so that no stray bytes after the terminator reach
    // the kernel.
    for (size_t at = std::strlen("Layer1"); at < sizeof(spy.layerRecord.name); ++at) {
        EXPECT_EQ(spy.layerRecord.name[at], '\0');
    }
    // The fields after the name are unaligned: compared as copies.
    EXPECT_EQ(uint32_t{spy.layerRecord.visible}, 1u);
    EXPECT_EQ(uint32_t{spy.layerRecord.second}, 0u);
    EXPECT_EQ(uint32_t{spy.layerRecord.third}, 0u);
    EXPECT_EQ(spy.layerFlags, 4);

    // Made without the spy: two more objects that must share the layer already there.
    ASSERT_EQ(emitLine(&drawing, 0, 0, 1, 1, 1, 1, 0.0, 1), 1);
    ASSERT_EQ(emitRectangle(&drawing, 0, 0, 1, 1, 0.0, 0), 1);
    EXPECT_EQ(vecLayerCount(&drawing), 1);
    char name[64] = {};
    ASSERT_EQ(vecGetLayerName(&drawing, 0, name, sizeof(name)), 1);
    EXPECT_STREQ(name, "Layer1");
    for (const ObjectReference& object : objects()) {
        EXPECT_EQ(vecGetObjectLayer(&drawing, &object), 0);
    }

    // A further default layer (as a polarity change adds) takes the objects after it.
    ASSERT_EQ(addDefaultLayer(&drawing), 1);
    ASSERT_EQ(emitCircle(&drawing, 5, 5, 1, 0), 1);
    EXPECT_EQ(vecLayerCount(&drawing), 2);
    ASSERT_EQ(vecGetLayerName(&drawing, 1, name, sizeof(name)), 1);
    // Both layers bear the same name, so code that has to tell them apart must go by index.
    EXPECT_STREQ(name, "Layer1");
    const std::vector<ObjectReference> all = objects();
    // Circle, line, rectangle and the second circle. The last entry is taken as the newest, which
    // relies on the enumeration following the order of adding.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(vecGetObjectLayer(&drawing, &all[3]), 1);
}

TEST_F(EmitTest, FailedLayerCreationIsReturnedAndNothingIsAdded) {
    spy.addLayerStatus = -1;
    // A rotation of 45 is passed so that a failure that did not stop the emission would show up as
    // further calls. The list ends at vecAddLayer: no layer is made active and no object is added.
    EXPECT_EQ(spied([&] { return emitLine(&drawing, 0, 0, 1, 1, 1, 1, 45.0, 1); }), -1);
    const std::vector<std::string> calls = {"vecInitObject", "vecGetActiveLayer", "vecAddLayer"};
    EXPECT_EQ(spy.calls, calls);
    EXPECT_EQ(vecObjectCount(&drawing), 0);

    spy.addLayerStatus = -13;
    // Called directly, addDefaultLayer hands back the kernel's own status too, here -13, and does
    // not go on to vecSetActiveLayer.
    EXPECT_EQ(spied([&] { return addDefaultLayer(&drawing); }), -13);
    EXPECT_EQ(spy.calls, std::vector<std::string>{"vecAddLayer"});
}

TEST_F(EmitTest, NoActiveLayerIsNotAFailureTheDefaultLayerIsMade) {
    ASSERT_EQ(emitCircle(&drawing, 0, 0, 1, 1), 1);
    // Even with a layer present, a kernel that reports none gets a new one.
    spy.activeLayerStatus = 0;
    ASSERT_EQ(spied([&] { return emitCircle(&drawing, 1, 1, 1, 1); }), 1);
    const std::vector<std::string> calls = {"vecInitObject", "vecGetActiveLayer", "vecAddLayer",
                                            "vecSetActiveLayer", "vecAddObject"};
    EXPECT_EQ(spy.calls, calls);
    EXPECT_EQ(vecLayerCount(&drawing), 2);
}

// ---- rotation --------------------------------------------------------------------------

TEST_F(EmitTest, OnlyNonZeroRotationsOfRotatableKindsTurnTheObject) {
    PointRecord square[4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}};
    const struct {
        const char* name;
        std::function<int32_t(DrawingRecord*, double)> emit;
    } kinds[] = {
        {"line", [](DrawingRecord* d, double r) { return emitLine(d, 0, 0, 1, 0, 1, 1, r, 1); }},
        {"rectangle",
         [](DrawingRecord* d, double r) { return emitRectangle(d, 0, 0, 2, 1, r, 1); }},
        {"polygon",
         [&square](DrawingRecord* d, double r) { return emitPolygon(d, square, 4, r, 1); }},
        {"arc", [](DrawingRecord* d, double r) { return emitArc(d, 0, 0, 1, 0, 90, r, 1, 1, 1); }},
    };
    // -0.0 equals 0.0 and must not rotate, while 1e-9 must: the test for zero is exact, with no
    // tolerance.
    const double rotations[] = {0.0, -0.0, 30.0, -45.0, 1e-9};
    for (const auto& kind : kinds) {
        for (double rotation : rotations) {
            SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(rotation));
            ASSERT_EQ(spied([&] { return kind.emit(&drawing, rotation); }), 1);
            ASSERT_FALSE(spy.calls.empty());
            // A rotation, where there is one, has to be the last call, directly after the add that
            // is checked below.
            const bool turned = spy.calls.back() == "vecRotateObject";
            EXPECT_EQ(turned, rotation != 0.0);
            if (!turned) {
                continue;
            }
            ASSERT_GE(spy.calls.size(), 2u);
            EXPECT_EQ(spy.calls[spy.calls.size() - 2], "vecAddObject");
            EXPECT_EQ(spy.rotation.reserved0, 0.0);
            EXPECT_EQ(spy.rotation.reserved1, 0.0);
            EXPECT_EQ(spy.rotation.angle, rotation);
            EXPECT_EQ(spy.rotation.reserved, 0u);
            // Without a centre the choice is left to the kernel;
            // RotatedLineIsStoredTurnedAboutItsMidpoint shows what a line is then turned about.
            EXPECT_FALSE(spy.rotatedWithCentre);
            EXPECT_EQ(spy.rotateFlags, 1);
            // The reference must be the one that the add just filled in. The drawing holds objects
            // from earlier rounds, so a stale reference would turn the wrong one.
            EXPECT_EQ(
                std::memcmp(&spy.rotatedReference, &spy.addedReference, sizeof(ObjectReference)),
                0);
        }
    }
}

TEST_F(EmitTest, FailedAddIsReturnedWithoutRotating) {
    // Both calls ask for a rotation, so one attempted after the failed add would show as the last
    // call. The second status is 0, since anything but 1 counts as failure and not just negative
    // values.
    spy.addObjectStatus = -13;
    EXPECT_EQ(spied([&] { return emitRectangle(&drawing, 0, 0, 1, 1, 90.0, 1); }), -13);
    EXPECT_EQ(spy.calls.back(), "vecAddObject");
    spy.addObjectStatus = 0;
    EXPECT_EQ(spied([&] { return emitArc(&drawing, 0, 0, 1, 0, 90, 15.0, 1, 1, 1); }), 0);
    EXPECT_EQ(spy.calls.back(), "vecAddObject");
    EXPECT_EQ(vecObjectCount(&drawing), 0);
}

TEST_F(EmitTest, FailedRotationIsReturnedAndTheObjectStaysUnrotated) {
    spy.rotateStatus = -5;
    EXPECT_EQ(spied([&] { return emitLine(&drawing, 0, 0, 2, 0, 1, 1, 90.0, 1); }), -5);
    // The add is not undone: the caller gets -5 while the line remains in the drawing as it was
    // before the rotation.
    EXPECT_EQ(dump(), std::vector<std::string>{"line layer=0 (0,0)->(2,0) pen=0/0/0000c8"});
}

TEST_F(EmitTest, RotatedLineIsStoredTurnedAboutItsMidpoint) {
    ASSERT_EQ(emitLine(&drawing, 0, 0, 2, 0, 1, 1, 90.0, 1), 1);
    const std::vector<ObjectReference> all = objects();
    ASSERT_EQ(all.size(), 1u);
    ObjectDescriptor read;
    std::memset(&read, 0, sizeof(read));
    ASSERT_EQ(vecGetObject(&drawing, &all[0], kObjectLine, &read), 1);
    // The midpoint is (1,0). The start lies at (-1,0) from it, and a quarter turn
    // counter-clockwise makes that (0,-1), so it lands on (1,-1); the end lands on (1,1). The
    // tolerance is there because the cosine of 90 degrees does not come out as exactly zero in
    // floating point.
    EXPECT_NEAR(read.line.start.x, 1.0, 1e-12);
    EXPECT_NEAR(read.line.start.y, -1.0, 1e-12);
    EXPECT_NEAR(read.line.end.x, 1.0, 1e-12);
    EXPECT_NEAR(read.line.end.y, 1.0, 1e-12);
    // Releases what vecGetObject may have attached to the descriptor, and needs the same kind as
    // the read.
    vecFreeObject(kObjectLine, &read);
}

// ---- ownership ---------------------------------------------------------------------------

TEST_F(EmitTest, PolygonStaysIntactAfterTheCallerFreesItsVertices) {
    PointRecord* points = static_cast<PointRecord*>(krnAlloc(3 * sizeof(PointRecord)));
    ASSERT_NE(points, nullptr);
    // Sets the first vertex, the third coordinates and the reserved fields to zero; the lines
    // below fill in just what differs.
    std::memset(points, 0, 3 * sizeof(PointRecord));
    points[1].x = 4;
    points[2].x = 4;
    points[2].y = 3;
    ASSERT_EQ(emitPolygon(&drawing, points, 3, 0.0, 1), 1);
    // Spoiled before it is freed: freed memory often keeps its old contents, so a drawing that had
    // kept the pointer could still look right by luck. With all bits set the coordinates are NaN,
    // which the dump would show.
    std::memset(points, 0xFF, 3 * sizeof(PointRecord));
    krnFree(points);
    EXPECT_EQ(dump(), std::vector<std::string>{
                          "polygon layer=0 n=3 (0,0) (4,0) (4,3) pen=0/0/0000c8 brush=0000c8"});
}

#endif  // !_WIN32
