// The corpus of real boards through load, save, load and save again: the saved
// files settle into one text, and flashes and region vertices keep their places.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pixelcore/testing.h"
#include "sdk/records.h"
#include "sdk/status.h"
#include "support/support.h"

namespace {

std::string baseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

struct Drawing {
    DrawingRecord record;
    Drawing() {
        std::memset(&record, 0, sizeof(record));
        vecInit(&record);
    }
    ~Drawing() { vecFree(&record); }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
};

int32_t load(const std::string& path, Drawing* drawing) {
    LoadRequest request;
    std::memset(&request, 0, sizeof(request));
    request.fileName = path.c_str();
    request.mode = kLoadVector;
    request.drawing = &drawing->record;
    return fltLoad(&request);
}

int32_t saveAs(Drawing* drawing, const std::string& path) {
    std::remove(path.c_str());
    SaveRequest request;
    std::memset(&request, 0, sizeof(request));
    request.fileName = path.c_str();
    request.mode = kLoadVector;
    request.drawing = &drawing->record;
    return fltSave(&request);
}

// The centre of every flash (circle) and the outline of every region (polygon,
// and the rectangle a rectangular flash makes), in drawing order.
struct Positions {
    std::vector<PointRecord> flashes;
    std::vector<std::vector<PointRecord>> regions;
};

int32_t collectPositions(DrawingRecord* drawing, ObjectReference* object, void* user) {
    Positions* positions = static_cast<Positions*>(user);
    ObjectDescriptor d;
    std::memset(&d, 0, sizeof(d));
    if (object->type == kObjectCircle && vecGetObject(drawing, object, kObjectCircle, &d) == 1) {
        positions->flashes.push_back(d.circle.centre);
        vecFreeObject(kObjectCircle, &d);
    } else if (object->type == kObjectRectangle &&
               vecGetObject(drawing, object, kObjectRectangle, &d) == 1) {
        PointRecord lowerRight = d.rectangle.corner1;
        lowerRight.x = d.rectangle.corner2.x;
        PointRecord upperLeft = d.rectangle.corner1;
        upperLeft.y = d.rectangle.corner2.y;
        positions->regions.push_back(
            {d.rectangle.corner1, lowerRight, d.rectangle.corner2, upperLeft});
        vecFreeObject(kObjectRectangle, &d);
    } else if (object->type == kObjectPolygon &&
               vecGetObject(drawing, object, kObjectPolygon, &d) == 1) {
        positions->regions.emplace_back(d.polygon.points, d.polygon.points + d.polygon.count);
        vecFreeObject(kObjectPolygon, &d);
    }
    return 1;
}

Positions positionsOf(Drawing* drawing) {
    Positions positions;
    vecEnumObjects(&drawing->record, collectPositions, &positions, 0);
    return positions;
}

// The writer rounds every coordinate to the thousandth.
bool near(const PointRecord& a, const PointRecord& b, double tolerance = 0.001) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance;
}

bool nearPoint(const PointRecord& a, const PointRecord& b) {
    return near(a, b);
}

// Whether the outline has an area to keep: three points apart from each other.
bool hasArea(const std::vector<PointRecord>& points) {
    std::vector<PointRecord> apart;
    for (const PointRecord& p : points) {
        if (apart.empty() || !near(p, apart.back(), 0.002)) {
            apart.push_back(p);
        }
    }
    return apart.size() >= 3;
}

// The same outline point by point, where either side may hold extra points
// that repeat their predecessor (a zero-length edge writes no word; two words
// of equal digits read back as two equal points) and the closing point may
// stand or not.
bool sameOutline(const std::vector<PointRecord>& a, const std::vector<PointRecord>& b) {
    std::vector<PointRecord> na = a;
    std::vector<PointRecord> nb = b;
    while (na.size() > 1 && near(na.back(), na[0], 0.002)) {
        na.pop_back();
    }
    while (nb.size() > 1 && near(nb.back(), nb[0], 0.002)) {
        nb.pop_back();
    }
    size_t i = 0;
    size_t j = 0;
    while (i < na.size() || j < nb.size()) {
        if (i < na.size() && j < nb.size() && near(na[i], nb[j])) {
            ++i;
            ++j;
        } else if (i > 0 && i < na.size() && near(na[i], na[i - 1])) {
            ++i;
        } else if (j > 0 && j < nb.size() && near(nb[j], nb[j - 1])) {
            ++j;
        } else {
            return false;
        }
    }
    return true;
}

