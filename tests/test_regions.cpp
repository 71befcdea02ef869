// Regions: contours collected point by point, the array's growth, closing by
// D02, by the end of the region and by a polarity change, and failed growth.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builder/builder.h"
#include "pixelcore/testing.h"
#include "reader/reader.h"
#include "support/support.h"
#include "support/text_reader.h"
#include "vectorcore/vectorcore_ext.h"

namespace {

// The zeroed state is completed with neutral values: operation 2 (a move), scales of 1.0, both
// mirror factors 1 and a pen of 1 by 1. emitObjects is 1 so that closed contours reach the
// drawing; the parse-only test sets it back to 0.
GraphicsState freshState() {
    GraphicsState state;
    std::memset(&state, 0, sizeof(state));
    state.operation = 2;
    state.unitScale = 72.0;
    state.mirrorA = state.mirrorB = 1;
    state.scaleA = state.scaleB = 1.0;
    state.penWidth = state.penHeight = 1;
    state.emitObjects = 1;
    return state;
}

// Drives executeOperation and endRegion directly, without a parser, on a drawing, graphics state
// and contour that are set up anew for each test. The aperture stays null throughout, so no test
// here can depend on one.
class RegionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&drawing, 0, sizeof(drawing));
        std::memset(&region, 0, sizeof(region));
        ASSERT_EQ(vecInit(&drawing), 1);
        ASSERT_EQ(vecPrepareDrawing(&drawing), 1);
        state = freshState();
        state.regionMode = 1;  // G36
        // The baseline is taken once the drawing is set up, so blocks held by that setup do not
        // count. A test that compares with it later detects a contour array that was left behind.
        liveAtStart = krnTestLiveBlocks();
    }
    void TearDown() override {
        // Some tests end with the contour still open and its array allocated. A closed contour has
        // already set points to null, so the array is not freed twice.
        if (region.points != nullptr) {
            krnFree(region.points);
            region.points = nullptr;
        }
        vecFree(&drawing);
        krnTestReset();
    }

    // Runs one coordinate block: the current position becomes the previous one before the new one
    // is stored. That order matters because a D01 that opens a contour takes the previous position
    // as its first vertex. Operation 1 draws and 2 moves.
    int32_t block(double x, double y, int32_t operation) {
        state.previousX = state.currentX;
        state.previousY = state.currentY;
        state.currentX = x;
        state.currentY = y;
        state.operation = operation;
        return executeOperation(&drawing, &aperture, &state, &region);
    }

    std::vector<std::string> dump() { return testsupport::describeObjects(&drawing); }

    DrawingRecord drawing;
    GraphicsState state;
    RegionContour region;
    Aperture* aperture = nullptr;
    int32_t liveAtStart = 0;
};

using Lines = std::vector<std::string>;
// The endings describeObjects gives a filled object. Tests append them to the expected geometry,
// so each comparison covers the colour as well as the vertices.
const char* const kDarkFill = " pen=0/0/0000c8 brush=0000c8";
const char* const kClearFill = " pen=0/0/000000 brush=000000";

}  // namespace

// The last draw returns to (0,0) and is kept as a vertex of its own, hence n=4 for three corners.
// Closing emits the polygon, frees the array and leaves region mode, all in one endRegion call.
TEST_F(RegionTest, SquareContourClosedAtTheEndOfTheRegion) {
    EXPECT_EQ(block(0, 0, 2), 1);
    EXPECT_EQ(block(1, 0, 1), 1);
    EXPECT_EQ(block(1, 1, 1), 1);
    EXPECT_EQ(block(0, 0, 1), 1);
    EXPECT_EQ(dump(), Lines{}) << "nothing is emitted while the contour is open";
    EXPECT_EQ(state.drewSomething, 0);
    EXPECT_EQ(endRegion(&drawing, &region, &state), 1);
    EXPECT_EQ(state.regionMode, 0);
    EXPECT_EQ(region.inProgress, 0);
    EXPECT_EQ(region.points, nullptr);
    EXPECT_EQ(state.drewSomething, 1);
    EXPECT_EQ(dump(),
              Lines{std::string("polygon layer=0 n=4 (0,0) (1,0) (1,1) (0,0)") + kDarkFill});
    EXPECT_EQ(krnTestLiveBlocks(), liveAtStart);
}

