// Powers of ten that are exact doubles, for the reader's and the writer's
// numbers: a product or quotient by one of them is rounded once. That holds
// only where every double operation is rounded to a double, as SSE2
// arithmetic is (the build sets -msse2 -mfpmath=sse); x87 registers would
// keep 80 bits and change values, keys and last digits.
#pragma once

#include <cfloat>
#include <cstdint>

static_assert(FLT_EVAL_METHOD == 0, "numbers need double arithmetic rounded at every step");

inline constexpr double kTenPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
enum : int32_t { kLargestTenPower = 22 };
