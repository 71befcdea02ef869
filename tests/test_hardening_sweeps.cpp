// Fault sweeps over real boards: every allocation of a whole load (vector and
// raster) fails in turn, and every write of a whole save; each run must end with
// a clear status, give back every block and file, and never claim success.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pixelcore/testing.h"
#include "sdk/pixelcore.h"
#include "sdk/records.h"
#include "sdk/status.h"
#include "sdk/vectorcore.h"
#include "support/support.h"
#include "vectorcore/vectorcore_ext.h"

namespace {

enum : int32_t { kRasterWidth = 64, kRasterHeight = 48 };

// What one load gave: its status, the objects (vector) or rows (raster) it
// delivered, and the allocations it attempted.
struct Outcome {
    int32_t status;
    int32_t delivered;
    int32_t allocations;
};

int32_t countRow(uint32_t first, BitmapRecord*, uint8_t*, int32_t, int32_t, int32_t, uint32_t) {
    ++*reinterpret_cast<int32_t*>(static_cast<uintptr_t>(first));
    return 1;
}

// A load of `path` whose nth allocation fails (0: none does).
Outcome load(const std::string& path, int32_t mode, int32_t nth) {
    DrawingRecord drawing;
    std::memset(&drawing, 0, sizeof(drawing));
    vecInit(&drawing);
    BitmapRecord host;
    std::memset(&host, 0, sizeof(host));
    int32_t rows = 0;
    LoadRequest request;
    std::memset(&request, 0, sizeof(request));
    request.fileName = path.c_str();
    request.mode = mode;
    request.drawing = &drawing;
    request.bitmap = &host;
    request.rowCallback = countRow;
    request.callbackFirst = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&rows));
    request.width = kRasterWidth;
    request.height = kRasterHeight;
    krnTestReset();
    krnTestFailAllocation(nth);
    Outcome outcome;
    outcome.status = fltLoad(&request);
    outcome.allocations = krnTestAllocationCount();
    krnTestFailAllocation(0);
    outcome.delivered = mode == kLoadVector ? vecObjectCount(&drawing) : rows;
    vecFree(&drawing);
    return outcome;
}

bool definesMacro(const std::string& text) {
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] == '%' && (text[i + 1] == 'A' || text[i + 1] == 'a') &&
            (text[i + 2] == 'M' || text[i + 2] == 'm')) {
            return true;
        }
    }
    return false;
}

// Fails each allocation of a whole load in turn.
void sweepLoad(const char* name, int32_t mode) {
    const std::string path = testsupport::fixturePath(std::string("corpus/") + name);
    const bool macros = definesMacro(testsupport::readFile(path));
    const char* what = mode == kLoadVector ? "vector" : "raster";
    const Outcome clean = load(path, mode, 0);
    ASSERT_EQ(clean.status, kStatusOk) << name;
    ASSERT_GT(clean.allocations, 0) << name;
    const int32_t live = krnTestLiveBlocks();
    const int32_t files = krnTestOpenFiles();
    for (int32_t n = 1; n <= clean.allocations; ++n) {
        const Outcome failed = load(path, mode, n);
        SCOPED_TRACE(testing::Message() << name << " " << what << " load, allocation " << n
                                        << " of " << clean.allocations);
        EXPECT_EQ(krnTestLiveBlocks(), live);
        EXPECT_EQ(krnTestOpenFiles(), files);
        // The run is the clean one up to the failure, so the failure is reached.
        EXPECT_GE(failed.allocations, n);
        if (mode == kLoadRaster && failed.status != kStatusOk) {
            EXPECT_EQ(failed.delivered, 0) << "rows of a failed load";
        }
        if (failed.status == kStatusNoMemory) {
            continue;
        }
        // Only a macro name that cannot be stored ends the parse otherwise, with
        // 0 (a malformed macro); a macro whose values cannot be evaluated ends
        // it with -1 like every other failure. Never success.
        EXPECT_TRUE(macros) << "status " << failed.status;
        EXPECT_EQ(failed.status, kStatusNothing);
    }
}

// Boards of several CAD tools, small to large, with and without macros; the
// largest are left out only because each run parses the whole board.
const char* const kLoadSweeps[] = {
    "arc_full_circle_g75.gbr",         "region_cut_in_ucamco.grb",
    "stroke_obround_arcs.gbx",         "pads_std_holes_lpc_mm.grb",
    "am_all_primitives.gbx",           "orcad_fsn2_g74_top.gbr",
    "ucamco_polarities_apertures.grb", "geda_sr_rect_strokes_thermal.gbx",
    "kicad_x2_roundrect_F_Cu.gbr",     "ekf_nul_padded_no_mo.grb",
    "protel_se_sg_if_top.gtl",         "eagle_arduino_uno_top.cmp",
};

