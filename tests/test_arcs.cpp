// Circular arcs: angles of points about a centre, start and sweep for both
// directions and quadrant modes, the centre from I/J, arcs and region chords.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "builder/builder.h"
#include "reader/reader.h"
#include "vectorcore/vectorcore_ext.h"
#include "support/support.h"

namespace {

int32_t collectObject(DrawingRecord*, ObjectReference* object, void* user) {
    static_cast<std::vector<ObjectReference>*>(user)->push_back(*object);
    return 1;
}

GraphicsState freshState() {
    GraphicsState state;
    std::memset(&state, 0, sizeof(state));
    state.operation = 1;
    state.unitScale = 72.0;
    state.mirrorA = state.mirrorB = 1;
    state.scaleA = state.scaleB = 1.0;
    state.penWidth = state.penHeight = 1;
    state.emitObjects = 1;
    return state;
}

struct Point {
    double x, y;
};

Point onUnitCircle(double degrees) {
    const double radians = degrees * 3.14159265358979323846 / 180.0;
    return {std::cos(radians), std::sin(radians)};
}

class ArcTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&drawing, 0, sizeof(drawing));
        ASSERT_EQ(vecInit(&drawing), 1);
        ASSERT_EQ(vecPrepareDrawing(&drawing), 1);
        state = freshState();
    }
    void TearDown() override { vecFree(&drawing); }

    int32_t arc(Point start, Point end, Point centre, int32_t regionFlag = 0) {
        return drawArc(&drawing, &state, start.x, end.x, start.y, end.y, centre.x, centre.y, 0.0,
                       state.penWidth, state.penHeight, regionFlag);
    }

    std::vector<ObjectReference> objects() {
        std::vector<ObjectReference> found;
        vecEnumObjects(&drawing, collectObject, &found, 0);
        return found;
    }

    // The one arc object the drawing holds.
    ArcObject onlyArc() {
        ArcObject result;
        std::memset(&result, 0, sizeof(result));
        const std::vector<ObjectReference> found = objects();
        EXPECT_EQ(found.size(), 1u);
        if (found.size() == 1 && found[0].type == kObjectArc) {
            ObjectDescriptor read;
            std::memset(&read, 0, sizeof(read));
            EXPECT_EQ(vecGetObject(&drawing, &found[0], kObjectArc, &read), 1);
            result = read.arc;
            vecFreeObject(kObjectArc, &read);
        }
        return result;
    }

    std::vector<std::string> dump() { return testsupport::describeObjects(&drawing); }

    DrawingRecord drawing;
    GraphicsState state;
};

using Lines = std::vector<std::string>;

}  // namespace

// ---- angle arithmetic ---------------------------------------------------------

