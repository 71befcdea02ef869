// Byte-exact output of the Gerber writer for drawings of every object type:
// coordinate words, apertures, polarity, regions, two-tone objects and curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sdk/status.h"
#include "test_writer_support.h"

using namespace writertest;

namespace {

// Each case pairs a drawing built by a lambda with the text it must save to, and expectSaves joins
// that text between kHeader and kTrailer and compares the whole file. The order in which a lambda
// adds objects matters: D codes are numbered in order of first use, and coordinate words depend on
// where the previous object ended. Tests that need a failing status, a look at part of the text or
// their own loop call save directly.
struct DrawingCase {
    const char* name;
    std::function<void(Drawing&)> build;
    std::string body;  // everything between the header and the trailer
};

// Every case gets a fresh Drawing, so the current point, aperture numbering and polarity start
// over. The checks are EXPECTs: one wrong case is reported under its traced name and the remaining
// cases still run.
void expectSaves(const std::vector<DrawingCase>& cases) {
    for (const DrawingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Drawing drawing;
        c.build(drawing);
        const Saved saved = save(drawing);
        EXPECT_EQ(saved.status, kStatusOk);
        // Since a body begins each of its lines with CR LF, it carries none at its end; the
        // trailer brings its own.
        EXPECT_EQ(saved.text, kHeader + c.body + kTrailer);
    }
}

// The ten draws of the curve from (x0, 0) through (x0, 1), (x0 + 1, 1) to
// (x0 + 1, 0), sampled at t = 0.1 ... 1: x = x0 + 3t^2 - 2t^3, y = 3t(1 - t).
std::string bezierDraws(int x0) {
    // With t = k/10 and coordinates in thousandths, 3t^2 - 2t^3 becomes 30k^2 - 2k^3 and 3t(1 - t)
    // becomes 30k(10 - k), so integers give the expected words without rounding. For x0 = 1 and k
    // = 5 that is 1000 + 750 - 250 = 1500 and 750, hence X1500Y750D01*. Both axes change at every
    // step, so both words are always there.
    std::string text;
    for (int k = 1; k <= 10; ++k) {
        const int x = 1000 * x0 + 30 * k * k - 2 * k * k * k;
        const int y = 30 * k * (10 - k);
        text += "\r\nX" + std::to_string(x) + "Y" + std::to_string(y) + "D01*";
    }
    return text;
}

// A pen of width 0 is defined as a 0.001 aperture, and the first aperture met gets D10. Helpers
// called without a pen expect this definition too.
const std::string kD10Hairline = "\r\n%ADD10C,0.001000*%";

}  // namespace

// The text is spelled out instead of joined from kHeader and kTrailer, so it pins the frame the
// other tests build on. Without objects there is neither an aperture definition nor a G54
// selection.
TEST(Writer, EmptyDrawingIsHeaderThenTrailer) {
    Drawing drawing;
    const Saved saved = save(drawing);
    EXPECT_EQ(saved.status, kStatusOk);
    EXPECT_EQ(saved.text,
              "G04 Velmora Products RS-274X Output*\r\n\r\n%FSLAX43Y43*%\r\n%MOIN*%\r\n"
              "%ASAXBY*%\r\n%SFA1.000000B1.000000*%\r\n%IPPOS*%\r\n\r\n%M02*%\r\n");
}

