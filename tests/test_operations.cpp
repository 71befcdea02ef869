// Operation execution with standard apertures: which D code does what, pen
// widths taken from aperture sizes, and the flash shapes with their holes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builder/builder.h"
#include "pixelcore/testing.h"
#include "reader/reader.h"
#include "support/support.h"
#include "vectorcore/vectorcore_ext.h"

namespace {

// Enumeration callback for vecEnumObjects. The user pointer must be the address of a
// std::vector<ObjectReference>; the reference is copied into it, so the caller can use it after
// the enumeration ends.
int32_t collectObject(DrawingRecord*, ObjectReference* object, void* user) {
    static_cast<std::vector<ObjectReference>*>(user)->push_back(*object);
    return 1;
}

// The graphics state as a fresh parse starts it, drawing into the drawing.
GraphicsState freshState() {
    GraphicsState state;
    resetGraphicsState(&state, 1);
    return state;
}

// A standard aperture whose modifier array is zero-filled to 20 values, as the
// aperture reader makes it.
struct TestAperture {
    // The record's modifiers pointer leads into values of the same object. A copied TestAperture
    // would still point at the array of the original, so the tests build one in place, hand out
    // &record and keep it alive while current refers to it.
    Aperture record;
    double values[20];

    TestAperture(char shape, std::vector<double> modifiers) {
        // Clearing the record also leaves the macro value pointer null and its count 0, which is
        // what the macro cases without values rely on.
        std::memset(&record, 0, sizeof(record));
        std::memset(values, 0, sizeof(values));
        record.dCode = 10;
        record.shape = shape;
        // The count is the number of modifiers given, not the array's 20, because the flash shape
        // and its hole are chosen by it. Give at most 20, since the copy below stops there while
        // the count does not.
        record.modifierCount = static_cast<int32_t>(modifiers.size());
        for (size_t i = 0; i < modifiers.size() && i < 20; ++i) {
            values[i] = modifiers[i];
        }
        // An empty list gives a null array with count 0, not a pointer to twenty zeros, so the "no
        // modifiers" cases exercise a missing array.
        record.modifiers = modifiers.empty() ? nullptr : values;
    }
};

// Fixture holding what executeOperation works on: the drawing that receives objects, the graphics
// state, the region contour and the selected aperture. Tests drive it through block or flashWith
// and compare the text from dump. Table tests call TearDown and then SetUp for each case, so that
// objects and state from one case cannot reach the next.
class OperationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both records are cleared before a step that can fail: googletest runs TearDown even when
        // an ASSERT ends SetUp early, and TearDown reads region.points.
        std::memset(&drawing, 0, sizeof(drawing));
        std::memset(&region, 0, sizeof(region));
        ASSERT_EQ(vecInit(&drawing), 1);
        ASSERT_EQ(vecPrepareDrawing(&drawing), 1);
        state = freshState();
    }
    void TearDown() override {
        // A test may end with a contour still open, which then owns its point array. The pointer
        // is cleared after freeing so that a second TearDown does not free it again.
        if (region.points != nullptr) {
            krnFree(region.points);
            region.points = nullptr;
        }
        vecFree(&drawing);
        // Comes after the releases, so that the allocation bookkeeping starts afresh for the next
        // test once this one's blocks are gone.
        krnTestReset();
    }

    // One coordinate block: the current point moves to (x, y), then the operation runs.
    int32_t block(double x, double y, int32_t operation) {
        // The old current point must be saved before it is overwritten, because a draw runs from
        // the previous point to the current one: with the current point at (1,1), block(3, 1, 1)
        // gives the line (1,1)->(3,1).
        state.previousX = state.currentX;
        state.previousY = state.currentY;
        state.currentX = x;
        state.currentY = y;
        state.operation = operation;
        return executeOperation(&drawing, &current, &state, &region);
    }

    // Selects the aperture and runs operation 3, the flash, at (x, y). The aperture stays selected
    // for later calls of block.
    int32_t flashWith(Aperture* aperture, double x, double y) {
        current = aperture;
        return block(x, y, 3);
    }

    // One string per object, in the order of the drawing, so a single comparison checks the
    // number, order, geometry, pens and brushes of the objects.
    std::vector<std::string> dump() { return testsupport::describeObjects(&drawing); }

    DrawingRecord drawing;
    GraphicsState state;
    RegionContour region;
    // Borrowed, usually from an aperture local to the test. SetUp does not reset it, so loops that
    // renew the fixture assign it again for each case.
    Aperture* current = nullptr;
};

