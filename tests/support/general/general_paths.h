// The module's reader and builder built a second time with
// GERBER_GENERAL_PATHS_ONLY: the scans straight over the window are left out,
// so every coordinate block is read word by word and every integer character
// by character. The equivalence tests run the same text through these and
// through the shipped paths and compare what each leaves behind.
//
// The second build lives in a namespace of its own, so that both link into one
// test program; its records have the same layout as the shipped ones (the same
// headers), and these functions take the shipped records.
#pragma once

#include <cstdint>

struct ParserContext;
struct RegionContour;

namespace generalpaths {

int32_t parseGerber(ParserContext* context, int32_t file);
int32_t readInteger(ParserContext* context, int32_t maxDigits);
int32_t handleDCode(ParserContext* context, RegionContour* region);
int32_t executeGCode(ParserContext* context, RegionContour* region, int32_t code);
int32_t runCoordinateBlock(ParserContext* context, RegionContour* region);

}  // namespace generalpaths