// Coordinates are written in thousandths, and the current point starts at (0, 0). A D02 move
// appears only where an object starts somewhere else, and moves and draws name only the axes that
// changed. The comparison uses unrounded values: 1.0001 after 1 still writes X1000. Rounding comes
// later, so 1.2345 gives 1234.5 and then X1235, while -0.0004 gives X-0.
TEST(Writer, CoordinateWords) {
    expectSaves({
        {"a draw from the origin writes no move",
         [](Drawing& d) { addLine(d, at(0, 0), at(1, 0)); },
         kD10Hairline + "\r\nG54D10*\r\nX1000D01*"},
        {"only changed axes, halves away from zero, a negative zero keeps its sign",
         [](Drawing& d) { addLine(d, at(1.2345, 0), at(-0.0004, 2), pen(2)); },
         "\r\n%ADD10C,2.000000*%\r\nG54D10*\r\nX1235D02*\r\nX-0Y2000D01*"},
        {"zero-length lines: none at the current point, only the move elsewhere",
         [](Drawing& d) {
             // The second line neither moves nor draws, since it starts and ends at the current
             // point (2, 1). The third writes only its move to (3, 3), which the fourth relies on:
             // it starts there and needs just Y4000D01.
             addLine(d, at(1, 1), at(2, 1));
             addLine(d, at(2, 1), at(2, 1));
             addLine(d, at(3, 3), at(3, 3));
             addLine(d, at(3, 3), at(3, 4));
         },
         kD10Hairline + "\r\nG54D10*\r\nX1000Y1000D02*\r\nX2000D01*\r\nX3000Y3000D02*"
                        "\r\nY4000D01*"},
        {"a change below half a thousandth still writes a word",
         [](Drawing& d) { addLine(d, at(1, 0), at(1.0001, 0)); },
         kD10Hairline + "\r\nG54D10*\r\nX1000D02*\r\nX1000D01*"},
        {"a flash writes both axes even when unchanged",
         [](Drawing& d) {
             // The second flash repeats the point exactly, so omitting unchanged axes would leave
             // a bare D03.
             addPoint(d, at(0.5, 0.25), pen(0));
             addPoint(d, at(0.5, 0.25), pen(0));
         },
         kD10Hairline + "\r\nG54D10*\r\nX500Y250D03*\r\nX500Y250D03*"},
    });
}

