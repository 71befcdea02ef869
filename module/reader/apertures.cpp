// Placeholder: replaced by the real implementation.
#include "reader/reader.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

int32_t appendAperture(ParserContext* context) { return 1; }
int32_t parseApertureDefinition(ParserContext* context) { return 1; }
Aperture* findAperture(Aperture* first, int32_t dCode) { return nullptr; }
int32_t skipToDLetter(ParserContext* context) { return 1; }
