// Fuzz target: fltLoad in raster mode into a 64 x 48 bitmap, the rows checked
// as they arrive, then the same load with one allocation failing.
#include <cstring>

#include "harness.h"
#include "pixelcore/testing.h"
#include "sdk/records.h"
#include "sdk/status.h"

using namespace fuzzharness;

namespace {

// kRowBytes is 64 pixels of three bytes, 192, which is already a multiple of four, so no padding
// is counted; a new kWidth needs this value worked out again.
enum : int32_t { kWidth = 64, kHeight = 48, kRowBytes = 192 };

// What the row callback saw: every row once, in order, with its flags.
struct RowCheck {
    // Doubles as the index the next row must have, because onRow compares the two before it
    // counts.
    int32_t rows;
    int32_t stopAt;  // the row index answered with 0, or -1
    uint32_t sum;
};

}  // namespace

static int32_t onRow(uint32_t first, BitmapRecord*, uint8_t* row, int32_t flags, int32_t index,
                     int32_t count, uint32_t last) {
    // The first and last arguments are loadRaster's callbackFirst and callbackLast handed back:
    // the first leads to the RowCheck, the last must still be the marker value.
    RowCheck* check = reinterpret_cast<RowCheck*>(static_cast<uintptr_t>(first));
    if (last != 0x5A5A5A5Au || count != 1 || index != check->rows) {
        fail("raster load", "a row delivered out of order or with the wrong arguments");
    }
    // Row 0 must carry the always and first flags, row 47 the always and last flags, and the rows
    // between them the always flag alone.
    int32_t expected = kRowFlagAlways;
    if (index == 0) {
        expected += kRowFlagFirst;
    }
    if (index == kHeight - 1) {
        expected += kRowFlagLast;
    }
    if (flags != expected) {
        fail("raster load", "wrong row flags");
    }
    // Every byte of the row is read, so that a short buffer shows up.
    for (int32_t i = 0; i < kRowBytes; ++i) {
        check->sum += row[i];
    }
    // The row is counted before it is answered, so refusing row 10 leaves rows at 11; the target
    // recognises a stopped load by rows == stopAt + 1.
    ++check->rows;
    return index == check->stopAt ? 0 : 1;
}

static int32_t loadRaster(const char* path, RowCheck* check) {
    BitmapRecord host;
    std::memset(&host, 0, sizeof(host));
    LoadRequest request;
    std::memset(&request, 0, sizeof(request));
    request.fileName = path;
    request.bitmap = &host;
    request.rowCallback = onRow;
    request.callbackFirst = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(check));
    request.callbackLast = 0x5A5A5A5Au;
    request.width = kWidth;
    request.height = kHeight;
    request.setPaintFlag = 1;
    request.mode = kLoadRaster;
    return fltLoad(&request);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryFile input;
    if (!makeFile(&input, data, size)) {
        return 0;
    }
    const Balance before = takeBalance();
    // Choices come from the input's hash, so a finding repeats when the input is replayed. A hash
    // of 80 has its low three bits clear, and 80 >> 3 is 10, so the delivery stops at row 10.
    const uint32_t hash = hashOf(data, size);

    // One input in eight has its delivery stopped part way.
    RowCheck check = {0, (hash & 7u) == 0 ? static_cast<int32_t>((hash >> 3) % kHeight) : -1, 0};
    krnTestReset();
    const int32_t status = loadRaster(input.path, &check);
    const int32_t allocations = krnTestAllocationCount();
    checkBalance(before, "raster load");
    // A load may also end before it reaches stopAt; then the ordinary checks below apply.
    if (check.stopAt >= 0 && check.rows == check.stopAt + 1) {
        if (status != kStatusNothing) {
            fail("raster load", "a refused row did not end the load with its answer");
        }
    } else if (!isLoadStatus(status)) {
        fail("raster load", "a status no load may end with");
    } else if (status == kStatusOk && check.rows != kHeight) {
        fail("raster load", "success without every row");
    } else if (status != kStatusOk && check.rows != 0) {
        fail("raster load", "rows delivered by a failed load");
    }

    if (allocations > 0) {
        RowCheck again = {0, -1, 0};
        krnTestReset();
        // The modulo gives 0 to allocations - 1 and the added 1 makes nth count from one: hash 80
        // with 7 allocations fails the fourth.
        const int32_t nth = 1 + static_cast<int32_t>(hash % allocations);
        krnTestFailAllocation(nth);
        const int32_t failed = loadRaster(input.path, &again);
        // Read before the failure is disarmed: a load that made fewer than nth allocations never
        // met it and owes no memory status.
        const bool fired = krnTestAllocationCount() >= nth;
        krnTestFailAllocation(0);
        checkBalance(before, "raster load with a failed allocation");
        if (!isLoadStatus(failed)) {
            fail("raster load with a failed allocation", "a status no load may end with");
        }
        if (fired && failed != kStatusNoMemory && !mayDefineMacro(data, size)) {
            fail("raster load with a failed allocation", "the failure was not reported");
        }
        if (failed != kStatusOk && again.rows != 0) {
            fail("raster load with a failed allocation", "rows delivered by a failed load");
        }
    }
    closeFile(&input);
    return 0;
}
