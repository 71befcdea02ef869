// The exported entry points: identification and its image information, vector
// loads into the caller's drawing, the request checks, and teardown on every path.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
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

// The flags word sits unaligned in the packed record: compare a copy.
uint32_t flagsOf(const DrawingRecord& drawing) {
    return drawing.flags;
}

std::string tempFile(const std::string& content) {
    static int counter = 0;
    return testsupport::writeTempFile("entry" + std::to_string(counter++) + ".gbr", content);
}

std::string lineFile() {
    return testsupport::fixturePath("spine/line_inch.gbr");
}

const char* const kNotGerber = "\x89PNG\r\n\x1a\n binary data follows";
const char* const kNothingDrawn = "%FSLAX23Y23*%\n%MOIN*%\n%ADD10C,0.010*%\nG54D10*\nX5Y5D02*\n";

// fltInfo on a file; the request and image information are kept for checks.
struct Info {
    InfoRequest request;
    ImageInfo info;
    int32_t status = 0;

    Info(const std::string& path, int32_t width, int32_t height, int32_t sizeMode) {
        memset(&request, 0, sizeof(request));
        memset(&info, 0xEE, sizeof(info));
        request.file = krnOpen(path.c_str(), kOpenText, kPermitRead);
        EXPECT_GE(request.file, 0) << path;
        request.info = &info;
        request.width = width;
        request.height = height;
        request.sizeMode = sizeMode;
        request.horizontal = 300;
        request.vertical = 150;
        status = fltInfo(&request);
        krnClose(request.file);
    }
    bool infoUntouched() const {
        ImageInfo fresh;
        memset(&fresh, 0xEE, sizeof(fresh));
        return memcmp(&fresh, &info, sizeof(info)) == 0;
    }
};

// A vector drawing of the caller's, with a flags word the load must give back.
struct CallerDrawing {
    DrawingRecord drawing;
    CallerDrawing() {
        memset(&drawing, 0, sizeof(drawing));
        EXPECT_EQ(vecInit(&drawing), kStatusOk);
        drawing.flags = 0x00C0FFEE;
    }
    ~CallerDrawing() { vecFree(&drawing); }
};

LoadRequest vectorRequest(const char* fileName, DrawingRecord* drawing) {
    LoadRequest request;
    memset(&request, 0, sizeof(request));
    request.fileName = fileName;
    request.drawing = drawing;
    request.mode = kLoadVector;
    return request;
}

TEST(Info, FillsTheImageInformation) {
    Info run(lineFile(), 10, 3, 1);
    ASSERT_EQ(run.status, kStatusOk);
    EXPECT_EQ(run.info.formatCode, 169);
    EXPECT_EQ(run.info.width, 10);
    EXPECT_EQ(run.info.height, 3);
    EXPECT_EQ(run.info.bitsPerPixel, 24);
    EXPECT_EQ(run.info.imageSize, 96);  // rows of 30 bytes padded to 32
    EXPECT_STREQ(run.info.compression, "None");
    EXPECT_EQ(run.info.field60, 0);
    EXPECT_EQ(run.info.field64, 1);
    EXPECT_EQ(run.info.horizontal, 300);
    EXPECT_EQ(run.info.vertical, 150);
}

TEST(Info, ImageSizeFromTheRequestedSize) {
    struct Case {
        int32_t width, height, sizeMode, imageSize;
    };
    const Case cases[] = {
        {1, 1, 1, 4},   {4, 2, 1, 24},
        {10, 3, 2, 96},  // the kernel's size computation does not change the report
        {0, 0, 2, 0},    // 400 by 400 goes to the kernel, 0 by 0 is reported
        {0, 7, 1, 0},   {1000000, 1000000, 1, INT32_MAX},  // saturates instead of overflowing
    };
    for (const Case& c : cases) {
        Info run(lineFile(), c.width, c.height, c.sizeMode);
        ASSERT_EQ(run.status, kStatusOk) << c.width << "x" << c.height;
        EXPECT_EQ(run.info.width, c.width);
        EXPECT_EQ(run.info.height, c.height);
        EXPECT_EQ(run.info.imageSize, c.imageSize) << c.width << "x" << c.height;
    }
}

