// What the test controls of testing.h see of the kernel's own paths: counts of
// allocations, live blocks, open files and writes, and the failures they arm.
// Only the test build of the library (PIXELCORE_TESTING) keeps them; in the
// library the module and the host load, every hook is an empty inline
// function and no count is kept.
#pragma once

#include <atomic>
#include <cstdint>

namespace pixelfaults {

#if defined(PIXELCORE_TESTING)

// Loads run on several host threads at once: the counts and the armed
// failures are all atomic.
extern std::atomic<int32_t> liveBlocks;
extern std::atomic<int32_t> openFiles;
// krnWrite calls that did not take the short path of a handle; those are
// counted by their handle (OutputBuffer::calls).
extern std::atomic<uint32_t> writeCalls;
// Whether either write injection may be armed: false lets krnWrite pass both
// by with one test. Set with them; a countdown that fires leaves it set.
extern std::atomic<bool> writeInjectionArmed;

// One allocation attempt: counted, and false when the injection fails it.
bool allocationAllowed();
// An armed injection's decision on one write of `count` bytes.
bool injectedWriteFails(int32_t count);
// krnWrite calls counted by the handles' short paths (output.cpp).
uint32_t shortPathWrites();

inline void blockAllocated() {
    liveBlocks.fetch_add(1);
}
inline void blockFreed() {
    liveBlocks.fetch_sub(1);
}
inline void fileOpened() {
    openFiles.fetch_add(1);
}
inline void fileClosed() {
    openFiles.fetch_sub(1);
}
inline void writeCalled() {
    writeCalls.fetch_add(1);
}
inline bool writeMayFail() {
    return writeInjectionArmed.load(std::memory_order_relaxed);
}

#else

inline bool allocationAllowed() {
    return true;
}
inline bool injectedWriteFails(int32_t) {
    return false;
}
inline void blockAllocated() {}
inline void blockFreed() {}
inline void fileOpened() {}
inline void fileClosed() {}
inline void writeCalled() {}
inline bool writeMayFail() {
    return false;
}

#endif

}  // namespace pixelfaults