// All definitions come before the first G54, so the apertures are collected in object order before
// any geometry is written. What counts as the same aperture is the diameter and whether the circle
// is filled; the hole is not part of it, so the first object to use a key fixes the shape for
// later ones.
TEST(Writer, ApertureDefinitionsAndSelections) {
    expectSaves({
        {"pen widths 0 and 1 are two keys: a hairline and one unit",
         [](Drawing& d) {
             addLine(d, at(0, 0), at(1, 0), pen(0));
             addLine(d, at(1, 0), at(2, 0), pen(1));
         },
         kD10Hairline + "\r\n%ADD11C,1.000000*%\r\nG54D10*\r\nX1000D01*\r\nG54D11*\r\nX2000D01*"},
        {"a hollow circle is a ring one pen width wide",
         [](Drawing& d) {
             // The hole is the outer diameter less the pen width: radius 1.5 gives 3, and 3 - 1
             // leaves 2, hence 3.000000X2.000000.
             addLine(d, at(0, 0), at(1, 0), pen(2));
             addCircle(d, at(5, 5), 1.5, pen(1), hollow());
         },
         "\r\n%ADD10C,2.000000*%\r\n%ADD11C,3.000000X2.000000*%\r\nG54D10*\r\nX1000D01*"
         "\r\nG54D11*\r\nX5000Y5000D03*"},
        {"filled and hollow circles of one diameter get two D codes",
         [](Drawing& d) {
             // Both circles have diameter 2. Pen 0 counts as 0.001 for the hole, which gives 2 -
             // 0.001 = 1.999.
             addCircle(d, at(1, 1), 1, pen(0), solid());
             addCircle(d, at(2, 2), 1, pen(0), hollow());
         },
         "\r\n%ADD10C,2.000000*%\r\n%ADD11C,2.000000X1.999000*%\r\nG54D10*\r\nX1000Y1000D03*"
         "\r\nG54D11*\r\nX2000Y2000D03*"},
        {"a ring without a hole inside the circle is written as the disc",
         [](Drawing& d) {
             // The three diameters 0.5, 3 and 1 differ, so every limit of the hole shows up in a
             // definition of its own. For the negative pen the hole would be 3 + 2 = 5.
             addCircle(d, at(1, 1), 0.25, pen(1), hollow());  // hole 0.5 - 1
             addCircle(d, at(1, 1), 1.5, pen(-2), hollow());  // hole wider than the circle
             addCircle(d, at(2, 2), 0.5, pen(1), hollow());   // hole 0
         },
         "\r\n%ADD10C,0.500000*%\r\n%ADD11C,3.000000*%\r\n%ADD12C,1.000000*%\r\nG54D10*"
         "\r\nX1000Y1000D03*\r\nG54D11*\r\nX1000Y1000D03*\r\nG54D12*\r\nX2000Y2000D03*"},
        {"a clear pad as the loader makes it: a clear disc",
         [](Drawing& d) { addCircle(d, at(1, 1), 0.03, pen(0, kClear), solid(kClear)); },
         "\r\n%ADD10C,0.060000*%\r\n%LPC*%\r\nG54D10*\r\nX1000Y1000D03*"},
        {"hollow circles of one diameter share the ring of the first",
         [](Drawing& d) {
             // The first circle sets the hole to 3 - 2 = 1. The second would have a hole of 2, but
             // its diameter is already in the table, so it flashes D10 as it stands.
             addCircle(d, at(1, 1), 1.5, pen(2), hollow());
             addCircle(d, at(2, 2), 1.5, pen(1), hollow());
         },
         "\r\n%ADD10C,3.000000X1.000000*%\r\nG54D10*\r\nX1000Y1000D03*\r\nX2000Y2000D03*"},
        {"a pen met first makes a hollow circle of its width a plain flash",
         [](Drawing& d) {
             // The line defines a solid aperture of diameter 2, and the hollow circle of radius 1
             // finds that same key, so no hole is written.
             addLine(d, at(0, 0), at(1, 0), pen(2));
             addCircle(d, at(3, 3), 1, pen(0), hollow());
         },
         "\r\n%ADD10C,2.000000*%\r\nG54D10*\r\nX1000D01*\r\nX3000Y3000D03*"},
        {"a hollow circle met first makes lines of its diameter use its ring",
         [](Drawing& d) {
             // The same two kinds of object in reverse order: now the ring is defined first. The
             // flash also leaves the current point at (3, 3), so the line from the origin needs
             // the move X0Y0D02.
             addCircle(d, at(3, 3), 1, pen(0), hollow());
             addLine(d, at(0, 0), at(1, 0), pen(2));
         },
         "\r\n%ADD10C,2.000000X1.999000*%\r\nG54D10*\r\nX3000Y3000D03*\r\nX0Y0D02*"
         "\r\nX1000D01*"},
        {"G54D once for a run of one aperture, again at every change",
         [](Drawing& d) {
             // Each line starts where the last one ended, so no moves come between the draws. The
             // fourth line finds the key of the first and selects D10 again without a third
             // definition.
             addLine(d, at(0, 0), at(1, 0), pen(0));
             addLine(d, at(1, 0), at(2, 0), pen(0));
             addLine(d, at(2, 0), at(3, 0), pen(1));
             addLine(d, at(3, 0), at(4, 0), pen(0));
         },
         kD10Hairline + "\r\n%ADD11C,1.000000*%\r\nG54D10*\r\nX1000D01*\r\nX2000D01*"
                        "\r\nG54D11*\r\nX3000D01*\r\nG54D10*\r\nX4000D01*"},
    });
}

// A drawing that is dark throughout carries no %LP at all. Once a clear object occurs, the
// polarity is stated before the first object and again at each change.
TEST(Writer, LayerPolarity) {
    expectSaves({
        {"a clear object after dark ones, and back",
         [](Drawing& d) {
             addLine(d, at(0, 0), at(1, 0), pen(0, kDark));
             addLine(d, at(1, 0), at(2, 0), pen(0, kClear));
             addLine(d, at(2, 0), at(3, 0), pen(0, kDark));
         },
         // The change seen in the first pass makes the first object state its polarity.
         kD10Hairline + "\r\n%LPD*%\r\nG54D10*\r\nX1000D01*\r\n%LPC*%\r\nX2000D01*"
                        "\r\n%LPD*%\r\nX3000D01*"},
        {"a lone clear object", [](Drawing& d) { addLine(d, at(0, 0), at(1, 0), pen(0, kClear)); },
         kD10Hairline + "\r\n%LPC*%\r\nG54D10*\r\nX1000D01*"},
        {"a filled object takes the polarity of its fill",
         [](Drawing& d) {
             // The first rectangle ends at its starting corner, so the second region begins at the
             // current point and has no D02 after its G36. The %LPC stands between the two
             // regions, not inside one.
             addRectangle(d, at(1, 1), at(2, 2), pen(0, kClear), solid(kDark));
             addRectangle(d, at(1, 1), at(2, 2), pen(0, kClear), solid(kClear));
         },
         kD10Hairline + "\r\n%LPD*%\r\nG54D10*\r\nG36*\r\nX1000Y1000D02*\r\nX2000D01*"
                        "\r\nY2000D01*\r\nX1000D01*\r\nY1000D01*\r\nG37*\r\n%LPC*%\r\nG36*"
                        "\r\nX2000D01*\r\nY2000D01*\r\nX1000D01*\r\nY1000D01*\r\nG37*"},
    });
}

