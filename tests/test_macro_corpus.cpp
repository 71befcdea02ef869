// The macro files of the corpus loaded as vector drawings: every one loads
// without a leak, and its macro pads come out as the primitives say.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pixelcore/testing.h"
#include "sdk/pixelcore.h"
#include "sdk/records.h"
#include "sdk/status.h"
#include "sdk/vectorcore.h"
#include "support/support.h"
#include "vectorcore/vectorcore_ext.h"

namespace {

// One vector load of a corpus file, with the descriptions of what it drew.
struct CorpusLoad {
    int32_t status = 0;
    std::vector<std::string> lines;
    int32_t leakedBlocks = 0;

    explicit CorpusLoad(const std::string& name)
        : CorpusLoad(testsupport::fixturePath("corpus/" + name), true) {}

    // A load of the file at `path`.
    CorpusLoad(const std::string& path, bool) {
        const int32_t before = krnTestLiveBlocks();
        DrawingRecord drawing;
        std::memset(&drawing, 0, sizeof(drawing));
        EXPECT_EQ(vecInit(&drawing), kStatusOk);
        LoadRequest request;
        std::memset(&request, 0, sizeof(request));
        request.fileName = path.c_str();
        request.drawing = &drawing;
        request.mode = kLoadVector;
        status = fltLoad(&request);

        lines = testsupport::describeObjects(&drawing);
        vecFree(&drawing);
        leakedBlocks = krnTestLiveBlocks() - before;
    }

    // Objects per kind, as "arc=4 circle=11 ...".
    std::string kinds() const {
        std::map<std::string, int> counts;
        for (const std::string& line : lines) {
            ++counts[line.substr(0, line.find(' '))];
        }
        std::string text;
        for (const auto& entry : counts) {
            text += (text.empty() ? "" : " ") + entry.first + "=" + std::to_string(entry.second);
        }
        return text;
    }
};

}  // namespace

TEST(MacroCorpus, MacroFilesLoadWithTheirPads) {
    struct Case {
        const char* file;
        int32_t status;
        const char* kinds;                  // objects per kind, or null when not checked
        std::vector<const char*> padParts;  // what a macro pad's description holds
        int pads;                           // how many objects match padParts
    };
    // clang-format off
    const Case cases[] = {
        // Lines and dots drawn with D10, then one pad of each primitive; the
        // CIRCLE macro's comment primitive is passed over. The outline starts
        // on the y axis and is drawn.
        {"am_all_primitives.gbx", 1, "arc=4 circle=12 line=8 polygon=5",
         {"arc ", "centre=(9,6.2) r=0.3250384593"}, 4},
        // Rotated primitives turn about the flash point: the vector line from
        // the flash point (3, 5) and the lower-left line's corner at (5, 5) stay
        // there.
        {"am_all_primitives.gbx", 1, nullptr,
         {"line layer=0 (3,5)->(2.292893219,4.292893219) "}, 1},
        {"am_all_primitives.gbx", 1, nullptr,
         {"polygon layer=0 n=4 (5,5) (5.565685425,4.434314575) "}, 1},
        // RECT's comments are passed over; its two centre lines are drawn
        // (turned by 60 and 30 degrees they become polygons), then its variable
        // definitions (with "X" for times) place four corner circles per pad.
        {"am_arith_assign_no_mo.grb", 1, "circle=16 polygon=4 rectangle=4",
         {"circle ", " r=0.015 "}, 16},
        {"am_arith_assign_no_mo.grb", 1, nullptr,
         {"circle ", "centre=(0.329509625,0.187810875) "}, 1},
        // Exposure on under LPC is clear, exposure off is dark.
        {"am_exposure_off_lpc.gbr", 1, "circle=4 rectangle=4", {"circle layer=1", "/0000c8"}, 4},
        {"am_moire_lpc.gbr", 1, "circle=2 line=2 rectangle=1", {"layer=1", "/000000"}, 4},
        // "X" multiplies: the clear circle's diameter is 1.8 + 1 x 0 + 0.1.
        {"am_precedence_crlf.ger", 1, "circle=2",
         {"circle layer=0 centre=(1,1) r=0.95 ", "/000000"}, 1},
        // Three thermal pads of four arcs each.
        {"units_g70_g71_switch.gbx", 1, "arc=12 line=15", {"arc ", "sweep=74.81071118"}, 12},
        {"ucamco_polarities_apertures.grb", 1, nullptr, {"arc ", "r=0.3432382554"}, 4},
        // The OC8 octagons write their diameter as "1.08239X$1" (see also
        // EagleOctagonsHaveTheirSize).
        {"eagle_fsax_oc8_top.gbx", 1, nullptr, {"polygon ", "n=8 "}, 50},
        {"eagle_arduino_uno_top.cmp", 1, nullptr, {"polygon ", "n=8 "}, 97},
        // Outlines of 36 points that start at x offset 0.
        {"allegro_l1_primary.art", 1, nullptr, {"polygon ", "n=37 "}, 8},
        // Centre lines turned by 270 and 180 degrees become polygons.
        {"veribest_etch_bottom.gdo", 1, nullptr, {"polygon ", "n=4 "}, 14},
        // Macros defined but never flashed, or whose every body opens with a
        // comment primitive: the rest of the file still loads.
        {"geda_sr_rect_strokes_thermal.gbx", 1, nullptr, {"arc "}, 0},
        {"eagle9_percent_in_g04_bottom.gbr", 1, nullptr, {}, 0},
        // RoundRect opens with comment primitives; then its four-corner outline,
        // four corner circles (each with its rotation value) and four edge bars:
        // 106 RoundRect and 4 Outline4P flashes give five-vertex polygons, the
        // RoundRects 424 circles and 424 lines, most of radius 0.125.
        {"kicad_x2_roundrect_F_Cu.gbr", 1, nullptr, {"polygon ", "n=5 "}, 110},
        {"kicad_x2_roundrect_F_Cu.gbr", 1, nullptr, {"circle ", " r=0.125 "}, 384},
        {"kicad_x2_roundrect_F_Cu.gbr", 1, nullptr, {"line "}, 521},
    };
    // clang-format on
    krnTestReset();
    for (const Case& c : cases) {
        const CorpusLoad load(c.file);
        EXPECT_EQ(load.status, c.status) << c.file;
        EXPECT_EQ(load.leakedBlocks, 0) << c.file;
        if (c.kinds != nullptr) {
            EXPECT_EQ(load.kinds(), c.kinds) << c.file;
        }
        if (!c.padParts.empty()) {
            int matches = 0;
            for (const std::string& line : load.lines) {
                bool all = true;
                for (const char* part : c.padParts) {
                    all = all && line.find(part) != std::string::npos;
                }
                matches += all ? 1 : 0;
            }
            EXPECT_EQ(matches, c.pads) << c.file;
        }
    }
}

