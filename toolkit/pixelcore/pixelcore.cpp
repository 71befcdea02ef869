// Placeholder: replaced by the real implementation.
#include "pixelcore.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {
PIXELCORE_API void* krnAlloc(int32_t size) { return nullptr; }
PIXELCORE_API void* krnRealloc(void* block, int32_t size) { return nullptr; }
PIXELCORE_API void krnFree(void* block) {  }
PIXELCORE_API int32_t krnOpen(const char* name, int32_t flags, int32_t permission) { return 1; }
PIXELCORE_API int32_t krnClose(int32_t file) { return 1; }
PIXELCORE_API int32_t krnRead(int32_t file, void* buffer, int32_t count) { return 1; }
PIXELCORE_API int32_t krnSeek(int32_t file, int32_t offset, int32_t origin) { return 1; }
PIXELCORE_API int32_t krnWrite(int32_t file, const void* buffer, int32_t count) { return 1; }
PIXELCORE_API int32_t krnInitBitmap(BitmapRecord* bitmap, int32_t width, int32_t height, int32_t bitsPerPixel) { return 1; }
PIXELCORE_API int32_t krnAllocBitmap(BitmapRecord* bitmap, int32_t zeroFill) { return 1; }
PIXELCORE_API DeviceContextHandle krnCreateBitmapDC(BitmapRecord* bitmap) { return nullptr; }
PIXELCORE_API int32_t krnFillBitmap(BitmapRecord* bitmap, int32_t value) { return 1; }
PIXELCORE_API int32_t krnDeleteBitmapDC(DeviceContextHandle dc) { return 1; }
PIXELCORE_API int32_t krnFreeBitmap(BitmapRecord* bitmap) { return 1; }
PIXELCORE_API int32_t krnAccessBitmap(BitmapRecord* bitmap) { return 1; }
PIXELCORE_API int32_t krnReleaseBitmap(BitmapRecord* bitmap) { return 1; }
PIXELCORE_API int32_t krnGetBitmapRow(BitmapRecord* bitmap, void* buffer, int32_t row, int32_t count) { return 1; }
}
#include "testing.h"
#include "pixelcore_ext.h"
extern "C" {
PIXELCORE_API void krnTestFailAllocation(int32_t) {}
PIXELCORE_API void krnTestFailWrite(int32_t) {}
PIXELCORE_API void krnTestFailWritesAfter(int32_t) {}
PIXELCORE_API int32_t krnTestLiveBlocks(void) { return 0; }
PIXELCORE_API int32_t krnTestAllocationCount(void) { return 0; }
PIXELCORE_API int32_t krnTestWriteCount(void) { return 0; }
PIXELCORE_API int32_t krnTestOpenFiles(void) { return 0; }
PIXELCORE_API void krnTestReset(void) {}
PIXELCORE_API BitmapRecord* krnBitmapOfDC(DeviceContextHandle) { return nullptr; }
}
