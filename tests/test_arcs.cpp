// Circular arcs: angles of points about a centre, start and sweep for both
// directions and quadrant modes, the centre from I/J, arcs and region chords.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "builder/builder.h"
#include "reader/reader.h"
#include "support/support.h"
#include "support/text_reader.h"
#include "vectorcore/vectorcore_ext.h"

namespace {

int32_t collectObject(DrawingRecord*, ObjectReference* object, void* user) {
    static_cast<std::vector<ObjectReference>*>(user)->push_back(*object);
    return 1;
}

// Zeroes the whole record first, so a field not set below is 0: counterclockwise, multi-quadrant,
// outside a region, no offsets.
GraphicsState freshState() {
    GraphicsState state;
    std::memset(&state, 0, sizeof(state));
    state.operation = 1;
    // Aperture sizes are divided by this to give the pen: 144 becomes a pen of 2.
    state.unitScale = 72.0;
    // Mirror and scale are factors of every converted coordinate; left at 0 they would collapse
    // all points to 0.
    state.mirrorA = state.mirrorB = 1;
    state.scaleA = state.scaleB = 1.0;
    state.penWidth = state.penHeight = 1;
    // With 0 here drawArc still reports success but adds no object, and the tests that read the
    // drawing back would find it empty.
    state.emitObjects = 1;
    return state;
}

struct Point {
    double x, y;
};

// Degrees run counterclockwise from the positive X axis. The results are rounded: 90 degrees gives
// an x of about 6e-17, not 0, so cases that lie on an axis write their points out instead of
// calling this.
Point onUnitCircle(double degrees) {
    const double radians = degrees * 3.14159265358979323846 / 180.0;
    return {std::cos(radians), std::sin(radians)};
}

class ArcTest : public ::testing::Test {
protected:
    // Also called by hand between the rows of a table test, so it has to rebuild both the drawing
    // and the state completely.
    void SetUp() override {
        std::memset(&drawing, 0, sizeof(drawing));
        ASSERT_EQ(vecInit(&drawing), 1);
        ASSERT_EQ(vecPrepareDrawing(&drawing), 1);
        state = freshState();
    }
    void TearDown() override { vecFree(&drawing); }