// How many entries of `first` are not found in `second` in the same order
// (`second` may hold more).
template <typename T, typename Same>
size_t unmatched(const std::vector<T>& first, const std::vector<T>& second, Same same) {
    size_t at = 0;
    size_t missing = 0;
    for (const T& wanted : first) {
        size_t look = at;
        while (look < second.size() && !same(wanted, second[look])) {
            ++look;
        }
        if (look == second.size()) {
            ++missing;
        } else {
            at = look + 1;
        }
    }
    return missing;
}

enum Settling {
    kSecondSaveSame,  // the second save repeats the first byte for byte
    kSettles,         // a later save repeats the one before it
    kDrifts,          // every load adds to the text: it never repeats
};

// Files that cannot repeat their first save, and why; every other corpus file must.
struct Exception {
    const char* file;
    Settling settling;
    bool regionsKept;
    const char* why;
};

// Why a file drifts: a filled arc is saved as a region of the arc and the
// straight edge back to its start; loaded again it is a chord and, beside it,
// the contour of its two ends, a polygon without area. Every save writes that
// polygon as one more region, so every load of a file with filled arcs adds
// regions and no save repeats the one before.
const char* const kChords = "every filled arc reloads with one more zero-area region";
// Why a file settles a save later: a coordinate off the thousandth grid, as
// the file wrote it or as arcs and rotated primitives compute it, makes the
// first save differ from the next; the second and later saves hold only grid
// coordinates.
const char* const kGrid = "coordinates off the thousandth grid";

const Exception kExceptions[] = {
    {"allegro_l1_primary.art", kDrifts, true, kChords},
    {"am_all_primitives.gbx", kSettles, true, kGrid},
    {"eagle9_percent_in_g04_bottom.gbr", kSettles, true, kGrid},
    {"eagle_arduino_uno_top.cmp", kSettles, true,
     "zero-size pads are empty regions and vanish on load; sub-thousandth draws"},
    {"eagle_fsax_oc8_top.gbx", kDrifts, true, kChords},
    {"easyeda_top_silk.gto", kSettles, false,
     "coordinates off the thousandth grid, region vertices closer than it"},
    {"ekf_trailing_zero_sr_lpc.grb", kDrifts, true, kChords},
    {"img_offset_of.gbx", kSettles, true, kGrid},
    {"kicad2013_clockblock_F_SilkS.gbr", kSettles, true, kGrid},
    {"kicad4_chibi_F_Cu.gbr", kDrifts, true, kChords},
    {"kicad_x2_roundrect_F_Cu.gbr", kDrifts, true, kChords},
    {"orcad_fsn2_g74_top.gbr", kDrifts, true, kChords},
    {"pads_std_holes_lpc_mm.grb", kDrifts, true, kChords},
    {"protel_se_sg_if_top.gtl", kDrifts, true, kChords},
    {"region_arcs_g74_fs11.gbr", kDrifts, true, kChords},
    {"ucamco_polarities_apertures.grb", kDrifts, true, kChords},
    {"veribest_etch_bottom.gdo", kSettles, true, kGrid},
};

const Exception* exceptionFor(const std::string& name) {
    for (const Exception& e : kExceptions) {
        if (name == e.file) {
            return &e;
        }
    }
    return nullptr;
}

constexpr int kMostSaves = 4;

}  // namespace

