// Extended parameters: the state each statement leaves, where the stream
// stands afterwards, unknown items handed back to the driver, and the end of
// the input inside a statement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/reader.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"
#include "support/support.h"
#include "support/text_reader.h"
#include "vectorcore/vectorcore_ext.h"

namespace {

constexpr double kMillimetre = 72.0 / 25.4;

// A context over `text` set up as the parse driver sets it up; the stream
// stands before the first character.
using Reader = testsupport::TextReader;

// A whole parse through the driver; torn down when it goes out of scope.
using Parse = testsupport::TextParse;

std::vector<std::string> describe(DrawingRecord* drawing) {
    return testsupport::describeObjects(drawing);
}

typedef int32_t (*Handler)(ParserContext*);
typedef void (*Check)(const GraphicsState&);

struct StatementCase {
    const char* text;  // the statement from its two letters on
    Handler handler;
    int32_t status;  // 1 read to its end, 2 ended by an item, 0 input ran out
    char standsOn;   // the character the stream is left on
    Check check;
};

// Each statement is read with the stream on its second letter, as the driver
// calls the handler.
const StatementCase kStatements[] = {
    {"FSLAX23Y23*%", parseFormat, 1, '*',
     [](const GraphicsState& s) {
         EXPECT_EQ(s.zeroOmission, 'L');
         EXPECT_EQ(s.coordinateMode, 'A');
         EXPECT_EQ(s.xIntegerDigits, 2);
         EXPECT_EQ(s.xDecimalDigits, 3);
         EXPECT_EQ(s.yIntegerDigits, 2);
         EXPECT_EQ(s.yDecimalDigits, 3);
         EXPECT_DOUBLE_EQ(s.coordinateScale, 0.001);
     }},
    // The decimal count of whichever axis came last sets the scale.
    {"FSLAX25Y24*%", parseFormat, 1, '*',
     [](const GraphicsState& s) { EXPECT_DOUBLE_EQ(s.coordinateScale, 0.0001); }},
    {"FSLAY24X25*%", parseFormat, 1, '*',
     [](const GraphicsState& s) { EXPECT_DOUBLE_EQ(s.coordinateScale, 0.00001); }},
    // Trailing-zero format: the scale is 10 to the power +d.
    {"FSTAX23Y23*%", parseFormat, 1, '*',
     [](const GraphicsState& s) {
         EXPECT_EQ(s.zeroOmission, 'T');
         EXPECT_DOUBLE_EQ(s.coordinateScale, 1000.0);
     }},
    {"FSLIX34Y34*%", parseFormat, 1, '*',
     [](const GraphicsState& s) {
         EXPECT_EQ(s.coordinateMode, 'I');
         EXPECT_DOUBLE_EQ(s.coordinateScale, 0.0001);
     }},
    // White space between items and inside the digit pair; lower case.
    {"FS L A X2 4 Y 24*%", parseFormat, 1, '*',
     [](const GraphicsState& s) {
         EXPECT_EQ(s.xDecimalDigits, 4);
         EXPECT_EQ(s.yDecimalDigits, 4);
         EXPECT_DOUBLE_EQ(s.coordinateScale, 0.0001);
     }},
    {"fslax26y26*%", parseFormat, 1, '*',
     [](const GraphicsState& s) {
         EXPECT_EQ(s.zeroOmission, 'L');
         EXPECT_DOUBLE_EQ(s.coordinateScale, 0.000001);
     }},
    // A missing digit ends the statement where it stands; the scale stays.
    {"FSLAX2*%", parseFormat, 2, '2',
     [](const GraphicsState& s) {
         EXPECT_EQ(s.xIntegerDigits, 2);
         EXPECT_EQ(s.xDecimalDigits, 3);
         EXPECT_DOUBLE_EQ(s.coordinateScale, 0.001);
     }},
    // Digit counts of sequence numbers, G, D and M codes are passed over, with
    // or without their digits, and the axes after them are read.
    {"FSLAN2X34Y34*%", parseFormat, 1, '*',
     [](const GraphicsState& s) {
         EXPECT_EQ(s.coordinateMode, 'A');
         EXPECT_EQ(s.xIntegerDigits, 3);
         EXPECT_EQ(s.xDecimalDigits, 4);
         EXPECT_DOUBLE_EQ(s.coordinateScale, 0.0001);
     }},
    {"FSLAN2G2D3M2X25Y25*%", parseFormat, 1, '*',
     [](const GraphicsState& s) { EXPECT_DOUBLE_EQ(s.coordinateScale, 0.00001); }},
    {"FSLA N 12 g2 X24Y24*%", parseFormat, 1, '*',
     [](const GraphicsState& s) { EXPECT_DOUBLE_EQ(s.coordinateScale, 0.0001); }},
    {"FSTAMX36Y36*%", parseFormat, 1, '*',
     [](const GraphicsState& s) {
         EXPECT_EQ(s.zeroOmission, 'T');
         EXPECT_EQ(s.yIntegerDigits, 3);
         EXPECT_EQ(s.yDecimalDigits, 6);
     }},
    // Any other letter still ends the format where it stands.
    {"FSLAX24Q2Y25*%", parseFormat, 2, '4',
     [](const GraphicsState& s) { EXPECT_DOUBLE_EQ(s.coordinateScale, 0.0001); }},
    {"MOIN*%", parseMode, 1, '*',
     [](const GraphicsState& s) { EXPECT_DOUBLE_EQ(s.unitScale, 72.0); }},
    {"MOMM*%", parseMode, 1, '*',
     [](const GraphicsState& s) { EXPECT_DOUBLE_EQ(s.unitScale, kMillimetre); }},
    // Closed by "%" without "*".
    {"MOMM%", parseMode, 1, '%',
     [](const GraphicsState& s) { EXPECT_DOUBLE_EQ(s.unitScale, kMillimetre); }},
    {"MOXY*%", parseMode, 2, 'O',
     [](const GraphicsState& s) { EXPECT_DOUBLE_EQ(s.unitScale, 72.0); }},
    {"OFA0.5B-0.25*%", parseOffset, 1, '*',
     [](const GraphicsState& s) {
         EXPECT_DOUBLE_EQ(s.offsetA, 0.5);
         EXPECT_DOUBLE_EQ(s.offsetB, -0.25);
     }},
    // The number reader keeps -1 apart from its memory failure.
    {"OFA-1*%", parseOffset, 1, '*',
     [](const GraphicsState& s) { EXPECT_DOUBLE_EQ(s.offsetA, -1.00001); }},
    {"OFB0.1A*%", parseOffset, 2, 'A',
     [](const GraphicsState& s) {
         EXPECT_DOUBLE_EQ(s.offsetB, 0.1);
         EXPECT_DOUBLE_EQ(s.offsetA, 0.0);
     }},
    {"SFA2.0B0.5*%", parseScaleFactor, 1, '*',
     [](const GraphicsState& s) {
         EXPECT_DOUBLE_EQ(s.scaleA, 2.0);
         EXPECT_DOUBLE_EQ(s.scaleB, 0.5);
     }},
    {"IOA0.1B-0.2*%", parseImageOffset, 1, '*',
     [](const GraphicsState& s) {
         EXPECT_DOUBLE_EQ(s.imageOffsetA, 0.1);
         EXPECT_DOUBLE_EQ(s.imageOffsetB, -0.2);
         EXPECT_DOUBLE_EQ(s.offsetA, 0.0);
     }},
    {"MIA1B0*%", parseMirror, 1, '*',
     [](const GraphicsState& s) {
         EXPECT_EQ(s.mirrorA, -1);
         EXPECT_EQ(s.mirrorB, 1);
     }},
    {"MIB1*%", parseMirror, 1, '*',
     [](const GraphicsState& s) {
         EXPECT_EQ(s.mirrorA, 1);
         EXPECT_EQ(s.mirrorB, -1);
     }},
    // "2" is no mirror digit: the driver reads it next.
    {"MIA2*%", parseMirror, 2, 'A', [](const GraphicsState& s) { EXPECT_EQ(s.mirrorA, 1); }},
    {"ASAYBX*%", parseAxisSelect, 1, '*',
     [](const GraphicsState& s) { EXPECT_EQ(s.axesSwapped, 1); }},
    {"ASAXBY*%", parseAxisSelect, 1, '*',
     [](const GraphicsState& s) { EXPECT_EQ(s.axesSwapped, 0); }},
    {"ASBX*%", parseAxisSelect, 1, '*',
     [](const GraphicsState& s) { EXPECT_EQ(s.axesSwapped, 1); }},
    {"ASAZ*%", parseAxisSelect, 2, 'A',
     [](const GraphicsState& s) { EXPECT_EQ(s.axesSwapped, 0); }},
    {"IPNEG*%", parseImagePolarity, 1, '*',
     [](const GraphicsState& s) { EXPECT_EQ(s.imageNegative, 1); }},
    {"IP N E G*%", parseImagePolarity, 1, '*',
     [](const GraphicsState& s) { EXPECT_EQ(s.imageNegative, 1); }},
    // The polarity letter counts even when the rest does not match.
    {"IPNXG*%", parseImagePolarity, 2, 'N',
     [](const GraphicsState& s) { EXPECT_EQ(s.imageNegative, 1); }},
    {"IR90*%", parseImageRotation, 1, '*',
     [](const GraphicsState& s) { EXPECT_DOUBLE_EQ(s.imageRotation, 90.0); }},
    {"IR 270*%", parseImageRotation, 1, '*',
     [](const GraphicsState& s) { EXPECT_DOUBLE_EQ(s.imageRotation, 270.0); }},
    {"IRX*%", parseImageRotation, 2, 'R',
     [](const GraphicsState& s) { EXPECT_DOUBLE_EQ(s.imageRotation, 0.0); }},
    {"LPC*%", parseLayerPolarity, 1, '*',
     [](const GraphicsState& s) { EXPECT_EQ(s.layerClear, 1); }},
    {"LPD*%", parseLayerPolarity, 1, '*',
     [](const GraphicsState& s) { EXPECT_EQ(s.layerClear, 0); }},
    {"LPX*%", parseLayerPolarity, 2, 'P',
     [](const GraphicsState& s) { EXPECT_EQ(s.layerClear, 0); }},
    // Skipped statements: read over whole, nothing interpreted.
    {"KOC*%", skipParameter, 1, '*', [](const GraphicsState&) {}},
    {"INboard name%", skipParameter, 1, '%', [](const GraphicsState&) {}},
    {"LNtop*%", skipParameter, 1, '*', [](const GraphicsState&) {}},
    {"IJAL*%", skipParameter, 1, '*', [](const GraphicsState&) {}},
    {"PFfilm*%", skipParameter, 1, '*', [](const GraphicsState&) {}},
    // The input running out inside a statement ends the parse with 0.
    {"FSLAX23Y23\n", parseFormat, 0, '\n',
     [](const GraphicsState& s) { EXPECT_DOUBLE_EQ(s.coordinateScale, 0.001); }},
    {"OFA0.5 \n", parseOffset, 0, '\n',
     [](const GraphicsState& s) { EXPECT_DOUBLE_EQ(s.offsetA, 0.5); }},
    {"LNtop never closed\n", skipParameter, 0, '\n', [](const GraphicsState&) {}},
    {"SRX2Y3\n", parseStepAndRepeat, 0, '\n', [](const GraphicsState&) {}},
};

TEST(Parameters, EachStatementLeavesItsState) {
    for (const StatementCase& c : kStatements) {
        SCOPED_TRACE(c.text);
        Reader reader(c.text);
        advance(&reader.context.stream);
        advance(&reader.context.stream);
        EXPECT_EQ(c.handler(&reader.context), c.status);
        EXPECT_EQ(reader.at(), c.standsOn);
        c.check(reader.context.state);
    }
}

// Settings persist from statement to statement; the last one wins.
TEST(Parameters, LaterStatementsOverrideEarlierOnes) {
    Parse parse("%MOMM*%\n%MOIN*%\n%IPNEG*%\n%IPPOS*%\n%ASAYBX*%\n%ASAXBY*%\n");
    EXPECT_EQ(parse.status, 0);
    EXPECT_DOUBLE_EQ(parse.state().unitScale, 72.0);
    EXPECT_EQ(parse.state().imageNegative, 0);
    EXPECT_EQ(parse.state().axesSwapped, 0);
}

// An item letter the statement does not know is read again by the driver:
// here the "OF" after the format is an offset.
TEST(Parameters, UnknownItemIsReadAgainAsACommand) {
    Parse parse("%FSLAX24Y24OFA0.5*%\n");
    EXPECT_EQ(parse.status, 0);
    EXPECT_DOUBLE_EQ(parse.state().coordinateScale, 0.0001);
    EXPECT_DOUBLE_EQ(parse.state().offsetA, 0.5);
}

TEST(Parameters, CoordinatesReadAfterFormatUseItsScale) {
    Parse parse("%FSLAX25Y25*%\n%OFA0.5*%\nX100000Y-50000D02*\n");
    EXPECT_DOUBLE_EQ(parse.state().currentX, 1.5);
    EXPECT_DOUBLE_EQ(parse.state().currentY, -0.5);
}

// A polarity change inside an open region closes the contour with the
// polarity it was drawn with, then starts a new layer for what follows.
TEST(Parameters, LayerPolarityClosesTheOpenRegion) {
    Parse parse(
        "%FSLAX23Y23*%\n"
        "G36*\nX0Y0D02*\nX1000Y0D01*\nX1000Y1000D01*\n"
        "%LPC*%\n"
        "X2000Y0D03*\n");
    EXPECT_EQ(parse.status, 1);
    EXPECT_EQ(parse.state().regionMode, 0);
    EXPECT_EQ(parse.context.region.inProgress, 0);
    EXPECT_EQ(parse.context.region.points, nullptr);
    EXPECT_EQ(parse.state().layerClear, 1);
    std::vector<std::string> objects = describe(parse.context.drawing);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].rfind("polygon layer=0 n=3 (0,0) (1,0) (1,1)", 0), 0u) << objects[0];
    EXPECT_NE(objects[0].find("brush=0000c8"), std::string::npos) << objects[0];
    // The flash after LPC is clear and sits on the layer LPC added.
    EXPECT_EQ(objects[1].rfind("circle layer=1 ", 0), 0u) << objects[1];
    EXPECT_NE(objects[1].find("brush=000000"), std::string::npos) << objects[1];
    EXPECT_EQ(vecLayerCount(parse.context.drawing), 2);
}

}  // namespace
