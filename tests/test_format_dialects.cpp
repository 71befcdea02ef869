// What CAD tools write and peers read: trailing-zero coordinates, digit
// counts of other codes in the format, and attribute or unknown extended
// statements whose text must never act as commands. Every file is parsed by
// the general loop and with the plain-block scans, which must agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "reader/reader.h"
#include "sdk/pixelcore.h"
#include "support/general/general_paths.h"
#include "support/support.h"

namespace {

struct Loaded {
    int32_t status = 0;
    std::vector<std::string> objects;
};

Loaded parseText(const std::string& text, int32_t generalOnly) {
    static int counter = 0;
    const std::string path =
        testsupport::writeTempFile("dialect" + std::to_string(counter++) + ".gbr", text);
    const int32_t file = krnOpen(path.c_str(), kOpenText | kOpenReadOnly, kPermitRead);
    EXPECT_GE(file, 0);
    ParserContext context = {};
    context.ownsDrawing = 1;
    context.emitObjects = 1;
    Loaded loaded;
    loaded.status =
        generalOnly ? generalpaths::parseGerber(&context, file) : parseGerber(&context, file);
    loaded.objects = testsupport::describeObjects(context.drawing);
    krnClose(file);
    tearDownContext(&context);
    std::remove(path.c_str());
    return loaded;
}

std::string flash(double x, double y, double r = 0.025) {
    char text[160];
    std::snprintf(text, sizeof(text),
                  "circle layer=0 centre=(%.10g,%.10g) r=%.10g pen=0/0/0000c8 brush=0000c8", x, y,
                  r);
    return text;
}

struct DialectCase {
    std::string text;
    int32_t status;
    std::vector<std::string> expected;
};

void expectCases(const std::vector<DialectCase>& cases) {
    for (const DialectCase& c : cases) {
        SCOPED_TRACE(c.text);
        const Loaded general = parseText(c.text, 1);
        const Loaded fast = parseText(c.text, 0);
        EXPECT_EQ(general.status, c.status);
        EXPECT_EQ(general.objects, c.expected);
        EXPECT_EQ(fast.status, general.status);
        EXPECT_EQ(fast.objects, general.objects);
    }
}

const std::string kApertures = "%MOIN*%%ADD10C,0.05*%%ADD18C,0.1*%D10*";

}  // namespace

// With trailing zeros omitted the digits written are the leading ones of the
// format's integer and decimal digits.
TEST(FormatDialects, TrailingZeroDigitsLeadTheFormat) {
    const std::string t24 = "%FSTAX24Y24*%" + kApertures;
    expectCases({
        {t24 + "X01Y01D03*X015Y01D03*M02*", 1, {flash(1, 1), flash(1.5, 1)}},
        // Signs are no digits; -9 and -1 are plain numbers here.
        {t24 + "X-015Y-01D03*X-9Y-1D03*", 1, {flash(-1.5, -1), flash(-90, -10)}},
        {t24 + "X0015Y00001D03*X0Y000000D03*", 1, {flash(0.15, 0.001), flash(0, 0)}},
        // More digits than the format holds: the first two still lead.
        {t24 + "X123456Y1234567D03*X000000000001Y12345678901234567D03*",
         1,
         {flash(12.3456, 12.34567), flash(1e-10, 12.34567890123457)}},
        // A decimal point places the decimals itself.
        {t24 + "X1.5Y-0.25D03*", 1, {flash(1.5, -0.25)}},
        // Each axis leads with its own integer digits.
        {"%FSTAX35Y14*%" + kApertures + "X015Y015D03*", 1, {flash(15, 0.15)}},
        // Lines and arc offsets are coordinate words too.
        {t24 + "X0Y0D02*X02D01*", 1, {"line layer=0 (0,0)->(2,0) pen=0/0/0000c8"}},
        {t24 + "G75*X0Y0D02*G03X02Y0I01J0D01*",
         1,
         {"arc layer=0 centre=(1,0) r=1 start=180 sweep=180 pen=0/0/0000c8"}},
        // Incremental coordinates add the converted distances.
        {"%FSTIX24Y24*%" + kApertures + "X01Y01D03*X005D03*", 1, {flash(1, 1), flash(1.5, 1)}},
        // Leading zeros omitted: scaled by the decimal count as before.
        {"%FSLAX24Y24*%" + kApertures + "X015Y10000D03*X-1D03*",
         1,
         {flash(0.0015, 1), flash(-0.000100001, 1)}},
    });
}

