// Placeholder: replaced by the real implementation.
#include "reader/reader.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

int32_t executeGCode(ParserContext* context, RegionContour* region, int32_t code) { return 1; }
int32_t runCoordinateBlock(ParserContext* context, RegionContour* region) { return 1; }
int32_t handleDCode(ParserContext* context, RegionContour* region) { return 1; }
int32_t readCoordinateBlock(ParserContext* context, RegionContour* region) { return 1; }
double convertCoordinate(const GraphicsState* state, double value, int32_t axis) { return 0.0; }
void selectCurrentAperture(ParserContext* context, int32_t dCode) {  }
int32_t skipComment(ParserContext* context) { return 1; }
void makeApertureCurrent(ParserContext* context, Aperture* entry) { }
