// Painting of a drawing into the bitmap behind a device context.
#include "drawingstate.h"

using namespace vecstate;

extern "C" {

VECTORCORE_API int32_t vecPaint(DeviceContextHandle dc, DrawingRecord* drawing, int32_t) {
    if (dc == nullptr || stateOf(drawing) == nullptr) {
        return kInvalid;
    }
    return kOk;
}

}  // extern "C"
