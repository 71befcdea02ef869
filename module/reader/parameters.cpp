// Placeholder: replaced by the real implementation.
#include "reader/reader.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

int32_t parseAxisSelect(ParserContext* context) { return 1; }
int32_t parseFormat(ParserContext* context) { return 1; }
int32_t parseMirror(ParserContext* context) { return 1; }
int32_t parseMode(ParserContext* context) { return 1; }
int32_t parseOffset(ParserContext* context) { return 1; }
int32_t parseScaleFactor(ParserContext* context) { return 1; }
int32_t parseImageOffset(ParserContext* context) { return 1; }
int32_t parseImagePolarity(ParserContext* context) { return 1; }
int32_t parseImageRotation(ParserContext* context) { return 1; }
int32_t parseLayerPolarity(ParserContext* context) { return 1; }
int32_t skipParameter(ParserContext* context) { return 1; }
