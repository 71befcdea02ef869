// Raster mode of a load: paints the parsed drawing into a new 24-bit bitmap,
// releases the parser context, and delivers the rows through the host callback.
#include "filter/raster.h"

#include <cstring>

#include "sdk/pixelcore.h"
#include "sdk/platform.h"
#include "sdk/status.h"
#include "sdk/vectorcore.h"

enum : int32_t { kRasterBitsPerPixel = 24 };

int32_t renderToBitmap(LoadRequest* request, ParserContext* context) {
    if (request == nullptr || request->bitmap == nullptr || request->rowCallback == nullptr ||
        context->drawing == nullptr) {
        tearDownContext(context);
        return kStatusInvalid;
    }
    int32_t width = request->width;
    int32_t height = request->height;
    DrawingRecord* drawing = context->drawing;
    BitmapRecord* hostBitmap = request->bitmap;

    BitmapRecord* bitmap = static_cast<BitmapRecord*>(krnAlloc(sizeof(BitmapRecord)));
    if (bitmap == nullptr) {
        tearDownContext(context);
        return kStatusNoMemory;
    }
    memset(bitmap, 0, sizeof(BitmapRecord));
    krnInitBitmap(bitmap, width, height, kRasterBitsPerPixel);
    bitmap->hostField = hostBitmap->hostField;
    int32_t status = krnAllocBitmap(bitmap, 1);
    if (status != kStatusOk) {
        tearDownContext(context);
        krnFree(bitmap);
        return status;
    }
    DeviceContextHandle dc = krnCreateBitmapDC(bitmap);
    if (dc == nullptr) {
        tearDownContext(context);
        krnFreeBitmap(bitmap);
        krnFree(bitmap);
        return kStatusNoMemory;
    }
    krnFillBitmap(bitmap, 0);

    // The whole drawing, untransformed, fitted to the bitmap.
    vecResetTranslation(drawing, 0, 0);
    vecResetRotation(drawing, 0);
    vecResetScale(drawing, 0);
    SetRect(reinterpret_cast<RECT*>(drawing->rect), 0, 0, width, height);
    OriginPoint origin = {0, 0};
    vecSetOrigin(drawing, &origin);
    if (request->setPaintFlag == 1) {
        drawing->paintFlag = 1;
    }
    vecPaint(dc, drawing, 1);
    krnDeleteBitmapDC(dc);

    // The pixels are in the bitmap now; the drawing is no longer needed.
    tearDownContext(context);

    hostBitmap->xResolution = request->xResolution;
    hostBitmap->yResolution = request->yResolution;
    hostBitmap->hostField = 1;
    status = deliverRows(request->callbackFirst, hostBitmap, bitmap, request->rowCallback,
                         request->callbackLast);
    krnFreeBitmap(bitmap);
    krnFree(bitmap);
    return status;
}

int32_t deliverRows(uint32_t callbackFirst, BitmapRecord* hostBitmap, BitmapRecord* bitmap,
                    RowCallback callback, uint32_t callbackLast) {
    if (bitmap == nullptr || callback == nullptr) {
        return kStatusInvalid;
    }
    int32_t bytesPerRow = bitmap->bytesPerRow;
    // A bitmap without rows still gets a buffer, so that "no memory" means
    // the same thing whatever the size.
    uint8_t* row = static_cast<uint8_t*>(krnAlloc(bytesPerRow > 0 ? bytesPerRow : 1));
    if (row == nullptr) {
        return kStatusNoMemory;
    }
    krnAccessBitmap(bitmap);
    int32_t height = bitmap->height;
    int32_t status = kStatusOk;
    // Rows are stored bottom-up; the host receives the top scan line first.
    for (int32_t i = 0; i < height; ++i) {
        krnGetBitmapRow(bitmap, row, height - 1 - i, bytesPerRow);
        int32_t flags = kRowFlagAlways;
        if (i == 0) {
            flags += kRowFlagFirst;
        }
        if (i == height - 1) {
            flags += kRowFlagLast;
        }
        int32_t result = callback(callbackFirst, hostBitmap, row, flags, i, 1, callbackLast);
        if (result != kStatusOk) {
            status = result;
            break;
        }
    }
    krnReleaseBitmap(bitmap);
    krnFree(row);
    return status;
}