using Lines = std::vector<std::string>;

}  // namespace

// ---- the operation table ------------------------------------------------------

TEST_F(OperationTest, DrawWithoutApertureStrokesAHairlineAndKeepsThePenWidths) {
    // Two different values, neither of them the 1 of a fresh state, so that a width that was reset
    // or copied into the height would show.
    state.penWidth = 7;
    state.penHeight = 9;
    state.currentX = 1;
    state.currentY = 1;
    EXPECT_EQ(block(3, 1, 1), 1);
    EXPECT_EQ(dump(), Lines{"line layer=0 (1,1)->(3,1) pen=0/0/0000c8"});
    EXPECT_EQ(state.penWidth, 7);
    EXPECT_EQ(state.penHeight, 9);
    EXPECT_EQ(state.drewSomething, 1);
}

// While an arc is in progress a draw still takes the pen from the aperture (2.0 inches * 72 = 144)
// but stores no line. The case without aperture has to come first: it expects the fresh width 1,
// which the circle then replaces in the same state.
TEST_F(OperationTest, DrawInsideAnArcBlockLeavesTheDrawingToTheArc) {
    TestAperture circle('C', {2.0});
    const struct {
        Aperture* aperture;
        int32_t penWidth;
    } cases[] = {{nullptr, 1}, {&circle.record, 144}};
    for (const auto& c : cases) {
        current = c.aperture;
        // Set again in each round, so that the second case does not depend on what the first call
        // left in the flag.
        state.arcInProgress = 1;
        EXPECT_EQ(block(1, 0, 1), 1);
        EXPECT_EQ(state.penWidth, c.penWidth);
        EXPECT_EQ(state.penHeight, c.penWidth);
    }
    EXPECT_EQ(dump(), Lines{});
    EXPECT_EQ(state.drewSomething, 0);
}

