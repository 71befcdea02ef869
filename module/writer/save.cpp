// Save driver: copies the drawing, opens the output, writes the fixed header,
// walks the copy's objects twice (definitions, then drawing) and the trailer.
#include <cstring>

#include "sdk/pixelcore.h"
#include "sdk/status.h"
#include "writer/writer.h"

namespace {

enum : int32_t {
    kSaveOpenFlags = kOpenReadWrite | kOpenCreate | kOpenTruncate | kOpenText,  // 0x4302
    kSavePermission = kPermitWrite,                                             // 0x80
    kEnumerateFlags = 0,
    kCopyFlags = 0,
};

}  // namespace

int32_t writeHeader(WriterContext* context) {
    return writeText(context,
                     "G04 Velmora Products RS-274X Output*\r\n\r\n"
                     "%%FSLAX43Y43*%%\r\n%%MOIN*%%\r\n%%ASAXBY*%%\r\n"
                     "%%SFA%fB%f*%%\r\n%%IPPOS*%%\r\n",
                     1.0, 1.0);
}

int32_t objectCallback(DrawingRecord* drawing, ObjectReference* object, void* user) {
    (void)drawing;
    return writeObject(static_cast<WriterContext*>(user), object);
}

int32_t enumerateObjects(WriterContext* context) {
    return vecEnumObjects(&context->drawingCopy, objectCallback, context, kEnumerateFlags);
}

// Header, both passes and the trailer into the open file.
static int32_t writeFile(WriterContext* context) {
    int32_t status = writeHeader(context);
    if (status != kStatusOk) {
        return status;
    }
    context->drawingPass = 0;
    status = enumerateObjects(context);
    if (status != kStatusOk) {
        return status;
    }
    // The aperture table, polarity and last point carry over into the drawing pass.
    context->drawingPass = 1;
    context->currentDCode = 0;
    status = enumerateObjects(context);
    if (status != kStatusOk) {
        return status;
    }
    return writeText(context, "\r\n%%M02*%%\r\n");
}

int32_t writeGerber(DrawingRecord* drawing, const char* fileName) {
    if (drawing == nullptr) {
        return kStatusInvalid;
    }
    if (fileName == nullptr) {
        return kStatusCannotOpen;
    }
    WriterContext context;
    std::memset(&context, 0, sizeof(context));
    vecInit(&context.drawingCopy);
    int32_t status = vecCopy(&context.drawingCopy, drawing, kCopyFlags);
    if (status != kStatusOk) {
        // Whatever a failed copy already holds is released too.
        vecFree(&context.drawingCopy);
        return status;
    }
    vecResetTranslation(&context.drawingCopy, 0, 0);
    vecResetRotation(&context.drawingCopy, 0);
    context.outputFile = krnOpen(fileName, kSaveOpenFlags, kSavePermission);
    if (context.outputFile < 0) {
        status = kStatusCannotOpen;
    } else {
        status = writeFile(&context);
        // Output is buffered: the last bytes may reach the file only at the
        // close, and a save whose close failed is not a save.
        const int32_t closed = krnClose(context.outputFile);
        if (status == kStatusOk && closed < 0) {
            status = kStatusWriteFailed;
        }
    }
    vecFree(&context.drawingCopy);
    return status;
}