TEST(ArcAngles, PointsOnTheAxesAndInEachQuadrant) {
    const struct {
        double x, y;
        int32_t quadrant;
        double angle;
    } cases[] = {
        {1, 0, 1, 0.0},      {0, 1, 1, 90.0},    {-1, 0, 2, 180.0},  {0, -1, 3, 270.0},
        {0, 0, 1, 90.0},  // the centre itself
        {2, 2, 1, 45.0},     {-2, 2, 2, 135.0},  {-2, -2, 3, 225.0}, {2, -2, 4, 315.0},
        {0, 5, 1, 90.0},     {0, -5, 3, 270.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        const int32_t quadrant = quadrantOf(c.x, c.y, 0, 0);
        EXPECT_EQ(quadrant, c.quadrant);
        EXPECT_NEAR(fullAngle(quadrant, referenceAngle(0, 0, c.x, c.y)), c.angle, 1e-5);
    }
    // Quadrants are taken about the given centre, not the origin.
    EXPECT_EQ(quadrantOf(4, 5, 5, 5), 2);
    EXPECT_EQ(quadrantOf(5, 4, 5, 5), 3);
    EXPECT_EQ(quadrantOf(6, 4, 5, 5), 4);
    EXPECT_EQ(quadrantOf(std::nan(""), 0, 0, 0), 0);
}

TEST(ArcAngles, DegreesUseTheSinglePrecisionConversionFactor) {
    // 45 degrees comes out a little short: 180 / pi is 57.29577791868205 here.
    EXPECT_DOUBLE_EQ(referenceAngle(0, 0, 1, 1), 44.999998747760955);
    EXPECT_DOUBLE_EQ(referenceAngle(1, 1, 0, 0), 44.999998747760955);
    EXPECT_EQ(referenceAngle(3, 0, 3, -7), 90.0);
}

TEST(ArcAngles, FullAngleByQuadrant) {
    EXPECT_EQ(fullAngle(1, 30), 30.0);
    EXPECT_EQ(fullAngle(2, 30), 150.0);
    EXPECT_EQ(fullAngle(3, 30), 210.0);
    EXPECT_EQ(fullAngle(4, 30), 330.0);
    EXPECT_EQ(fullAngle(0, 30), 0.0);
    EXPECT_EQ(fullAngle(5, 30), 0.0);
}

TEST(ArcAngles, RadiusIsTheDistanceToTheGivenPoint) {
    EXPECT_EQ(arcRadius(0, 0, 3, 4), 5.0);
    EXPECT_EQ(arcRadius(1, 1, 1, 1), 0.0);
    EXPECT_EQ(arcRadius(-1, -1, -4, 3), 5.0);
}

// ---- start and sweep ------------------------------------------------------------

TEST_F(ArcTest, StartAndSweepForBothDirectionsAndQuadrantModes) {
    const Point origin = {0, 0};
    const struct {
        const char* name;
        Point start, end;
        int32_t clockwise, singleQuadrant;
        double startAngle, sweep;
    } cases[] = {
        {"ccw quarter", {1, 0}, {0, 1}, 0, 0, 0, 90},
        {"cw quarter", {0, 1}, {1, 0}, 1, 0, 0, 90},
        {"cw quarter, single quadrant", {0, 1}, {1, 0}, 1, 1, 0, 90},
        {"cw 10 to 350", onUnitCircle(10), onUnitCircle(350), 1, 0, 350, 20},
        {"cw 350 to 10", onUnitCircle(350), onUnitCircle(10), 1, 0, 10, 340},
        {"cw 350 to 10, single quadrant", onUnitCircle(350), onUnitCircle(10), 1, 1, 10, 20},
        {"ccw 350 to 10", onUnitCircle(350), onUnitCircle(10), 0, 0, 350, 20},
        {"ccw 10 to 350", onUnitCircle(10), onUnitCircle(350), 0, 0, 10, 340},
        {"ccw 10 to 350, single quadrant", onUnitCircle(10), onUnitCircle(350), 0, 1, 10, 20},
        {"ccw full circle", {1, 0}, {1, 0}, 0, 0, 0, 360},
        {"cw full circle", {0, -1}, {0, -1}, 1, 0, 270, 360},
        {"ccw full circle, single quadrant", {1, 0}, {1, 0}, 0, 1, 0, 0},
        {"cw full circle, single quadrant", {-1, 0}, {-1, 0}, 1, 1, 180, 0},
        {"ccw half from left", {-1, 0}, {1, 0}, 0, 0, 180, 180},
        {"ccw exactly half, single quadrant", {-1, 0}, {1, 0}, 0, 1, 180, 180},
        {"cw three quarters", {1, 0}, {0, 1}, 1, 0, 90, 270},
        {"cw three quarters, single quadrant", {1, 0}, {0, 1}, 1, 1, 90, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        state.clockwise = c.clockwise;
        state.singleQuadrant = c.singleQuadrant;
        ASSERT_EQ(arc(c.start, c.end, origin), 1);
        const ArcObject made = onlyArc();
        EXPECT_NEAR(made.startAngle, c.startAngle, 1e-5);
        EXPECT_NEAR(made.sweepAngle, c.sweep, 1e-5);
        EXPECT_NEAR(made.radius, 1.0, 1e-12);
        EXPECT_EQ(made.centre.x, 0.0);
        EXPECT_EQ(made.centre.y, 0.0);
    }
}

TEST_F(ArcTest, RadiusIsMeasuredToTheEndPoint) {
    ASSERT_EQ(arc({2, 0}, {0, 1}, {0, 0}), 1);
    EXPECT_EQ(dump(), Lines{"arc layer=0 centre=(0,0) r=1 start=0 sweep=90 pen=0/0/0000c8"});
}

TEST_F(ArcTest, StartAtTheCentreIsSkippedEndAtTheCentreHasNoRadius) {
    EXPECT_EQ(arc({1, 1}, {2, 1}, {1, 1}), 2);
    EXPECT_EQ(state.drewSomething, 0);
    EXPECT_EQ(dump(), Lines{});

    ASSERT_EQ(arc({0.5, 0}, {1, 0}, {1, 0}), 1);
    EXPECT_EQ(state.drewSomething, 1);
    const ArcObject made = onlyArc();
    EXPECT_EQ(made.radius, 0.0);
}

// ---- the object made -----------------------------------------------------------------

TEST_F(ArcTest, OutsideARegionAnOutlineWithTheAperturePen) {
    state.penWidth = 144;
    state.penHeight = 216;
    ASSERT_EQ(arc({1, 0}, {0, 1}, {0, 0}), 1);
    state.layerClear = 1;
    ASSERT_EQ(arc({3, 0}, {2, 1}, {2, 0}), 1);
    EXPECT_EQ(dump(), (Lines{"arc layer=0 centre=(0,0) r=1 start=0 sweep=90 pen=2/3/0000c8",
                             "arc layer=0 centre=(2,0) r=1 start=0 sweep=90 pen=2/3/000000"}));
}

TEST_F(ArcTest, InsideARegionAFilledChordWithoutPen) {
    state.penWidth = 144;
    state.penHeight = 144;
    ASSERT_EQ(arc({1, 0}, {0, 1}, {0, 0}, 1), 1);
    EXPECT_EQ(dump(), Lines{"chord layer=0 centre=(0,0) r=1 start=0 sweep=90 "
                            "pen=0/0/0000c8 brush=0000c8"});
}

TEST_F(ArcTest, ParseOnlyRunReportsTheArcWithoutAddingIt) {
    state.emitObjects = 0;
    EXPECT_EQ(arc({1, 0}, {0, 1}, {0, 0}), 1);
    EXPECT_EQ(arc({1, 0}, {0, 1}, {0, 0}, 1), 1);
    EXPECT_EQ(state.drewSomething, 1);
    EXPECT_EQ(dump(), Lines{});
}

TEST_F(ArcTest, RotationTurnsTheArcAboutItsCentre) {
    ASSERT_EQ(drawArc(&drawing, &state, 1, 0, 0, 1, 0, 0, 90.0, 1, 1, 0), 1);
    const ArcObject made = onlyArc();
    EXPECT_NEAR(made.startAngle, 90.0, 1e-9);
    EXPECT_NEAR(made.sweepAngle, 90.0, 1e-9);
    EXPECT_EQ(made.centre.x, 0.0);
    EXPECT_EQ(made.centre.y, 0.0);
}

// ---- the centre from I and J ----------------------------------------------------------

TEST(ArcCentre, OffsetSignFollowsTheDirectionOfTravel) {
    const struct {
        const char* name;
        int32_t axesSwapped, isI;
        Point start, end;
        double value;
        Point centre;  // expected (centerX, centerY); the other one stays at 99
    } cases[] = {
        {"I, +x travel", 0, 1, {1, 0}, {3, 0}, 0.5, {1.5, 99}},
        {"I, -x travel", 0, 1, {1, 0}, {0, 1}, 1.0, {0, 99}},
        {"I, no x travel subtracts", 0, 1, {1, 0}, {1, 5}, 0.25, {0.75, 99}},
        {"I, negative value, +x travel", 0, 1, {1, 0}, {3, 0}, -0.5, {0.5, 99}},
        {"J, +y travel", 0, 0, {0, 1}, {0, 2}, 0.5, {99, 1.5}},
        {"J, -y travel", 0, 0, {0.5, 0.866}, {1, 0}, 0.866, {99, 0}},
        {"J, no y travel", 0, 0, {0, 1}, {3, 1}, 1.0, {99, 0}},
        {"I with axes swapped sets y", 1, 1, {1, 0}, {3, 0}, 0.5, {99, 1.5}},
        {"J with axes swapped sets x", 1, 0, {0, 1}, {0, 0}, 0.25, {0.75, 99}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GraphicsState state = freshState();
        state.axesSwapped = c.axesSwapped;
        state.previousX = c.start.x;
        state.previousY = c.start.y;
        state.currentX = c.end.x;
        state.currentY = c.end.y;
        state.centerX = 99;
        state.centerY = 99;
        arcCentreFromOffset(&state, c.value, c.isI);
        EXPECT_EQ(state.centerX, c.centre.x);
        EXPECT_EQ(state.centerY, c.centre.y);
    }
}

TEST(ArcCentre, WorkedMovesFromTheFile) {
    // I1 J0 from (1, 0) to (0, 1): centre (0, 0).
    GraphicsState state = freshState();
    state.previousX = 1;
    state.currentY = 1;
    arcCentreFromOffset(&state, 1.0, 1);
    arcCentreFromOffset(&state, 0.0, 0);
    EXPECT_EQ(state.centerX, 0.0);
    EXPECT_EQ(state.centerY, 0.0);

    // I0.5 J0.866 from (0.5, 0.866) to (1, 0): x travel is positive, so the centre
    // lands on the end point.
    state = freshState();
    state.previousX = 0.5;
    state.previousY = 0.866;
    state.currentX = 1;
    arcCentreFromOffset(&state, 0.5, 1);
    arcCentreFromOffset(&state, 0.866, 0);
    EXPECT_EQ(state.centerX, 1.0);
    EXPECT_EQ(state.centerY, 0.0);
    EXPECT_EQ(arcRadius(state.centerX, state.centerY, state.currentX, state.currentY), 0.0);
}