// No D02 comes first, so the start vertex has to come from the position already in the state. One
// draw therefore stores two points, (2,3) and (4,3).
TEST_F(RegionTest, ContourStartsAtTheFirstDrawsStartPoint) {
    state.currentX = 2;
    state.currentY = 3;
    EXPECT_EQ(block(4, 3, 1), 1);
    EXPECT_EQ(region.inProgress, 1);
    // The first allocation holds 560 / 28 = 20 point records.
    EXPECT_EQ(region.capacityBytes, 560);
    ASSERT_EQ(region.pointCount, 2);
    EXPECT_EQ(region.points[0].x, 2.0);
    EXPECT_EQ(region.points[0].y, 3.0);
    EXPECT_EQ(region.points[1].x, 4.0);
    EXPECT_EQ(region.points[1].y, 3.0);
    // A single draw closes as a two-vertex polygon.
    EXPECT_EQ(endRegion(&drawing, &region, &state), 1);
    EXPECT_EQ(dump(), Lines{std::string("polygon layer=0 n=2 (2,3) (4,3)") + kDarkFill});
}

// Growth happens as the count reaches the capacity, not when it would exceed it: storing point 20
// already enlarges the array to 1120 bytes, or 40 records, and point 40 enlarges it to 1680. At
// least one zeroed record thus always follows the stored points.
TEST_F(RegionTest, ArrayGrowsBy560BytesAtThe20thAnd40thPoints) {
    EXPECT_EQ(block(0, 0, 2), 1);
    std::string expected = "polygon layer=0 n=45 (0,0)";
    for (int32_t n = 1; n <= 44; ++n) {
        ASSERT_EQ(block(n, n % 2, 1), 1);
        expected += " (" + std::to_string(n) + "," + std::to_string(n % 2) + ")";
        const int32_t points = n + 1;
        ASSERT_EQ(region.pointCount, points);
        const int32_t capacity = points < 20 ? 560 : points < 40 ? 1120 : 1680;
        ASSERT_EQ(region.capacityBytes, capacity) << points << " points";
        // Every record beyond the stored points is zero.
        const PointRecord zero = {0, 0, 0, 0};
        // 28 is the size of one point record in bytes, so this walks the unused tail of the array.
        // Growth must clear the added part and keep the earlier points.
        for (int32_t k = points; k < capacity / 28; ++k) {
            ASSERT_EQ(std::memcmp(&region.points[k], &zero, sizeof(zero)), 0) << k;
        }
        for (int32_t k = 0; k < points; ++k) {
            ASSERT_EQ(region.points[k].z, 0.0);
            ASSERT_EQ(region.points[k].reserved, 0u);
        }
    }
    EXPECT_EQ(block(0, 0, 2), 1);
    EXPECT_EQ(dump(), Lines{expected + kDarkFill});
}

// The D02 to (5,5) ends the first contour without becoming a vertex of it. The next draw then
// opens the second contour from that position, so (5,5) is its first vertex.
TEST_F(RegionTest, TwoContoursSeparatedByAMove) {
    EXPECT_EQ(block(0, 0, 2), 1);
    EXPECT_EQ(block(1, 0, 1), 1);
    EXPECT_EQ(block(0, 1, 1), 1);
    EXPECT_EQ(block(5, 5, 2), 1);
    EXPECT_EQ(region.inProgress, 0);
    EXPECT_EQ(state.drewSomething, 1);
    EXPECT_EQ(block(6, 5, 1), 1);
    EXPECT_EQ(block(6, 6, 1), 1);
    EXPECT_EQ(endRegion(&drawing, &region, &state), 1);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(dump(), (Lines{std::string("polygon layer=0 n=3 (0,0) (1,0) (0,1)") + kDarkFill,
                             std::string("polygon layer=0 n=3 (5,5) (6,5) (6,6)") + kDarkFill}));
    EXPECT_EQ(krnTestLiveBlocks(), liveAtStart);
}