// '%FSLAN2X34Y34*%' and its kin: the N, G, D and M fields are passed over.
TEST(FormatDialects, DigitCountsOfOtherCodesArePassedOver) {
    const std::string flashes = kApertures + "X1000Y2000D03*";
    expectCases({
        {"%FSLAN2X34Y34*%" + flashes, 1, {flash(0.1, 0.2)}},
        {"%FSLAN2G2D2M2X23Y23*%" + flashes, 1, {flash(1, 2)}},
        {"%FSTAN2X24Y24*%" + kApertures + "X01Y02D03*", 1, {flash(1, 2)}},
        // On lines of its own, as OrCAD writes it after a G code.
        {"G74*%FSLAN2X34Y34*%\r\n" + flashes, 1, {flash(0.1, 0.2)}},
    });
}

// Attribute statements (TF, TA, TO, TD) and statements the reader does not
// know are read over whole: nothing in them draws or selects.
TEST(FormatDialects, AttributeAndUnknownStatementsDoNothing) {
    const std::string head = "%FSLAX24Y24*%" + kApertures + "X10000Y10000D03*";
    const std::vector<std::string> one = {flash(1, 1)};
    expectCases({
        // Without the skip the X2 after the flash would flash again at 2e-6,
        // and D18 would select the larger aperture.
        {head + "%TO.N,/HTX2P*%", 1, one},
        // Right after a statement's closing '%', on its line or the next.
        {head + "%LPD*%%TO.N,/HTX2P*%", 1, one},
        {head + "%LPD*%\r\n%TO.N,/HTX2P*%\n%TA.X1D03*%", 1, one},
        {head + "%TO.N,/LCD_D18*%X10000Y20000D03*", 1, {flash(1, 1), flash(1, 2)}},
        {head + "%TF.FileFunction,Copper,L1,Top*%%TA.AperFunction,SMDPad,CuDef*%%TD*%", 1, one},
        // Split over lines, with '*' and '%'-less blocks inside.
        {head + "%TA.AperFunction,\r\nX20000Y20000D03*\nTD*D18*%X10000Y30000D03*",
         1,
         {flash(1, 1), flash(1, 3)}},
        {head + "\n%  to.c,X5D03*%\n", 1, one},
        // Unknown statements, old and new: image code, aperture blocks, load
        // mirroring, rotation, and made-up ones.
        {head + "%ICAS*%%ABD18*%%AB*%%LMXY*%%LR45*%%LS0.5*%%ROX2*%%QQX1Y1D03*%%XYD03*%", 1, one},
        // An attribute left open at the end of the file ends with it.
        {head + "%TO.P,X1Y1D03\n", 1, one},
        // Statements the reader knows work as before right after a '%', with
        // white space before or between their letters.
        {"%FSLAX24Y24*%%MOIN*%\n%ADD10C,0.05*%%\r\nADD18C,0.1*%% L P C*%D18*X0Y0D03*",
         1,
         {"circle layer=0 centre=(0,0) r=0.05 pen=0/0/000000 brush=000000"}},
        // A data block right after the closing '%'.
        {"%FSLAX24Y24*%" + kApertures + "%LPD*%X10000Y10000D03*%LPD*%D18*X0Y0D03*",
         1,
         {"circle layer=0 centre=(1,1) r=0.025 pen=0/0/0000c8 brush=0000c8",
          "circle layer=1 centre=(0,0) r=0.05 pen=0/0/0000c8 brush=0000c8"}},
    });
}
