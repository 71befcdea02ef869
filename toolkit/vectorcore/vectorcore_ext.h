// vectorcore operations beyond those the module calls, for the host and the
// tests: counting and describing what a drawing holds.
#pragma once

#include "sdk/vectorcore.h"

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

// One line describing the object (no line break), NUL-terminated and cut to
// `size`; returns the length written, or -13 for an unknown object. Format:
//   <kind> layer=<index> <geometry> pen=<widthX>/<widthY>/<colour> [brush=<colour>|hollow]
// kinds: point line rectangle polyline bezier polygon ellipse circle arc outline pie chord
// path flagged-outline; colours are six lower-case hex digits of the 0x00BBGGRR value;
// numbers are printed with "%.10g"; points are (x,y). Geometry by kind:
//   point: at=(x,y)          line: (x1,y1)->(x2,y2)        rectangle: (x1,y1)-(x2,y2)
//   polyline, bezier, polygon: n=<count> (x,y) (x,y) ...
//   ellipse: centre=(x,y) rx=<rx> ry=<ry>                 circle: centre=(x,y) r=<r>
//   arc, pie, chord: centre=(x,y) r=<r> start=<degrees> sweep=<degrees>
//   outline, flagged-outline, path: n=<count> (x,y)/<type byte> ...
// The brush part appears only for kinds that carry a brush (rectangle, polygon,
// ellipse, circle, pie, chord); "hollow" for brush style 1.
VECTORCORE_API int32_t vecDescribeObject(DrawingRecord* drawing, const ObjectReference* object,
                                         char* text, int32_t size);

// The most threads vecPaint uses from now on, for every drawing; 0 (the start)
// for one per core. With 1 each tile of the bitmap is painted on one surface.
VECTORCORE_API void vecSetPaintThreads(int32_t threads);

}  // extern "C"
