// Placeholder: replaced by the real implementation.
#include "reader/reader.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

int32_t flashMacroAperture(DrawingRecord* drawing, Aperture** currentAperture, GraphicsState* state, int32_t isDraw) { return 1; }
int32_t flashMacroCircle(DrawingRecord* drawing, GraphicsState* state, double* values, int32_t count) { return 1; }
int32_t flashMacroVectorLine(DrawingRecord* drawing, GraphicsState* state, double* values, int32_t count) { return 1; }
int32_t flashMacroCentreLine(DrawingRecord* drawing, GraphicsState* state, double* values, int32_t count) { return 1; }
int32_t flashMacroLowerLeftLine(DrawingRecord* drawing, GraphicsState* state, double* values, int32_t count) { return 1; }
int32_t flashMacroOutline(DrawingRecord* drawing, GraphicsState* state, double* values, int32_t count) { return 1; }
int32_t flashMacroPolygon(DrawingRecord* drawing, GraphicsState* state, double* values, int32_t count) { return 1; }
int32_t flashMacroMoire(DrawingRecord* drawing, GraphicsState* state, double* values, int32_t count) { return 1; }
int32_t flashMacroThermal(DrawingRecord* drawing, GraphicsState* state, double* values, int32_t count) { return 1; }