TEST(MacroCorpus, EagleOctagonsHaveTheirSize) {
    // Before "X" multiplied, every OC8 pad was eight vertices at its centre.
    for (const char* file : {"eagle_fsax_oc8_top.gbx", "eagle_arduino_uno_top.cmp"}) {
        const CorpusLoad load(file);
        int octagons = 0;
        for (const std::string& line : load.lines) {
            if (line.find("polygon ") != 0 || line.find(" n=8 ") == std::string::npos) {
                continue;
            }
            ++octagons;
            const size_t first = line.find(" (");
            const size_t second = line.find(" (", first + 1);
            const size_t third = line.find(" (", second + 1);
            EXPECT_NE(line.substr(first, second - first), line.substr(second, third - second))
                << file << ": " << line;
        }
        EXPECT_GT(octagons, 0) << file;
    }
}

TEST(MacroCorpus, SmallFilesOfTheMendedConstructsDrawAsWritten) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<std::string> expected;
    };
    // clang-format off
    const Case cases[] = {
        // Upper-case "X" multiplies: an EAGLE octagon of 0.06, not eight
        // vertices at (0, 0).
        {"octagon", "%AMOC8*5,1,8,0,0,1.08239X$1,22.5*%%ADD10OC8,0.06*%D10*X0Y0D03*",
         {"polygon layer=0 n=8 (0.02999993895,0.01242638126) (0.01242638088,0.02999993893) "
          "(-0.01242638299,0.02999993812) (-0.0299999399,0.01242637929) "
          "(-0.029999938,-0.01242638459) (-0.0124263784,-0.02999994073) "
          "(0.01242638547,-0.02999993774) (0.02999994085,-0.01242637738) "
          "pen=0/0/0000c8 brush=0000c8"}},
        // A variable definition sets $2 for the circle after it.
        {"definition", "%AMD*$2=$1x2*1,1,$2,0,0*%%ADD10D,0.25*%D10*X0Y0D03*",
         {"circle layer=0 centre=(0,0) r=0.25 pen=0/0/0000c8 brush=0000c8"}},
        // The circle's rotation turns its centre, and the walk goes on.
        {"circle rotation", "%AMROT*1,1,0.5,1,0,90*1,1,0.25,0,0*%%ADD10ROT*%D10*X0Y0D03*",
         {"circle layer=0 centre=(0,1) r=0.25 pen=0/0/0000c8 brush=0000c8",
          "circle layer=0 centre=(0,0) r=0.125 pen=0/0/0000c8 brush=0000c8"}},
        // The centre line of am_all_primitives turned about the flash point
        // (1, 2): centred at (1, 2.5), not (1.5, 2).
        {"rotation about the flash point",
         "%FSLAX23Y23*%%AMCL*21,1,0.2,0.1,0.5,0,90*%%ADD10CL*%D10*X1000Y2000D03*",
         {"polygon layer=0 n=4 (1.05,2.4) (1.05,2.6) (0.95,2.6) (0.95,2.4) pen=0/0/0000c8 "
          "brush=0000c8"}},
    };
    // clang-format on
    krnTestReset();
    int counter = 0;
    for (const Case& c : cases) {
        const std::string path =
            testsupport::writeTempFile("mend" + std::to_string(counter++) + ".gbr", c.text);
        const CorpusLoad load(path, true);
        EXPECT_EQ(load.status, 1) << c.what;
        EXPECT_EQ(load.leakedBlocks, 0) << c.what;
        EXPECT_EQ(load.lines, c.expected) << c.what;
    }
}
