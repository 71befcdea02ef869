// The parse driver: context set-up and teardown, the text check of the first
// bytes, the dispatch of command letters, and the parse's result.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pixelcore/testing.h"
#include "reader/reader.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"
#include "sdk/vectorcore.h"
#include "support/support.h"
#include "vectorcore/vectorcore_ext.h"

namespace {

// The flags word sits unaligned in the packed record: compare a copy.
uint32_t flagsOf(const DrawingRecord& drawing) {
    return drawing.flags;
}

std::string tempFile(const std::string& content) {
    static int counter = 0;
    return testsupport::writeTempFile("parse" + std::to_string(counter++) + ".gbr", content);
}

// One parse into a drawing of its own; torn down when it goes out of scope.
struct Parse {
    ParserContext context = {};
    int32_t file = -1;
    int32_t status = 0;

    explicit Parse(const std::string& path, int32_t emitObjects = 1) {
        file = krnOpen(path.c_str(), kOpenText | kOpenReadOnly, kPermitRead);
        EXPECT_GE(file, 0) << path;
        context.ownsDrawing = 1;
        context.emitObjects = emitObjects;
        status = parseGerber(&context, file);
    }
    ~Parse() {
        krnClose(file);
        tearDownContext(&context);
    }
    const GraphicsState& state() const { return context.state; }
    int32_t objects() { return context.drawing ? vecObjectCount(context.drawing) : -1; }
};

int32_t parseText(const std::string& content) {
    return Parse(tempFile(content)).status;
}

TEST(Parser, GraphicsStateDefaults) {
    GraphicsState state;
    memset(&state, 0x5A, sizeof(state));
    resetGraphicsState(&state, 1);
    EXPECT_EQ(state.operation, 2);
    EXPECT_EQ(state.zeroOmission, 'L');
    EXPECT_EQ(state.coordinateScale, 0.001);
    EXPECT_EQ(state.coordinateMode, 'A');
    EXPECT_EQ(state.xIntegerDigits, 3);
    EXPECT_EQ(state.yIntegerDigits, 3);
    EXPECT_EQ(state.xDecimalDigits, 3);
    EXPECT_EQ(state.yDecimalDigits, 3);
    EXPECT_EQ(state.mirrorA, 1);
    EXPECT_EQ(state.mirrorB, 1);
    EXPECT_EQ(state.unitScale, 72.0);
    EXPECT_EQ(state.scaleA, 1.0);
    EXPECT_EQ(state.scaleB, 1.0);
    EXPECT_EQ(state.linearScale, 1.0);
    EXPECT_EQ(state.penWidth, 1);
    EXPECT_EQ(state.penHeight, 1);
    EXPECT_EQ(state.emitObjects, 1);
    // Everything else starts at zero.
    for (double value : {state.previousX, state.previousY, state.currentX, state.currentY,
                         state.offsetA, state.offsetB, state.imageOffsetA, state.imageOffsetB,
                         state.imageRotation, state.centerX, state.centerY}) {
        EXPECT_EQ(value, 0.0);
    }
    for (int32_t value :
         {state.axesSwapped, state.layerClear, state.imageNegative, state.linearMode,
          state.singleQuadrant, state.clockwise, state.arcInProgress, state.regionMode,
          state.drewSomething, state.circularMode}) {
        EXPECT_EQ(value, 0);
    }
    resetGraphicsState(&state, 0);
    EXPECT_EQ(state.emitObjects, 0);
}

TEST(Parser, SetUpCreatesAnOwnedDrawingAndTeardownReleasesIt) {
    int32_t live = krnTestLiveBlocks();
    ParserContext context = {};
    context.ownsDrawing = 1;
    ASSERT_EQ(setUpContext(&context), kStatusOk);
    ASSERT_NE(context.drawing, nullptr);
    EXPECT_EQ(flagsOf(*context.drawing), 0x2002u);
    EXPECT_EQ(context.firstAperture, nullptr);
    EXPECT_EQ(context.firstMacro, nullptr);
    EXPECT_EQ(context.region.points, nullptr);
    tearDownContext(&context);
    EXPECT_EQ(context.drawing, nullptr);
    EXPECT_EQ(krnTestLiveBlocks(), live);
}

TEST(Parser, SetUpMarksTheCallersDrawingAndADetachedOneSurvivesTeardown) {
    DrawingRecord drawing;
    memset(&drawing, 0, sizeof(drawing));
    ASSERT_EQ(vecInit(&drawing), kStatusOk);
    drawing.flags = 0x1234;
    {
        ParserContext context = {};
        context.drawing = &drawing;
        EXPECT_EQ(setUpContext(&context), kStatusOk);
        EXPECT_EQ(flagsOf(drawing), 0x2002u);
        context.drawing = nullptr;
        tearDownContext(&context);
    }
    // Still a usable drawing.
    EXPECT_EQ(vecObjectCount(&drawing), 0);
    vecFree(&drawing);

    ParserContext none = {};
    EXPECT_EQ(setUpContext(&none), kStatusInvalid);
    tearDownContext(&none);
}

TEST(Parser, TextCheckOfTheFirstBytes) {
    struct Case {
        std::string content;
        int32_t expected;
        const char* what;
    };
    auto with = [](std::string text, size_t at, char byte) {
        text[at] = byte;
        return text;
    };
    const std::string shortFile(20, '\n');                 // 14 bytes examined
    const std::string oneWindow(kStreamWindow - 1, '\n');  // 1017 bytes examined
    const std::string longFile(1100, '\n');                // 524 bytes examined
    const Case cases[] = {
        {"", kStatusNotGerber, "empty"},
        {"G04*\n\n", kStatusNotGerber, "6 bytes"},
        {std::string("\n\x01\x01\x01\x01\x01\x01", 7), 0, "7 bytes: only the first examined"},
        {std::string("\x01\n\n\n\n\n\n", 7), kStatusNotGerber, "7 bytes, first one binary"},
        {with(shortFile, 13, '\x01'), kStatusNotGerber, "last examined byte"},
        {with(shortFile, 14, '\x01'), 0, "first byte not examined"},
        {with(shortFile, 5, '\0'), kStatusNotGerber, "NUL"},
        {with(shortFile, 5, '\x1F'), kStatusNotGerber, "unit separator"},
        {with(shortFile, 5, '\x7F'), 0, "DEL"},
        {with(shortFile, 5, '\xFF'), kStatusNotGerber, "0xFF"},
        {"%FSLAX23Y23*%\r\n\t\x08\x1E%MOIN*%\r\n", 0, "CR LF, tab, 0x08, 0x1E"},
        {with(oneWindow, 1016, '\x80'), kStatusNotGerber, "1023 bytes, last examined"},
        {with(oneWindow, 1017, '\x80'), 0, "1023 bytes, first not examined"},
        {with(longFile, 10, '\x80'), kStatusNotGerber, "long file, 0x80 at 10"},
        {with(longFile, 523, '\x80'), kStatusNotGerber, "long file, 0x80 at 523"},
        {with(longFile, 524, '\x80'), 0, "long file, 0x80 at 524"},
        {with(longFile, 600, '\x80'), 0, "long file, 0x80 at 600"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseText(c.content), c.expected) << c.what;
    }
}

TEST(Parser, NulBeforeAnyUnrecognisedCharacterIsNotGerber) {
    // "MX" is a two-letter command without a handler: recognised, no effect.
    struct Case {
        std::string content;
        int32_t expected;
    };
    const Case cases[] = {
        {std::string("MXMXMXMX\0\0\0\0\0\0", 14), kStatusNotGerber},
        {std::string("mxmxmxmx\0\0\0\0\0\0", 14), kStatusNotGerber},
        // The end of the input reads as a NUL too.
        {"MXMXMXMX", kStatusNotGerber},
        {std::string("%MXMXMXMX\0\0\0\0\0", 14), 0},
        {std::string("MXMXMX\nMX\0\0\0\0\0", 14), 0},
        {"%FSLAX23Y23*%\n%MOIN*%\n", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseText(c.content), c.expected) << c.content;
    }
}

TEST(Parser, SkippedParametersHaveNoEffect) {
    // Without the skip, the X and Y inside would move the current point.
    const char* cases[] = {
        "%SRX2Y3I1.0J1.0*%\n", "%KOX1Y1*%\n", "%LNX5Y5*%\n", "%INX1Y1*%\n",
        "%IJX1Y1*%\n",         "%PFX1Y1*%\n", "%srx2y3*%\n", "%L\r\n N X5Y5*%\n",
    };
    for (const char* content : cases) {
        Parse p(tempFile(content));
        EXPECT_EQ(p.status, 0) << content;
        EXPECT_EQ(p.state().currentX, 0.0) << content;
        EXPECT_EQ(p.state().currentY, 0.0) << content;
    }
}

TEST(Parser, TwoLetterCommandsAcceptAnyCaseAndWhiteSpaceBetween) {
    const char* cases[] = {"%MOMM*%\n", "%momm*%\n", "%Mo\r\n MM*%\n", "%m\to\tmm*%\n"};
    for (const char* content : cases) {
        Parse p(tempFile(content));
        EXPECT_EQ(p.status, 0) << content;
        EXPECT_DOUBLE_EQ(p.state().unitScale, 72.0 / 25.4) << content;
    }
}

TEST(Parser, LettersWithoutACommandArePassedOver) {
    // "M0" and "R" followed by any character do nothing; the "Y" after them
    // still starts a coordinate block.
    Parse p(tempFile("M02*RXY2000D02*\n"));
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.state().currentX, 0.0);
    EXPECT_DOUBLE_EQ(p.state().currentY, 2.0);
}

