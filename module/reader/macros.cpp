// Placeholder: replaced by the real implementation.
#include "reader/reader.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

int32_t appendMacro(ParserContext* context) { return 1; }
int32_t parseApertureMacro(ParserContext* context) { return 1; }
ApertureMacro* findMacro(ApertureMacro* first, const char* name) { return nullptr; }
int32_t evaluateMacro(Aperture* aperture, ApertureMacro* macro) { return 1; }
double nextMacroValue(Aperture* aperture, ApertureMacro* macro) { return 0.0; }
double applyMacroOperator(double* term, double sum, char op, double operand) { return 0.0; }