// A region selects the aperture of its pen as well, so filled objects share the head of the hollow
// ones.
TEST(Writer, StraightObjects) {
    const std::string head = kD10Hairline + "\r\nG54D10*";
    // The clear fill of a two-tone object is drawn before its dark outline, so the first polarity
    // stated is clear, ahead of the G54.
    const std::string twoToneHead = kD10Hairline + "\r\n%LPC*%\r\nG54D10*";
    expectSaves({
        {"point", [](Drawing& d) { addPoint(d, at(0.5, 0.25), pen(0)); },
         head + "\r\nX500Y250D03*"},
        {"filled rectangle",
         [](Drawing& d) { addRectangle(d, at(1, 1), at(2, 3), pen(0), solid()); },
         head + "\r\nG36*\r\nX1000Y1000D02*\r\nX2000D01*\r\nY3000D01*\r\nX1000D01*\r\nY1000D01*"
                "\r\nG37*"},
        {"hollow rectangle",
         [](Drawing& d) { addRectangle(d, at(1, 1), at(2, 3), pen(0), hollow()); },
         head + "\r\nX1000Y1000D02*\r\nX2000D01*\r\nY3000D01*\r\nX1000D01*\r\nY1000D01*"},
        {"two-tone rectangle: both drawings in one region; the next dark object adds no %LPD",
         [](Drawing& d) {
             // The four edges are written twice between one G36 and its G37, with %LPD between the
             // rounds. Each round ends at (1, 1), so the second needs no move. The line starts
             // there too and finds the polarity already dark.
             addRectangle(d, at(1, 1), at(2, 3), pen(0, kDark), solid(kClear));
             addLine(d, at(1, 1), at(0, 0));
         },
         twoToneHead + "\r\nG36*\r\nX1000Y1000D02*\r\nX2000D01*\r\nY3000D01*\r\nX1000D01*"
                       "\r\nY1000D01*\r\n%LPD*%\r\nX2000D01*\r\nY3000D01*\r\nX1000D01*"
                       "\r\nY1000D01*\r\nG37*\r\nX0Y0D01*"},
        {"polyline",
         [](Drawing& d) {
             addPolyline(d, kObjectPolyline, {at(0, 0), at(1, 1), at(2, 0)});
         },
         head + "\r\nX1000Y1000D01*\r\nX2000Y0D01*"},
        {"polyline of one point: its move alone",
         [](Drawing& d) { addPolyline(d, kObjectPolyline, {at(3, 3)}); },
         head + "\r\nX3000Y3000D02*"},
        {"filled polygon: the region closes itself",
         [](Drawing& d) {
             // Three points give a move and two draws; no draw leads back to (1, 0).
             addPolygon(d, {at(1, 0), at(2, 0), at(1, 1)}, pen(0), solid());
         },
         head + "\r\nG36*\r\nX1000D02*\r\nX2000D01*\r\nX1000Y1000D01*\r\nG37*"},
        {"hollow polygon: no closing edge either",
         [](Drawing& d) {
             addPolygon(d, {at(1, 0), at(2, 0), at(1, 1)}, pen(0), hollow());
         },
         head + "\r\nX1000D02*\r\nX2000D01*\r\nX1000Y1000D01*"},
        {"two-tone polygon closes on its second drawing",
         [](Drawing& d) {
             // The first round stops at (1, 1), so the second must move back to the start. Only y
             // differs from (1, 0), hence Y0D02, and the last Y0D01 is the closing edge.
             addPolygon(d, {at(1, 0), at(2, 0), at(1, 1)}, pen(0, kDark), solid(kClear));
         },
         twoToneHead + "\r\nG36*\r\nX1000D02*\r\nX2000D01*\r\nX1000Y1000D01*\r\n%LPD*%"
                       "\r\nY0D02*\r\nX2000D01*\r\nX1000Y1000D01*\r\nY0D01*\r\nG37*"},
    });
}

