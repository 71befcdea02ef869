// Placeholder: replaced by the real implementation.
#include "reader/reader.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

int32_t parseGerber(ParserContext* context, int32_t file) { return 1; }
int32_t setUpContext(ParserContext* context) { return 1; }
void resetGraphicsState(GraphicsState* state, int32_t emitObjects) {  }
void tearDownContext(ParserContext* context) {  }
