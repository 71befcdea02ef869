// Step and repeat: which copies an SR block makes and in what order, the
// polarity and kind of every copied object, copies in both load modes, the
// budget that refuses copies no file can justify, and the copying of every
// object kind the kernel holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pixelcore/testing.h"
#include "reader/reader.h"
#include "sdk/pixelcore.h"
#include "sdk/records.h"
#include "sdk/status.h"
#include "support/general/general_paths.h"
#include "support/support.h"
#include "test_writer_support.h"
#include "vectorcore/vectorcore_ext.h"

namespace {

const std::string kHeader =
    "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.05*%\n%ADD11R,0.2X0.1*%\n%ADD12C,0.02*%\nD10*\n";

struct Loaded {
    int32_t status = 0;
    std::vector<std::string> objects;
};

// A whole parse of `text` into a drawing of its own, by the general loop or
// with the plain-block scans; emitObjects 0 parses as an identification does.
Loaded parseText(const std::string& text, int32_t generalOnly, int32_t emitObjects = 1) {
    static int counter = 0;
    const std::string path =
        testsupport::writeTempFile("repeat" + std::to_string(counter++) + ".gbr", text);
    const int32_t file = krnOpen(path.c_str(), kOpenText | kOpenReadOnly, kPermitRead);
    EXPECT_GE(file, 0);
    ParserContext context = {};
    context.ownsDrawing = 1;
    context.emitObjects = emitObjects;
    Loaded loaded;
    loaded.status =
        generalOnly ? generalpaths::parseGerber(&context, file) : parseGerber(&context, file);
    loaded.objects = testsupport::describeObjects(context.drawing);
    krnClose(file);
    tearDownContext(&context);
    std::remove(path.c_str());
    return loaded;
}

// Both paths must give the same drawing; the general loop's is returned.
Loaded parseBothWays(const std::string& text) {
    const Loaded general = parseText(text, 1);
    const Loaded fast = parseText(text, 0);
    EXPECT_EQ(general.status, fast.status);
    EXPECT_EQ(general.objects, fast.objects);
    return general;
}

std::string flash(double x, double y, double r = 0.025, const char* colour = "0000c8") {
    char text[160];
    std::snprintf(text, sizeof(text),
                  "circle layer=0 centre=(%.10g,%.10g) r=%.10g pen=0/0/%s brush=%s", x, y, r,
                  colour, colour);
    return text;
}

struct RepeatCase {
    const char* name;
    std::string body;  // after the header
    std::vector<std::string> expected;
};

}  // namespace

