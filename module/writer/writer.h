// Gerber writer: turns a vector drawing into RS-274X text in two passes over
// a private copy (aperture definitions first, then polarity, selections and
// geometry), one kernel write per piece of text.
#pragma once

#include <cstdint>

#include "../kernel/vectorcore.h"

// Saves `drawing` as RS-274X to `fileName`; 1 on success.
int32_t writeGerber(DrawingRecord* drawing, const char* fileName);