TEST_F(RegionTest, ClosingByMoveAndByRegionEndGiveTheSamePolarity) {
    const struct {
        int32_t layerClear, imageNegative;
        // Either flag alone gives the clear fill, and both together still do: they combine as an
        // OR and do not cancel out.
        const char* fill;
    } cases[] = {{0, 0, kDarkFill}, {1, 0, kClearFill}, {0, 1, kClearFill}, {1, 1, kClearFill}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.layerClear) + "," + std::to_string(c.imageNegative));
        // Each case needs an empty drawing and a fresh state, so the fixture is torn down and
        // rebuilt by hand inside the loop. Polarity is set after SetUp, which would otherwise
        // reset it.
        TearDown();
        SetUp();
        state.layerClear = c.layerClear;
        state.imageNegative = c.imageNegative;
        EXPECT_EQ(block(0, 0, 2), 1);
        EXPECT_EQ(block(1, 0, 1), 1);
        EXPECT_EQ(block(1, 1, 1), 1);
        EXPECT_EQ(block(2, 2, 2), 1);  // closed by D02: inverted rule gives the D01 polarity
        EXPECT_EQ(block(3, 2, 1), 1);
        EXPECT_EQ(block(3, 3, 1), 1);
        EXPECT_EQ(endRegion(&drawing, &region, &state), 1);
        EXPECT_EQ(dump(), (Lines{std::string("polygon layer=0 n=3 (0,0) (1,0) (1,1)") + c.fill,
                                 std::string("polygon layer=0 n=3 (2,2) (3,2) (3,3)") + c.fill}));
    }
}

TEST_F(RegionTest, PolarityChangeClosesTheOpenContourWithTheOldPolarity) {
    // What a layer-polarity parameter does: close, then switch, then a new layer.
    EXPECT_EQ(block(0, 0, 2), 1);
    EXPECT_EQ(block(1, 0, 1), 1);
    EXPECT_EQ(block(1, 1, 1), 1);
    EXPECT_EQ(endRegion(&drawing, &region, &state), 1);
    state.layerClear = 1;
    ASSERT_EQ(addDefaultLayer(&drawing), 1);
    // endRegion has cleared regionMode, so it must be set again before the next contour; otherwise
    // the draws that follow would not be collected.
    state.regionMode = 1;
    EXPECT_EQ(block(2, 2, 2), 1);
    EXPECT_EQ(block(3, 2, 1), 1);
    EXPECT_EQ(block(3, 3, 1), 1);
    EXPECT_EQ(endRegion(&drawing, &region, &state), 1);
    EXPECT_EQ(dump(), (Lines{std::string("polygon layer=0 n=3 (0,0) (1,0) (1,1)") + kDarkFill,
                             std::string("polygon layer=1 n=3 (2,2) (3,2) (3,3)") + kClearFill}));
}

TEST_F(RegionTest, RegionEndWithoutContourOnlyLeavesRegionMode) {
    EXPECT_EQ(endRegion(&drawing, &region, &state), 1);
    EXPECT_EQ(state.regionMode, 0);
    EXPECT_EQ(state.drewSomething, 0);
    EXPECT_EQ(dump(), Lines{});
    // Outside region mode draws never touch the contour.
    EXPECT_EQ(block(1, 0, 1), 1);
    EXPECT_EQ(region.points, nullptr);
    EXPECT_EQ(region.inProgress, 0);
}