TEST(StepRepeat, BlocksAreCopiedRowByRowInFileUnits) {
    const RepeatCase cases[] = {
        {"three by two",
         "%SRX3Y2I0.5J0.5*%\nX0Y0D03*\n%SR*%\n",
         {flash(0, 0), flash(0.5, 0), flash(1, 0), flash(0, 0.5), flash(0.5, 0.5), flash(1, 0.5)}},
        // The statement on one line with the rest, as the minimal files have it.
        {"run together",
         "%SRX3Y2I0.5J0.5*%D10*X0Y0D03*%SR*%",
         {flash(0, 0), flash(0.5, 0), flash(1, 0), flash(0, 0.5), flash(0.5, 0.5), flash(1, 0.5)}},
        {"one by one", "%SRX1Y1I2.0J2.0*%\nX10000Y0D03*\n%SR*%\n", {flash(1, 0)}},
        // One row: the J step moves nothing; one column: the I step nothing.
        {"n by one",
         "%SRX3Y1I0.25J9*%\nX0Y10000D03*\n",
         {flash(0, 1), flash(0.25, 1), flash(0.5, 1)}},
        {"one by n",
         "%SRX1Y3I9J-0.5*%\nX0Y0D03*\n%SR*%\n",
         {flash(0, 0), flash(0, -0.5), flash(0, -1)}},
        // Counts left out are 1, and 0 repeats nothing either.
        {"count left out", "%SRY2J1.5*%\nX0Y0D03*\n%SR*%\n", {flash(0, 0), flash(0, 1.5)}},
        {"count zero", "%SRX0Y2I5J1*%\nX0Y0D03*\n%SR*%\n", {flash(0, 0), flash(0, 1)}},
        // The block ends with the file, with or without M02.
        {"closed by the end of the file", "%SRX2Y1I1J0*%\nX0Y0D03*\n", {flash(0, 0), flash(1, 0)}},
        {"closed after M02", "%SRX2Y1I1J0*%\nX0Y0D03*\nM02*\n", {flash(0, 0), flash(1, 0)}},
        // X1Y1 ends a block like '%SR*%'; what follows is drawn once.
        {"ended by X1Y1",
         "%SRX2Y1I1J0*%\nX0Y0D03*\n%SRX1Y1I0J0*%\nX0Y10000D03*\n",
         {flash(0, 0), flash(1, 0), flash(0, 1)}},
        // A new SR statement ends the open block and starts its own.
        {"successive blocks",
         "%SRX2Y1I1J0*%\nX0Y0D03*\n%SRX1Y2I0J1*%\nX20000Y0D03*\n%SR*%\nX30000Y0D03*\n",
         {flash(0, 0), flash(1, 0), flash(2, 0), flash(2, 1), flash(3, 0)}},
        // What the block leaves (point, aperture) goes on after it.
        {"state goes on",
         "%SRX2Y1I1J0*%\nX0Y0D03*\nD12*\nX10000D03*\n%SR*%\nY10000D03*\n",
         {flash(0, 0), flash(1, 0, 0.01), flash(1, 0), flash(2, 0, 0.01), flash(1, 1, 0.01)}},
        // The steps are file units: millimetres here, never scaled by the format.
        {"millimetres",
         "%MOMM*%\n%SRX2Y1I2.54J0*%\nX0Y0D03*\n%SR*%\n",
         {flash(0, 0), flash(2.54, 0)}},
        // Steps are mirrored and scaled with the coordinates.
        {"mirrored", "%MIA1*%\n%SRX2Y1I1J0*%\nX10000Y0D03*\n%SR*%\n", {flash(-1, 0), flash(-2, 0)}},
        {"scaled", "%SFA1B2*%\n%SRX1Y2I0J0.5*%\nX0Y10000D03*\n%SR*%\n", {flash(0, 2), flash(0, 3)}},
        // A step of -1 is exact: the number reader's reserved value is no step.
        {"step of minus one", "%SRX2Y1I-1J0*%\nX0Y0D03*\n%SR*%\n", {flash(0, 0), flash(-1, 0)}},
        {"empty block", "%SRX5Y5I1J1*%\n%SR*%\nX0Y0D03*\n", {flash(0, 0)}},
        {"lower case", "%srx2y1i1j0*%\nX0Y0D03*\n%sr*%\n", {flash(0, 0), flash(1, 0)}},
    };
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded loaded = parseBothWays(kHeader + c.body);
        EXPECT_EQ(loaded.status, 1);
        EXPECT_EQ(loaded.objects, c.expected);
    }
}

// Each copy is the block as drawn, object by object: a dark pad and the clear
// hole cut into it, then the next copy's pad and hole.
TEST(StepRepeat, CopiesKeepPolarityAndTheOrderWithinTheBlock) {
    const Loaded loaded = parseBothWays(kHeader +
                                        "%LPD*%\nX0Y0D03*\n"
                                        "%SRX2Y1I0.5J0*%\n%LPD*%\nD10*\nX0Y20000D03*\n"
                                        "%LPC*%\nD12*\nX0Y20000D03*\n%SR*%\n"
                                        "%LPD*%\nD10*\nX0Y40000D03*\n");
    EXPECT_EQ(loaded.status, 1);
    const std::vector<std::string> expected = {
        flash(0, 0),
        "circle layer=2 centre=(0,2) r=0.025 pen=0/0/0000c8 brush=0000c8",
        "circle layer=2 centre=(0,2) r=0.01 pen=0/0/000000 brush=000000",
        "circle layer=2 centre=(0.5,2) r=0.025 pen=0/0/0000c8 brush=0000c8",
        "circle layer=2 centre=(0.5,2) r=0.01 pen=0/0/000000 brush=000000",
        "circle layer=3 centre=(0,4) r=0.025 pen=0/0/0000c8 brush=0000c8",
    };
    EXPECT_EQ(loaded.objects, expected);
}

