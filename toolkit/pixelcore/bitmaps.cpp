// Raster kernel bitmaps: 24- or 32-bit images stored bottom-up with rows padded
// to 4 bytes, and the device contexts through which vectorcore paints them.
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "pixelcore_ext.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"

namespace {

constexpr uint32_t kRecordSize = sizeof(BitmapRecord);
constexpr uint32_t kContextTag = 0x43444B50;  // marks a live device context

}  // namespace

#if defined(_WIN32)
// On Windows the image memory is a bottom-up DIB section: its bits are the
// record's pixels, in the record's row order (row 0 = bottom scan line). This
// record holds the section; it comes from krnAlloc, so the image counts as one
// live block and its allocation can be failed like any other.
struct DibImage {
    HBITMAP section;
    struct DeviceContext* boundContext;  // the context the section is selected into
};
#endif

// A device context: one bitmap to draw into. Allocated through krnAlloc, so a
// context that is never deleted shows up as a live block.
struct DeviceContext {
    uint32_t tag;
    BitmapRecord* bitmap;
#if defined(_WIN32)
    HDC dc;            // a GDI memory device context
    HGDIOBJ previous;  // what the context held before the section
    DibImage* image;   // the section selected into it; null when none
#endif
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

#if defined(_WIN32)
// The section record lives in the kernel's first reserved bytes of the record.
DibImage* dibImageOf(const BitmapRecord* bitmap) {
    DibImage* image;
    memcpy(&image, bitmap->reserved0, sizeof(image));
    return image;
}

void setDibImage(BitmapRecord* bitmap, DibImage* image) {
    memcpy(bitmap->reserved0, &image, sizeof(image));
}

// Takes the section out of the context it is selected into, if any.
void unbindImage(DibImage* image) {
    DeviceContext* context = image->boundContext;
    if (context != nullptr) {
        SelectObject(context->dc, context->previous);
        context->image = nullptr;
        image->boundContext = nullptr;
    }
}

// A bottom-up DIB section of the record's geometry as its image memory;
// zero-filled, as every new section is.
int32_t allocateSection(BitmapRecord* bitmap, int64_t bytes) {
    DibImage* image = static_cast<DibImage*>(krnAlloc(sizeof(DibImage)));
    if (image == nullptr) {
        return kStatusNoMemory;
    }
    BITMAPINFO info;
    memset(&info, 0, sizeof(info));
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = bitmap->width;
    info.bmiHeader.biHeight = bitmap->height;  // positive: bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bitmap->bitsPerPixel);
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (section == nullptr || bits == nullptr) {
        if (section != nullptr) {
            DeleteObject(section);
        }
        krnFree(image);
        return kStatusNoMemory;
    }
    image->section = section;
    image->boundContext = nullptr;
    setDibImage(bitmap, image);
    bitmap->pixels = static_cast<uint8_t*>(bits);
    bitmap->imageSize = static_cast<uint32_t>(bytes);
    return 1;
}
#endif

void releaseImage(BitmapRecord* bitmap) {
#if defined(_WIN32)
    DibImage* image = dibImageOf(bitmap);
    if (image != nullptr) {
        unbindImage(image);
        DeleteObject(image->section);
        krnFree(image);
        setDibImage(bitmap, nullptr);
        bitmap->pixels = nullptr;
        bitmap->imageSize = 0;
        return;
    }
#endif
    krnFree(bitmap->pixels);
    bitmap->pixels = nullptr;
    bitmap->imageSize = 0;
}

// Direct access to pixels GDI may still be drawing into waits for it first.
void finishDrawing() {
#if defined(_WIN32)
    GdiFlush();
#endif
}

}  // namespace