TEST(Info, NothingIsWrittenWhenTheParseFails) {
    struct Case {
        std::string content;
        int32_t expected;
    };
    const Case cases[] = {
        {kNotGerber, kStatusNotGerber}, {"", kStatusNotGerber}, {kNothingDrawn, kStatusNothing}};
    for (const Case& c : cases) {
        Info run(tempFile(c.content), 10, 3, 1);
        EXPECT_EQ(run.status, c.expected) << c.content;
        EXPECT_TRUE(run.infoUntouched()) << c.content;
    }
}

TEST(Info, RewindsTheHostsFileAndLeavesItOpen) {
    int32_t files = krnTestOpenFiles();
    InfoRequest request;
    ImageInfo info;
    memset(&request, 0, sizeof(request));
    request.info = &info;
    request.width = 8;
    request.height = 8;
    request.sizeMode = 1;
    request.file = krnOpen(lineFile().c_str(), kOpenText, kPermitRead);
    ASSERT_GE(request.file, 0);
    krnSeek(request.file, 0, kSeekEnd);
    EXPECT_EQ(fltInfo(&request), kStatusOk);
    EXPECT_EQ(krnTestOpenFiles(), files + 1);
    EXPECT_GE(krnSeek(request.file, 0, kSeekStart), 0);
    krnClose(request.file);
}

TEST(Info, MissingRecords) {
    EXPECT_EQ(fltInfo(nullptr), kStatusInvalid);
    InfoRequest request;
    memset(&request, 0, sizeof(request));
    request.file = -1;
    EXPECT_EQ(fltInfo(&request), kStatusInvalid);
}

TEST(Load, VectorLoadKeepsTheObjectsAndGivesTheFlagsWordBack) {
    int32_t files = krnTestOpenFiles();
    CallerDrawing caller;
    vecSetBackground(&caller.drawing, 0x123456);
    std::string path = lineFile();
    LoadRequest request = vectorRequest(path.c_str(), &caller.drawing);
    EXPECT_EQ(fltLoad(&request), kStatusOk);
    EXPECT_EQ(flagsOf(caller.drawing), 0x00C0FFEEu);
    EXPECT_EQ(vecGetBackground(&caller.drawing), 0u);
    EXPECT_EQ(vecObjectCount(&caller.drawing), 1);
    EXPECT_EQ(vecLayerCount(&caller.drawing), 1);
    EXPECT_EQ(krnTestOpenFiles(), files);
}

TEST(Load, FailedLoadsLeaveTheCallersDrawingAlone) {
    CallerDrawing caller;
    std::string path = lineFile();
    LoadRequest first = vectorRequest(path.c_str(), &caller.drawing);
    ASSERT_EQ(fltLoad(&first), kStatusOk);
    ASSERT_EQ(vecObjectCount(&caller.drawing), 1);

    struct Case {
        std::string path;
        int32_t expected;
    };
    const Case cases[] = {
        {tempFile(kNotGerber), kStatusNotGerber},
        {tempFile(kNothingDrawn), kStatusNothing},
        {testsupport::tempPath("no-such-file.gbr"), kStatusCannotOpen},
    };
    int32_t files = krnTestOpenFiles();
    for (const Case& c : cases) {
        caller.drawing.flags = 0x00BADA55;
        LoadRequest request = vectorRequest(c.path.c_str(), &caller.drawing);
        EXPECT_EQ(fltLoad(&request), c.expected) << c.path;
        EXPECT_EQ(flagsOf(caller.drawing), 0x00BADA55u) << c.path;
        // The earlier objects are neither released nor added to.
        EXPECT_EQ(vecObjectCount(&caller.drawing), 1) << c.path;
        EXPECT_EQ(krnTestOpenFiles(), files) << c.path;
    }
}

