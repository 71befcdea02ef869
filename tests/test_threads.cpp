// Loads (vector and raster), identifications and saves on several threads at
// once give exactly what they give one at a time: the module keeps no state
// between calls, so calls on different threads cannot interfere, also when
// they save the same drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pixelcore/testing.h"
#include "sdk/pixelcore.h"
#include "sdk/records.h"
#include "sdk/status.h"
#include "sdk/vectorcore.h"
#include "support/support.h"

namespace {

enum : int32_t { kWidth = 64, kHeight = 48, kThreads = 6, kRounds = 2 };

// Boards with standard and macro apertures, regions, arcs of both quadrant
// modes, polarity changes and millimetre units.
const char* const kFiles[] = {
    "am_all_primitives.gbx",        "ucamco_polarities_apertures.grb",
    "region_lpc_holes_arcs_mm.gbr", "arc_g74_g75_mixed.gbx",
    "pads_std_holes_lpc_mm.grb",    "geda_sr_rect_strokes_thermal.gbx",
    "kicad_x2_roundrect_F_Cu.gbr",
};
constexpr size_t kFileCount = sizeof(kFiles) / sizeof(kFiles[0]);

// Everything the entry points give for one file.
struct Result {
    int32_t vectorStatus = 0;
    std::vector<std::string> objects;
    int32_t rasterStatus = 0;
    std::vector<uint8_t> pixels;  // the delivered rows, in delivery order
    int32_t infoStatus = 0;
    std::vector<uint8_t> info;  // the whole ImageInfo record
    int32_t saveStatus = 0;
    std::string saved;
};

bool operator==(const Result& a, const Result& b) {
    return a.vectorStatus == b.vectorStatus && a.objects == b.objects &&
           a.rasterStatus == b.rasterStatus && a.pixels == b.pixels &&
           a.infoStatus == b.infoStatus && a.info == b.info && a.saveStatus == b.saveStatus &&
           a.saved == b.saved;
}

int32_t keepRow(uint32_t first, BitmapRecord*, uint8_t* row, int32_t, int32_t, int32_t,
                uint32_t bytes) {
    std::vector<uint8_t>* pixels =
        reinterpret_cast<std::vector<uint8_t>*>(static_cast<uintptr_t>(first));
    pixels->insert(pixels->end(), row, row + bytes);
    return 1;
}

// All four calls on one file; `saveName` is this run's own output file.
Result runAll(const std::string& path, const std::string& saveName) {
    Result result;
    DrawingRecord drawing;
    std::memset(&drawing, 0, sizeof(drawing));
    vecInit(&drawing);
    LoadRequest load;
    std::memset(&load, 0, sizeof(load));
    load.fileName = path.c_str();
    load.drawing = &drawing;
    load.mode = kLoadVector;
    result.vectorStatus = fltLoad(&load);
    result.objects = testsupport::describeObjects(&drawing);

    const std::string output = testsupport::tempPath(saveName);
    SaveRequest save;
    std::memset(&save, 0, sizeof(save));
    save.fileName = output.c_str();
    save.drawing = &drawing;
    save.mode = kLoadVector;
    result.saveStatus = fltSave(&save);
    result.saved = testsupport::readFile(output);
    vecFree(&drawing);

    BitmapRecord host;
    std::memset(&host, 0, sizeof(host));
    std::memset(&load, 0, sizeof(load));
    load.fileName = path.c_str();
    load.bitmap = &host;
    load.rowCallback = keepRow;
    load.callbackFirst = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&result.pixels));
    load.callbackLast = kWidth * 3;
    load.width = kWidth;
    load.height = kHeight;
    load.mode = kLoadRaster;
    result.rasterStatus = fltLoad(&load);

    ImageInfo info;
    std::memset(&info, 0, sizeof(info));
    InfoRequest request;
    std::memset(&request, 0, sizeof(request));
    request.file = krnOpen(path.c_str(), kOpenText, kPermitRead);
    request.info = &info;
    request.width = kWidth;
    request.height = kHeight;
    request.sizeMode = 2;
    result.infoStatus = fltInfo(&request);
    krnClose(request.file);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&info);
    result.info.assign(bytes, bytes + sizeof(info));
    return result;
}

