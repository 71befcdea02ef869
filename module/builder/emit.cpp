// Placeholder: replaced by the real implementation.
#include "reader/reader.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

int32_t emitLine(DrawingRecord* drawing, double x1, double y1, double x2, double y2, int32_t penWidthX, int32_t penWidthY, double rotation, int32_t dark) { return 1; }
int32_t emitRectangle(DrawingRecord* drawing, double x1, double y1, double x2, double y2, double rotation, int32_t dark) { return 1; }
int32_t emitPolygon(DrawingRecord* drawing, PointRecord* points, int32_t count, double rotation, int32_t dark) { return 1; }
int32_t emitCircle(DrawingRecord* drawing, double cx, double cy, double radius, int32_t dark) { return 1; }
int32_t emitArc(DrawingRecord* drawing, double cx, double cy, double radius, double startAngle, double sweepAngle, double rotation, int32_t penWidthX, int32_t penWidthY, int32_t dark) { return 1; }
int32_t emitChord(DrawingRecord* drawing, double cx, double cy, double radius, double startAngle, double sweepAngle, int32_t dark) { return 1; }
void makePen(DrawingRecord* drawing, PenRecord* pen, int32_t widthX, int32_t widthY, int32_t dark) {  }
void makeBrush(DrawingRecord* drawing, BrushRecord* brush, int32_t dark) {  }
int32_t addDefaultLayer(DrawingRecord* drawing) { return 1; }
int32_t isDarkObject(int32_t operation, int32_t layerClear, int32_t imageNegative) { return 1; }