    // drawArc takes its coordinates grouped by axis, both x values and then both y values, not
    // point by point. The 0.0 after the centre is the rotation in degrees. Pen sizes are read from
    // the state at the time of the call, so a test sets them first.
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
        // A wrong object count is recorded as a failure and this zeroed arc is returned, since a
        // fatal ASSERT cannot be used in a function that returns a value.
        std::memset(&result, 0, sizeof(result));
        const std::vector<ObjectReference> found = objects();
        EXPECT_EQ(found.size(), 1u);
        if (found.size() == 1 && found[0].type == kObjectArc) {
            ObjectDescriptor read;
            std::memset(&read, 0, sizeof(read));
            EXPECT_EQ(vecGetObject(&drawing, &found[0], kObjectArc, &read), 1);
            // The arc is copied out by value before the descriptor is released on the next line.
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
    // The expected quadrants fix where the axes belong: positive X and positive Y to 1, negative X
    // to 2, negative Y to 3. The centre itself counts as quadrant 1 with a reference angle of 90.
    const struct {
        double x, y;
        int32_t quadrant;
        double angle;
    } cases[] = {
        {1, 0, 1, 0.0},    {0, 1, 1, 90.0},   {-1, 0, 2, 180.0},
        {0, -1, 3, 270.0}, {0, 0, 1, 90.0},  // the centre itself
        {2, 2, 1, 45.0},   {-2, 2, 2, 135.0}, {-2, -2, 3, 225.0},
        {2, -2, 4, 315.0}, {0, 5, 1, 90.0},   {0, -5, 3, 270.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        const int32_t quadrant = quadrantOf(c.x, c.y, 0, 0);
        EXPECT_EQ(quadrant, c.quadrant);
        // The reference angle is the acute angle to the X axis, and the quadrant unfolds it:
        // (-2,2) has reference 45 in quadrant 2, so 180 - 45 = 135; (0,-5) has reference 90 in
        // quadrant 3, so 180 + 90 = 270.
        EXPECT_NEAR(fullAngle(quadrant, referenceAngle(0, 0, c.x, c.y)), c.angle, 1e-5);
    }
    // Quadrants are taken about the given centre, not the origin.
    EXPECT_EQ(quadrantOf(4, 5, 5, 5), 2);
    EXPECT_EQ(quadrantOf(5, 4, 5, 5), 3);
    EXPECT_EQ(quadrantOf(6, 4, 5, 5), 4);
    // Every ordered comparison with NaN is false, so no quadrant matches and the result is 0,
    // which fullAngle turns into angle 0.
    EXPECT_EQ(quadrantOf(std::nan(""), 0, 0, 0), 0);
}

TEST(ArcAngles, DegreesUseTheSinglePrecisionConversionFactor) {
    // 45 degrees comes out a little short: 180 / pi is 57.29577791868205 here.
    EXPECT_DOUBLE_EQ(referenceAngle(0, 0, 1, 1), 44.999998747760955);
    // Exchanging the two points gives the same value, because the reference angle carries no
    // direction.
    EXPECT_DOUBLE_EQ(referenceAngle(1, 1, 0, 0), 44.999998747760955);
    // A vertical line gives exactly 90. Going through the rounded factor would give about
    // 89.9999975, so this case must not be folded into the general formula.
    EXPECT_EQ(referenceAngle(3, 0, 3, -7), 90.0);
}

// Quadrants 1 to 4 map a reference angle r to r, 180 - r, 180 + r and 360 - r. A quadrant outside
// that range gives 0, whatever the angle.
TEST(ArcAngles, FullAngleByQuadrant) {
    EXPECT_EQ(fullAngle(1, 30), 30.0);
    EXPECT_EQ(fullAngle(2, 30), 150.0);
    EXPECT_EQ(fullAngle(3, 30), 210.0);
    EXPECT_EQ(fullAngle(4, 30), 330.0);
    EXPECT_EQ(fullAngle(0, 30), 0.0);
    EXPECT_EQ(fullAngle(5, 30), 0.0);
}

// The distances are 3-4-5 triangles or zero, so the results can be compared exactly.
TEST(ArcAngles, RadiusIsTheDistanceToTheGivenPoint) {
    EXPECT_EQ(arcRadius(0, 0, 3, 4), 5.0);
    EXPECT_EQ(arcRadius(1, 1, 1, 1), 0.0);
    EXPECT_EQ(arcRadius(-1, -1, -4, 3), 5.0);
}

// ---- start and sweep ------------------------------------------------------------

TEST_F(ArcTest, StartAndSweepForBothDirectionsAndQuadrantModes) {
    const Point origin = {0, 0};
    // The sweep runs counterclockwise from startAngle, so a clockwise arc starts at the angle of
    // its end point: clockwise from 10 to 350 is start 350, sweep 10 - 350 + 360 = 20. In
    // single-quadrant mode a sweep above 180 becomes 360 minus itself while the start stays: 340
    // turns into 20, and exactly 180 is kept. Equal start and end angles mean 360 in
    // multi-quadrant mode and 0 in single-quadrant mode.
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
        // Each row needs an empty drawing, because onlyArc expects exactly one object. The drawing
        // that the framework or the previous row set up is freed before a new one is made; the
        // last row's is left to the framework.
        TearDown();
        SetUp();
        // The modes are set after SetUp, which replaces the whole state and would wipe them.
        state.clockwise = c.clockwise;
        state.singleQuadrant = c.singleQuadrant;
        ASSERT_EQ(arc(c.start, c.end, origin), 1);
        const ArcObject made = onlyArc();
        EXPECT_NEAR(made.startAngle, c.startAngle, 1e-5);
        // Each angle can be short by up to about 2.5e-6 degrees through the rounded factor, and
        // the sweep combines two of them, which 1e-5 still covers.
        EXPECT_NEAR(made.sweepAngle, c.sweep, 1e-5);
        EXPECT_NEAR(made.radius, 1.0, 1e-12);
        EXPECT_EQ(made.centre.x, 0.0);
        EXPECT_EQ(made.centre.y, 0.0);
    }
}

TEST_F(ArcTest, RadiusIsMeasuredToTheEndPoint) {
    // The start lies 2 from the centre and the end 1, so r=1 shows which point decides the radius.
    ASSERT_EQ(arc({2, 0}, {0, 1}, {0, 0}), 1);
    EXPECT_EQ(dump(), Lines{"arc layer=0 centre=(0,0) r=1 start=0 sweep=90 pen=0/0/0000c8"});
}

TEST_F(ArcTest, StartAtTheCentreIsSkippedEndAtTheCentreHasNoRadius) {
    // Status 2 stands for an arc that was skipped: no object is added and drewSomething stays 0.
    EXPECT_EQ(arc({1, 1}, {2, 1}, {1, 1}), 2);
    EXPECT_EQ(state.drewSomething, 0);
    EXPECT_EQ(dump(), Lines{});

    // The opposite case is not skipped. The arc is added with radius 0 and counts as drawn.
    ASSERT_EQ(arc({0.5, 0}, {1, 0}, {1, 0}), 1);
    EXPECT_EQ(state.drewSomething, 1);
    const ArcObject made = onlyArc();
    EXPECT_EQ(made.radius, 0.0);
}

// ---- the object made -----------------------------------------------------------------

TEST_F(ArcTest, OutsideARegionAnOutlineWithTheAperturePen) {
    // Unequal sides show that width and height are converted separately: 144 / 72 = 2 and 216 / 72
    // = 3.
    state.penWidth = 144;
    state.penHeight = 216;
    ASSERT_EQ(arc({1, 0}, {0, 1}, {0, 0}), 1);
    // Set between the two calls, so the pen colour is the one thing besides the centre that
    // differs between the objects.
    state.layerClear = 1;
    ASSERT_EQ(arc({3, 0}, {2, 1}, {2, 0}), 1);
    EXPECT_EQ(dump(), (Lines{"arc layer=0 centre=(0,0) r=1 start=0 sweep=90 pen=2/3/0000c8",
                             "arc layer=0 centre=(2,0) r=1 start=0 sweep=90 pen=2/3/000000"}));
}

TEST_F(ArcTest, InsideARegionAFilledChordWithoutPen) {
    // A size that would give a pen of 2 outside a region, so that the 0/0 expected below proves
    // the aperture is ignored for the chord.
    state.penWidth = 144;
    state.penHeight = 144;
    ASSERT_EQ(arc({1, 0}, {0, 1}, {0, 0}, 1), 1);
    EXPECT_EQ(dump(), Lines{"chord layer=0 centre=(0,0) r=1 start=0 sweep=90 "
                            "pen=0/0/0000c8 brush=0000c8"});
}

TEST_F(ArcTest, ParseOnlyRunReportsTheArcWithoutAddingIt) {
    // Both the outline and the region path must honour this flag, hence one call of each kind.
    // drewSomething is set all the same.
    state.emitObjects = 0;
    EXPECT_EQ(arc({1, 0}, {0, 1}, {0, 0}), 1);
    EXPECT_EQ(arc({1, 0}, {0, 1}, {0, 0}, 1), 1);
    EXPECT_EQ(state.drewSomething, 1);
    EXPECT_EQ(dump(), Lines{});
}

TEST_F(ArcTest, RotationTurnsTheArcAboutItsCentre) {
    // Start (1,0), end (0,1), centre (0,0), in drawArc's axis-by-axis order. The rotation is added
    // to the start angle, 0 + 90, and leaves the sweep alone.
    ASSERT_EQ(drawArc(&drawing, &state, 1, 0, 0, 1, 0, 0, 90.0, 1, 1, 0), 1);
    const ArcObject made = onlyArc();
    EXPECT_NEAR(made.startAngle, 90.0, 1e-9);
    EXPECT_NEAR(made.sweepAngle, 90.0, 1e-9);
    EXPECT_EQ(made.centre.x, 0.0);
    EXPECT_EQ(made.centre.y, 0.0);
}

// ---- the centre from I and J ----------------------------------------------------------

namespace {

// What a parse drew, by kind: arcs and chords by centre, radius and angles,
// lines by their ends, polygons by their vertex count.
struct Drawn {
    uint32_t type;
    double a, b, c, d, e;  // arc, chord: cx, cy, r, start, sweep; line: x1, y1, x2, y2
};

// The table and collectShape both build their values through these helpers, so the meaning of a to
// e cannot drift apart between expected and actual.
Drawn arcShape(double cx, double cy, double r, double start, double sweep) {
    return {kObjectArc, cx, cy, r, start, sweep};
}
Drawn chordShape(double cx, double cy, double r, double start, double sweep) {
    return {kObjectChord, cx, cy, r, start, sweep};
}
Drawn lineShape(double x1, double y1, double x2, double y2) {
    return {kObjectLine, x1, y1, x2, y2, 0};
}
// Compares the number of contour points, not their positions. An arc in a region adds just its end
// to the contour: a start, an arc and one closing line make 3.
Drawn polygonShape(double count) {
    return {kObjectPolygon, count, 0, 0, 0, 0};
}

int32_t collectShape(DrawingRecord* drawing, ObjectReference* object, void* user) {
    ObjectDescriptor d;
    std::memset(&d, 0, sizeof(d));
    // A chord is requested with the pie code although its fields are read from d.chord. The same
    // code is used again to free the descriptor.
    const uint32_t code = object->type == kObjectChord ? kObjectPie : object->type;
    // An object that cannot be read is left out and the enumeration continues; the test then fails
    // on the number of shapes.
    if (vecGetObject(drawing, object, code, &d) != 1) {
        return 1;
    }
    // An object of another kind is still recorded, with zeros, so an unexpected one shows up in
    // the count and in the type.
    Drawn shape = {object->type, 0, 0, 0, 0, 0};
    if (object->type == kObjectArc) {
        shape = arcShape(d.arc.centre.x, d.arc.centre.y, d.arc.radius, d.arc.startAngle,
                         d.arc.sweepAngle);
    } else if (object->type == kObjectChord) {
        shape = chordShape(d.chord.centre.x, d.chord.centre.y, d.chord.radius, d.chord.startAngle,
                           d.chord.sweepAngle);
    } else if (object->type == kObjectLine) {
        shape = lineShape(d.line.start.x, d.line.start.y, d.line.end.x, d.line.end.y);
    } else if (object->type == kObjectPolygon) {
        shape = polygonShape(d.polygon.count);
    }
    vecFreeObject(code, &d);
    static_cast<std::vector<Drawn>*>(user)->push_back(shape);
    return 1;
}

struct CentreCase {
    const char* name;
    const char* blocks;  // after a 2.3 inch format and a thin circle aperture
    std::vector<Drawn> drawn;
};

// Radius of a circle about a centre one unit away on both axes from its points. It is computed at
// start-up and must stay above the table, whose initialisers run after it and use it.
const double kRoot2 = std::sqrt(2.0);

const CentreCase kCentreCases[] = {
    // G75: the centre is the start plus I and J as written, whatever the travel.
    {"the quarter circle about the origin, from 2.4 format",
     "%FSLAX24Y24*%G75*X10000Y0D02*G03X0Y10000I-10000J0D01*",
     {arcShape(0, 0, 1, 0, 90)}},
    {"G75 ccw, centre below left",
     "G75*X1000Y1000D02*G03X-1000Y1000I-1000J-1000D01*",
     {arcShape(0, 0, kRoot2, 45, 90)}},
    {"G75 ccw, centre below right",
     "G75*X-1000Y1000D02*G03X-1000Y-1000I1000J-1000D01*",
     {arcShape(0, 0, kRoot2, 135, 90)}},
    {"G75 ccw, centre above right",
     "G75*X-1000Y-1000D02*G03X1000Y-1000I1000J1000D01*",
     {arcShape(0, 0, kRoot2, 225, 90)}},
    {"G75 ccw, centre above left",
     "G75*X1000Y-1000D02*G03X1000Y1000I-1000J1000D01*",
     {arcShape(0, 0, kRoot2, 315, 90)}},
    {"G75 cw, centre below right",
     "G75*X-1000Y1000D02*G02X1000Y1000I1000J-1000D01*",
     {arcShape(0, 0, kRoot2, 45, 90)}},
    {"G75 cw, centre below left",
     "G75*X1000Y1000D02*G02X1000Y-1000I-1000J-1000D01*",
     {arcShape(0, 0, kRoot2, 315, 90)}},
    {"G75 cw, centre above left",
     "G75*X1000Y-1000D02*G02X-1000Y-1000I-1000J1000D01*",
     {arcShape(0, 0, kRoot2, 225, 90)}},
    {"G75 cw, centre above right",
     "G75*X-1000Y-1000D02*G02X-1000Y1000I1000J1000D01*",
     {arcShape(0, 0, kRoot2, 135, 90)}},
    {"G75 keeps arcs longer than a half",
     "G75*X1000Y0D02*G03X0Y-1000I-1000J0D01*",
     {arcShape(0, 0, 1, 0, 270)}},
    {"G75 full circle about the signed offset",
     "G75*X3000Y0D02*G02X3000Y0I5000J0D01*",
     {arcShape(8, 0, 5, 180, 360)}},
    // G74: unsigned offsets, the centre that turns at most a quarter with
    // agreeing radii.
    {"G74 centre to the left", "G74*X1000Y0D02*G03X0Y1000I1000J0D01*", {arcShape(0, 0, 1, 0, 90)}},
    {"G74 centre above", "G74*X0Y-1000D02*G03X1000Y0I0J1000D01*", {arcShape(0, 0, 1, 270, 90)}},
    {"G74 ccw picks the centre below",
     "G74*X1000Y1000D02*G03X-1000Y1000I1000J1000D01*",
     {arcShape(0, 0, kRoot2, 45, 90)}},
    {"G74 cw picks the centre above",
     "G74*X1000Y1000D02*G02X-1000Y1000I1000J1000D01*",
     {arcShape(0, 2, kRoot2, 225, 90)}},
    {"G74 centre whose radii agree best",
     "G74*X400Y300D02*G02X500Y300I150J300D01*",
     {arcShape(0.55, 0, std::sqrt(0.0925), 99.462324, 17.102728)}},
    {"G74 signs written are not looked at",
     "G74*X1000Y0D02*G03X0Y1000I-1000J-0D01*",
     {arcShape(0, 0, 1, 0, 90)}},
    {"G74 full circle: no centre fits, the travel rule as before",
     "G74*X1000Y0D02*G03X1000Y0I1000J0D01*",
     {arcShape(0, 0, 1, 0, 0)}},
    // Before any G74 or G75: unsigned offsets read as single-quadrant ones
    // where a centre fits, signed ones and longer arcs as multi-quadrant ones.
    {"no mode, unsigned quarters",
     "%FSLAX24Y24*%X2521Y7103D02*G03X2700Y7282J179D01*G01Y8072D01*G03X2521Y8251I179D01*",
     {arcShape(0.2521, 0.7282, 0.0179, 270, 90), lineShape(0.27, 0.7282, 0.27, 0.8072),
      arcShape(0.2521, 0.8072, 0.0179, 0, 90)}},
    {"no mode, signed offsets", "X1000Y0D02*G03X0Y1000I-1000J0D01*", {arcShape(0, 0, 1, 0, 90)}},
    {"no mode, unsigned half circle", "X0Y0D02*G02X2000Y0I1000J0D01*", {arcShape(1, 0, 1, 0, 180)}},
    // A block without X or Y starts and ends at the current point.
    {"full circle without X or Y",
     "G75*X2000Y0D02*G01X1000D01*G02I-1000J0D01*",
     {lineShape(2, 0, 1, 0), arcShape(0, 0, 1, 0, 360)}},
    {"full-circle region without X or Y",
     "G75*G36*X1000Y0D02*G02I-1000J0D01*G37*",
     {chordShape(0, 0, 1, 0, 360), polygonShape(2)}},
    // Offsets are not modal: a word the block leaves out is 0.
    {"omitted I and J are 0",
     "G75*X1000Y0D02*G03X0Y1000I-1000J0D01*X-1000Y0J-1000D01*X0Y-1000I1000D01*",
     {arcShape(0, 0, 1, 0, 90), arcShape(0, 0, 1, 90, 90), arcShape(0, 0, 1, 180, 90)}},
    // A centre on the start point: a straight segment, or nothing for a circle.
    {"I and J 0 draw the straight segment",
     "G75*X0Y0D02*G03X1000Y0I0J0D01*G02X2000Y500D01*G03X2000Y500I0J0D01*",
     {lineShape(0, 0, 1, 0), lineShape(1, 0, 2, 0.5)}},
    {"a straight arc in a region adds no chord",
     "G75*G36*X0Y0D02*G01X1000Y0D01*G03X1000Y1000D01*G01X0Y0D01*G37*",
     {polygonShape(4)}},
    // Region contours take the same centres.
    {"region arc about its signed offset",
     "G75*G36*X0Y0D02*X2000Y0D01*Y1000D01*G03X0Y1000I-1000J0D01*G01X0Y0D01*G37*",
     {chordShape(1, 1, 1, 0, 180), polygonShape(5)}},
    {"region arc under G74",
     "G74*G36*X1000Y0D02*G03X1500Y500J500D01*G01X1000Y0D01*G37*",
     {chordShape(1, 0.5, 0.5, 270, 90), polygonShape(3)}},
    // Offsets are distances: origin offsets do not move them; a reflecting
    // image transform turns the arc the other way.
    {"origin offsets move start and centre alike",
     "%OFA0.5B0.25*%G75*X1000Y0D02*G03X0Y1000I-1000J0D01*",
     {arcShape(0.5, 0.25, 1, 0, 90)}},
    {"a mirrored axis turns the arc clockwise",
     "%MIA1*%G75*X1000Y0D02*G03X0Y1000I-1000J0D01*",
     {arcShape(0, 0, 1, 90, 90)}},
    {"exchanged axes turn the arc clockwise",
     "%ASAYBX*%G75*X1000Y0D02*G03X0Y1000I-1000J0D01*",
     {arcShape(0, 0, 1, 0, 90)}},
};

}  // namespace

TEST(ArcCentre, FromTheOffsetsOfTheBlock) {
    for (const CentreCase& c : kCentreCases) {
        SCOPED_TRACE(c.name);
        // The prefix gives each row a format, inches and a selected aperture. A row may carry its
        // own %FS, which comes later and takes over: under 2.4, 10000 is 1 inch. The line ends
        // after M02 pad short rows so that they pass the reader's check of the first bytes.
        testsupport::TextParse parse(std::string("%FSLAX23Y23*%%MOIN*%%ADD10C,0.01*%D10*") +
                                     c.blocks + "M02*\n\n\n\n\n\n");
        ASSERT_EQ(parse.status, 1);
        std::vector<Drawn> drawn;
        vecEnumObjects(parse.context.drawing, collectShape, &drawn, 0);
        // Fatal on purpose: the loop below indexes both vectors by the same position. Order
        // matters too, so a region row lists its chords before the polygon that closes it.
        ASSERT_EQ(drawn.size(), c.drawn.size());
        for (size_t i = 0; i < drawn.size(); ++i) {
            SCOPED_TRACE("object " + std::to_string(i));
            EXPECT_EQ(drawn[i].type, c.drawn[i].type);
            EXPECT_NEAR(drawn[i].a, c.drawn[i].a, 1e-9);
            EXPECT_NEAR(drawn[i].b, c.drawn[i].b, 1e-9);
            EXPECT_NEAR(drawn[i].c, c.drawn[i].c, 1e-9);
            // For arcs and chords d and e are angles and need the wider tolerance; for lines they
            // are y2 and an unused 0.
            EXPECT_NEAR(drawn[i].d, c.drawn[i].d, 1e-5);
            EXPECT_NEAR(drawn[i].e, c.drawn[i].e, 1e-5);
        }
    }
}

TEST(ArcCentre, OffsetsAreStoredAsDistancesAndClearedPerBlock) {
    GraphicsState state = freshState();
    // Gives 1500 the value 1.5 and 250 the value 0.25. The offsets and the mirror below differ per
    // axis, so mixing up the axes would show.
    state.coordinateScale = 0.001;
    state.offsetA = 0.5;
    state.imageOffsetB = 0.25;
    state.mirrorB = -1;
    arcCentreFromOffset(&state, convertCoordinate(&state, 1500.0, 1), 1);
    // Here the conversion gives (0.25 + 0.25) * -1 = -0.5. Without the mirrored offset of -0.25
    // that leaves -0.25: the offset is gone but the mirror's sign stays.
    arcCentreFromOffset(&state, convertCoordinate(&state, 250.0, 0), 0);
    EXPECT_DOUBLE_EQ(state.offsetI, 1.5);
    EXPECT_DOUBLE_EQ(state.offsetJ, -0.25);
    clearArcOffsets(&state);
    EXPECT_EQ(state.offsetI, 0.0);
    EXPECT_EQ(state.offsetJ, 0.0);
}