std::string path(size_t file) {
    return testsupport::fixturePath(std::string("corpus/") + kFiles[file]);
}

}  // namespace

TEST(Threads, CallsAtOnceGiveWhatTheyGiveOneAtATime) {
    const int32_t live = krnTestLiveBlocks();
    const int32_t files = krnTestOpenFiles();
    std::vector<Result> expected;
    for (size_t f = 0; f < kFileCount; ++f) {
        expected.push_back(runAll(path(f), "alone-" + std::to_string(f) + ".gbr"));
        const Result& r = expected.back();
        ASSERT_EQ(r.vectorStatus, kStatusOk) << kFiles[f];
        ASSERT_EQ(r.rasterStatus, kStatusOk) << kFiles[f];
        ASSERT_EQ(r.saveStatus, kStatusOk) << kFiles[f];
        ASSERT_EQ(r.pixels.size(), size_t{kWidth} * 3 * kHeight) << kFiles[f];
    }

    // Each thread walks every file, starting at a different one, so that
    // different files and the same file are both loaded at the same moment.
    std::vector<std::vector<std::string>> mismatches(kThreads);
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &expected, &mismatches] {
            for (int32_t round = 0; round < kRounds; ++round) {
                for (size_t k = 0; k < kFileCount; ++k) {
                    const size_t f = (k + static_cast<size_t>(t)) % kFileCount;
                    const std::string name =
                        "thread-" + std::to_string(t) + "-" + std::to_string(f) + ".gbr";
                    if (!(runAll(path(f), name) == expected[f])) {
                        mismatches[static_cast<size_t>(t)].push_back(kFiles[f]);
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int32_t t = 0; t < kThreads; ++t) {
        for (const std::string& file : mismatches[static_cast<size_t>(t)]) {
            ADD_FAILURE() << "thread " << t << ": " << file << " differs from the lone run";
        }
    }
    EXPECT_EQ(krnTestLiveBlocks(), live);
    EXPECT_EQ(krnTestOpenFiles(), files);
}

// A save only reads the caller's drawing (it works on its own copy, which the
// kernel lets share the objects): one drawing saved from every thread at once
// gives each the text of a lone save.
TEST(Threads, OneDrawingSavedFromSeveralThreadsAtOnce) {
    const int32_t live = krnTestLiveBlocks();
    const int32_t files = krnTestOpenFiles();
    DrawingRecord drawing;
    std::memset(&drawing, 0, sizeof(drawing));
    vecInit(&drawing);
    const std::string source = path(kFileCount - 1);
    LoadRequest load;
    std::memset(&load, 0, sizeof(load));
    load.fileName = source.c_str();
    load.drawing = &drawing;
    load.mode = kLoadVector;
    ASSERT_EQ(fltLoad(&load), kStatusOk);

    auto saveAs = [&drawing](const std::string& name) {
        const std::string output = testsupport::tempPath(name);
        SaveRequest save;
        std::memset(&save, 0, sizeof(save));
        save.fileName = output.c_str();
        save.drawing = &drawing;
        save.mode = kLoadVector;
        const int32_t status = fltSave(&save);
        return status == kStatusOk ? testsupport::readFile(output) : std::string();
    };
    const std::string expected = saveAs("shared-alone.gbr");
    ASSERT_FALSE(expected.empty());
    std::vector<int32_t> differing(kThreads, 0);
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &differing, &expected, &saveAs] {
            for (int32_t round = 0; round < kRounds; ++round) {
                if (saveAs("shared-" + std::to_string(t) + ".gbr") != expected) {
                    ++differing[static_cast<size_t>(t)];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int32_t t = 0; t < kThreads; ++t) {
        EXPECT_EQ(differing[static_cast<size_t>(t)], 0) << "thread " << t;
    }
    // The caller's drawing is as it was loaded.
    EXPECT_EQ(saveAs("shared-after.gbr"), expected);
    vecFree(&drawing);
    EXPECT_EQ(krnTestLiveBlocks(), live);
    EXPECT_EQ(krnTestOpenFiles(), files);
}
