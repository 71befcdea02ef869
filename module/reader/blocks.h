// What the two readers of a coordinate block share: the conversion of a word's
// number into file units, for the general word-by-word loop and for the plain
// block's scan over the window (plainblock.h).
#pragma once

#include <cstdint>

#include "reader/reader.h"
#include "text/tenpowers.h"

// value times 10 to the power `exponent`.
inline double shiftDecimal(double value, int32_t exponent) {
    while (exponent > kLargestTenPower) {
        value *= kTenPowers[kLargestTenPower];
        exponent -= kLargestTenPower;
    }
    while (exponent < -kLargestTenPower) {
        value /= kTenPowers[kLargestTenPower];
        exponent += kLargestTenPower;
    }
    return exponent >= 0 ? value * kTenPowers[exponent] : value / kTenPowers[-exponent];
}

// A number in file units, placed by the offsets, the mirror and the scale factor.
inline double placeCoordinate(const GraphicsState* state, double value, int32_t axis) {
    if (axis == 1) {
        return (value + state->offsetA + state->imageOffsetA) * (state->mirrorA * state->scaleA);
    }
    return (value + state->offsetB + state->imageOffsetB) * (state->mirrorB * state->scaleB);
}

// Leading-zero words keep the number reader's shift off its reserved values
// (-9 and -1 become -9.00001 and -1.00001); trailing-zero words are exact.
inline bool keepsReservedShift(const GraphicsState* state, double value) {
    return state->zeroOmission != 'T' && (value == kRealNoNumber || value == kRealNoMemory);
}

// convertCoordinateWord for a value already shifted as keepsReservedShift
// asks, built into both block readers: it runs for every word.
inline __attribute__((always_inline)) double convertWord(const GraphicsState* state, double value,
                                                         int32_t digits, int32_t axis) {
    if (state->zeroOmission == 'T') {
        // Trailing zeros omitted: the digits written are the leading ones of
        // the format's, so the first integer-digit count of them stand before
        // the point, however many follow. A number written with a point
        // places its decimals itself.
        if (digits >= 0) {
            const int32_t integerDigits = axis == 1 ? state->xIntegerDigits : state->yIntegerDigits;
            value = shiftDecimal(value, integerDigits - digits);
        }
        return placeCoordinate(state, value, axis);
    }
    // The format's scale, on the number as readReal gives it.
    return placeCoordinate(state, state->coordinateScale * value, axis);
}
