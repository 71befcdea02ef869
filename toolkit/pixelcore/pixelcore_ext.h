// pixelcore operations beyond those the module calls, for the other toolkit
// parts (vectorcore paints into the bitmap behind a device context).
#pragma once

#include "pixelcore.h"

extern "C" {

// The bitmap a device context draws into, or null for an invalid context.
PIXELCORE_API BitmapRecord* krnBitmapOfDC(DeviceContextHandle dc);

}  // extern "C"
