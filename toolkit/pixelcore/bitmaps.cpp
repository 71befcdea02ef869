// Raster kernel bitmaps: 24- or 32-bit images stored bottom-up with rows padded
// to 4 bytes, and the device contexts through which vectorcore paints them.
#include <cstring>

#include "pixelcore.h"
#include "pixelcore_ext.h"

namespace {

constexpr int32_t kNoMemory = -1;
constexpr int32_t kInvalid = -13;
constexpr uint32_t kRecordSize = sizeof(BitmapRecord);
constexpr uint32_t kContextTag = 0x43444B50;  // marks a live device context

}  // namespace

// A device context: one bitmap to draw into. Allocated through krnAlloc, so a
// context that is never deleted shows up as a live block.
struct DeviceContext {
    uint32_t tag;
    BitmapRecord* bitmap;
};

namespace {

bool isInitialised(const BitmapRecord* bitmap) {
    return bitmap != nullptr && bitmap->size == kRecordSize;
}

// Bytes of image memory the record's geometry needs, or -1 when its fields are
// inconsistent or the image would not fit in int32.
int64_t imageBytesOf(const BitmapRecord* bitmap) {
    if (bitmap->height < 0 || bitmap->bytesPerRow < 0) {
        return -1;
    }
    int64_t bytes = int64_t{bitmap->height} * bitmap->bytesPerRow;
    return bytes <= INT32_MAX ? bytes : -1;
}

void releaseImage(BitmapRecord* bitmap) {
    krnFree(bitmap->pixels);
    bitmap->pixels = nullptr;
    bitmap->imageSize = 0;
}

}  // namespace

extern "C" {

PIXELCORE_API int32_t krnInitBitmap(BitmapRecord* bitmap, int32_t width, int32_t height,
                                    int32_t bitsPerPixel) {
    if (bitmap == nullptr) {
        return kInvalid;
    }
    // The record usually comes straight from krnAlloc: nothing in it is trusted.
    memset(bitmap, 0, sizeof(*bitmap));
    if (width < 0 || height < 0 || (bitsPerPixel != 24 && bitsPerPixel != 32)) {
        return kInvalid;
    }
    int64_t bytesPerRow = (int64_t{width} * bitsPerPixel + 31) / 32 * 4;
    if (bytesPerRow > INT32_MAX) {
        return kInvalid;
    }
    // Refused geometry leaves size 0, so every later operation refuses the record.
    bitmap->size = kRecordSize;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = bitsPerPixel;
    bitmap->bytesPerRow = static_cast<int32_t>(bytesPerRow);
    return 1;
}

PIXELCORE_API int32_t krnAllocBitmap(BitmapRecord* bitmap, int32_t zeroFill) {
    if (!isInitialised(bitmap)) {
        return kInvalid;
    }
    if (bitmap->pixels != nullptr) {
        releaseImage(bitmap);
    }
    int64_t bytes = imageBytesOf(bitmap);
    if (bytes < 0) {
        return kNoMemory;
    }
    uint8_t* pixels = static_cast<uint8_t*>(krnAlloc(static_cast<int32_t>(bytes)));
    if (pixels == nullptr) {
        return kNoMemory;
    }
    if (zeroFill != 0) {
        memset(pixels, 0, static_cast<size_t>(bytes));
    }
    bitmap->pixels = pixels;
    bitmap->imageSize = static_cast<uint32_t>(bytes);
    return 1;
}

PIXELCORE_API DeviceContextHandle krnCreateBitmapDC(BitmapRecord* bitmap) {
    if (!isInitialised(bitmap) || (bitmap->height > 0 && bitmap->pixels == nullptr)) {
        return nullptr;
    }
    DeviceContext* dc = static_cast<DeviceContext*>(krnAlloc(sizeof(DeviceContext)));
    if (dc == nullptr) {
        return nullptr;
    }
    dc->tag = kContextTag;
    dc->bitmap = bitmap;
    return dc;
}

PIXELCORE_API BitmapRecord* krnBitmapOfDC(DeviceContextHandle dc) {
    if (dc == nullptr || dc->tag != kContextTag) {
        return nullptr;
    }
    return dc->bitmap;
}

PIXELCORE_API int32_t krnDeleteBitmapDC(DeviceContextHandle dc) {
    if (dc == nullptr || dc->tag != kContextTag) {
        return kInvalid;
    }
    dc->tag = 0;
    krnFree(dc);
    return 1;
}

PIXELCORE_API int32_t krnFillBitmap(BitmapRecord* bitmap, int32_t value) {
    if (!isInitialised(bitmap) || bitmap->pixels == nullptr) {
        return kInvalid;
    }
    memset(bitmap->pixels, value & 0xFF, bitmap->imageSize);
    return 1;
}

PIXELCORE_API int32_t krnFreeBitmap(BitmapRecord* bitmap) {
    if (!isInitialised(bitmap)) {
        return kInvalid;
    }
    if (bitmap->pixels != nullptr) {
        releaseImage(bitmap);
    }
    return 1;
}

PIXELCORE_API int32_t krnAccessBitmap(BitmapRecord* bitmap) {
    if (!isInitialised(bitmap)) {
        return kInvalid;
    }
    ++bitmap->accessCount;
    return 1;
}

PIXELCORE_API int32_t krnReleaseBitmap(BitmapRecord* bitmap) {
    if (!isInitialised(bitmap)) {
        return kInvalid;
    }
    if (bitmap->accessCount > 0) {
        --bitmap->accessCount;
    }
    return 1;
}

PIXELCORE_API int32_t krnGetBitmapRow(BitmapRecord* bitmap, void* buffer, int32_t row,
                                      int32_t count) {
    if (!isInitialised(bitmap) || bitmap->pixels == nullptr || buffer == nullptr || count < 0 ||
        row < 0 || row >= bitmap->height || bitmap->bytesPerRow < 0) {
        return kInvalid;
    }
    // Row 0 is the bottom scan line and is stored first. The image size bounds
    // the copy even if the record's geometry was changed after allocation.
    int64_t start = int64_t{row} * bitmap->bytesPerRow;
    if (start + bitmap->bytesPerRow > int64_t{bitmap->imageSize}) {
        return kInvalid;
    }
    int32_t bytes = count < bitmap->bytesPerRow ? count : bitmap->bytesPerRow;
    memcpy(buffer, bitmap->pixels + start, static_cast<size_t>(bytes));
    return 1;
}

}  // extern "C"
