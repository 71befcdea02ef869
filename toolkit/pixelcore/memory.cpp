// Raster kernel memory: blocks from the C library, each counted and open to
// injected failure in the test build (faults.h).
#include <cstdlib>

#include "faults.h"
#include "sdk/pixelcore.h"

extern "C" {

PIXELCORE_API void* krnAlloc(int32_t size) {
    if (size < 0 || !pixelfaults::allocationAllowed()) {
        return nullptr;
    }
    // Size 0 still gives a distinct block that krnFree accepts.
    void* block = std::malloc(size > 0 ? static_cast<size_t>(size) : 1u);
    if (block != nullptr) {
        pixelfaults::blockAllocated();
    }
    return block;
}

PIXELCORE_API void* krnRealloc(void* block, int32_t size) {
    if (block == nullptr) {
        return krnAlloc(size);
    }
    if (size < 0 || !pixelfaults::allocationAllowed()) {
        return nullptr;
    }
    // realloc to 0 bytes may free the block; keep a one-byte block instead.
    return std::realloc(block, size > 0 ? static_cast<size_t>(size) : 1u);
}

PIXELCORE_API void krnFree(void* block) {
    if (block == nullptr) {
        return;
    }
    std::free(block);
    pixelfaults::blockFreed();
}

}  // extern "C"
