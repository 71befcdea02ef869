// Placeholder: replaced by the real implementation.
#include "reader/reader.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

int32_t executeOperation(DrawingRecord* drawing, Aperture** currentAperture, GraphicsState* state, RegionContour* region) { return 1; }
int32_t useStandardAperture(DrawingRecord* drawing, Aperture** currentAperture, GraphicsState* state, int32_t isDraw) { return 1; }
int32_t useCircleAperture(DrawingRecord* drawing, Aperture** currentAperture, GraphicsState* state, int32_t isDraw) { return 1; }
int32_t useRectangleAperture(DrawingRecord* drawing, Aperture** currentAperture, GraphicsState* state, int32_t isDraw) { return 1; }
int32_t useObroundAperture(DrawingRecord* drawing, Aperture** currentAperture, GraphicsState* state, int32_t isDraw) { return 1; }
int32_t usePolygonAperture(DrawingRecord* drawing, Aperture** currentAperture, GraphicsState* state, int32_t isDraw) { return 1; }
int32_t strokeWithWidth(DrawingRecord* drawing, GraphicsState* state, int32_t widthX, int32_t widthY) { return 1; }
int32_t strokeLine(DrawingRecord* drawing, GraphicsState* state, int32_t widthX, int32_t widthY) { return 1; }
int32_t flashCircle(DrawingRecord* drawing, GraphicsState* state, double diameter, int32_t hole) { return 1; }
int32_t flashRectangle(DrawingRecord* drawing, GraphicsState* state, double width, double height, int32_t hole) { return 1; }
int32_t flashObround(DrawingRecord* drawing, GraphicsState* state, double width, double height) { return 1; }
int32_t flashPolygon(DrawingRecord* drawing, GraphicsState* state, double diameter, double vertexCount, double rotation) { return 1; }
int32_t flashRegularPolygon(DrawingRecord* drawing, GraphicsState* state, double offsetX, double offsetY, double diameter, int32_t vertexCount, double rotation) { return 1; }
