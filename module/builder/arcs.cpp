// Placeholder: replaced by the real implementation.
#include "reader/reader.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

void arcCentreFromOffset(GraphicsState* state, double value, int32_t isI) {  }
int32_t drawArc(DrawingRecord* drawing, GraphicsState* state, double startX, double endX, double startY, double endY, double centreX, double centreY, double rotation, int32_t penWidthX, int32_t penWidthY, int32_t regionFlag) { return 1; }
double arcRadius(double centreX, double centreY, double x, double y) { return 0.0; }
double referenceAngle(double centreX, double centreY, double x, double y) { return 0.0; }
int32_t quadrantOf(double x, double y, double centreX, double centreY) { return 1; }
double fullAngle(int32_t quadrant, double referenceAngle) { return 0.0; }
