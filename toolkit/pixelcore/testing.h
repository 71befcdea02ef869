// Test-only controls of the pixelcore stand-in: fault injection and counters.
// Only the test build of the library has them (pixelcore_testing, built with
// PIXELCORE_TESTING); the module never includes this header, tests and fuzz
// targets do.
#pragma once

#include <cstdint>

#include "sdk/abi.h"

extern "C" {

// The nth allocation from now (krnAlloc, krnRealloc or a bitmap's image
// memory; 1 = the next one) fails; 0 disarms.
PIXELCORE_API void krnTestFailAllocation(int32_t nth);
// The nth krnWrite from now (1 = the next one) fails; 0 disarms.
PIXELCORE_API void krnTestFailWrite(int32_t nth);
// Writes fail once `bytes` more bytes have been written; negative disarms.
PIXELCORE_API void krnTestFailWritesAfter(int32_t bytes);
// Blocks allocated through krnAlloc/krnRealloc (and bitmap image memory) and not yet freed.
PIXELCORE_API int32_t krnTestLiveBlocks(void);
// Allocations attempted since the last reset (successful or injected failures).
PIXELCORE_API int32_t krnTestAllocationCount(void);
// krnWrite calls since the last reset.
PIXELCORE_API int32_t krnTestWriteCount(void);
// Files opened with krnOpen and not yet closed.
PIXELCORE_API int32_t krnTestOpenFiles(void);
// Disarms every fault and zeroes the call counters (not the live counts).
PIXELCORE_API void krnTestReset(void);

}  // extern "C"
