// The test controls of testing.h: the counts the kernel keeps and the failures
// it injects. Built into the test library only (PIXELCORE_TESTING).
#if defined(PIXELCORE_TESTING)

#include <atomic>

#include "faults.h"
#include "testing.h"

namespace pixelfaults {

std::atomic<int32_t> liveBlocks{0};
std::atomic<int32_t> openFiles{0};
std::atomic<uint32_t> writeCalls{0};
std::atomic<bool> writeInjectionArmed{false};

namespace {

std::atomic<int32_t> allocationAttempts{0};
std::atomic<int32_t> allocationFailCountdown{0};  // 0: disarmed
// The write count reported is the sum of all write calls less what it was at
// the last reset.
std::atomic<uint32_t> writeCountAtReset{0};
std::atomic<int32_t> writeFailCountdown{0};  // 0: disarmed
std::atomic<int32_t> writeByteBudget{-1};    // negative: disarmed

// Counts one step of an armed countdown; true for the step that fires it,
// which also leaves it disarmed.
bool countdownFires(std::atomic<int32_t>& countdown) {
    int32_t left = countdown.load();
    while (left > 0) {
        if (countdown.compare_exchange_weak(left, left - 1)) {
            return left == 1;
        }
    }
    return false;
}

// Takes `count` bytes from an armed write budget. Once it is spent every write
// fails; a write that does not fit fails whole and spends it, as a full disk
// stays full.
bool writeFitsBudget(int32_t count) {
    int32_t budget = writeByteBudget.load();
    while (budget >= 0) {
        bool fits = budget > 0 && count <= budget;
        int32_t next = fits ? budget - count : 0;
        if (writeByteBudget.compare_exchange_weak(budget, next)) {
            return fits;
        }
    }
    return true;
}

// Every write call there was: those of the general path and those each
// handle's short path counted.
uint32_t totalWriteCalls() {
    return writeCalls.load() + shortPathWrites();
}

void rearmWrites() {
    writeInjectionArmed.store(writeFailCountdown.load() > 0 || writeByteBudget.load() >= 0);
}

}  // namespace

bool allocationAllowed() {
    allocationAttempts.fetch_add(1);
    return !countdownFires(allocationFailCountdown);
}

// Injected failures stay per call, in the order the controls apply.
bool injectedWriteFails(int32_t count) {
    if (writeFailCountdown.load() <= 0 && writeByteBudget.load() < 0) {
        return false;
    }
    return countdownFires(writeFailCountdown) || !writeFitsBudget(count);
}

}  // namespace pixelfaults

using namespace pixelfaults;

extern "C" {

PIXELCORE_API void krnTestFailAllocation(int32_t nth) {
    allocationFailCountdown.store(nth > 0 ? nth : 0);
}

PIXELCORE_API void krnTestFailWrite(int32_t nth) {
    writeFailCountdown.store(nth > 0 ? nth : 0);
    rearmWrites();
}

PIXELCORE_API void krnTestFailWritesAfter(int32_t bytes) {
    writeByteBudget.store(bytes >= 0 ? bytes : -1);
    rearmWrites();
}

PIXELCORE_API int32_t krnTestLiveBlocks(void) {
    return liveBlocks.load();
}

PIXELCORE_API int32_t krnTestAllocationCount(void) {
    return allocationAttempts.load();
}

PIXELCORE_API int32_t krnTestWriteCount(void) {
    return static_cast<int32_t>(totalWriteCalls() - writeCountAtReset.load());
}

PIXELCORE_API int32_t krnTestOpenFiles(void) {
    return openFiles.load();
}

PIXELCORE_API void krnTestReset(void) {
    allocationFailCountdown.store(0);
    writeFailCountdown.store(0);
    writeByteBudget.store(-1);
    writeInjectionArmed.store(false);
    allocationAttempts.store(0);
    writeCountAtReset.store(totalWriteCalls());
}

}  // extern "C"

#endif  // PIXELCORE_TESTING