// Regions, arcs, obrounds, polygons, draws and macro flashes: every copy is
// what the same block draws with its coordinates moved by the step.
TEST(StepRepeat, EveryShapeIsCopiedAsTheMovedBlockDrawsIt) {
    const std::string header =
        "%FSLAX24Y24*%\n%MOIN*%\n"
        "%AMTHING*1,1,0.1,0.02,0.03*4,1,3,0,0,0.1,0,0,0.1,0,0,30*21,1,0.2,0.05,0,0,45*%\n"
        "%ADD10C,0.05*%\n%ADD11O,0.3X0.1*%\n%ADD12P,0.2X6X15*%\n%ADD13THING*%\n"
        "%ADD14R,0.1X0.2X0.04*%\n";
    // The block with its coordinates moved by (dx, dy) units of the format.
    auto block = [](int dx, int dy) {
        auto at = [dx, dy](int x, int y) {
            return "X" + std::to_string(x + dx) + "Y" + std::to_string(y + dy);
        };
        return "G75*\nD10*\n" + at(0, 0) + "D02*\n" + at(5000, 2500) + "D01*\nG03" + at(10000, 0) +
               "I2500J-2500D01*\nG01*\nG36*\n" + at(0, -5000) + "D02*\n" + at(5000, -5000) +
               "D01*\nG02" + at(10000, -10000) + "I0J-5000D01*\nG01*\n" + at(0, -5000) +
               "D01*\nG37*\nD11*\n" + at(15000, 0) + "D03*\nD12*\n" + at(20000, 0) +
               "D03*\nD13*\n" + at(25000, 0) + "D03*\nD14*\n" + at(30000, 0) + "D03*\n";
    };
    const Loaded repeated =
        parseBothWays(header + "%SRX2Y2I1.5J-2.25*%\n" + block(0, 0) + "%SR*%\n");
    const std::string moved =
        block(0, 0) + block(15000, 0) + block(0, -22500) + block(15000, -22500);
    const Loaded expected = parseBothWays(header + moved);
    EXPECT_EQ(repeated.status, 1);
    ASSERT_GT(expected.objects.size(), 40u);
    EXPECT_EQ(repeated.objects, expected.objects);
}

// The raster load paints the copies and fits the image to all of them: four
// pads in the corners of the image, nothing between them.
TEST(StepRepeat, RasterLoadsPaintEveryCopy) {
    const std::string path =
        testsupport::writeTempFile("repeat-raster.gbr",
                                   "%FSLAX24Y24*%\n%MOIN*%\n%ADD10R,0.2X0.2*%\nD10*\n"
                                   "%SRX2Y2I1J1*%\nX0Y0D03*\n%SR*%\nM02*\n");
    struct Image {
        int32_t width = 60;
        std::vector<std::vector<uint8_t>> rows;
    } image;
    auto collect = [](uint32_t first, BitmapRecord*, uint8_t* row, int32_t, int32_t, int32_t,
                      uint32_t) -> int32_t {
        Image* target = reinterpret_cast<Image*>(first);
        target->rows.emplace_back(row, row + size_t(target->width) * 3);
        return 1;
    };
    BitmapRecord bitmap;
    std::memset(&bitmap, 0, sizeof(bitmap));
    LoadRequest request;
    std::memset(&request, 0, sizeof(request));
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = collect;
    request.callbackFirst = reinterpret_cast<uint32_t>(&image);
    request.width = 60;
    request.height = 60;
    request.mode = kLoadRaster;
    ASSERT_EQ(fltLoad(&request), 1);
    ASSERT_EQ(image.rows.size(), 60u);
    auto dark = [&](int x, int y) { return image.rows[size_t(y)][size_t(x) * 3 + 2] > 0x80; };
    // The drawing spans 1.2 by 1.2 inches: pads are 10 pixels wide at the corners.
    for (int y : {4, 55}) {
        for (int x : {4, 55}) {
            EXPECT_TRUE(dark(x, y)) << x << ", " << y;
        }
    }
    EXPECT_FALSE(dark(30, 30));
    EXPECT_FALSE(dark(4, 30));
    EXPECT_FALSE(dark(30, 55));
}

// A parse may add 1 Mi objects and points by repeats, plus 16 per byte of the
// file. A 1000-vertex polygon pad is 1001 of them: 1000 copies fit a small
// file, 1100 do not, and the budget is spent across blocks. Identification
// reaches the same status without adding a copy.
TEST(StepRepeat, CopiesPastTheBudgetEndTheLoad) {
    const std::string header = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10P,0.1X1000*%\nD10*\n";
    struct BudgetCase {
        const char* body;
        int32_t status;
        size_t objects;
    };
    const BudgetCase cases[] = {
        {"%SRX100Y10I0.2J0.2*%\nX0Y0D03*\n%SR*%\n", 1, 1000},
        {"%SRX100Y11I0.2J0.2*%\nX0Y0D03*\n%SR*%\n", kStatusNoMemory, 0},
        // The second block would pass what the first one left.
        {"%SRX100Y6I0.2J0.2*%\nX0Y0D03*\n%SRX100Y6I0.2J0.2*%\nX0Y0D03*\n%SR*%\n", kStatusNoMemory,
         600},
        // Counts no process could hold are refused before anything is copied.
        {"%SRX2147483647Y2147483647I1J1*%\nX0Y0D03*\n", kStatusNoMemory, 0},
        // An empty block costs nothing, whatever its counts.
        {"%SRX2147483647Y2147483647I1J1*%\n%SR*%\nX0Y0D03*\n", 1, 1},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.body);
        const int32_t live = krnTestLiveBlocks();
        const Loaded loaded = parseText(header + c.body, 0);
        EXPECT_EQ(loaded.status, c.status);
        EXPECT_EQ(loaded.objects.size(), c.objects);
        const Loaded identified = parseText(header + c.body, 0, 0);
        EXPECT_EQ(identified.status, c.status);
        EXPECT_TRUE(identified.objects.empty());
        EXPECT_EQ(krnTestLiveBlocks(), live);
    }
}