TEST(Writer, CurvedObjects) {
    const std::string head = kD10Hairline + "\r\nG54D10*";
    const std::string twoToneHead = kD10Hairline + "\r\n%LPC*%\r\nG54D10*";
    // The box of radii 3 and 1 about (10, 20) runs from 7 to 13 and from 19 to 21. Half circles of
    // radius 1 about (8, 20) and (12, 20) leave straight edges from x = 8 to 12. The figure ends
    // at (8, 19) where it began, so a second round can follow without a move.
    const std::string wideEllipse =
        "\r\nG75*\r\nG02X8000Y21000I0J1000D01*\r\nG01X12000D01*"
        "\r\nG75*\r\nG02X12000Y19000I0J-1000D01*\r\nG01X8000D01*";
    const std::string quarter = "\r\nG75*\r\nG03X-0Y1000I-1000J0D01*";
    expectSaves({
        {"filled circle: a disc flash",
         [](Drawing& d) { addCircle(d, at(1, 2), 0.25, pen(0), solid()); },
         "\r\n%ADD10C,0.500000*%\r\nG54D10*\r\nX1000Y2000D03*"},
        {"quarter arc of radius 2 about (10, 20)",
         [](Drawing& d) { addArc(d, at(10, 20), 2, 0, 90); },
         head + "\r\nX12000Y20000D02*\r\nG75*\r\nG03X10000Y22000I-2000J0D01*"},
        {"a negative sweep runs clockwise", [](Drawing& d) { addArc(d, at(0, 0), 2, 0, -90); },
         head + "\r\nX2000D02*\r\nG75*\r\nG02X-0Y-2000I-2000J0D01*"},
        {"a sweep of 0 ends at its start", [](Drawing& d) { addArc(d, at(0, 0), 1, 0, 0); },
         head + "\r\nX1000D02*\r\nG75*\r\nG03X1000Y0I-1000J0D01*"},
        {"a sweep of 360 is a full circle", [](Drawing& d) { addArc(d, at(0, 0), 1, 0, 360); },
         head + "\r\nX1000D02*\r\nG75*\r\nG03X1000Y0I-1000J0D01*"},
        {"pie: never a region, closed through its centre",
         [](Drawing& d) { addPieOrChord(d, kObjectPie, at(0, 0), 1, 0, 90, pen(0), solid()); },
         head + "\r\nX1000D02*" + quarter + "\r\nG01X0Y0D01*\r\nX1000D01*"},
        {"filled chord",
         [](Drawing& d) { addPieOrChord(d, kObjectChord, at(0, 0), 1, 0, 90, pen(0), solid()); },
         head + "\r\nG36*\r\nX1000D02*" + quarter + "\r\nG01X1000Y0D01*\r\nG37*"},
        {"two-tone chord: the region closes before the switch to dark",
         [](Drawing& d) {
             // Unlike the two-tone rectangle, the dark outline follows G37 as plain draws. The
             // closing edge has returned to (1, 0), so the arc can be repeated without a move.
             addPieOrChord(d, kObjectChord, at(0, 0), 1, 0, 90, pen(0, kDark), solid(kClear));
         },
         twoToneHead + "\r\nG36*\r\nX1000D02*" + quarter + "\r\nG01X1000Y0D01*\r\nG37*\r\n%LPD*%" +
             quarter + "\r\nG01X1000Y0D01*"},
        {"wide ellipse: the obround of its box",
         [](Drawing& d) { addEllipse(d, at(10, 20), 3, 1, pen(0), hollow()); },
         head + "\r\nX8000Y19000D02*" + wideEllipse},
        {"upright ellipse: counter-clockwise half circles",
         [](Drawing& d) { addEllipse(d, at(10, 20), 1, 3, pen(0), hollow()); },
         head + "\r\nX9000Y18000D02*\r\nG75*\r\nG03X11000Y18000I1000J0D01*\r\nG01Y22000D01*"
                "\r\nG75*\r\nG03X9000Y22000I-1000J0D01*\r\nG01Y18000D01*"},
        {"round ellipse: two half circles, no edges",
         [](Drawing& d) { addEllipse(d, at(5, 5), 1, 1, pen(0), hollow()); },
         head + "\r\nX4000Y5000D02*\r\nG75*\r\nG03X6000Y5000I1000J0D01*"
                "\r\nG75*\r\nG03X4000Y5000I-1000J0D01*"},
        {"filled ellipse", [](Drawing& d) { addEllipse(d, at(10, 20), 3, 1, pen(0), solid()); },
         head + "\r\nX8000Y19000D02*\r\nG36*" + wideEllipse + "\r\nG37*"},
        {"two-tone ellipse: %LPD on the line of G37",
         [](Drawing& d) { addEllipse(d, at(10, 20), 3, 1, pen(0, kDark), solid(kClear)); },
         twoToneHead + "\r\nX8000Y19000D02*\r\nG36*" + wideEllipse + "\r\nG37*%LPD*%" +
             wideEllipse},
        {"a straight draw after an arc says G01, later ones need not",
         [](Drawing& d) {
             // G03 stays in force until a G01 replaces it. The move does not carry the G01; the
             // first draw does, and the second draw relies on it.
             addArc(d, at(0, 0), 1, 0, 90);
             addPolyline(d, kObjectPolyline, {at(0, 1), at(2, 1), at(2, 2)});
         },
         // The arc ends a hair left of x = 0, so the polyline moves to its start first.
         head + "\r\nX1000D02*" + quarter + "\r\nX0Y1000D02*\r\nG01X2000D01*\r\nY2000D01*"},
        {"Bezier curve from the current point: ten draws",
         [](Drawing& d) {
             // The first point is the current point, so the curve writes no move before its draws.
             addPolyline(d, kObjectBezier, {at(0, 0), at(0, 1), at(1, 1), at(1, 0)});
         },
         head + bezierDraws(0)},
        {"Bezier curve of five points: the fifth is not written",
         [](Drawing& d) {
             // One curve takes its start and three more points. The single point left over cannot
             // form another, so nothing is drawn to (7, 7).
             addPolyline(d, kObjectBezier, {at(0, 0), at(0, 1), at(1, 1), at(1, 0), at(7, 7)});
         },
         head + bezierDraws(0)},
    });
}