// Moves, unknown codes and macros without values are accepted with result 1 and leave no object. A
// flash without an aperture still marks its place with a disc of radius 0.005.
TEST_F(OperationTest, MovesFlashesAndOtherCodesOutsideARegion) {
    TestAperture circle('C', {0.5});
    TestAperture macroWithoutValues(0, {});
    const struct {
        const char* name;
        Aperture* aperture;
        int32_t operation;
        Lines objects;
        int32_t drew;
    } cases[] = {
        {"move", &circle.record, 2, {}, 0},
        {"move without aperture", nullptr, 2, {}, 0},
        {"flash without aperture",
         nullptr,
         3,
         {"circle layer=0 centre=(1,2) r=0.005 pen=0/0/0000c8 brush=0000c8"},
         1},
        {"flash",
         &circle.record,
         3,
         {"circle layer=0 centre=(1,2) r=0.25 pen=0/0/0000c8 brush=0000c8"},
         1},
        {"macro draw before its values", &macroWithoutValues.record, 1, {}, 0},
        {"macro flash before its values", &macroWithoutValues.record, 3, {}, 0},
        {"D code 0", &circle.record, 0, {}, 0},
        {"D code 10 as operation", &circle.record, 10, {}, 0},
        {"negative operation", nullptr, -3, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Has to follow SetUp, which resets the state. The value 5 differs from the fresh 1, so a
        // reset width would be noticed as well as a changed one.
        state.penWidth = 5;
        current = c.aperture;
        EXPECT_EQ(block(1, 2, c.operation), 1);
        EXPECT_EQ(dump(), c.objects);
        EXPECT_EQ(state.drewSomething, c.drew);
        EXPECT_EQ(state.penWidth, 5) << "only draws change the pen widths";
        EXPECT_EQ(region.points, nullptr);
    }
}

// Follows one contour from its first draw to the move that closes it, checking the point count
// after each block.
TEST_F(OperationTest, RegionModeTurnsDrawsIntoContourPointsAndMovesIntoClosings) {
    TestAperture circle('C', {0.5});
    current = &circle.record;
    state.regionMode = 1;
    EXPECT_EQ(block(0, 0, 2), 1);  // no contour yet: nothing to close
    EXPECT_EQ(region.inProgress, 0);
    // The first draw opens the contour with both of its ends, (0,0) and (1,0), so the count goes
    // straight to 2. The next draw adds its end point alone, making 3.
    EXPECT_EQ(block(1, 0, 1), 1);
    EXPECT_EQ(region.inProgress, 1);
    EXPECT_EQ(region.pointCount, 2);
    EXPECT_EQ(block(1, 1, 1), 1);
    EXPECT_EQ(region.pointCount, 3);
    // A flash inside the region is an ordinary flash and adds no point.
    EXPECT_EQ(block(1, 1, 3), 1);
    EXPECT_EQ(region.pointCount, 3);
    EXPECT_EQ(dump(), Lines{"circle layer=0 centre=(1,1) r=0.25 pen=0/0/0000c8 brush=0000c8"});
    // The move stores the contour as a polygon and releases its points. Its own target (5,5) is
    // not a vertex, and the polygon follows the flash in the drawing because it is stored at the
    // closing, not when its draws ran.
    EXPECT_EQ(block(5, 5, 2), 1);
    EXPECT_EQ(region.inProgress, 0);
    EXPECT_EQ(region.points, nullptr);
    EXPECT_EQ(dump(), (Lines{"circle layer=0 centre=(1,1) r=0.25 pen=0/0/0000c8 brush=0000c8",
                             "polygon layer=0 n=3 (0,0) (1,0) (1,1) pen=0/0/0000c8 brush=0000c8"}));
    EXPECT_EQ(state.penWidth, 1) << "contour draws do not touch the pen widths";
}

TEST_F(OperationTest, FailedContourStartIsReturnedAndTheContourMarkedStarted) {
    state.regionMode = 1;
    // Makes the next allocation fail, which here is the contour's point array.
    krnTestFailAllocation(1);
    EXPECT_EQ(block(1, 0, 1), -1);
    // This is the state a later draw has to cope with: the contour counts as started, yet points
    // is null. The next draw must therefore return -1 as well and not write through the null
    // pointer.
    EXPECT_EQ(region.inProgress, 1);
    EXPECT_EQ(region.points, nullptr);
    // Nothing is ever stored without an array.
    EXPECT_EQ(block(2, 0, 1), -1);
    EXPECT_EQ(dump(), Lines{});
}

// ---- draws: the aperture lends its pen ------------------------------------------------

TEST_F(OperationTest, DrawPenWidthsComeFromApertureSizesTruncated) {
    // Sizes are truncated twice. The state holds size * unitScale cut to an integer, and the
    // stored pen is that value divided by 72, cut again: 0.05 * 72 = 3.6 gives 3 and then pen 0,
    // while 50.8 mm * 72 / 25.4 gives 144 and then pen 2. Sizes beyond int32 stop at INT32_MAX,
    // whose 72nd part is 29826161, and NaN becomes 0.
    const double mm = 72.0 / 25.4;
    const struct {
        const char* name;
        char shape;
        std::vector<double> modifiers;
        double unitScale;
        int32_t widthX, widthY;
        const char* pen;
    } cases[] = {
        {"0.05 inch circle", 'C', {0.05}, 72.0, 3, 3, "pen=0/0/0000c8"},
        {"2 inch circle", 'C', {2.0}, 72.0, 144, 144, "pen=2/2/0000c8"},
        {"circle with hole", 'c', {1.0, 0.5}, 72.0, 72, 72, "pen=1/1/0000c8"},
        {"rectangle", 'R', {2.0, 3.0}, 72.0, 144, 216, "pen=2/3/0000c8"},
        {"rectangle with one size", 'r', {2.0}, 72.0, 144, 0, "pen=2/0/0000c8"},
        {"rectangle outside the flash table",
         'R',
         {3.0, 2.0, 0, 0, 0, 0, 0},
         72.0,
         216,
         144,
         "pen=3/2/0000c8"},
        {"obround", 'O', {1.0, 0.5}, 72.0, 72, 36, "pen=1/0/0000c8"},
        {"polygon uses its diameter", 'P', {4.0, 6.0}, 72.0, 288, 288, "pen=4/4/0000c8"},
        {"millimetre circle", 'C', {50.8}, mm, 144, 144, "pen=2/2/0000c8"},
        {"millimetre rectangle", 'R', {25.4, 0.5}, mm, 72, 1, "pen=1/0/0000c8"},
        {"no modifiers", 'C', {}, 72.0, 0, 0, "pen=0/0/0000c8"},
        {"no modifiers rectangle", 'R', {}, 72.0, 0, 0, "pen=0/0/0000c8"},
        {"negative size", 'C', {-2.0}, 72.0, -144, -144, "pen=-2/-2/0000c8"},
        {"size beyond int32",
         'C',
         {1e30},
         72.0,
         INT32_MAX,
         INT32_MAX,
         "pen=29826161/29826161/0000c8"},
        {"NaN size", 'C', {std::nan("")}, 72.0, 0, 0, "pen=0/0/0000c8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        TestAperture aperture(c.shape, c.modifiers);
        current = &aperture.record;
        // Set after SetUp, which would otherwise put the fresh scale back and make the millimetre
        // cases read as inches.
        state.unitScale = c.unitScale;
        EXPECT_EQ(block(1, 0, 1), 1);
        EXPECT_EQ(state.penWidth, c.widthX);
        EXPECT_EQ(state.penHeight, c.widthY);
        EXPECT_EQ(dump(), Lines{std::string("line layer=0 (0,0)->(1,0) ") + c.pen});
    }
}

// Uses a heap block of one double instead of TestAperture, whose zero-filled array would hide a
// read beyond the count.
TEST_F(OperationTest, ModifiersBeyondTheCountReadAsZeroWithoutReadingPastTheArray) {
    // A modifier array holding exactly the values given: sizes the template expects
    // beyond them are 0 and are never read from memory.
    double* one = static_cast<double*>(krnAlloc(sizeof(double)));
    ASSERT_NE(one, nullptr);
    one[0] = 2.0;
    Aperture rectangle;
    std::memset(&rectangle, 0, sizeof(rectangle));
    rectangle.shape = 'R';
    rectangle.modifierCount = 1;
    rectangle.modifiers = one;
    current = &rectangle;
    EXPECT_EQ(block(1, 0, 1), 1);
    EXPECT_EQ(state.penWidth, 144);
    EXPECT_EQ(state.penHeight, 0);
    // The same single value now serves an obround: its width becomes pen 2 and its missing height
    // 0, as for the rectangle.
    rectangle.shape = 'O';
    EXPECT_EQ(block(2, 0, 1), 1);
    rectangle.shape = 'P';
    EXPECT_EQ(block(3, 0, 3), 1);  // one value is outside the polygon's flash table
    EXPECT_EQ(dump(), (Lines{"line layer=0 (0,0)->(1,0) pen=2/0/0000c8",
                             "line layer=0 (1,0)->(2,0) pen=2/0/0000c8"}));
    // Freed after the last operation that uses it. The checks above are EXPECT and not ASSERT, as
    // an ASSERT would leave the test before this line and lose the block.
    krnFree(one);
}

// An unknown letter is no error: both calls return 1. The pen width keeps its fresh value 1
// although the aperture has sizes.
TEST_F(OperationTest, UnknownShapeLetterDrawsAndFlashesNothing) {
    TestAperture odd('X', {1.0, 1.0});
    current = &odd.record;
    EXPECT_EQ(block(1, 0, 1), 1);
    EXPECT_EQ(block(1, 0, 3), 1);
    EXPECT_EQ(dump(), Lines{});
    EXPECT_EQ(state.penWidth, 1);
    EXPECT_EQ(state.drewSomething, 0);
}

// ---- flashes ---------------------------------------------------------------------

TEST_F(OperationTest, FlashesOfEveryTemplateWithEveryHoleForm) {
    // Flashes are made at (1,2). A hole is a second object in the opposite colour, laid after the
    // shape it cuts. A round hole of diameter 0.5 has radius 0.25; a square one of side 0.25
    // reaches 0.125 to either side, so x runs from 0.875 to 1.125.
    const std::string dark = " pen=0/0/0000c8 brush=0000c8";
    const std::string clear = " pen=0/0/000000 brush=000000";
    const std::string circleHole = "circle layer=0 centre=(1,2) r=0.25" + clear;
    const std::string squareHole = "rectangle layer=0 (0.875,1.875)-(1.125,2.125)" + clear;
    // The number of modifiers picks the form. After the outer sizes (one for a circle, two for a
    // rectangle or obround), one more value is a round hole's diameter and two are a rectangular
    // hole's sides. A 2 x 1 obround is a middle rectangle of 2 - 1 = 1 wide with a half disc of
    // radius 0.5 at either end; with equal sides the rectangle shrinks to zero width and the two
    // halves meet.
    const struct {
        const char* name;
        char shape;
        std::vector<double> modifiers;
        Lines objects;
    } cases[] = {
        {"circle", 'C', {1.0}, {"circle layer=0 centre=(1,2) r=0.5" + dark}},
        {"circle, round hole",
         'C',
         {1.0, 0.5},
         {"circle layer=0 centre=(1,2) r=0.5" + dark, circleHole}},
        {"circle, square hole",
         'c',
         {1.0, 0.25, 0.25},
         {"circle layer=0 centre=(1,2) r=0.5" + dark, squareHole}},
        {"rectangle", 'R', {2.0, 1.0}, {"rectangle layer=0 (0,1.5)-(2,2.5)" + dark}},
        {"rectangle, round hole",
         'R',
         {2.0, 1.0, 0.5},
         {"rectangle layer=0 (0,1.5)-(2,2.5)" + dark, circleHole}},
        {"rectangle, square hole",
         'r',
         {2.0, 1.0, 0.25, 0.25},
         {"rectangle layer=0 (0,1.5)-(2,2.5)" + dark, squareHole}},
        {"horizontal obround",
         'O',
         {2.0, 1.0},
         {"rectangle layer=0 (0.5,1.5)-(1.5,2.5)" + dark,
          "chord layer=0 centre=(1.5,2) r=0.5 start=270 sweep=180" + dark,
          "chord layer=0 centre=(0.5,2) r=0.5 start=90 sweep=180" + dark}},
        {"vertical obround",
         'o',
         {1.0, 2.0},
         {"rectangle layer=0 (0.5,1.5)-(1.5,2.5)" + dark,
          "chord layer=0 centre=(1,2.5) r=0.5 start=0 sweep=180" + dark,
          "chord layer=0 centre=(1,1.5) r=0.5 start=180 sweep=180" + dark}},
        {"obround with equal sides is a disc",
         'O',
         {1.0, 1.0},
         {"rectangle layer=0 (1,1.5)-(1,2.5)" + dark,
          "chord layer=0 centre=(1,2) r=0.5 start=270 sweep=180" + dark,
          "chord layer=0 centre=(1,2) r=0.5 start=90 sweep=180" + dark}},
        {"obround, round hole",
         'O',
         {2.0, 1.0, 0.5},
         {"rectangle layer=0 (0.5,1.5)-(1.5,2.5)" + dark,
          "chord layer=0 centre=(1.5,2) r=0.5 start=270 sweep=180" + dark,
          "chord layer=0 centre=(0.5,2) r=0.5 start=90 sweep=180" + dark, circleHole}},
        {"obround, square hole",
         'O',
         {2.0, 1.0, 0.25, 0.25},
         {"rectangle layer=0 (0.5,1.5)-(1.5,2.5)" + dark,
          "chord layer=0 centre=(1.5,2) r=0.5 start=270 sweep=180" + dark,
          "chord layer=0 centre=(0.5,2) r=0.5 start=90 sweep=180" + dark, squareHole}},
        // Counts outside the flash table flash nothing.
        {"circle without size", 'C', {}, {}},
        {"circle with 4 values", 'C', {1.0, 0.5, 0.5, 0.5}, {}},
        {"rectangle with 1 value", 'R', {1.0}, {}},
        {"rectangle with 5 values", 'R', {1.0, 1.0, 0.5, 0.5, 0.5}, {}},
        {"obround with 1 value", 'O', {1.0}, {}},
        {"obround with 5 values", 'O', {2.0, 1.0, 0.5, 0.5, 0.5}, {}},
        {"polygon with 1 value", 'P', {1.0}, {}},
        {"polygon with 6 values", 'P', {2.0, 4.0, 0.0, 0.5, 0.5, 0.5}, {}},
        {"rectangle without sizes", 'R', {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        TestAperture aperture(c.shape, c.modifiers);
        // The result is 1 even where the modifier count fits no form, so the empty object list and
        // drewSomething are what tell such a flash from a real one.
        EXPECT_EQ(flashWith(&aperture.record, 1, 2), 1);
        EXPECT_EQ(dump(), c.objects);
        EXPECT_EQ(state.drewSomething, c.objects.empty() ? 0 : 1);
    }
}

// The modifiers are diameter, vertex count, rotation and then the hole sizes, so a hole needs the
// rotation written out even when it is 0.
TEST_F(OperationTest, PolygonFlashesWithEveryHoleForm) {
    // Vertices step by 2 pi rounded to single precision, so those meant to lie on an
    // axis miss it slightly. Flashed at the origin, where no sum cancels.
    const std::string dark = " pen=0/0/0000c8 brush=0000c8";
    const std::string clear = " pen=0/0/000000 brush=000000";
    // Diameter 2 gives radius 1. The rounded step is slightly more than a quarter turn, so the
    // second vertex has x = -4.371139e-08 instead of 0, and the error grows with the vertex
    // number. The text comparison pins these digits: computing the step in double precision would
    // change them.
    const std::string square =
        "polygon layer=0 n=4 (1,0) (-4.371139e-08,1) (-1,-8.742278e-08) (1.3113417e-07,-1)" + dark;
    const struct {
        const char* name;
        std::vector<double> modifiers;
        Lines objects;
    } cases[] = {
        {"square", {2.0, 4.0}, {square}},
        {"round hole",
         {2.0, 4.0, 0.0, 0.5},
         {square, "circle layer=0 centre=(0,0) r=0.25" + clear}},
        {"square hole",
         {2.0, 4.0, 0.0, 0.25, 0.5},
         {square, "rectangle layer=0 (-0.125,-0.25)-(0.125,0.25)" + clear}},
        {"count truncated toward zero",
         {1.0, 3.9},
         {"polygon layer=0 n=3 (0.5,0) (-0.2500000252,0.4330126873) (-0.2499999495,-0.433012731)" +
          dark}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        TestAperture aperture('P', c.modifiers);
        EXPECT_EQ(flashWith(&aperture.record, 0, 0), 1);
        EXPECT_EQ(dump(), c.objects);
    }
}

// Compares numbers with a tolerance instead of text, since the turned coordinates are not round.
// Turning by 45 degrees moves the first vertex from (1,0) to (0.7071,0.7071), counterclockwise,
// and the order of the vertices stays.
TEST_F(OperationTest, RotatedPolygonFlashKeepsItsCentreAndTurnsItsVertices) {
    TestAperture aperture('P', {2.0, 4.0, 45.0});
    ASSERT_EQ(flashWith(&aperture.record, 0, 0), 1);
    std::vector<ObjectReference> found;
    vecEnumObjects(&drawing, collectObject, &found, 0);
    // An ASSERT, because found[0] is read next; the check of the vertex count likewise guards the
    // loop over four points.
    ASSERT_EQ(found.size(), 1u);
    ObjectDescriptor polygon;
    std::memset(&polygon, 0, sizeof(polygon));
    ASSERT_EQ(vecGetObject(&drawing, &found[0], kObjectPolygon, &polygon), 1);
    ASSERT_EQ(polygon.polygon.count, 4u);
    const double h = std::sqrt(0.5);
    const double expected[4][2] = {{h, h}, {-h, h}, {-h, -h}, {h, -h}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(polygon.polygon.points[k].x, expected[k][0], 1e-6) << k;
        EXPECT_NEAR(polygon.polygon.points[k].y, expected[k][1], 1e-6) << k;
    }
    // The descriptor is released only after the comparisons, which still read its vertices.
    vecFreeObject(kObjectPolygon, &polygon);
}

TEST_F(OperationTest, HolesAndShapesFollowThePolarity) {
    // On a clear layer the outer shape is clear and its hole dark.
    TestAperture aperture('C', {1.0, 0.5});
    state.layerClear = 1;
    EXPECT_EQ(flashWith(&aperture.record, 0, 0), 1);
    // Cleared so that the second flash tests imageNegative alone: either flag by itself swaps the
    // colours of shape and hole.
    state.layerClear = 0;
    state.imageNegative = 1;
    EXPECT_EQ(flashWith(&aperture.record, 3, 0), 1);
    EXPECT_EQ(dump(), (Lines{"circle layer=0 centre=(0,0) r=0.5 pen=0/0/000000 brush=000000",
                             "circle layer=0 centre=(0,0) r=0.25 pen=0/0/0000c8 brush=0000c8",
                             "circle layer=0 centre=(3,0) r=0.5 pen=0/0/000000 brush=000000",
                             "circle layer=0 centre=(3,0) r=0.25 pen=0/0/0000c8 brush=0000c8"}));
}

TEST_F(OperationTest, ParseOnlyRunsDrawNothingButReportTheDrawing) {
    TestAperture circle('C', {1.0, 0.5});
    TestAperture obround('O', {2.0, 1.0});
    TestAperture polygon('P', {1.0, 5.0});
    Aperture* apertures[] = {nullptr, &circle.record, &obround.record, &polygon.record};
    for (Aperture* aperture : apertures) {
        for (int32_t operation : {1, 3}) {
            // A fresh state for each run, since drewSomething would otherwise still be 1 from the
            // run before. The emit flag has to be switched off after this, not before.
            state = freshState();
            state.emitObjects = 0;
            current = aperture;
            EXPECT_EQ(block(1, 1, operation), 1);
            EXPECT_EQ(state.drewSomething, 1);
        }
    }
    EXPECT_EQ(dump(), Lines{});
}

// ---- regular polygons -------------------------------------------------------------

TEST_F(OperationTest, RegularPolygonWithoutVerticesDrawsAndAllocatesNothing) {
    // Result 2 means there was nothing to draw, distinct from 1 for a finished polygon and -1 for
    // a failure. INT32_MIN is included because negating it or multiplying it by a size would
    // overflow.
    for (int32_t count : {0, -1, -100, INT32_MIN}) {
        SCOPED_TRACE(count);
        krnTestReset();
        EXPECT_EQ(flashRegularPolygon(&drawing, &state, 0, 0, 1.0, count, 0.0), 2);
        EXPECT_EQ(krnTestAllocationCount(), 0);
        EXPECT_EQ(state.drewSomething, 0);
    }
    // A file's vertex count of NaN or below one truncates to no vertices.
    EXPECT_EQ(flashPolygon(&drawing, &state, 1.0, std::nan(""), 0.0), 2);
    // The count is cut toward zero, not rounded, so 0.99 becomes 0 vertices.
    EXPECT_EQ(flashPolygon(&drawing, &state, 1.0, 0.99, 0.0), 2);
    EXPECT_EQ(dump(), Lines{});
}

TEST_F(OperationTest, RegularPolygonTooLargeToAddressIsRefusedUnallocated) {
    // The last two values do not fit an int32 at all, so they also cover the conversion of the
    // count. An allocation count of 0 shows that the refusal comes before memory is requested, not
    // from a failed request.
    const double counts[] = {76695845.0, 1e9, 1e300, INFINITY};
    for (double count : counts) {
        SCOPED_TRACE(count);
        krnTestReset();
        EXPECT_EQ(flashPolygon(&drawing, &state, 1.0, count, 0.0), -1);
        EXPECT_EQ(krnTestAllocationCount(), 0);
    }
    // Calls the inner function directly with the largest int32, passing by the conversion from
    // double that the loop goes through.
    EXPECT_EQ(flashRegularPolygon(&drawing, &state, 0, 0, 1.0, INT32_MAX, 0.0), -1);
    EXPECT_EQ(dump(), Lines{});
}

TEST_F(OperationTest, RegularPolygonReleasesItsVerticesAndStopsOnNoMemory) {
    TestAperture aperture('P', {2.0, 6.0, 0.0, 0.5});
    // A baseline is compared, not zero, because the prepared drawing may hold blocks of its own.
    const int32_t live = krnTestLiveBlocks();
    krnTestFailAllocation(1);
    // The polygon's vertices cannot be had: the hole after it is not flashed either.
    EXPECT_EQ(flashWith(&aperture.record, 0, 0), -1);
    EXPECT_EQ(dump(), Lines{});
    EXPECT_EQ(krnTestLiveBlocks(), live);

    // With storing switched off the drawing gains no object that could keep memory, so an
    // unchanged block count means that the flash itself left nothing behind.
    state.emitObjects = 0;
    EXPECT_EQ(flashWith(&aperture.record, 0, 0), 1);
    EXPECT_EQ(krnTestLiveBlocks(), live);
}

TEST_F(OperationTest, RegularPolygonOffsetsFromTheFlashPoint) {
    // The position is set by hand, since this test calls flashRegularPolygon itself and not
    // through block.
    state.currentX = 10;
    state.currentY = 20;
    state.operation = 3;
    // The offset (1,-1) is added to the flash point (10,20), giving the centre (11,19), and
    // diameter 2 gives radius 1. The vertices are then (12,19) and, half a turn on, (10,19) less
    // the small error of the rounded step.
    EXPECT_EQ(flashRegularPolygon(&drawing, &state, 1, -1, 2.0, 2, 0.0), 1);
    EXPECT_EQ(state.drewSomething, 1);
    // Two vertices: on the positive x axis from the centre, then half a turn on.
    EXPECT_EQ(dump(),
              Lines{"polygon layer=0 n=2 (12,19) (10,18.99999991) pen=0/0/0000c8 brush=0000c8"});
}

TEST_F(OperationTest, MacroApertureWithValuesIsFlashedAndDrawnByItsPrimitives) {
    // One circle primitive: exposure on, diameter 2, centred on the flash point.
    double values[] = {1, 1, 2.0, 0, 0, kPrimitiveEnd};
    TestAperture macro(0, {});
    macro.record.macroValues = values;
    // The count includes the closing kPrimitiveEnd: one code, four parameters and the end mark
    // make 6.
    macro.record.macroValueCount = 6;
    current = &macro.record;
    // The flash also moves the current point to (1,2), which is where the draw after it starts.
    // That draw takes its pen from the primitive's diameter, 2 * 72 = 144, stored as pen 2.
    EXPECT_EQ(block(1, 2, 3), 1);
    EXPECT_EQ(block(3, 2, 1), 1);
    EXPECT_EQ(state.penWidth, 144);
    EXPECT_EQ(dump(), (Lines{"circle layer=0 centre=(1,2) r=1 pen=0/0/0000c8 brush=0000c8",
                             "line layer=0 (1,2)->(3,2) pen=2/2/0000c8"}));
}
