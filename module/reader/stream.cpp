// Placeholder: replaced by the real implementation.
#include "reader/reader.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

int32_t openStream(CharStream* stream, int32_t file) { return 1; }
void resetBuffer(CharStream* stream) {  }
int32_t fillBuffer(CharStream* stream) { return 1; }
char advance(CharStream* stream) { return '\0'; }
char currentChar(CharStream* stream) { return '\0'; }
int32_t stepBack(CharStream* stream) { return 1; }
int32_t isNotBlank(ParserContext* context) { return 1; }
int32_t skipBlanks(ParserContext* context) { return 1; }
int32_t readInteger(ParserContext* context, int32_t maxDigits) { return 1; }
double readReal(ParserContext* context, int32_t maxChars) { return 0.0; }