TEST(Writer, PathsAndOutlines) {
    const std::string head = kD10Hairline + "\r\nG54D10*";
    expectSaves({
        {"outline from the kernel's path",
         [](Drawing& d) {
             // The close flag adds no edge: the text ends at (1, 1) without a draw back to the
             // origin.
             addOutline(d, kObjectOutline, {at(0, 0), at(1, 0), at(1, 1)},
                        {kPathMove, kPathLine, kPathLine | kPathClose});
         },
         head + "\r\nX1000D01*\r\nY1000D01*"},
        {"flagged outline",
         [](Drawing& d) {
             // Byte 7 acts as a move and byte 3 as a line, as 6 and 2 do; the low bit again brings
             // no closing edge.
             addOutline(d, kObjectFlaggedOutline, {at(2, 2), at(3, 2)}, {7, 3});
         },
         head + "\r\nX2000Y2000D02*\r\nX3000D01*"},
        {"path that opens with a line starts at that line's point",
         [](Drawing& d) {
             // The first type byte asks for a line, yet its point becomes a D02 move, so no stroke
             // runs from the origin to (5, 5).
             addPath(d, {at(5, 5), at(6, 5)}, {kPathLine, kPathLine});
         },
         head + "\r\nX5000Y5000D02*\r\nX6000D01*"},
        {"type bytes outside 2 to 7 pass their point over",
         [](Drawing& d) {
             // The bytes 0 and 9 belong to the two points at (9, 9). Neither shows up in the text,
             // and the lines on either side join as if those points were absent.
             addPath(d, {at(0, 1), at(9, 9), at(1, 1), at(9, 9), at(1, 2)}, {6, 0, 2, 9, 2});
         },
         head + "\r\nY1000D02*\r\nX1000D01*\r\nY2000D01*"},
        {"a curve running past the path's end: straight lines to the points there are",
         [](Drawing& d) {
             // A curve needs three points after the current one and only two are left, so each
             // gets a straight draw.
             addPath(d, {at(0, 0), at(1, 0), at(1, 1)}, {6, 4, 4});
         },
         head + "\r\nX1000D01*\r\nY1000D01*"},
        {"Bezier curve object of two points: a polyline",
         [](Drawing& d) {
             addPolyline(d, kObjectBezier, {at(0, 0), at(1, 1)});
         },
         head + "\r\nX1000Y1000D01*"},
        {"objects without points write nothing",
         [](Drawing& d) {
             // Only geometry is missing here: the hairline is still defined and selected. The
             // empty filled polygon does not leave an empty G36 and G37 pair either.
             addPolyline(d, kObjectBezier, {});
             addPolyline(d, kObjectPolyline, {});
             addPolygon(d, {}, pen(0), solid());
             addPath(d, {}, {});
             addOutline(d, kObjectOutline, {}, {});
         },
         head},
    });
}