// Load, save, load the saved file, save again, and on while the texts differ.
TEST(WriterRoundTrip, CorpusSavesSettleAndKeepPositions) {
    const int32_t liveBlocks = krnTestLiveBlocks();
    for (const std::string& path : testsupport::corpusFiles()) {
        const std::string name = baseName(path);
        const Exception* exception = exceptionFor(name);
        SCOPED_TRACE(name + (exception != nullptr ? std::string(": ") + exception->why : ""));
        const Settling settling = exception != nullptr ? exception->settling : kSecondSaveSame;
        Drawing original;
        if (load(path, &original) != kStatusOk) {
            ADD_FAILURE() << "the corpus file does not load";
            continue;
        }
        std::vector<std::string> texts;
        Positions first;
        Positions second;
        std::string previous = path;
        for (int save = 0; save < kMostSaves; ++save) {
            Drawing drawing;
            Drawing* source = &original;
            if (save > 0) {
                ASSERT_EQ(load(previous, &drawing), kStatusOk) << "save " << save;
                source = &drawing;
                if (save == 1) {
                    second = positionsOf(&drawing);
                }
            } else {
                first = positionsOf(&original);
            }
            const std::string saved = testsupport::tempPath(name + "." + std::to_string(save));
            ASSERT_EQ(saveAs(source, saved), kStatusOk) << "save " << save;
            texts.push_back(testsupport::readFile(saved));
            EXPECT_EQ(texts.back().find("nan"), std::string::npos);
            EXPECT_EQ(texts.back().find("inf"), std::string::npos);
            previous = saved;
            const bool settled = save > 0 && texts[save] == texts[save - 1];
            if (settled || (save == 1 && settling != kSettles)) {
                break;
            }
        }
        if (settling == kSecondSaveSame) {
            ASSERT_GE(texts.size(), 2u);
            EXPECT_EQ(texts[1], texts[0]);
        } else if (settling == kSettles) {
            EXPECT_NE(texts[1], texts[0]);
            EXPECT_EQ(texts[texts.size() - 1], texts[texts.size() - 2]);
        }

        // Positions between the first and the second load, numerically: a
        // millimetre file's values come back as the same numbers in inches.
        EXPECT_EQ(unmatched(first.flashes, second.flashes, nearPoint), 0u)
            << first.flashes.size() << " flashes";
        if (exception == nullptr || exception->regionsKept) {
            std::vector<std::vector<PointRecord>> regions;
            for (const std::vector<PointRecord>& region : first.regions) {
                if (hasArea(region)) {
                    regions.push_back(region);
                }
            }
            EXPECT_EQ(unmatched(regions, second.regions, sameOutline), 0u)
                << regions.size() << " regions";
        }
    }
    EXPECT_EQ(krnTestLiveBlocks(), liveBlocks);
    EXPECT_EQ(krnTestOpenFiles(), 0);
}

// A pen of width 0 is saved as the thinnest aperture the output holds and
// reads back as a hairline again, never as a pen an inch wide.
TEST(WriterRoundTrip, HairlinePensStayHairlines) {
    const std::string path =
        testsupport::writeTempFile("hairline.gbr",
                                   "%FSLAX24Y24*%%MOIN*%%ADD10C,0.005*%%ADD11C,1.0*%\n"
                                   "D10*X0Y0D02*X10000D01*D11*X10000Y10000D02*X20000D01*M02*\n");
    Drawing original;
    ASSERT_EQ(load(path, &original), kStatusOk);
    EXPECT_EQ(testsupport::describeObjects(&original.record),
              (std::vector<std::string>{"line layer=0 (0,0)->(1,0) pen=0/0/0000c8",
                                        "line layer=0 (1,1)->(2,1) pen=1/1/0000c8"}));
    const std::string saved = testsupport::tempPath("hairline.saved.gbr");
    ASSERT_EQ(saveAs(&original, saved), kStatusOk);
    const std::string text = testsupport::readFile(saved);
    EXPECT_NE(text.find("\r\n%ADD10C,0.001000*%\r\n%ADD11C,1.000000*%"), std::string::npos) << text;
    Drawing reloaded;
    ASSERT_EQ(load(saved, &reloaded), kStatusOk);
    EXPECT_EQ(testsupport::describeObjects(&reloaded.record),
              testsupport::describeObjects(&original.record));
}