TEST_F(RegionTest, ParseOnlyRunCollectsAndFreesWithoutAdding) {
    state.emitObjects = 0;
    // The second round's D02 closes the first round's contour, while the second contour stays open
    // until endRegion. Both ways of closing are thus run with emitObjects at 0, and both must free
    // the array.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(block(0, 0, 2), 1);
        EXPECT_EQ(block(1, 0, 1), 1);
        EXPECT_EQ(block(1, 1, 1), 1);
    }
    EXPECT_EQ(state.drewSomething, 1) << "the D02 closing counts as drawing";
    EXPECT_EQ(endRegion(&drawing, &region, &state), 1);
    EXPECT_EQ(region.points, nullptr);
    EXPECT_EQ(dump(), Lines{});
    EXPECT_EQ(krnTestLiveBlocks(), liveAtStart);
}

TEST_F(RegionTest, OpenContourIsNotEmittedWithoutAClosing) {
    EXPECT_EQ(block(0, 0, 2), 1);
    EXPECT_EQ(block(1, 0, 1), 1);
    EXPECT_EQ(block(1, 1, 1), 1);
    // The parse ends here: the array is the context's to release, nothing is drawn.
    EXPECT_EQ(dump(), Lines{});
    // TearDown releases this array.
    EXPECT_NE(region.points, nullptr);
    EXPECT_EQ(state.drewSomething, 0);
}

TEST_F(RegionTest, FailedGrowthGivesUpTheArray) {
    EXPECT_EQ(block(0, 0, 2), 1);
    // The first draw stores two points and each later one adds one, so 18 draws give 19 points.
    // The next draw brings the count to 20, which is where the array has to grow.
    for (int32_t n = 1; n <= 18; ++n) {
        ASSERT_EQ(block(n, 0, 1), 1);
    }
    ASSERT_EQ(region.pointCount, 19);
    krnTestFailAllocation(1);
    EXPECT_EQ(block(19, 0, 1), -1);
    EXPECT_EQ(region.points, nullptr);
    EXPECT_EQ(region.inProgress, 1);
    // The count still includes the point whose growth failed, although the array is gone. Code
    // that reads the contour must therefore test points for null and not rely on pointCount.
    EXPECT_EQ(region.pointCount, 20);
    EXPECT_EQ(krnTestLiveBlocks(), liveAtStart) << "the old array is released";

    // Nothing is stored without an array, and the closings stay safe.
    EXPECT_EQ(block(20, 0, 1), -1);
    // The move reports the lost contour with -1 but still clears inProgress, so endRegion
    // afterwards finds nothing open and returns 1.
    EXPECT_EQ(block(20, 1, 2), -1);
    EXPECT_EQ(region.inProgress, 0);
    EXPECT_EQ(endRegion(&drawing, &region, &state), 1);
    EXPECT_EQ(dump(), Lines{});
}

// Here the very first allocation fails, leaving inProgress at 1 with no array. Unlike the D02
// closing after a failed growth, endRegion itself meets this state; it must return 1 and emit
// nothing.
TEST_F(RegionTest, FailedStartIsReportedAndTheArrayIsNotTouched) {
    krnTestFailAllocation(1);
    EXPECT_EQ(block(1, 0, 1), -1);
    EXPECT_EQ(region.points, nullptr);
    EXPECT_EQ(region.inProgress, 1);
    EXPECT_EQ(endRegion(&drawing, &region, &state), 1);
    EXPECT_EQ(dump(), Lines{});
    EXPECT_EQ(krnTestLiveBlocks(), liveAtStart);
}

TEST_F(RegionTest, ArcInsideARegionAddsAChordAndAStraightVertex) {
    // The coordinate interpreter's arc block: the D01 adds the end point, then the arc
    // follows as a chord.
    EXPECT_EQ(block(0, 0, 2), 1);
    EXPECT_EQ(block(2, 0, 1), 1);
    state.arcInProgress = 1;
    EXPECT_EQ(block(1, 1, 1), 1);
    state.clockwise = 0;
    EXPECT_EQ(
        drawArc(&drawing, &state, state.previousX, state.currentX, state.previousY, state.currentY,
                1, 0, 0.0, state.penWidth, state.penHeight, region.inProgress),
        1);
    state.arcInProgress = 0;
    EXPECT_EQ(block(0, 0, 1), 1);
    EXPECT_EQ(endRegion(&drawing, &region, &state), 1);
    EXPECT_EQ(dump(),
              (Lines{std::string("chord layer=0 centre=(1,0) r=1 start=0 sweep=90") + kDarkFill,
                     std::string("polygon layer=0 n=4 (0,0) (2,0) (1,1) (0,0)") + kDarkFill}));
}