extern "C" {

PIXELCORE_API int32_t krnInitBitmap(BitmapRecord* bitmap, int32_t width, int32_t height,
                                    int32_t bitsPerPixel) {
    if (bitmap == nullptr) {
        return kStatusInvalid;
    }
    // The record usually comes straight from krnAlloc: nothing in it is trusted.
    memset(bitmap, 0, sizeof(*bitmap));
    if (width < 0 || height < 0 || (bitsPerPixel != 24 && bitsPerPixel != 32)) {
        return kStatusInvalid;
    }
    int64_t bytesPerRow = (int64_t{width} * bitsPerPixel + 31) / 32 * 4;
    if (bytesPerRow > INT32_MAX) {
        return kStatusInvalid;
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
        return kStatusInvalid;
    }
    if (bitmap->pixels != nullptr) {
        releaseImage(bitmap);
    }
    int64_t bytes = imageBytesOf(bitmap);
    if (bytes < 0) {
        return kStatusNoMemory;
    }
#if defined(_WIN32)
    // An image without pixels cannot be a section; it gets plain memory.
    if (bitmap->width > 0 && bitmap->height > 0) {
        return allocateSection(bitmap, bytes);
    }
#endif
    uint8_t* pixels = static_cast<uint8_t*>(krnAlloc(static_cast<int32_t>(bytes)));
    if (pixels == nullptr) {
        return kStatusNoMemory;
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
#if defined(_WIN32)
    dc->dc = CreateCompatibleDC(nullptr);
    dc->previous = nullptr;
    dc->image = nullptr;
    if (dc->dc == nullptr) {
        krnFree(dc);
        return nullptr;
    }
    // A section can be selected into one context at a time; a second context
    // over the same bitmap draws into nothing.
    DibImage* image = dibImageOf(bitmap);
    if (image != nullptr && image->boundContext == nullptr) {
        dc->previous = SelectObject(dc->dc, image->section);
        if (dc->previous != nullptr) {
            dc->image = image;
            image->boundContext = dc;
        }
    }
#endif
    return dc;
}

PIXELCORE_API BitmapRecord* krnBitmapOfDC(DeviceContextHandle dc) {
    if (dc == nullptr || dc->tag != kContextTag) {
        return nullptr;
    }
    return dc->bitmap;
}

#if defined(_WIN32)
PIXELCORE_API HDC krnNativeDCOf(DeviceContextHandle dc) {
    if (dc == nullptr || dc->tag != kContextTag) {
        return nullptr;
    }
    return dc->dc;
}
#endif

PIXELCORE_API int32_t krnDeleteBitmapDC(DeviceContextHandle dc) {
    if (dc == nullptr || dc->tag != kContextTag) {
        return kStatusInvalid;
    }
    dc->tag = 0;
#if defined(_WIN32)
    if (dc->image != nullptr) {
        unbindImage(dc->image);
    }
    DeleteDC(dc->dc);
#endif
    krnFree(dc);
    return 1;
}

PIXELCORE_API int32_t krnFillBitmap(BitmapRecord* bitmap, int32_t value) {
    if (!isInitialised(bitmap) || bitmap->pixels == nullptr) {
        return kStatusInvalid;
    }
    finishDrawing();
    memset(bitmap->pixels, value & 0xFF, bitmap->imageSize);
    return 1;
}

PIXELCORE_API int32_t krnFreeBitmap(BitmapRecord* bitmap) {
    if (!isInitialised(bitmap)) {
        return kStatusInvalid;
    }
    if (bitmap->pixels != nullptr) {
        releaseImage(bitmap);
    }
    return 1;
}

PIXELCORE_API int32_t krnAccessBitmap(BitmapRecord* bitmap) {
    if (!isInitialised(bitmap)) {
        return kStatusInvalid;
    }
    ++bitmap->accessCount;
    return 1;
}

PIXELCORE_API int32_t krnReleaseBitmap(BitmapRecord* bitmap) {
    if (!isInitialised(bitmap)) {
        return kStatusInvalid;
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
        return kStatusInvalid;
    }
    // Row 0 is the bottom scan line and is stored first. The image size bounds
    // the copy even if the record's geometry was changed after allocation.
    int64_t start = int64_t{row} * bitmap->bytesPerRow;
    if (start + bitmap->bytesPerRow > int64_t{bitmap->imageSize}) {
        return kStatusInvalid;
    }
    int32_t bytes = count < bitmap->bytesPerRow ? count : bitmap->bytesPerRow;
    finishDrawing();
    memcpy(buffer, bitmap->pixels + start, static_cast<size_t>(bytes));
    return 1;
}

}  // extern "C"