TEST(Parser, CommentsAreNotInterpreted) {
    Parse p(tempFile("G04 X100 D03 comment*\nG04*\ng04 Y5*\n"));
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.state().currentX, 0.0);
    EXPECT_EQ(p.state().currentY, 0.0);
    EXPECT_EQ(p.state().operation, 2);
}

TEST(Parser, GCodesAndDCodesReachTheInterpreter) {
    // "D03" with no aperture selected flashes the default small circle.
    Parse p(tempFile("G91*\nG74*\nG*\nD03*\n"));
    EXPECT_EQ(p.status, kStatusOk);
    EXPECT_EQ(p.state().coordinateMode, 'I');
    EXPECT_EQ(p.state().singleQuadrant, 1);
    EXPECT_EQ(p.state().operation, 3);
}

TEST(Parser, OneLineIsDrawnInAnyCase) {
    for (const char* name : {"spine/line_inch.gbr", "spine/line_inch_lower.gbr"}) {
        Parse p(testsupport::fixturePath(name));
        EXPECT_EQ(p.status, kStatusOk) << name;
        EXPECT_EQ(p.objects(), 1) << name;
        EXPECT_DOUBLE_EQ(p.state().previousX, 0.0) << name;
        EXPECT_DOUBLE_EQ(p.state().currentX, 1.0) << name;
        EXPECT_EQ(p.state().operation, 1) << name;
        ASSERT_NE(p.context.currentAperture, nullptr) << name;
        EXPECT_EQ(p.context.currentAperture->dCode, 10) << name;
        // The parse read on to the end, past "M02*".
        EXPECT_LT(p.context.stream.remaining, 0) << name;
    }
}

