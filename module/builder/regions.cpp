// Placeholder: replaced by the real implementation.
#include "reader/reader.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

int32_t beginContour(RegionContour* region, GraphicsState* state) { return 1; }
int32_t continueContour(DrawingRecord* drawing, RegionContour* region, GraphicsState* state) { return 1; }
int32_t endRegion(DrawingRecord* drawing, RegionContour* region, GraphicsState* state) { return 1; }