// A curve inside a path: the move to it, the line before it, its ten draws,
// and the line after it starting from the curve's end point.
TEST(Writer, PathWithCurveSegment) {
    Drawing drawing;
    // The line's end (1, 0) serves as the curve's first point and the three Bezier points complete
    // it, which is the shape bezierDraws(1) describes.
    addPath(drawing, {at(0, 0), at(1, 0), at(1, 1), at(2, 1), at(2, 0), at(3, 1)},
            {kPathMove, kPathLine, kPathBezier, kPathBezier, kPathBezier, kPathLine});
    const Saved saved = save(drawing);
    ASSERT_EQ(saved.status, kStatusOk);
    const std::string start = kHeader + kD10Hairline + "\r\nG54D10*\r\nX1000D01*" + bezierDraws(1);
    const std::string end = "\r\nX3000Y1000D01*" + kTrailer;
    // These two checks must be fatal, because the substr below subtracts both lengths and is
    // meaningful only if the text really starts and ends this way.
    ASSERT_EQ(saved.text.compare(0, start.size(), start), 0) << saved.text;
    ASSERT_TRUE(endsWith(saved.text, end)) << saved.text;
    // The last sample lies within rounding of (2, 0): the move back to the
    // exact end point may write a word, one that stays at (2000, 0).
    const std::string between =
        saved.text.substr(start.size(), saved.text.size() - start.size() - end.size());
    // A difference too small to show after rounding still writes a word, so either axis, both or
    // neither may appear. Any other coordinate, or a draw in place of the move, fails.
    const std::vector<std::string> allowed = {"", "\r\nY0D02*", "\r\nX2000D02*", "\r\nX2000Y0D02*"};
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), between), allowed.end()) << between;
}