// A region is an exposure: it takes the colour of its draws whichever code
// closes it, the bare D02 most writers put before G37 included.
TEST(RegionClosing, EveryClosingGivesTheColourOfTheDraws) {
    // With three decimals, 1000 reads as 1.000, so the contour is (0,0) (1,0) (1,1) (0,0). None of
    // the closings may add a fifth vertex.
    const char* const kContour = "G36*X0Y0D02*X1000Y0D01*Y1000D01*X0Y0D01*";
    const struct {
        const char* name;
        const char* closing;
    } closings[] = {
        {"G37 after D01", "G37*"},
        {"G37 after a bare D02", "D02*G37*"},
        {"G37 after D03", "D03*G37*"},
        {"D02 with coordinates", "X5000Y5000D02*G37*"},
        {"layer polarity change", "%LPC*%%LPD*%G37*"},
    };
    const struct {
        const char* name;
        const char* polarity;
        const char* fill;
    } polarities[] = {
        {"LPD", "%LPD*%", kDarkFill},
        {"LPC", "%LPC*%", kClearFill},
        {"IPNEG", "%IPNEG*%", kClearFill},
    };
    for (const auto& p : polarities) {
        for (const auto& c : closings) {
            SCOPED_TRACE(std::string(p.name) + ", " + c.name);
            testsupport::TextParse parse(std::string("%FSLAX23Y23*%%MOIN*%%ADD10C,0.01*%D10*") +
                                         p.polarity + kContour + c.closing + "M02*\n\n\n\n\n\n");
            ASSERT_EQ(parse.status, 1);
            std::vector<std::string> polygons;
            for (const std::string& line : testsupport::describeObjects(parse.context.drawing)) {
                if (line.rfind("polygon ", 0) == 0) {
                    // Cuts off everything before the vertex count, including the layer number, so
                    // that only vertices and fill are compared. Objects other than polygons are
                    // left out.
                    polygons.push_back(line.substr(line.find(" n=")));
                }
            }
            EXPECT_EQ(polygons, Lines{std::string(" n=4 (0,0) (1,0) (1,1) (0,0)") + p.fill});
        }
    }
}

// With five decimals, 100000 is 1.0 and 25000 is 0.25, and an omitted X or Y keeps its last value.
// The whole object list is compared, so a bare D02 must neither add a vertex nor leave an extra
// object. The clear square has to land on a later layer than the dark one.
TEST(RegionClosing, ASquareWithAClearHoleClosedByBareMoves) {
    testsupport::TextParse parse(
        "%FSLAX25Y25*%%MOIN*%%ADD10C,0.00787*%\n"
        "G36*X0Y0D02*X100000D01*Y100000D01*X0D01*Y0D01*D02*G37*\n"
        "%LPC*%\n"
        "G36*X25000Y25000D02*X75000D01*Y75000D01*X25000D01*Y25000D01*D02*G37*\n"
        "%LPD*%M02*\n\n\n\n\n\n");
    ASSERT_EQ(parse.status, 1);
    EXPECT_EQ(testsupport::describeObjects(parse.context.drawing),
              (Lines{std::string("polygon layer=0 n=5 (0,0) (1,0) (1,1) (0,1) (0,0)") + kDarkFill,
                     std::string("polygon layer=1 n=5 (0.25,0.25) (0.75,0.25) (0.75,0.75) "
                                 "(0.25,0.75) (0.25,0.25)") +
                         kClearFill}));
}
