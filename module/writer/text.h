// The writer's texts: the one way a number becomes digits, and the hand-over
// of a formed text to the kernel. Numbers are formed backwards, from their
// last digit, so that none needs its digits counted first; the pieces that
// hold them (words.cpp) are formed backwards too, writeText copies each
// number into place. Inline, because the pieces of every draw block are
// formed with them.
#pragma once

#include <cmath>
#include <cstdint>

#include "sdk/pixelcore.h"
#include "sdk/platform.h"
#include "sdk/status.h"
#include "text/tenpowers.h"
#include "writer/writer.h"

namespace writertext {

enum : int32_t {
    kMaxDecimals = 9,   // the scale 10^9 keeps the fraction's digits exact and in 32 bits
    kIntegerRoom = 11,  // the longest %d: a sign and ten digits
    kShortRoom = 21,    // the longest short-form real: a sign, ten digits, a point, nine decimals
};

// 10^0 to 10^9 as integers (as doubles: kTenPowers).
inline constexpr uint32_t kScaleUnits[kMaxDecimals + 1] = {
    1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u};

// Magnitudes below this have their whole part in an int32: the short form.
constexpr double kShortLimit = 2147483648.0;

// "00" to "99": two digits per division.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of `value` ending just before `end`; the first one's address.
inline char* digitsBefore(char* end, uint32_t value) {
    while (value >= 100) {
        const uint32_t pair = (value % 100) * 2;
        value /= 100;
        end -= 2;
        end[0] = kDigitPairs[pair];
        end[1] = kDigitPairs[pair + 1];
    }
    if (value >= 10) {
        end -= 2;
        end[0] = kDigitPairs[value * 2];
        end[1] = kDigitPairs[value * 2 + 1];
    } else {
        *--end = static_cast<char>('0' + value);
    }
    return end;
}

// The `decimals` digits of a rounded fraction, zero-padded, after a '.', all
// ending just before `end`; nothing for no decimals. Where the '.' went.
inline char* fractionBefore(char* end, uint32_t digits, int32_t decimals) {
    if (decimals == 0) {
        return end;
    }
    char* const point = end - decimals - 1;
    char* first = digitsBefore(end, digits);
    while (first > point + 1) {
        *--first = '0';
    }
    *point = '.';
    return point;
}

// `fraction` (in [0, 1)) rounded to `decimals` digits, exact halves away
// from zero: its digits, and in `*carry` 1 when they reached 10^decimals and
// the whole part goes up by one. The fraction is scaled exactly: where the
// scaled value came out as a half, fma gives its rounding error, so an exact
// half is told from a value just beside it whatever the platform's printf or
// rounding mode would do.
inline uint32_t roundFraction(double fraction, int32_t decimals, uint32_t* carry) {
    if (decimals == 0) {
        // Scaled by 1 the fraction is its own rest, with no rounding error.
        *carry = fraction >= 0.5 ? 1u : 0u;
        return 0;
    }
    const double scaled = fraction * kTenPowers[decimals];
    const uint32_t units = static_cast<uint32_t>(static_cast<int32_t>(scaled));
    const double rest = scaled - static_cast<double>(units);  // exact
    const bool roundUp =
        rest > 0.5 || (rest == 0.5 && std::fma(fraction, kTenPowers[decimals], -scaled) >= 0.0);
    uint32_t digits = units + (roundUp ? 1u : 0u);
    *carry = 0;
    if (digits >= kScaleUnits[decimals]) {
        digits -= kScaleUnits[decimals];
        *carry = 1;
    }
    return digits;
}

// formFixedBefore and formIntegerBefore where the short form does not apply
// or may not fit: magnitudes of 2^31 and more (64-bit or the C library's
// digits), values that are not finite (null), and little room.
// In text.cpp.
char* formFixedOutOfLine(char* end, int32_t room, double value, int32_t decimals);
char* formIntegerOutOfLine(char* end, int32_t room, int32_t value);

// What %.<decimals>f prints for `value` (%.0f: no point), formed backwards to
// end just before `end` in at most `room` characters; its first character. Exact halves go away
// from zero; a negative value keeps its "-" even when it rounds to zero, a zero has none, whatever
// its sign bit (a mirrored 0 must read back as the same 0). Null, with nothing written, when the
// text needs more room, the value is not finite or `decimals` is outside 0 to 9.
inline char* formFixedBefore(char* end, int32_t room, double value, int32_t decimals) {
    if (decimals < 0 || decimals > kMaxDecimals) {
        return nullptr;
    }
    const double magnitude = std::fabs(value);
    if (!(magnitude < kShortLimit) || room < kShortRoom) {
        return formFixedOutOfLine(end, room, value, decimals);
    }
    // Below 2^31 the whole part is the int32 conversion and the fraction exact.
    const uint32_t whole = static_cast<uint32_t>(static_cast<int32_t>(magnitude));
    uint32_t carry;
    const uint32_t digits = roundFraction(magnitude - static_cast<double>(whole), decimals, &carry);
    char* start = digitsBefore(fractionBefore(end, digits, decimals), whole + carry);
    if (value < 0.0) {
        *--start = '-';
    }
    return start;
}

// What %d prints for `value`, formed backwards as formFixedBefore forms; null
// when it needs more than `room` characters.
inline char* formIntegerBefore(char* end, int32_t room, int32_t value) {
    if (room < kIntegerRoom) {
        return formIntegerOutOfLine(end, room, value);
    }
    // The magnitude in 32 bits unsigned holds INT32_MIN's too.
    const uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char* start = digitsBefore(end, magnitude);
    if (value < 0) {
        *--start = '-';
    }
    return start;
}

// Plain text placed to end just before `end`; its first character, or null
// when it needs more than `room` characters. The writer's texts are a few
// characters: both loops stop at the terminator, so they stay loops and do
// not become calls to the C library for a handful of bytes.
inline char* plainBefore(char* end, int32_t room, const char* text) {
    int32_t length = 0;
    while (text[length] != '\0' && length <= room) {
        ++length;
    }
    if (length > room) {
        return nullptr;
    }
    char* const start = end - length;
    for (int32_t i = 0; text[i] != '\0'; ++i) {
        start[i] = text[i];
    }
    return start;
}

// Hands a formed text to the kernel. The length is the operating system's
// count of the text, as on every platform the module is built for (the text
// holds no NUL of its own).
inline int32_t writeFormed(WriterContext* context, const char* text) {
    if (krnWrite(context->outputFile, text, lstrlenA(text)) < 0) {
        return kStatusWriteFailed;
    }
    return kStatusOk;
}

}  // namespace writertext