TEST(Load, RequestChecks) {
    int32_t files = krnTestOpenFiles();
    std::string path = lineFile();
    std::string missing = testsupport::tempPath("absent.gbr");
    CallerDrawing caller;
    BitmapRecord bitmap;
    memset(&bitmap, 0, sizeof(bitmap));

    EXPECT_EQ(fltLoad(nullptr), kStatusInvalid);

    // An unknown mode is refused before the file is looked at.
    for (int32_t mode : {2, -1, 7}) {
        LoadRequest request = vectorRequest(missing.c_str(), nullptr);
        request.mode = mode;
        EXPECT_EQ(fltLoad(&request), kStatusNotGerber) << mode;
    }

    LoadRequest noDrawing = vectorRequest(path.c_str(), nullptr);
    EXPECT_EQ(fltLoad(&noDrawing), kStatusInvalid);

    caller.drawing.flags = 0x00000777;
    LoadRequest noName = vectorRequest(nullptr, &caller.drawing);
    EXPECT_EQ(fltLoad(&noName), kStatusCannotOpen);
    EXPECT_EQ(flagsOf(caller.drawing), 0x00000777u);

    // Raster mode needs somewhere to deliver the rows, checked before opening.
    LoadRequest raster = vectorRequest(missing.c_str(), nullptr);
    raster.mode = kLoadRaster;
    raster.width = 4;
    raster.height = 4;
    krnTestReset();
    EXPECT_EQ(fltLoad(&raster), kStatusInvalid);
    raster.bitmap = &bitmap;
    EXPECT_EQ(fltLoad(&raster), kStatusInvalid);
    EXPECT_EQ(krnTestAllocationCount(), 0);
    BitmapRecord untouched;
    memset(&untouched, 0, sizeof(untouched));
    EXPECT_EQ(memcmp(&bitmap, &untouched, sizeof(bitmap)), 0);

    EXPECT_EQ(krnTestOpenFiles(), files);
}

TEST(Save, RequestChecks) {
    CallerDrawing caller;
    std::string out = testsupport::tempPath("saved.gbr");
    SaveRequest request;
    memset(&request, 0, sizeof(request));
    request.fileName = out.c_str();
    request.drawing = &caller.drawing;

    EXPECT_EQ(fltSave(nullptr), kStatusInvalid);
    for (int32_t mode : {0, 2, -1}) {
        request.mode = mode;
        EXPECT_EQ(fltSave(&request), kStatusNotGerber) << mode;
    }
    request.mode = 1;
    request.drawing = nullptr;
    EXPECT_EQ(fltSave(&request), kStatusInvalid);
    request.drawing = &caller.drawing;
    request.fileName = nullptr;
    EXPECT_EQ(fltSave(&request), kStatusCannotOpen);
    EXPECT_TRUE(testsupport::readFile(out).empty());
}

TEST(Save, SavesALoadedDrawing) {
    CallerDrawing caller;
    std::string path = lineFile();
    LoadRequest load = vectorRequest(path.c_str(), &caller.drawing);
    ASSERT_EQ(fltLoad(&load), kStatusOk);

    std::string out = testsupport::tempPath("line-saved.gbr");
    SaveRequest request;
    memset(&request, 0, sizeof(request));
    request.fileName = out.c_str();
    request.drawing = &caller.drawing;
    request.mode = 1;
    EXPECT_EQ(fltSave(&request), kStatusOk);
    // What was written loads again into the same single line.
    CallerDrawing again;
    LoadRequest reload = vectorRequest(out.c_str(), &again.drawing);
    EXPECT_EQ(fltLoad(&reload), kStatusOk);
    EXPECT_EQ(vecObjectCount(&again.drawing), 1);
}

TEST(Entry, DllMainReportsSuccessForEveryReason) {
    for (uint32_t reason : {0u, 1u, 2u, 3u}) {
        EXPECT_EQ(DllMain(nullptr, reason, nullptr), 1);
    }
}

// Arms the failure of the nth allocation from now; returns whether it fired.
struct Armed {
    int32_t nth;
    explicit Armed(int32_t n) : nth(n) {
        krnTestReset();
        krnTestFailAllocation(n);
    }
    bool fired() const { return krnTestAllocationCount() >= nth; }
    ~Armed() { krnTestFailAllocation(0); }
};

