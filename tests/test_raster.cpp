// Raster loads: the row delivery loop over a bitmap made here, the rendering
// and its failure paths, and raster-mode fltLoad from file to delivered rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter/raster.h"
#include "pixelcore/testing.h"
#include "reader/reader.h"
#include "sdk/pixelcore.h"
#include "sdk/records.h"
#include "sdk/status.h"
#include "sdk/vectorcore.h"
#include "support/support.h"

namespace {

// Checks how a bitmap's rows reach a host callback, at three levels: deliverRows on a prepared
// bitmap, renderToBitmap on a parsed fixture, and fltLoad on a file. recordRow stores each
// delivery in the global recorder, which a test must reset with the right row size before the call
// it examines. The failure tests arm a numbered allocation to fail, then compare the status, the
// host's record and the count of live blocks with those from before. Objects that own memory sit
// in inner blocks where that count is taken after they are gone.
struct Call {
    uint32_t first;
    BitmapRecord* host;
    int32_t flags;
    int32_t rowIndex;
    int32_t rowCount;
    uint32_t last;
    // A copy of the delivered bytes, so they can be checked after the delivery has ended and its
    // row buffer is gone.
    std::vector<uint8_t> row;
};

// What the host's row callback saw; the callback answers `answer` from the
// call numbered `stopAt` (0-based) on, and 1 before it.
struct Recorder {
    std::vector<Call> calls;
    // The callback is given no row length, so recordRow copies this many bytes; it must not exceed
    // the size of a delivered row.
    int32_t rowBytes = 0;
    size_t stopAt = SIZE_MAX;
    int32_t answer = 1;
};
Recorder recorder;

// Has the signature of the host's row callback, which carries no user pointer for the test's
// state, so the calls are gathered in the global recorder.
int32_t recordRow(uint32_t first, BitmapRecord* host, uint8_t* row, int32_t flags, int32_t rowIndex,
                  int32_t rowCount, uint32_t last) {
    Call call{first, host, flags, rowIndex, rowCount, last, {}};
    call.row.assign(row, row + recorder.rowBytes);
    recorder.calls.push_back(call);
    // The call is stored before the size is compared, so a refused row is recorded too. With
    // stopAt 1 the first call answers 1, and the second, with two calls stored, gives the chosen
    // answer.
    return recorder.calls.size() > recorder.stopAt ? recorder.answer : 1;
}

// Starts from a new Recorder, so no calls remain from an earlier case. The defaults give a
// callback that accepts every row.
void resetRecorder(int32_t rowBytes, size_t stopAt = SIZE_MAX, int32_t answer = 1) {
    recorder = Recorder();
    recorder.rowBytes = rowBytes;
    recorder.stopAt = stopAt;
    recorder.answer = answer;
}

// A 24-bit bitmap whose row r holds the byte value r + 1 throughout.
struct MarkedBitmap {
    BitmapRecord bitmap;
    explicit MarkedBitmap(int32_t width, int32_t height) {
        memset(&bitmap, 0, sizeof(bitmap));
        krnInitBitmap(&bitmap, width, height, 24);
        // With no rows there is no image to allocate or mark; the record stays initialised so its
        // bytesPerRow can still be read.
        if (height == 0) {
            return;
        }
        EXPECT_EQ(krnAllocBitmap(&bitmap, 1), kStatusOk);
        size_t rowBytes = static_cast<size_t>(bitmap.bytesPerRow);
        for (int32_t r = 0; r < height; ++r) {
            // Marking from 1 rather than 0 tells row 0 from zeroed memory. The value has to fit a
            // byte, so heights stay below 256.
            memset(bitmap.pixels + r * bitmap.bytesPerRow, r + 1, rowBytes);
        }
        // The marks read back through the kernel as they were written.
        std::vector<uint8_t> row(rowBytes);
        for (int32_t r = 0; r < height; ++r) {
            krnGetBitmapRow(&bitmap, row.data(), r, bitmap.bytesPerRow);
            EXPECT_EQ(row, std::vector<uint8_t>(rowBytes, static_cast<uint8_t>(r + 1)));
        }
    }
    ~MarkedBitmap() { krnFreeBitmap(&bitmap); }
};

TEST(Rows, OneRowBitmapGetsOneCallWithEveryFlag) {
    MarkedBitmap marked(5, 1);
    BitmapRecord host;
    resetRecorder(marked.bitmap.bytesPerRow);
    EXPECT_EQ(deliverRows(0xAAAA, &host, &marked.bitmap, recordRow, 0xBBBB), kStatusOk);
    ASSERT_EQ(recorder.calls.size(), 1u);
    const Call& call = recorder.calls[0];
    // The only row is both first and last, so it carries the 3 seen on middle rows together with
    // the 4 of the first and the 8 of the last.
    EXPECT_EQ(call.flags, 15);
    EXPECT_EQ(call.rowIndex, 0);
    EXPECT_EQ(call.rowCount, 1);
    EXPECT_EQ(call.first, 0xAAAAu);
    EXPECT_EQ(call.last, 0xBBBBu);
    EXPECT_EQ(call.host, &host);
}

TEST(Rows, EveryRowOnceTopScanLineFirst) {
    MarkedBitmap marked(7, 5);
    BitmapRecord host;
    int32_t rowBytes = marked.bitmap.bytesPerRow;
    ASSERT_EQ(rowBytes, 24);  // 21 bytes padded to a multiple of 4
    resetRecorder(rowBytes);
    EXPECT_EQ(deliverRows(1, &host, &marked.bitmap, recordRow, 2), kStatusOk);
    ASSERT_EQ(recorder.calls.size(), 5u);
    // 3 is common to all rows; the first adds 4, giving 7, and the last adds 8, giving 11.
    const int32_t flags[] = {7, 3, 3, 3, 11};
    for (int32_t i = 0; i < 5; ++i) {
        const Call& call = recorder.calls[static_cast<size_t>(i)];
        EXPECT_EQ(call.rowIndex, i);
        EXPECT_EQ(call.flags, flags[i]) << i;
        EXPECT_EQ(call.rowCount, 1);
        // Delivery i carries bitmap row height - 1 - i, marked with its row + 1.
        EXPECT_EQ(call.row,
                  std::vector<uint8_t>(static_cast<size_t>(rowBytes), static_cast<uint8_t>(5 - i)))
            << i;
    }
    // accessCount has to be 0 once the delivery is over; the next test asks the same after a
    // delivery cut short.
    EXPECT_EQ(marked.bitmap.accessCount, 0);
}

TEST(Rows, TheFirstAnswerOtherThanOneStopsTheDelivery) {
    struct Case {
        size_t stopAt;
        int32_t answer;
        size_t calls;
    };
    // {1, 0, 2} accepts row 0 and answers 0 on the second call, so two calls are made. A positive
    // answer other than 1 stops it as well, and an answer given on the last of the four rows is
    // still the result.
    const Case cases[] = {{1, 0, 2}, {0, -5, 1}, {2, 2, 3}, {3, 0, 4}};
    for (const Case& c : cases) {
        // Counted before the bitmap is made and again after the inner block has destroyed it, so
        // both counts leave its memory out.
        int32_t live = krnTestLiveBlocks();
        {
            MarkedBitmap marked(3, 4);
            BitmapRecord host;
            resetRecorder(marked.bitmap.bytesPerRow, c.stopAt, c.answer);
            EXPECT_EQ(deliverRows(0, &host, &marked.bitmap, recordRow, 0), c.answer);
            EXPECT_EQ(recorder.calls.size(), c.calls) << c.answer;
            EXPECT_EQ(marked.bitmap.accessCount, 0);
        }
        EXPECT_EQ(krnTestLiveBlocks(), live);
    }
}

TEST(Rows, NoRowsMeansNoCalls) {
    MarkedBitmap marked(4, 0);
    BitmapRecord host;
    resetRecorder(marked.bitmap.bytesPerRow);
    EXPECT_EQ(deliverRows(0, &host, &marked.bitmap, recordRow, 0), kStatusOk);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST(Rows, NoMemoryForTheRowBuffer) {
    MarkedBitmap marked(4, 4);
    BitmapRecord host;
    // Taken with the bitmap already allocated, as it still exists when the count is compared at
    // the end.
    int32_t live = krnTestLiveBlocks();
    resetRecorder(marked.bitmap.bytesPerRow);
    // Armed after the bitmap is built, so the next allocation, the first one deliverRows makes, is
    // the one that fails.
    krnTestFailAllocation(1);
    EXPECT_EQ(deliverRows(0, &host, &marked.bitmap, recordRow, 0), kStatusNoMemory);
    krnTestFailAllocation(0);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(krnTestLiveBlocks(), live);
}

// A parse of a fixture into a context of its own, ready for rendering.
struct Parsed {
    ParserContext context = {};
    int32_t status = 0;
    // The parser's result is kept in status for the test to check, since a fatal assertion cannot
    // be used in a constructor. The file can be closed at once because rendering works from the
    // context alone.
    explicit Parsed(const std::string& name) {
        std::string path = testsupport::fixturePath(name);
        int32_t file = krnOpen(path.c_str(), kOpenText, kPermitRead);
        EXPECT_GE(file, 0);
        context.ownsDrawing = 1;
        context.emitObjects = 1;
        status = parseGerber(&context, file);
        krnClose(file);
    }
    // Runs also after renderToBitmap has torn the context down, so tearDownContext has to accept a
    // context it has already handled.
    ~Parsed() { tearDownContext(&context); }
};

// The zero fill leaves the fields not set here at 0 or null. The file name and the host are kept
// as pointers and must outlive the request. The two resolutions differ, as do the two callback
// values, so a swap would show.
LoadRequest rasterRequest(const char* fileName, BitmapRecord* host, int32_t width, int32_t height) {
    LoadRequest request;
    memset(&request, 0, sizeof(request));
    request.fileName = fileName;
    request.bitmap = host;
    request.rowCallback = recordRow;
    request.callbackFirst = 0x11;
    request.callbackLast = 0x22;
    request.width = width;
    request.height = height;
    request.setPaintFlag = 1;
    request.mode = kLoadRaster;
    request.xResolution = 300;
    request.yResolution = 600;
    return request;
}

// The zero fill gives the whole record known bytes for the later memcmp. hostField starts at a
// value other than the 1 that rendering stores, so both a write and its absence can be seen.
BitmapRecord hostBitmap() {
    BitmapRecord host;
    memset(&host, 0, sizeof(host));
    host.hostField = 0x4D;
    return host;
}

// Allocations a kernel step makes, measured on a scratch bitmap.
struct KernelAllocations {
    int32_t init = 0, image = 0, dc = 0;
    // The steps build on one another, so they run in this order on one bitmap, with the counter
    // reset before each to measure that step alone. The device context is deleted before the
    // bitmap it was made for.
    KernelAllocations() {
        BitmapRecord scratch;
        memset(&scratch, 0, sizeof(scratch));
        krnTestReset();
        krnInitBitmap(&scratch, 8, 8, 24);
        init = krnTestAllocationCount();
        krnTestReset();
        krnAllocBitmap(&scratch, 1);
        image = krnTestAllocationCount();
        krnTestReset();
        DeviceContextHandle context = krnCreateBitmapDC(&scratch);
        dc = krnTestAllocationCount();
        krnDeleteBitmapDC(context);
        krnFreeBitmap(&scratch);
    }
};

TEST(Render, FailuresBeforePaintingLeaveTheHostsBitmapAlone) {
    KernelAllocations kernel;
    struct Case {
        const char* what;
        int32_t nth;    // allocation of renderToBitmap that fails
        bool noMemory;  // -1, rather than the kernel's own refusal
    };
    // Allocation 1 is the bitmap record and the next kernel.init ones belong to krnInitBitmap, so
    // the image starts at 2 + init. If init were 0 and image 1, the image would be allocation 2
    // and the device context 3.
    std::vector<Case> cases = {{"bitmap record", 1, true},
                               {"image memory", 2 + kernel.init, false}};
    // If creating a device context allocates nothing, there is no such failure to provoke, and the
    // number would fall on a later allocation.
    if (kernel.dc > 0) {
        cases.push_back({"device context", 2 + kernel.init + kernel.image, true});
    }
    for (const Case& c : cases) {
        // Taken before the parse, so the comparison after the block covers the parser's memory as
        // well as the rendering's.
        int32_t live = krnTestLiveBlocks();
        {
            Parsed parsed("spine/line_inch.gbr");
            ASSERT_EQ(parsed.status, kStatusOk);
            BitmapRecord host = hostBitmap();
            BitmapRecord before = host;
            LoadRequest request = rasterRequest("unused", &host, 8, 8);
            resetRecorder(24);
            // The reset follows the parse, so the numbering starts with the first allocation of
            // renderToBitmap.
            krnTestReset();
            krnTestFailAllocation(c.nth);
            int32_t status = renderToBitmap(&request, &parsed.context);
            krnTestFailAllocation(0);
            EXPECT_NE(status, kStatusOk) << c.what;
            // For the image memory any failure status will do, as the kernel chooses it; the other
            // cases must report kStatusNoMemory.
            if (c.noMemory) {
                EXPECT_EQ(status, kStatusNoMemory) << c.what;
            }
            EXPECT_EQ(memcmp(&host, &before, sizeof(host)), 0) << c.what;
            EXPECT_TRUE(recorder.calls.empty()) << c.what;
            // The context was torn down, its drawing released.
            EXPECT_EQ(parsed.context.drawing, nullptr) << c.what;
        }
        EXPECT_EQ(krnTestLiveBlocks(), live) << c.what;
    }
}

TEST(Render, NoMemoryForTheRowBufferAfterPainting) {
    int32_t live = krnTestLiveBlocks();
    int32_t total = 0;
    {
        Parsed parsed("spine/line_inch.gbr");
        BitmapRecord host = hostBitmap();
        LoadRequest request = rasterRequest("unused", &host, 8, 8);
        resetRecorder(24);
        krnTestReset();
        ASSERT_EQ(renderToBitmap(&request, &parsed.context), kStatusOk);
        // The successful run serves as the measurement: its allocation count is the number of the
        // last allocation, which the second run makes fail.
        total = krnTestAllocationCount();
        EXPECT_EQ(recorder.calls.size(), 8u);
    }
    EXPECT_EQ(krnTestLiveBlocks(), live);
    {
        // The row buffer is the last allocation of the rendering.
        Parsed parsed("spine/line_inch.gbr");
        BitmapRecord host = hostBitmap();
        LoadRequest request = rasterRequest("unused", &host, 8, 8);
        resetRecorder(24);
        krnTestReset();
        // The same fixture and size after the same reset give the same numbering, so total again
        // names the last allocation.
        krnTestFailAllocation(total);
        EXPECT_EQ(renderToBitmap(&request, &parsed.context), kStatusNoMemory);
        krnTestFailAllocation(0);
        EXPECT_TRUE(recorder.calls.empty());
        // Painting was done, so the host's bitmap was annotated.
        EXPECT_EQ(host.hostField, 1);
        EXPECT_EQ(host.xResolution, 300);
        EXPECT_EQ(host.yResolution, 600);
    }
    EXPECT_EQ(krnTestLiveBlocks(), live);
}

TEST(Render, TheHostsBitmapIsOnlyAnnotated) {
    Parsed parsed("spine/line_inch.gbr");
    BitmapRecord host = hostBitmap();
    // Differs from the requested width of 4, so a rendering that stored its own size in the host's
    // record would be noticed.
    host.width = 99;
    BitmapRecord expected = host;
    expected.hostField = 1;
    expected.xResolution = 300;
    expected.yResolution = 600;
    LoadRequest request = rasterRequest("unused", &host, 4, 2);
    // Four pixels of three bytes make 12, already a multiple of 4, so there is no padding.
    resetRecorder(12);
    ASSERT_EQ(renderToBitmap(&request, &parsed.context), kStatusOk);
    ASSERT_EQ(recorder.calls.size(), 2u);
    // The pixels reach the host through the callback alone.
    EXPECT_EQ(memcmp(&host, &expected, sizeof(host)), 0);
    EXPECT_EQ(parsed.context.drawing, nullptr);
}

TEST(RasterLoad, DeliversThePaintedImageTopFirst) {
    int32_t live = krnTestLiveBlocks();
    int32_t files = krnTestOpenFiles();
    std::string path = testsupport::fixturePath("spine/two_discs.gbr");
    BitmapRecord host = hostBitmap();
    const int32_t width = 40, height = 120;
    LoadRequest request = rasterRequest(path.c_str(), &host, width, height);
    // Rounds a row up to a multiple of 4 bytes: 24 * 40 + 31 is 991, shifted right by 3 gives 123,
    // and clearing the two low bits leaves 120.
    int32_t rowBytes = ((24 * width + 31) >> 3) & ~3;
    resetRecorder(rowBytes);
    ASSERT_EQ(fltLoad(&request), kStatusOk);
    ASSERT_EQ(recorder.calls.size(), static_cast<size_t>(height));
    for (int32_t i = 0; i < height; ++i) {
        const Call& call = recorder.calls[static_cast<size_t>(i)];
        EXPECT_EQ(call.rowIndex, i);
        EXPECT_EQ(call.first, 0x11u);
        EXPECT_EQ(call.last, 0x22u);
        EXPECT_EQ(call.host, &host);
    }
    EXPECT_EQ(recorder.calls.front().flags, 7);
    EXPECT_EQ(recorder.calls.back().flags, 11);
    EXPECT_EQ(host.hostField, 1);
    EXPECT_EQ(host.xResolution, 300);
    EXPECT_EQ(host.yResolution, 600);

    // Dark pixels down the middle column: the small disc in the top half, the
    // large one in the bottom half.
    int32_t top = 0, bottom = 0;
    // Byte offset of the pixel in column 20, at three bytes a pixel: 60.
    size_t middle = static_cast<size_t>(3 * (width / 2));
    for (int32_t i = 0; i < height; ++i) {
        const std::vector<uint8_t>& row = recorder.calls[static_cast<size_t>(i)].row;
        // A pixel counts when any of its three bytes is nonzero, so the test relies on a
        // background of zeros.
        bool dark = row[middle] != 0 || row[middle + 1] != 0 || row[middle + 2] != 0;
        (i < height / 2 ? top : bottom) += dark ? 1 : 0;
    }
    EXPECT_GT(top, 0);
    // A column through the middle crosses the large disc over more than twice as many rows as the
    // small one, so an image delivered upside down fails here.
    EXPECT_GT(bottom, 2 * top);
    EXPECT_EQ(krnTestLiveBlocks(), live);
    EXPECT_EQ(krnTestOpenFiles(), files);
}

TEST(RasterLoad, CallbackRefusingTheSecondRowEndsTheLoad) {
    int32_t live = krnTestLiveBlocks();
    std::string path = testsupport::fixturePath("spine/line_inch.gbr");
    BitmapRecord host = hostBitmap();
    LoadRequest request = rasterRequest(path.c_str(), &host, 16, 16);
    // 16 pixels make 48 bytes. The first row is accepted and the second answered with 0, which
    // fltLoad must hand back unchanged.
    resetRecorder(48, 1, 0);
    EXPECT_EQ(fltLoad(&request), 0);
    // The refused row is counted too, and none of the other 14 is offered.
    EXPECT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(krnTestLiveBlocks(), live);
}

TEST(RasterLoad, ParseFailuresDeliverNothing) {
    struct Case {
        std::string content;
        int32_t expected;
    };
    // The first content is not Gerber at all. The second is valid but holds only a coordinate
    // format and a unit, so there is nothing to draw.
    const Case cases[] = {
        {"\x89PNG\r\n\x1a\n binary data follows", kStatusNotGerber},
        {"%FSLAX23Y23*%\n%MOIN*%\n", kStatusNothing},
    };
    for (const Case& c : cases) {
        int32_t live = krnTestLiveBlocks();
        std::string path = testsupport::writeTempFile("raster-fail.gbr", c.content);
        BitmapRecord host = hostBitmap();
        BitmapRecord before = host;
        LoadRequest request = rasterRequest(path.c_str(), &host, 8, 8);
        resetRecorder(24);
        EXPECT_EQ(fltLoad(&request), c.expected);
        EXPECT_TRUE(recorder.calls.empty());
        // Parsing fails before anything is painted, so the host's record must not even be
        // annotated.
        EXPECT_EQ(memcmp(&host, &before, sizeof(host)), 0);
        EXPECT_EQ(krnTestLiveBlocks(), live);
    }
}

TEST(RasterLoad, EveryAllocationFailureIsCleanedUp) {
    std::string path = testsupport::fixturePath("spine/line_inch.gbr");
    int32_t files = krnTestOpenFiles();
    int32_t failures = 0;
    // Fails the first allocation, then the second, and so on until a load finishes before its
    // number is reached. If a load made 10 allocations, 1 to 10 would fail and 11 would succeed
    // and end the test. The limit only keeps a sweep that never succeeds from running on.
    for (int32_t n = 1; n < 10000; ++n) {
        int32_t live = krnTestLiveBlocks();
        BitmapRecord host = hostBitmap();
        LoadRequest request = rasterRequest(path.c_str(), &host, 6, 3);
        // Six pixels take 18 bytes, padded to 20.
        resetRecorder(20);
        krnTestReset();
        krnTestFailAllocation(n);
        int32_t status = fltLoad(&request);
        // The count reaches n only if the armed allocation was attempted; otherwise the load ran
        // undisturbed and must have succeeded.
        bool fired = krnTestAllocationCount() >= n;
        krnTestFailAllocation(0);
        EXPECT_EQ(krnTestLiveBlocks(), live) << n;
        EXPECT_EQ(krnTestOpenFiles(), files) << n;
        if (!fired) {
            EXPECT_EQ(status, kStatusOk);
            EXPECT_EQ(recorder.calls.size(), 3u);
            // Guards against a sweep that passes without the injection ever having taken effect.
            EXPECT_GT(failures, 0);
            return;
        }
        // Every allocation a raster load makes is one it needs: a failed one
        // ends the load with a failure and delivers no row.
        EXPECT_LT(status, 0) << n;
        EXPECT_TRUE(recorder.calls.empty()) << n;
        ++failures;
    }
    ADD_FAILURE() << "the sweep did not end";
}

// Uses the vector load's status as the expected one, so corpus files that fail to load are covered
// too: both modes must then report the same failure.
TEST(RasterLoad, CorpusLoadsAgreeWithVectorLoads) {
    for (const std::string& path : testsupport::corpusFiles()) {
        int32_t live = krnTestLiveBlocks();
        DrawingRecord drawing;
        memset(&drawing, 0, sizeof(drawing));
        ASSERT_EQ(vecInit(&drawing), kStatusOk);
        LoadRequest vector;
        memset(&vector, 0, sizeof(vector));
        vector.fileName = path.c_str();
        vector.drawing = &drawing;
        vector.mode = kLoadVector;
        int32_t expected = fltLoad(&vector);
        // Released before the raster load begins, so that load cannot depend on the vector
        // drawing, and the final block count covers both loads.
        vecFree(&drawing);

        BitmapRecord host = hostBitmap();
        LoadRequest request = rasterRequest(path.c_str(), &host, 48, 32);
        // 48 pixels of three bytes make 144, a multiple of 4, so the rows have no padding.
        resetRecorder(144);
        EXPECT_EQ(fltLoad(&request), expected) << path;
        // A successful load delivers all 32 rows and a failed one none; there is no partial
        // delivery.
        EXPECT_EQ(recorder.calls.size(), expected == kStatusOk ? 32u : 0u) << path;
        EXPECT_EQ(krnTestLiveBlocks(), live) << path;
    }
}

}  // namespace
