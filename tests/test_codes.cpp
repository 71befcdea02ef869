// Function codes and coordinate data: coordinate conversion, the block rules,
// every G code, comments, aperture selection (G54 and bare D codes) and
// modal circular interpolation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pixelcore/testing.h"
#include "reader/reader.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"
#include "support/support.h"
#include "support/text_reader.h"
#include "vectorcore/vectorcore_ext.h"

namespace {

constexpr double kMillimetre = 72.0 / 25.4;

std::string tempFile(const std::string& content) {
    static int counter = 0;
    return testsupport::writeTempFile("codes" + std::to_string(counter++) + ".gbr", content);
}

std::vector<std::string> describe(DrawingRecord* drawing) {
    return testsupport::describeObjects(drawing);
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// A whole parse through the driver, inspected before teardown. The text is
// padded with line ends so that short snippets pass the text check.
struct Parse : testsupport::TextParse {
    // Six line breaks after the text, so that even a short block passes the
    // check of the first bytes.
    explicit Parse(const std::string& text) : TextParse(text + "\n\n\n\n\n\n") {}

    const GraphicsState& state() const { return context.state; }
    std::vector<std::string> objects() { return describe(context.drawing); }
    int32_t currentCode() const {
        return context.currentAperture != nullptr ? context.currentAperture->dCode : 0;
    }
};

// A context over `text` set up as the driver sets it up, for calling one
// handler directly; the stream stands before the first character.
struct Reader : testsupport::TextReader {
    using TextReader::TextReader;

    // A standard aperture put straight into the table.
    Aperture* define(int32_t dCode, char shape) {
        EXPECT_EQ(appendAperture(&context), 1);
        context.lastAperture->dCode = dCode;
        context.lastAperture->shape = shape;
        EXPECT_EQ(indexAperture(&context, context.lastAperture), 1);
        return context.lastAperture;
    }
};

struct ConversionCase {
    const char* what;
    void (*setUp)(GraphicsState*);
    double value;
    int32_t axis;
    double expected;
};

const ConversionCase kConversions[] = {
    {"default X", [](GraphicsState*) {}, 1500.0, 1, 1.5},
    {"default Y", [](GraphicsState*) {}, -250.0, 0, -0.25},
    {"format scale", [](GraphicsState* s) { s->coordinateScale = 0.0001; }, 15000.0, 1, 1.5},
    {"trailing-zero scale", [](GraphicsState* s) { s->coordinateScale = 1000.0; }, 2.0, 0, 2000.0},
    {"offset A", [](GraphicsState* s) { s->offsetA = 0.5; }, 1000.0, 1, 1.5},
    {"offset A leaves Y", [](GraphicsState* s) { s->offsetA = 0.5; }, 1000.0, 0, 1.0},
    {"image offset B", [](GraphicsState* s) { s->imageOffsetB = 0.25; }, 1000.0, 0, 1.25},
    {"both offsets add",
     [](GraphicsState* s) {
         s->offsetB = 0.5;
         s->imageOffsetB = 0.25;
     },
     0.0, 0, 0.75},
    // Offsets are added before mirror and scale factor.
    {"offset then mirror",
     [](GraphicsState* s) {
         s->offsetA = 0.5;
         s->mirrorA = -1;
     },
     1000.0, 1, -1.5},
    {"scale factor A", [](GraphicsState* s) { s->scaleA = 2.0; }, 1000.0, 1, 2.0},
    {"mirror and scale B",
     [](GraphicsState* s) {
         s->mirrorB = -1;
         s->scaleB = 0.5;
     },
     1000.0, 0, -0.5},
    {"mirror B leaves X", [](GraphicsState* s) { s->mirrorB = -1; }, 1000.0, 1, 1.0},
    {"unit scale is not applied", [](GraphicsState* s) { s->unitScale = kMillimetre; }, 1000.0, 1,
     1.0},
};

TEST(Codes, CoordinateConversion) {
    for (const ConversionCase& c : kConversions) {
        SCOPED_TRACE(c.what);
        GraphicsState state;
        resetGraphicsState(&state, 1);
        c.setUp(&state);
        EXPECT_DOUBLE_EQ(convertCoordinate(&state, c.value, c.axis), c.expected);
    }
}

struct BlockCase {
    const char* text;
    double previousX, previousY, currentX, currentY;
    int32_t operation;
    size_t objects;
};

const BlockCase kBlocks[] = {
    {"%FSLAX23Y23*%%MOIN*%X1500Y-250D02*", 0, 0, 1.5, -0.25, 2, 0},
    // Only X: the Y of the start is the Y of the end.
    {"X0Y500D02*X1000D01*", 0, 0.5, 1.0, 0.5, 1, 1},
    {"X1000Y0D02*Y500D01*", 1.0, 0, 1.0, 0.5, 1, 1},
    // Incremental notation is added at the end of the block.
    {"G91*X1000Y1000D02*X100D01*", 1.0, 1.0, 1.1, 1.0, 1, 1},
    {"%FSLIX23Y23*%X500Y500D02*X500Y-250D01*", 0.5, 0.5, 1.0, 0.25, 1, 1},
    // Axes exchanged at every block end, also one without coordinates.
    {"%ASAYBX*%X1000Y2000D02*", 0, 0, 2.0, 1.0, 2, 0},
    {"%ASAYBX*%X1000Y2000D02*D03*", 2.0, 1.0, 1.0, 2.0, 3, 1},
    {"%MIA1*%X1000D02*", 0, 0, -1.0, 0, 2, 0},
    {"%SFA2*%%SFB0.5*%X1000Y1000D02*", 0, 0, 2.0, 0.5, 2, 0},
    {"%OFA0.5*%%MIA1*%X1000D02*", 0, 0, -1.5, 0, 2, 0},
    // A D code of 10 or more in a block selects and ends the block: the point
    // is stored without incremental addition or exchange, nothing executes.
    {"%ADD10C,0.01*%X500Y500D02*G91*X0Y0D10*", 0.5, 0.5, 0, 0, 2, 0},
    {"%ASAYBX*%%ADD10C,0.01*%X1000Y2000D10*", 0, 0, 1.0, 2.0, 2, 0},
    // A word without a number abandons the block; earlier words stay. The
    // D01 after it is then a D code of its own and only sets the operation.
    {"X1000Y1000D02*X500YD01*", 1.0, 0, 0.5, 1.0, 1, 0},
    // Flashes at the current point, before or after the block's own words; a
    // block without X or Y starts where it ends.
    {"X500Y500D02*D03*", 0.5, 0.5, 0.5, 0.5, 3, 1},
    {"D03X100Y100*", 0, 0, 0.1, 0.1, 3, 1},
    // The operation is modal.
    {"D01*X1000Y0*X1000Y1000*", 1.0, 0, 1.0, 1.0, 1, 2},
    // I at the start of a block is no coordinate data.
    {"I500J0D01*", 0, 0, 0, 0, 1, 0},
    // Sequence numbers, white space and lower case inside a block.
    {"N10X1000 Y500 D02*", 0, 0, 1.0, 0.5, 2, 0},
    {"x1000y500d02*", 0, 0, 1.0, 0.5, 2, 0},
    {"G01X1000Y0D01*", 0, 0, 1.0, 0, 1, 1},
};

TEST(Codes, BlockRules) {
    for (const BlockCase& c : kBlocks) {
        SCOPED_TRACE(c.text);
        Parse parse(c.text);
        EXPECT_GE(parse.status, 0);
        const GraphicsState& s = parse.state();
        EXPECT_DOUBLE_EQ(s.previousX, c.previousX);
        EXPECT_DOUBLE_EQ(s.previousY, c.previousY);
        EXPECT_DOUBLE_EQ(s.currentX, c.currentX);
        EXPECT_DOUBLE_EQ(s.currentY, c.currentY);
        EXPECT_EQ(s.operation, c.operation);
        EXPECT_EQ(parse.objects().size(), c.objects);
    }
}

TEST(Codes, BlockStatuses) {
    {
        Reader reader("X500Y*\n");
        reader.skip(1);
        EXPECT_EQ(runCoordinateBlock(&reader.context, &reader.context.region), 2);
        EXPECT_DOUBLE_EQ(reader.context.state.currentX, 0.5);
        EXPECT_EQ(vecObjectCount(reader.context.drawing), 0);
    }
    {
        Reader reader("X0Y0D10*\n");
        Aperture* entry = reader.define(10, 'C');
        reader.skip(1);
        EXPECT_EQ(runCoordinateBlock(&reader.context, &reader.context.region), 1);
        EXPECT_EQ(reader.context.currentAperture, entry);
        EXPECT_EQ(currentChar(&reader.context.stream), '0');
    }
    {
        // The coordinate words are read without memory from the kernel.
        Reader reader("X500Y500D02*\n");
        reader.skip(1);
        krnTestReset();
        krnTestFailAllocation(1);
        EXPECT_EQ(runCoordinateBlock(&reader.context, &reader.context.region), 1);
        krnTestReset();
    }
}

TEST(Codes, DCodeAtTheStartOfABlock) {
    {
        Reader reader("D*\n");
        reader.skip(1);
        EXPECT_EQ(handleDCode(&reader.context, &reader.context.region), 0);
        EXPECT_EQ(reader.context.state.operation, 2);
    }
    {
        Reader reader("D01*\n");
        reader.skip(1);
        EXPECT_EQ(handleDCode(&reader.context, &reader.context.region), 1);
        EXPECT_EQ(reader.context.state.operation, 1);
        EXPECT_EQ(vecObjectCount(reader.context.drawing), 0);
    }
    {
        // The number is read without memory from the kernel.
        Reader reader("D01*\n");
        reader.skip(1);
        krnTestReset();
        krnTestFailAllocation(1);
        EXPECT_EQ(handleDCode(&reader.context, &reader.context.region), 1);
        krnTestReset();
        EXPECT_EQ(reader.context.state.operation, 1);
    }
}

struct GCodeCase {
    const char* text;
    void (*check)(const GraphicsState&);
};

const GCodeCase kGCodes[] = {
    {"G01*",
     [](const GraphicsState& s) {
         EXPECT_EQ(s.linearMode, 1);
         EXPECT_DOUBLE_EQ(s.linearScale, 1.0);
         EXPECT_EQ(s.circularMode, 0);
     }},
    {"G10*",
     [](const GraphicsState& s) {
         EXPECT_EQ(s.linearMode, 1);
         EXPECT_DOUBLE_EQ(s.linearScale, 10.0);
     }},
    {"G11*", [](const GraphicsState& s) { EXPECT_DOUBLE_EQ(s.linearScale, 0.1); }},
    {"G12*", [](const GraphicsState& s) { EXPECT_DOUBLE_EQ(s.linearScale, 0.01); }},
    {"G02*",
     [](const GraphicsState& s) {
         EXPECT_EQ(s.clockwise, 1);
         EXPECT_EQ(s.circularMode, 1);
         EXPECT_EQ(s.arcInProgress, 0);
     }},
    {"G03*",
     [](const GraphicsState& s) {
         EXPECT_EQ(s.clockwise, 0);
         EXPECT_EQ(s.circularMode, 1);
     }},
    {"G2*", [](const GraphicsState& s) { EXPECT_EQ(s.circularMode, 1); }},
    {"G02*G01*", [](const GraphicsState& s) { EXPECT_EQ(s.circularMode, 0); }},
    {"G03*G10*", [](const GraphicsState& s) { EXPECT_EQ(s.circularMode, 0); }},
    {"G03*G11*", [](const GraphicsState& s) { EXPECT_EQ(s.circularMode, 0); }},
    {"G02*G12*", [](const GraphicsState& s) { EXPECT_EQ(s.circularMode, 0); }},
    // Region mode, units, quadrant mode and notation do not end circular mode.
    {"G02*G36*G71*G74*G91*", [](const GraphicsState& s) { EXPECT_EQ(s.circularMode, 1); }},
    {"G36*", [](const GraphicsState& s) { EXPECT_EQ(s.regionMode, 1); }},
    {"G36*G37*", [](const GraphicsState& s) { EXPECT_EQ(s.regionMode, 0); }},
    {"G71*", [](const GraphicsState& s) { EXPECT_DOUBLE_EQ(s.unitScale, kMillimetre); }},
    {"G71*G70*", [](const GraphicsState& s) { EXPECT_DOUBLE_EQ(s.unitScale, 72.0); }},
    // Units change aperture sizes only, never coordinates.
    {"G71*X1500D02*", [](const GraphicsState& s) { EXPECT_DOUBLE_EQ(s.currentX, 1.5); }},
    {"G74*", [](const GraphicsState& s) { EXPECT_EQ(s.singleQuadrant, 1); }},
    {"G74*G75*", [](const GraphicsState& s) { EXPECT_EQ(s.singleQuadrant, 0); }},
    {"G91*", [](const GraphicsState& s) { EXPECT_EQ(s.coordinateMode, 'I'); }},
    {"G91*G90*", [](const GraphicsState& s) { EXPECT_EQ(s.coordinateMode, 'A'); }},
};

TEST(Codes, GCodesSetTheirModes) {
    for (const GCodeCase& c : kGCodes) {
        SCOPED_TRACE(c.text);
        Parse parse(c.text);
        EXPECT_EQ(parse.status, 0);
        c.check(parse.state());
    }
}

// Codes without a meaning here, and comments whatever they hold, leave the
// whole graphics state as it was.
TEST(Codes, UnknownCodesAndCommentsChangeNothing) {
    GraphicsState fresh;
    resetGraphicsState(&fresh, 1);
    const char* texts[] = {
        "G00*",          "G05*", "G55*", "G99*", "G04 X100 D03 comment*", "G04 G36 X100 D03 AD*",
        "G4 Y1000 D01*",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Parse parse(text);
        EXPECT_EQ(parse.status, 0);
        EXPECT_EQ(memcmp(&parse.state(), &fresh, sizeof(fresh)), 0);
        EXPECT_EQ(parse.context.firstAperture, nullptr);
    }
}

TEST(Codes, CommentEnds) {
    struct {
        const char* text;
        double scale;
        double currentX;
    } const cases[] = {
        {"G04 X100 D03 comment*X1000D02*", 0.001, 1.0},
        // A comment also ends at its line end and at a parameter.
        {"G04 no star at the line end\nX1000D02*", 0.001, 1.0},
        {"G04 stops here%FSLAX24Y24*%X10000D02*", 0.0001, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Parse parse(c.text);
        EXPECT_DOUBLE_EQ(parse.state().coordinateScale, c.scale);
        EXPECT_DOUBLE_EQ(parse.state().currentX, c.currentX);
        EXPECT_EQ(parse.state().operation, 2);
        EXPECT_TRUE(parse.objects().empty());
    }
    {
        Reader reader("G04 runs off the end");
        reader.skip(3);
        EXPECT_EQ(skipComment(&reader.context), 0);
    }
    {
        Reader reader("G04*X1\n");
        reader.skip(3);
        EXPECT_EQ(skipComment(&reader.context), 1);
        EXPECT_EQ(currentChar(&reader.context.stream), '*');
    }
}

TEST(Codes, ApertureSelection) {
    const std::string table = "%ADD10C,0.01*%%ADD11C,0.02*%";
    struct {
        const char* text;
        int32_t selected;  // 0: none
    } const cases[] = {
        {"G54D10*", 10},
        {"g54d10*", 10},
        // An aperture never defined leaves the current one.
        {"G54D10*G54D12*", 10},
        {"G54D0*", 0},
        // G54's D word may follow after white space and "*".
        {"G54*\nD11*", 11},
        {"G54 D11*", 11},
        // A bare D code of 10 or more selects.
        {"D11*", 11},
        {"D11*D12*", 11},
        {"D11*G54D10*", 10},
        {"X0Y0D11*", 11},
        {"D0011*", 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Parse parse(table + c.text);
        EXPECT_EQ(parse.currentCode(), c.selected);
    }
}

// A bare D code selects without touching the operation in force, so the
// blocks after it go on drawing.
TEST(Codes, BareDCodeKeepsTheOperation) {
    Parse parse("%ADD10C,2*%X0Y0D01*D10*X1000Y0*");
    EXPECT_EQ(parse.state().operation, 1);
    std::vector<std::string> objects = parse.objects();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_TRUE(startsWith(objects[1], "line layer=0 (0,0)->(1,0) pen=2/2/")) << objects[1];
}

// Files that select with 'Dnn*' only draw and flash with those apertures.
TEST(Codes, FileSelectingWithBareDCodesDrawsWithThem) {
    Parse parse(
        "%FSLAX23Y23*%%MOIN*%\n"
        "%ADD10C,2*%\n%ADD11R,0.1X0.2*%\n"
        "D10*\nX0Y0D02*\nX1000Y0D01*\n"
        "D11*\nX500Y500D03*\n");
    EXPECT_EQ(parse.status, 1);
    std::vector<std::string> objects = parse.objects();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_TRUE(startsWith(objects[0], "line layer=0 (0,0)->(1,0) pen=2/2/")) << objects[0];
    EXPECT_TRUE(startsWith(objects[1], "rectangle layer=0 (0.45,0.4)-(0.55,0.6)")) << objects[1];
}

TEST(Codes, SelectionContract) {
    {
        // Neither shape nor name: the selection changes nothing.
        Reader reader("\n\n\n\n\n\n\n");
        Aperture* round = reader.define(10, 'C');
        Aperture* empty = reader.define(11, 0);
        selectCurrentAperture(&reader.context, 10);
        selectCurrentAperture(&reader.context, 11);
        EXPECT_EQ(reader.context.currentAperture, round);
        makeApertureCurrent(&reader.context, empty);
        EXPECT_EQ(reader.context.currentAperture, round);
        selectCurrentAperture(&reader.context, -10);
        EXPECT_EQ(reader.context.currentAperture, round);
    }
    {
        // Selected before its macro exists: current, not evaluated.
        Parse parse("%ADD20DONUT,0.5X0.25*%D20*");
        ASSERT_NE(parse.context.currentAperture, nullptr);
        EXPECT_EQ(parse.context.currentAperture->dCode, 20);
        EXPECT_EQ(parse.context.currentAperture->macroValues, nullptr);
    }
    {
        // Looked up again at the next selection, once the macro is defined.
        Parse parse("%ADD20DONUT,0.5X0.25*%D20*%AMDONUT*1,1,$1,0,0*%D20*");
        Aperture* entry = parse.context.currentAperture;
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->macroValues, nullptr);
        EXPECT_EQ(entry->macroValueCount, 6);
        EXPECT_DOUBLE_EQ(entry->macroValues[2], 0.5);
        ASSERT_NE(parse.context.firstMacro, nullptr);
        EXPECT_EQ(parse.context.firstMacro->boundAperture, entry);
    }
}

// G02 and G03 stay in force until G01, G10, G11 or G12.
TEST(Codes, CircularInterpolationIsModal) {
    Parse parse(
        "G75*X1000Y0D02*\n"
        "G03*\n"
        "X0Y1000I-1000J0D01*\n"
        "X-1000Y0I0J-1000D01*\n"
        "G01*\n"
        "X-1000Y-1000D01*\n");
    EXPECT_EQ(parse.status, 1);
    std::vector<std::string> objects = parse.objects();
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_TRUE(startsWith(objects[0], "arc layer=0 centre=(0,0) r=1 start=0 sweep=90 "))
        << objects[0];
    EXPECT_TRUE(startsWith(objects[1], "arc layer=0 centre=(0,0) r=1 start=90 sweep=90 "))
        << objects[1];
    EXPECT_TRUE(startsWith(objects[2], "line layer=0 (-1,0)->(-1,-1) ")) << objects[2];
    EXPECT_EQ(parse.state().circularMode, 0);
    EXPECT_EQ(parse.state().arcInProgress, 0);
}

struct ArcCase {
    const char* text;
    std::vector<std::string> prefixes;  // of the objects, in order
};

TEST(Codes, CircularBlocks) {
    const ArcCase cases[] = {
        // "G02*" alone only sets the mode: the last draw is not redrawn.
        {"X0Y0D02*X1000Y0D01*G02*G01*X2000Y0D01*",
         {"line layer=0 (0,0)->(1,0) ", "line layer=0 (1,0)->(2,0) "}},
        // The mode then draws the arc of the next block.
        {"X0Y0D02*G02*X2000Y0I1000J0D01*", {"arc layer=0 centre=(1,0) r=1 start=0 sweep=180 "}},
        // A G03 block with its own coordinates.
        {"X1000Y0D02*G03X0Y1000I1000J0D01*", {"arc layer=0 centre=(0,0) r=1 start=0 sweep=90 "}},
        // A move in circular mode draws nothing; "D01*" alone sets the operation.
        {"G03*X1000Y0D02*D01*X0Y1000I1000J0*", {"arc layer=0 centre=(0,0) r=1 start=0 sweep=90 "}},
        // A block abandoned on a bad word, or ended by an aperture selection,
        // executes nothing: no arc either.
        {"%ADD10C,0.01*%X0Y0D02*X1000Y0D01*G03*X*X500Y500D10*", {"line layer=0 (0,0)->(1,0) "}},
        // Inside a region the arc is a chord and the contour takes its end.
        {"G36*X0Y0D02*X1000Y0D01*G03*X0Y1000I1000J0D01*G01*X0Y0D01*G37*",
         {"chord layer=0 centre=(0,0) r=1 start=0 sweep=90 ",
          "polygon layer=0 n=4 (0,0) (1,0) (0,1) (0,0) "}},
        // The arc is stroked with the selected aperture's pen.
        {"%ADD10C,2*%D10*X1000Y0D02*G03*X0Y1000I1000J0D01*",
         {"arc layer=0 centre=(0,0) r=1 start=0 sweep=90 pen=2/2/"}},
    };
    for (const ArcCase& c : cases) {
        SCOPED_TRACE(c.text);
        Parse parse(c.text);
        std::vector<std::string> objects = parse.objects();
        ASSERT_EQ(objects.size(), c.prefixes.size());
        for (size_t i = 0; i < objects.size(); ++i) {
            EXPECT_TRUE(startsWith(objects[i], c.prefixes[i])) << objects[i];
        }
        EXPECT_EQ(parse.state().arcInProgress, 0);
    }
}

// Every allocation of a parse failing in turn: the parse reports the failure
// (or, where a failure is benign, still succeeds) and leaks nothing.
TEST(Codes, AllocationFailuresAreReportedAndLeakNothing) {
    const std::string text =
        "%FSLAX23Y23*%%MOIN*%%ADD10C,0.01*%%ADD11R,0.02X0.01*%\n"
        "G54D10*X0Y0D02*X1000Y0D01*G03*X0Y1000I1000J0D01*G01*\n"
        "D11*X500Y500D03*G36*X0Y0D02*X1000Y0D01*X0Y1000D01*G37*\n";
    bool completed = false;
    for (int32_t nth = 1; nth < 400 && !completed; ++nth) {
        SCOPED_TRACE(nth);
        int32_t baseline = krnTestLiveBlocks();
        int32_t attempts = 0;
        {
            std::string path = tempFile(text);
            int32_t file = krnOpen(path.c_str(), kOpenText | kOpenReadOnly, kPermitRead);
            ASSERT_GE(file, 0);
            ParserContext context = {};
            context.ownsDrawing = 1;
            context.emitObjects = 1;
            krnTestReset();
            krnTestFailAllocation(nth);
            int32_t status = parseGerber(&context, file);
            attempts = krnTestAllocationCount();
            krnTestReset();
            EXPECT_TRUE(status == 1 || status < 0) << status;
            tearDownContext(&context);
            krnClose(file);
            completed = attempts < nth;
            if (completed) {
                EXPECT_EQ(status, 1);
            }
        }
        EXPECT_EQ(krnTestLiveBlocks(), baseline);
    }
    EXPECT_TRUE(completed);
}

}  // namespace