TEST(Parser, ParseOnlyRunDrawsNothingButReportsTheDrawing) {
    Parse p(testsupport::fixturePath("spine/line_inch.gbr"), 0);
    EXPECT_EQ(p.status, kStatusOk);
    EXPECT_EQ(p.objects(), 0);
}

TEST(Parser, InputEndingInsideATwoLetterCommandGivesZero) {
    std::string drawn = testsupport::readFile(testsupport::fixturePath("spine/line_inch.gbr"));
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(parseText(drawn + "M02*\n"), kStatusOk);
    // The second letter is looked for and the file ends on white space.
    EXPECT_EQ(parseText(drawn + "M \n"), kStatusNothing);
}

TEST(Parser, TeardownReleasesMacrosAndApertures) {
    int32_t live = krnTestLiveBlocks();
    {
        Parse p(testsupport::fixturePath("spine/apertures_no_draw.gbr"));
        EXPECT_EQ(p.status, 0);
        ASSERT_NE(p.context.firstMacro, nullptr);
        ASSERT_NE(p.context.firstAperture, nullptr);
        ASSERT_NE(p.context.currentAperture, nullptr);
        EXPECT_EQ(p.context.currentAperture->dCode, 12);
    }
    EXPECT_EQ(krnTestLiveBlocks(), live);
}

// Allocations that vecPrepareDrawing makes before the parse opens its stream.
int32_t allocationsOfPreparation() {
    DrawingRecord scratch;
    memset(&scratch, 0, sizeof(scratch));
    vecInit(&scratch);
    krnTestReset();
    vecPrepareDrawing(&scratch);
    int32_t count = krnTestAllocationCount();
    vecFree(&scratch);
    return count;
}

TEST(Parser, OutOfMemoryAtSetUpStreamAndGCode) {
    std::string path = tempFile("G01*\nX0Y0D02*\n");
    int32_t live = krnTestLiveBlocks();
    {
        // The owned drawing record is the first allocation.
        krnTestFailAllocation(1);
        Parse p(path);
        krnTestFailAllocation(0);
        EXPECT_EQ(p.status, kStatusNoMemory);
    }
    EXPECT_EQ(krnTestLiveBlocks(), live);

    DrawingRecord drawing;
    memset(&drawing, 0, sizeof(drawing));
    ASSERT_EQ(vecInit(&drawing), kStatusOk);
    int32_t prepared = allocationsOfPreparation();
    // The stream buffer; the numbers themselves need no memory.
    for (int32_t extra : {1}) {
        int32_t before = krnTestLiveBlocks();
        ParserContext context = {};
        context.drawing = &drawing;
        context.emitObjects = 1;
        int32_t file = krnOpen(path.c_str(), kOpenText, kPermitRead);
        krnTestFailAllocation(prepared + extra);
        EXPECT_EQ(parseGerber(&context, file), kStatusNoMemory) << extra;
        krnTestFailAllocation(0);
        krnClose(file);
        context.drawing = nullptr;
        tearDownContext(&context);
        EXPECT_EQ(krnTestLiveBlocks(), before) << extra;
    }
    vecFree(&drawing);
}

}  // namespace
