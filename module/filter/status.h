// The statuses every operation of the module returns. 1 is success, 0 means
// nothing produced or malformed input, 2 a benign skip, negatives failures.
// Kernel statuses reuse these codes and pass up unchanged.
#pragma once

#include <cstdint>

enum Status : int32_t {
    kStatusOk = 1,
    kStatusNothing = 0,  // nothing drawn, malformed reader input, no outline
    kStatusSkipped = 2,  // abandoned block, degenerate arc, empty primitive
    kStatusNoMemory = -1,
    kStatusWriteFailed = -5,
    kStatusNoByte = -7,     // the stream's read returned no byte (internal)
    kStatusNotGerber = -9,  // not Gerber text, unsupported mode, missing number
    kStatusNoDrawing = -13,
    kStatusCannotOpen = -14,
};
