// Test-only controls of the vector kernel. The module never includes this
// header; tests do.
#pragma once

#include "vectorcore.h"

extern "C" {

// Objects added to or changed in the drawing from now on are kept whole, one
// heap block each with the full descriptor, instead of as compact records;
// tests compare what both forms hand out. 1, or -13 for no drawing.
VECTORCORE_API int32_t vecTestKeepWhole(DrawingRecord* drawing, int32_t whole);

// The drawing's extents folded over its objects one by one on this thread,
// the way vecGetExtents folded them before it measured in chunks on several
// threads; tests compare the two. As vecGetExtents.
VECTORCORE_API int32_t vecTestExtentsOneByOne(DrawingRecord* drawing, double* minX,
                                              double* minY, double* maxX, double* maxY);

}  // extern "C"
