// The corpus of real boards through the entry points: every file loads as a
// vector drawing without leaking, identifies as Gerber, and a parse-only run
// adds nothing to its drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sdk/records.h"
#include "sdk/pixelcore.h"
#include "sdk/vectorcore.h"
#include "pixelcore/testing.h"
#include "reader/reader.h"
#include "support/support.h"
#include "vectorcore/vectorcore_ext.h"

namespace {

std::string baseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// A drawing of the caller's, as a host holds one.
struct Drawing {
    DrawingRecord record = {};
    Drawing() { EXPECT_EQ(vecInit(&record), 1); }
    ~Drawing() { vecFree(&record); }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
};

TEST(CorpusLoad, TheCorpusIsThere) {
    EXPECT_EQ(testsupport::corpusFiles().size(), 38u);
}

TEST(CorpusLoad, EveryFileLoadsAsAVectorDrawing) {
    for (const std::string& path : testsupport::corpusFiles()) {
        SCOPED_TRACE(baseName(path));
        int32_t baseline = krnTestLiveBlocks();
        {
            Drawing drawing;
            LoadRequest request;
            memset(&request, 0, sizeof(request));
            request.fileName = path.c_str();
            request.mode = kLoadVector;
            request.drawing = &drawing.record;
            EXPECT_EQ(fltLoad(&request), 1);
            EXPECT_GT(vecObjectCount(&drawing.record), 0);
            EXPECT_GE(vecLayerCount(&drawing.record), 1);
        }
        EXPECT_EQ(krnTestLiveBlocks(), baseline);
        EXPECT_EQ(krnTestOpenFiles(), 0);
    }
}

TEST(CorpusLoad, EveryFileIdentifies) {
    for (const std::string& path : testsupport::corpusFiles()) {
        SCOPED_TRACE(baseName(path));
        int32_t baseline = krnTestLiveBlocks();
        int32_t file = krnOpen(path.c_str(), kOpenText | kOpenReadOnly, kPermitRead);
        ASSERT_GE(file, 0);
        ImageInfo info;
        memset(&info, 0, sizeof(info));
        InfoRequest request;
        memset(&request, 0, sizeof(request));
        request.file = file;
        request.info = &info;
        request.width = 320;
        request.height = 200;
        request.sizeMode = 2;
        request.horizontal = 96;
        request.vertical = 72;
        int32_t status = fltInfo(&request);
        EXPECT_EQ(status, 1);
        krnClose(file);
        EXPECT_EQ(krnTestLiveBlocks(), baseline);
        if (status != 1) {
            // The image information is written only for a file that draws.
            EXPECT_EQ(info.formatCode, 0);
            continue;
        }
        EXPECT_EQ(info.formatCode, 169);
        EXPECT_EQ(info.width, 320);
        EXPECT_EQ(info.height, 200);
        EXPECT_EQ(info.bitsPerPixel, 24);
        EXPECT_EQ(info.imageSize, 960 * 200);
        EXPECT_STREQ(info.compression, "None");
        EXPECT_EQ(info.horizontal, 96);
        EXPECT_EQ(info.vertical, 72);
    }
}

// Identification interprets everything but adds no object.
TEST(CorpusLoad, ParseOnlyAddsNoObject) {
    for (const std::string& path : testsupport::corpusFiles()) {
        SCOPED_TRACE(baseName(path));
        Drawing drawing;
        int32_t file = krnOpen(path.c_str(), kOpenText | kOpenReadOnly, kPermitRead);
        ASSERT_GE(file, 0);
        ParserContext context = {};
        context.ownsDrawing = 0;
        context.emitObjects = 0;
        context.drawing = &drawing.record;
        EXPECT_EQ(parseGerber(&context, file), 1);
        EXPECT_EQ(context.state.drewSomething, 1);
        EXPECT_EQ(vecObjectCount(&drawing.record), 0);
        krnClose(file);
        // The drawing is the caller's: detached before the teardown.
        context.drawing = nullptr;
        tearDownContext(&context);
    }
}

}  // namespace
