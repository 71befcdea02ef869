// The operation codes of Gerber: D01 draws (exposure on), D02 moves (exposure
// off), D03 flashes; D10 and above select apertures. The readers keep the last
// operation as its number, the writer writes it.
#pragma once

#include <cstdint>

enum DCode : int32_t { kDraw = 1, kMove = 2, kFlash = 3, kFirstApertureCode = 10 };
