// The filter's exported entry points: identification (fltInfo), loading as a
// vector drawing or a raster image (fltLoad), saving (fltSave) and DllMain.
#include <cstdint>

#include "filter/raster.h"
#include "reader/reader.h"
#include "sdk/pixelcore.h"
#include "sdk/platform.h"
#include "sdk/records.h"
#include "sdk/status.h"
#include "sdk/vectorcore.h"
#include "writer/writer.h"

// Each entry point checks its request, then hands the work to the Gerber reader, the writer or the
// raster painter and returns their status. A stack-held parser context carries one parse, with
// ownsDrawing and emitObjects set before parseGerber runs. The vector path fills the host's own
// drawing, so its flags must be restored and its pointer detached before teardown. The raster path
// passes the context on to renderToBitmap, which finishes with it.
enum : int32_t {
    kInfoBitsPerPixel = 24,
    kSizeModeAsRequested = 1,
    kDefaultComputeSize = 400,
};

// Padded row bytes times rows. Computed wide: a host may ask for sizes whose
// product does not fit; those report the largest representable size.
static int32_t imageSizeOf(int32_t bitsPerPixel, int32_t width, int32_t height) {
    // Rounds each row up to whole 4-byte units: 10 pixels at 24 bits give 240 + 31 = 271, shifted
    // to 33, masked to 32 bytes.
    int64_t rowBytes = ((static_cast<int64_t>(bitsPerPixel) * width + 31) >> 3) & ~int64_t{3};
    int64_t size = rowBytes * height;
    if (size > INT32_MAX) {
        return INT32_MAX;
    }
    // A negative width or height can make the product negative, so the low end is clamped too.
    if (size < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(size);
}

static void fillImageInfo(ImageInfo* info, const InfoRequest* request) {
    info->formatCode = kFormatCode;
    info->field60 = 0;
    info->field64 = 1;
    info->width = request->width;
    info->height = request->height;
    info->horizontal = request->horizontal;
    info->vertical = request->vertical;
    info->bitsPerPixel = kInfoBitsPerPixel;
    // Reads back the fields set above, so it has to come after them.
    info->imageSize = imageSizeOf(info->bitsPerPixel, info->width, info->height);
    lstrcpyA(info->compression, "None");
}

FILTER_API int32_t fltInfo(InfoRequest* request) {
    if (request == nullptr || request->info == nullptr) {
        return kStatusInvalid;
    }
    // The handle comes from the request, so it is rewound before parsing and left open afterwards.
    krnSeek(request->file, 0, kSeekStart);
    ParserContext context = {};
    context.ownsDrawing = 1;
    // The parse still tracks state, but region contours are not emitted as polygons.
    context.emitObjects = 0;
    int32_t result = parseGerber(&context, request->file);
    if (result != kStatusOk) {
        tearDownContext(&context);
        return result;
    }
    int32_t width = request->width > 0 ? request->width : kDefaultComputeSize;
    int32_t height = request->height > 0 ? request->height : kDefaultComputeSize;
    if (request->sizeMode != kSizeModeAsRequested) {
        result = vecComputeSize(context.drawing, request->sizeMode, &width, &height);
    }
    tearDownContext(&context);
    fillImageInfo(request->info, request);
    return result;
}

FILTER_API int32_t fltLoad(LoadRequest* request) {
    if (request == nullptr) {
        return kStatusInvalid;
    }
    ParserContext context = {};
    context.emitObjects = 1;
    int32_t mode = request->mode;
    if (mode != kLoadRaster && mode != kLoadVector) {
        return kStatusNotGerber;
    }

    DrawingRecord* drawing = nullptr;
    uint32_t savedFlags = 0;
    if (mode == kLoadVector) {
        drawing = request->drawing;
        if (drawing == nullptr) {
            return kStatusInvalid;
        }
        context.ownsDrawing = 0;
        context.drawing = drawing;
        // Taken before vecSetBackground and the parse touch the drawing; each later exit in vector
        // mode puts these flags back.
        savedFlags = drawing->flags;
        vecSetBackground(drawing, 0);
    } else {
        // Checked before anything is opened or allocated: the rows have
        // nowhere to go without them.
        if (request->bitmap == nullptr || request->rowCallback == nullptr) {
            return kStatusInvalid;
        }
        context.ownsDrawing = 1;
    }

    // A null name becomes -1 and so shares the exit of a failed open.
    int32_t file = request->fileName != nullptr
                       ? krnOpen(request->fileName, kOpenText | kOpenReadOnly, kPermitRead)
                       : -1;
    if (file < 0) {
        if (drawing != nullptr) {
            drawing->flags = savedFlags;
        }
        return kStatusCannotOpen;
    }
    int32_t result = parseGerber(&context, file);
    // Closed before the result is examined, so success and failure both release the handle.
    krnClose(file);

    if (result != kStatusOk) {
        if (drawing != nullptr) {
            drawing->flags = savedFlags;
            // Detached first, so that teardown cannot reach a drawing that belongs to the host.
            context.drawing = nullptr;
        }
        tearDownContext(&context);
        return result;
    }
    if (drawing != nullptr) {
        drawing->flags = savedFlags;
        vecResetTranslation(drawing, 0, 0);
        vecResetRotation(drawing, 0);
        result = vecResetScale(drawing, 0);
        context.drawing = nullptr;
        tearDownContext(&context);
        return result;
    }
    // The context must not be torn down here: renderToBitmap does so on every path, including its
    // failures.
    return renderToBitmap(request, &context);
}

FILTER_API int32_t fltSave(SaveRequest* request) {
    if (request == nullptr) {
        return kStatusInvalid;
    }
    // Only a vector drawing can be written out; raster mode is refused.
    if (request->mode != kLoadVector) {
        return kStatusNotGerber;
    }
    if (request->drawing == nullptr) {
        return kStatusInvalid;
    }
    if (request->fileName == nullptr) {
        return kStatusCannotOpen;
    }
    return writeGerber(request->drawing, request->fileName);
}

#if defined(_WIN32)
extern "C" __declspec(dllexport) BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
#else
FILTER_API int32_t DllMain(void*, uint32_t, void*) {
    return 1;
}
#endif
