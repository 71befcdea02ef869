// vectorcore operations beyond those the module calls, for the host and the
// tests: counting and describing what a drawing holds.
#pragma once

#include "vectorcore.h"

extern "C" {

// Objects in the drawing (all layers).
VECTORCORE_API int32_t vecObjectCount(DrawingRecord* drawing);
// Layers in the drawing, in the order they were added.
VECTORCORE_API int32_t vecLayerCount(DrawingRecord* drawing);
// The 0-based index of the layer holding the object, -1 when unknown.
VECTORCORE_API int32_t vecGetObjectLayer(DrawingRecord* drawing, const ObjectReference* object);
// Copies the name of layer `index` (NUL-terminated, cut to `size`); 1, or 0 for no such layer.
VECTORCORE_API int32_t vecGetLayerName(DrawingRecord* drawing, int32_t index, char* name,
                                       int32_t size);
// Bounds of every object's geometry, pen widths included; 1, or 0 when the
// drawing has no finite geometry.
VECTORCORE_API int32_t vecGetExtents(DrawingRecord* drawing, double* minX, double* minY,
                                     double* maxX, double* maxY);

}  // extern "C"
