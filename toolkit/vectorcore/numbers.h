// Small numeric helpers for the painter's inner loops. On 32-bit x86 without
// SSE4.1 the library's floor, ceil, fmin and fmax are calls, several per
// object and per row; these are the same results inline for the numbers the
// painter gives them.
#pragma once

#include <cmath>
#include <cstdint>

namespace vecpaint {

// The smaller and the larger of two numbers that are not NaN.
inline double lesser(double a, double b) {
    return a < b ? a : b;
}
inline double greater(double a, double b) {
    return a > b ? a : b;
}

// floor and ceil, inline within the range of a 32-bit integer.
inline double floorOf(double x) {
    if (x > -2e9 && x < 2e9) {
        const double t = static_cast<double>(static_cast<int32_t>(x));
        return t > x ? t - 1.0 : t;
    }
    return std::floor(x);
}
inline double ceilOf(double x) {
    if (x > -2e9 && x < 2e9) {
        const double t = static_cast<double>(static_cast<int32_t>(x));
        return t < x ? t + 1.0 : t;
    }
    return std::ceil(x);
}

}  // namespace vecpaint