// A drawing loaded from a corpus file, released at the end of scope.
struct LoadedDrawing {
    DrawingRecord drawing;
    explicit LoadedDrawing(const std::string& path) {
        std::memset(&drawing, 0, sizeof(drawing));
        vecInit(&drawing);
        LoadRequest request;
        std::memset(&request, 0, sizeof(request));
        request.fileName = path.c_str();
        request.mode = kLoadVector;
        request.drawing = &drawing;
        EXPECT_EQ(fltLoad(&request), kStatusOk) << path;
    }
    ~LoadedDrawing() { vecFree(&drawing); }
    LoadedDrawing(const LoadedDrawing&) = delete;
    LoadedDrawing& operator=(const LoadedDrawing&) = delete;
};

int32_t save(DrawingRecord* drawing, const std::string& path) {
    SaveRequest request;
    std::memset(&request, 0, sizeof(request));
    request.fileName = path.c_str();
    request.drawing = drawing;
    request.mode = kLoadVector;
    return fltSave(&request);
}

}  // namespace

TEST(HardeningSweeps, EveryAllocationOfAVectorLoadFailingInTurn) {
    for (const char* name : kLoadSweeps) {
        sweepLoad(name, kLoadVector);
    }
}

TEST(HardeningSweeps, EveryAllocationOfARasterLoadFailingInTurn) {
    for (const char* name : kLoadSweeps) {
        sweepLoad(name, kLoadRaster);
    }
}

// Every write of a save is needed: whichever fails, the save reports -5, closes
// its file, and what it leaves is the text up to the failed write (and the G37
// of a region it was inside), without the trailer.
TEST(HardeningSweeps, EveryWriteOfASaveFailingInTurn) {
    for (const char* name : {"pads_std_holes_lpc_mm.grb", "am_all_primitives.gbx",
                             "ucamco_polarities_apertures.grb", "kicad_x2_roundrect_F_Cu.gbr"}) {
        SCOPED_TRACE(name);
        LoadedDrawing loaded(testsupport::fixturePath(std::string("corpus/") + name));
        const std::string path = testsupport::tempPath(std::string("sweep-") + name + ".gbr");
        const int32_t files = krnTestOpenFiles();
        krnTestReset();
        ASSERT_EQ(save(&loaded.drawing, path), kStatusOk);
        const int32_t writes = krnTestWriteCount();
        // The writer allocates nothing through the kernel: no allocation to sweep.
        EXPECT_EQ(krnTestAllocationCount(), 0);
        const std::string whole = testsupport::readFile(path);
        ASSERT_GT(writes, 10);
        for (int32_t n = 1; n <= writes; ++n) {
            krnTestReset();
            krnTestFailWrite(n);
            const int32_t status = save(&loaded.drawing, path);
            krnTestFailWrite(0);
            EXPECT_EQ(status, kStatusWriteFailed) << "write " << n << " of " << writes;
            EXPECT_EQ(krnTestOpenFiles(), files) << "write " << n;
            // A region whose output failed inside it is still closed by its G37.
            std::string left = testsupport::readFile(path);
            const std::string closing = "\r\nG37*";
            if (left.size() >= closing.size() &&
                left.compare(left.size() - closing.size(), closing.size(), closing) == 0 &&
                whole.compare(0, left.size(), left) != 0) {
                left.resize(left.size() - closing.size());
            }
            EXPECT_LT(left.size(), whole.size()) << "write " << n;
            EXPECT_EQ(whole.compare(0, left.size(), left), 0) << "write " << n;
        }
        // A disk that fills up part way, at a few points of the text.
        for (size_t room : {size_t{0}, size_t{1}, whole.size() / 3, whole.size() - 1}) {
            krnTestReset();
            krnTestFailWritesAfter(static_cast<int32_t>(room));
            const int32_t status = save(&loaded.drawing, path);
            krnTestFailWritesAfter(-1);
            EXPECT_EQ(status, kStatusWriteFailed) << "room for " << room << " bytes";
            EXPECT_EQ(krnTestOpenFiles(), files);
            EXPECT_LE(testsupport::readFile(path).size(), room);
        }
    }
}
