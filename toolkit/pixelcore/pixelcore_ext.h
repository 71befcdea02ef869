// pixelcore operations beyond those the module calls, for the other toolkit
// parts (vectorcore paints into the bitmap behind a device context).
#pragma once

#include "sdk/pixelcore.h"

#if defined(_WIN32)
#include <windows.h>
#endif

extern "C" {

// The bitmap a device context draws into, or null for an invalid context.
PIXELCORE_API BitmapRecord* krnBitmapOfDC(DeviceContextHandle dc);

#if defined(_WIN32)
// The GDI memory device context behind a device context, with the bitmap's DIB
// section selected into it (the first context made for a bitmap only); null
// for an invalid context.
PIXELCORE_API HDC krnNativeDCOf(DeviceContextHandle dc);
#endif

}  // extern "C"
