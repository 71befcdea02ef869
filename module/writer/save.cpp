// Placeholder: replaced by the real implementation.
#include "writer/writer.h"

int32_t writeGerber(DrawingRecord* drawing, const char* fileName) {
    return (drawing != nullptr && fileName != nullptr) ? 1 : -13;
}