// A coordinate that is not finite has no Gerber form: the object is left out
// of both passes (no aperture, no geometry) and the rest of the drawing saves.
TEST(Writer, ObjectsWithNonFiniteCoordinatesAreLeftOut) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Drawing drawing;
    addLine(drawing, at(0, 0), at(1, 0));
    addLine(drawing, at(1, 0), at(nan, 0), pen(5));
    addCircle(drawing, at(1, 1), inf, pen(6), solid());
    addCircle(drawing, at(nan, 1), 1, pen(6), solid());
    addPolygon(drawing, {at(0, 0), at(1, -inf), at(1, 1)}, pen(7), solid());
    addArc(drawing, at(0, 0), 1, nan, 90, pen(8));
    addEllipse(drawing, at(0, 0), 1, inf, pen(9), hollow());
    addPath(drawing, {at(0, 0), at(nan, nan)}, {kPathMove, kPathLine});
    addOutline(drawing, kObjectOutline, {at(0, 0), at(inf, 0)}, {kPathMove, kPathLine});
    // This line starts where the first one ended. That no D02 precedes its draw shows that the
    // objects between them left the current point alone.
    addLine(drawing, at(1, 0), at(2, 0));
    const Saved saved = save(drawing);
    EXPECT_EQ(saved.status, kStatusOk);
    EXPECT_EQ(saved.text,
              kHeader + kD10Hairline + "\r\nG54D10*\r\nX1000D01*\r\nX2000D01*" + kTrailer);
}

// Coordinates that overflow only once scaled to file units, and texts longer
// than one formatted write holds, fail the save instead of writing "inf" or
// running past the text buffer.
TEST(Writer, UnwritableNumbersFailTheSave) {
    // The largest double is about 1.8e308. In the first build 1e306 is finite but 1000 times it is
    // not, and the same holds for the ellipse's 1e308. The arc stays finite at 1e303 and fails by
    // length instead, with coordinates of some 300 digits each.
    const std::vector<std::function<void(Drawing&)>> builds = {
        [](Drawing& d) { addLine(d, at(0, 0), at(1e306, 0)); },
        [](Drawing& d) { addArc(d, at(0, 0), 1e300, 45, 90); },
        [](Drawing& d) { addEllipse(d, at(0, 0), 1e308, 1, pen(0), hollow()); },
    };
    for (size_t i = 0; i < builds.size(); ++i) {
        SCOPED_TRACE(i);
        Drawing drawing;
        // A writable line goes first, so the text has something to keep: its draw must still be in
        // the file after the failed save, while the trailer must not.
        addLine(drawing, at(0, 0), at(1, 0));
        builds[i](drawing);
        const Saved saved = save(drawing);
        EXPECT_EQ(saved.status, kStatusWriteFailed);
        EXPECT_FALSE(endsWith(saved.text, kTrailer));
        EXPECT_EQ(saved.text.find("inf"), std::string::npos);
        EXPECT_EQ(saved.text.find("nan"), std::string::npos);
        EXPECT_NE(saved.text.find("\r\nX1000D01*"), std::string::npos);
    }
}

// D codes run from 10 to 999: 990 keys fit, the 991st ends the save.
TEST(Writer, ApertureTableHoldsNineHundredNinetyKeys) {
    // Widths 0 to 989 take D10 to D999, so a width w is D(10 + w) and D999 has width 989. Width 0
    // counts as a key of its own because its hairline is 0.001, not 1.
    for (int keys : {990, 991}) {
        SCOPED_TRACE(keys);
        Drawing drawing;
        for (int width = 0; width < keys; ++width) {
            // Every line runs over the same points, so the pen width alone makes the keys differ.
            addLine(drawing, at(0, 0), at(1, 0), pen(width));
        }
        const Saved saved = save(drawing, "keys" + std::to_string(keys) + ".gbr");
        EXPECT_NE(saved.text.find("\r\n%ADD999C,989.000000*%"), std::string::npos);
        EXPECT_EQ(saved.text.find("%ADD1000"), std::string::npos);
        if (keys == 990) {
            EXPECT_EQ(saved.status, kStatusOk);
            // The line before ended at (1, 0), so the last one goes back with X0D02 before it
            // draws with the highest code.
            EXPECT_TRUE(endsWith(saved.text, "\r\nG54D999*\r\nX0D02*\r\nX1000D01*" + kTrailer));
        } else {
            EXPECT_EQ(saved.status, kStatusWriteFailed);
            // The text stops right after the last definition that fits: the key without a code
            // ends the save before any selection, geometry or trailer is written.
            EXPECT_TRUE(endsWith(saved.text, "\r\n%ADD999C,989.000000*%"));
        }
    }
}
