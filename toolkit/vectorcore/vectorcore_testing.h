// Test-only controls of the vector kernel. Only the test build of the library
// has them (vectorcore_testing, built with VECTORCORE_TESTING); the module
// never includes this header, tests do.
#pragma once

#include "sdk/vectorcore.h"

extern "C" {

// Objects added to or changed in the drawing from now on are kept whole, one
// heap block each with the full descriptor, instead of as compact records;
// tests compare what both forms hand out. 1, or -13 for no drawing.
VECTORCORE_API int32_t vecTestKeepWhole(DrawingRecord* drawing, int32_t whole);

// The drawing's extents folded over its objects one by one on this thread,
// the way vecGetExtents folded them before it measured in chunks on several
// threads; tests compare the two. As vecGetExtents.
VECTORCORE_API int32_t vecTestExtentsOneByOne(DrawingRecord* drawing, double* minX, double* minY,
                                              double* maxX, double* maxY);

// How vecPaint paints from now on: 0 (the start) objects of one colour
// together as shapes; 1 every object as a figure of its own, one tile at a
// time (the painter the shapes are measured against); 2 the same without
// anti-aliasing, one sample per pixel (a reference of true coverage when the
// drawing is painted at a multiple of the size and averaged back). Strokes
// are at least `thinnestStroke` pixels wide (1 at the start).
VECTORCORE_API void vecTestSetPaintMode(int32_t mode, double thinnestStroke);

// The side of vecPaint's tiles in pixels from now on (0, the start: chosen
// from the drawing), and whether it paints on as many threads as
// vecSetPaintThreads allows however small the drawing (0 at the start).
VECTORCORE_API void vecTestSetPaintSplit(int32_t tileSide, int32_t forceThreads);

// The order vecPaint's tiles are painted in from now on: 0 (the start)
// chosen tile by tile from how deep its objects pile up; 1 every tile in
// drawing order, back to front; 2 every tile front to back, the last object
// first and those hidden under it skipped.
VECTORCORE_API void vecTestSetPaintOrder(int32_t order);

}  // extern "C"
