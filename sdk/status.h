// The statuses every operation of the module and of the two kernels returns.
// 1 is success, 0 means nothing produced or malformed input, 2 a benign skip,
// negatives failures. A kernel's status passes up through the module unchanged.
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
    kStatusInvalid = -13,   // no drawing, or a null or unknown record, handle or argument
    kStatusCannotOpen = -14,
};