// Identification builds a block only to count it, and counts the block as
// drawn when it made objects: a thermal there counts as a load draws it, and a
// zero-size thermal, which adds nothing, stays uncounted as outside a block.
TEST(StepRepeat, IdentificationOfABlockAgreesWithItsLoad) {
    const std::string header =
        "%FSLAX24Y24*%\n%MOIN*%\n%AMZERO*7,0,0,0,0,0,0*%\n%AMRING*7,0,0,0.1,0.05,0.01,0*%\n"
        "%ADD10ZERO*%\n%ADD11RING*%\n%ADD12C,0.1*%\n";
    struct IdentifyCase {
        const char* body;
        int32_t loaded;
        int32_t identified;
    };
    const IdentifyCase cases[] = {
        {"D12*\n%SRX2Y1I1J0*%\nX0Y0D03*\n%SR*%\n", 1, 1},
        {"D10*\n%SRX2Y1I1J0*%\nX0Y0D03*\n%SR*%\n", 1, 0},
        {"D10*\nX0Y0D03*\n", 1, 0},
        {"D11*\n%SRX2Y1I1J0*%\nX0Y0D03*\n%SR*%\n", 1, 1},
        {"D12*\nX0Y0D03*\nD10*\n%SRX2Y1I1J0*%\nX0Y0D03*\n%SR*%\n", 1, 1},
        {"%SRX2Y1I1J0*%\n%SR*%\n", 0, 0},
    };
    for (const IdentifyCase& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(parseText(header + c.body, 0).status, c.loaded);
        EXPECT_EQ(parseText(header + c.body, 0, 0).status, c.identified);
    }
}

// Every kind of object, outlines and paths included, is copied with each of
// its points moved and everything else as it was.
TEST(StepRepeat, CopyingMovesEveryObjectKind) {
    using namespace writertest;
    auto fill = [](Drawing& d, double dx, double dy) {
        auto p = [dx, dy](double x, double y) { return at(x + dx, y + dy); };
        addPoint(d, p(1, 2), pen(3));
        addLine(d, p(0, 0), p(1, -1), pen(2, kClear));
        addRectangle(d, p(0, 0), p(2, 1), pen(0), solid());
        addPolyline(d, kObjectPolyline, {p(0, 0), p(1, 1), p(2, 0)});
        addPolyline(d, kObjectBezier, {p(0, 0), p(1, 1), p(2, 1), p(3, 0)});
        addPolygon(d, {p(0, 0), p(1, 0), p(1, 1)}, pen(0), solid(kClear));
        addEllipse(d, p(5, 5), 2, 1, pen(1), hollow());
        addCircle(d, p(-1, -1), 0.5, pen(0), solid());
        addArc(d, p(3, 3), 1, 30, 200, pen(4));
        addOutline(d, kObjectOutline, {p(0, 0), p(1, 0), p(1, 1)}, {kPathMove, kPathLine, 3});
        addPieOrChord(d, kObjectPie, p(2, 2), 1, 0, 90, pen(0), solid());
        addPieOrChord(d, kObjectChord, p(2, -2), 1, 90, 180, pen(0), solid(kClear));
        addPath(d, {p(0, 0), p(1, 2), p(2, 2), p(3, 0)}, {kPathMove, kPathBezier, 4, 5});
        addOutline(d, kObjectFlaggedOutline, {p(0, 0), p(0, 1)}, {kPathMove, 3});
    };
    Drawing source;
    fill(source, 0, 0);
    ASSERT_EQ(vecObjectCount(&source.record), 14);
    Drawing moved;
    ASSERT_EQ(copyMovedObjects(&source.record, &moved.record, 2.5, -1.25), 1);
    ASSERT_EQ(copyMovedObjects(&source.record, &moved.record, 0, 0), 1);
    Drawing expected;
    fill(expected, 2.5, -1.25);
    fill(expected, 0, 0);
    EXPECT_EQ(testsupport::describeObjects(&moved.record),
              testsupport::describeObjects(&expected.record));
}