// Fails each allocation of a run in turn, until a run makes fewer allocations
// than the one failed. `run` (n, &fired) arms the failure itself once its own
// set-up is done. Every run must end with a plain status and leave no block
// or file behind; the run without a failure gives `clean`.
template <typename Run>
void sweepAllocations(const char* what, int32_t clean, Run run) {
    int32_t files = krnTestOpenFiles();
    int32_t failures = 0;
    for (int32_t n = 1; n < 10000; ++n) {
        int32_t live = krnTestLiveBlocks();
        bool fired = false;
        int32_t status = run(n, &fired);
        EXPECT_EQ(krnTestLiveBlocks(), live) << what << " allocation " << n;
        EXPECT_EQ(krnTestOpenFiles(), files) << what << " allocation " << n;
        if (!fired) {
            EXPECT_EQ(status, clean) << what << ": the run without a failure";
            EXPECT_GT(failures, 0) << what;
            return;
        }
        // Every allocation a load makes is one it needs: a failed one ends
        // the parse with -1, except a macro name that cannot be stored, which
        // counts as a malformed macro (0). Never success.
        EXPECT_TRUE(status == kStatusNoMemory || status == kStatusNothing)
            << what << " allocation " << n << " gave " << status;
        ++failures;
    }
    ADD_FAILURE() << what << ": the sweep did not end";
}

TEST(Teardown, EveryAllocationFailureOfIdentification) {
    struct Case {
        const char* name;
        int32_t clean;
    };
    for (const Case& c : {Case{"spine/line_inch.gbr", kStatusOk},
                          Case{"spine/apertures_no_draw.gbr", kStatusNothing}}) {
        std::string path = testsupport::fixturePath(c.name);
        int32_t file = krnOpen(path.c_str(), kOpenText, kPermitRead);
        ASSERT_GE(file, 0);
        sweepAllocations(c.name, c.clean, [&](int32_t n, bool* fired) {
            InfoRequest request;
            ImageInfo info;
            memset(&request, 0, sizeof(request));
            memset(&info, 0xEE, sizeof(info));
            request.file = file;
            request.info = &info;
            request.width = 16;
            request.height = 16;
            request.sizeMode = 2;
            Armed armed(n);
            int32_t status = fltInfo(&request);
            *fired = armed.fired();
            // The information is written exactly when the identification succeeds.
            EXPECT_EQ(info.formatCode == kFormatCode, status == kStatusOk) << c.name << " " << n;
            return status;
        });
        krnClose(file);
    }
}

TEST(Teardown, EveryAllocationFailureOfAVectorLoad) {
    std::string path = lineFile();
    sweepAllocations("vector load", kStatusOk, [&](int32_t n, bool* fired) {
        // The caller's drawing is made outside the injected failure.
        DrawingRecord drawing;
        memset(&drawing, 0, sizeof(drawing));
        EXPECT_EQ(vecInit(&drawing), kStatusOk);
        drawing.flags = 0x00A5A5A5;
        LoadRequest request = vectorRequest(path.c_str(), &drawing);
        int32_t status;
        {
            Armed armed(n);
            status = fltLoad(&request);
            *fired = armed.fired();
        }
        EXPECT_EQ(flagsOf(drawing), 0x00A5A5A5u) << n;
        if (status == kStatusOk) {
            EXPECT_EQ(vecObjectCount(&drawing), 1) << n;
        }
        vecFree(&drawing);
        return status;
    });
}

TEST(Corpus, IdentificationAndVectorLoadAgree) {
    int32_t files = krnTestOpenFiles();
    std::vector<std::string> corpus = testsupport::corpusFiles();
    EXPECT_FALSE(corpus.empty());
    for (const std::string& path : corpus) {
        int32_t live = krnTestLiveBlocks();
        {
            // Both run the same parse; only the vector load adds objects.
            Info run(path, 64, 64, 1);
            CallerDrawing caller;
            LoadRequest request = vectorRequest(path.c_str(), &caller.drawing);
            int32_t status = fltLoad(&request);
            EXPECT_EQ(run.status, status) << path;
            EXPECT_EQ(flagsOf(caller.drawing), 0x00C0FFEEu) << path;
            if (status == kStatusOk) {
                EXPECT_GT(vecObjectCount(&caller.drawing), 0) << path;
            }
        }
        EXPECT_EQ(krnTestLiveBlocks(), live) << path;
    }
    EXPECT_EQ(krnTestOpenFiles(), files);
}

}  // namespace
