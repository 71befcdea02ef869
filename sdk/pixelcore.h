// pixelcore, the toolkit's raster kernel, as the module calls it: memory,
// file access, bitmaps and device contexts. Every operation takes and returns
// 32-bit values; records are byte-packed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi.h"

// Kernel statuses are the codes of status.h, shared with the module.

// Open flags and permission bits as the kernel defines them.
enum : int32_t {
    kOpenReadOnly = 0x0000,
    kOpenReadWrite = 0x0002,
    kOpenCreate = 0x0100,
    kOpenTruncate = 0x0200,
    kOpenText = 0x4000,  // no line-end translation on POSIX
    kPermitRead = 0x100,
    kPermitWrite = 0x80,
};

enum : int32_t { kSeekStart = 0, kSeekCurrent = 1, kSeekEnd = 2 };

#pragma pack(push, 1)

// A bitmap description (156 bytes). The module reads the height (12) and the
// bytes per row (20), copies the host field (48) and annotates the host's
// resolution fields (68, 72); everything else belongs to the kernel.
struct BitmapRecord {
    uint32_t size;          // 0: 156 once initialised
    uint32_t kernelFlags;   // 4: kernel bookkeeping
    int32_t width;          // 8: pixels per row
    int32_t height;         // 12: rows
    int32_t bitsPerPixel;   // 16
    int32_t bytesPerRow;    // 20: padded to a multiple of 4
    uint8_t* pixels;        // 24: image memory, rows bottom-up (row 0 = bottom scan line)
    uint32_t imageSize;     // 28: bytes of image memory
    int32_t accessCount;    // 32: krnAccessBitmap nesting
    uint8_t reserved0[12];  // 36
    int32_t hostField;      // 48: carried for the host, never interpreted
    uint8_t reserved1[16];  // 52
    int32_t xResolution;    // 68: dots per inch
    int32_t yResolution;    // 72: dots per inch
    uint8_t reserved2[80];  // 76
};

#pragma pack(pop)

static_assert(sizeof(BitmapRecord) == 156, "BitmapRecord is 156 bytes");
static_assert(offsetof(BitmapRecord, height) == 12, "BitmapRecord height at 12");
static_assert(offsetof(BitmapRecord, bytesPerRow) == 20, "BitmapRecord bytes per row at 20");
static_assert(offsetof(BitmapRecord, hostField) == 48, "BitmapRecord host field at 48");
static_assert(offsetof(BitmapRecord, xResolution) == 68, "BitmapRecord x resolution at 68");
static_assert(offsetof(BitmapRecord, yResolution) == 72, "BitmapRecord y resolution at 72");

// A device context bound to one bitmap; opaque to the module, 0 when none.
typedef struct DeviceContext* DeviceContextHandle;

extern "C" {

// Memory. A negative size gives null; callers zero-fill what they use.
PIXELCORE_API void* krnAlloc(int32_t size);
// Keeps the old contents; on null the old block is still the caller's to free.
PIXELCORE_API void* krnRealloc(void* block, int32_t size);
PIXELCORE_API void krnFree(void* block);

// Files. Handles are 0 or more, negative on failure.
PIXELCORE_API int32_t krnOpen(const char* name, int32_t flags, int32_t permission);
PIXELCORE_API int32_t krnClose(int32_t file);
// Bytes read, 0 at the end of the file, negative on error.
PIXELCORE_API int32_t krnRead(int32_t file, void* buffer, int32_t count);
// The new position; seeking 0 from kSeekEnd gives the file length.
PIXELCORE_API int32_t krnSeek(int32_t file, int32_t offset, int32_t origin);
// Bytes written, negative on failure.
PIXELCORE_API int32_t krnWrite(int32_t file, const void* buffer, int32_t count);

// Bitmaps.
PIXELCORE_API int32_t krnInitBitmap(BitmapRecord* bitmap, int32_t width, int32_t height,
                                    int32_t bitsPerPixel);
// 1 when the image memory was allocated.
PIXELCORE_API int32_t krnAllocBitmap(BitmapRecord* bitmap, int32_t zeroFill);
PIXELCORE_API DeviceContextHandle krnCreateBitmapDC(BitmapRecord* bitmap);
PIXELCORE_API int32_t krnFillBitmap(BitmapRecord* bitmap, int32_t value);
PIXELCORE_API int32_t krnDeleteBitmapDC(DeviceContextHandle dc);
PIXELCORE_API int32_t krnFreeBitmap(BitmapRecord* bitmap);
PIXELCORE_API int32_t krnAccessBitmap(BitmapRecord* bitmap);
PIXELCORE_API int32_t krnReleaseBitmap(BitmapRecord* bitmap);
// Copies `count` bytes of row `row` (0 = bottom scan line) into `buffer`.
PIXELCORE_API int32_t krnGetBitmapRow(BitmapRecord* bitmap, void* buffer, int32_t row,
                                      int32_t count);

}  // extern "C"
