// The numbers of the writer's texts that take the long way: whole parts of
// 2^31 and more, values that have no text at all, and numbers formed close to
// the start of their text. Out of line: a board's coordinates never need it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "writer/text.h"

namespace writertext {

namespace {

enum : int32_t {
    kWholeDigits = 400,  // room for the largest finite double's integer part
    // The longest real: a sign, the whole digits, a point and nine decimals.
    kLongRoom = 1 + kWholeDigits + 1 + kMaxDecimals,
};

}  // namespace

// `count` characters placed to end just before `end`, when they fit in
// `room`; their first, or null.
static char* placeBefore(char* end, int32_t room, const char* text, int32_t count) {
    if (count > room) {
        return nullptr;
    }
    std::memcpy(end - count, text, static_cast<size_t>(count));
    return end - count;
}

// The digits of an integer-valued double of 2^31 or more, ending just before
// `end` (room for kWholeDigits of them); the first one's address, or null.
// Below 2^64 the 64-bit integer gives them; beyond, every double is an
// integer already, so the C library prints it without rounding.
static char* wholeDigitsBefore(char* end, double whole) {
    if (whole < 18446744073709551616.0) {
        uint64_t value = static_cast<uint64_t>(whole);
        do {
            *--end = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        return end;
    }
    char digits[kWholeDigits + 1];
    const int written = std::snprintf(digits, sizeof(digits), "%.0f", whole);
    if (written < 0 || written > kWholeDigits) {
        return nullptr;
    }
    end -= written;
    std::memcpy(end, digits, static_cast<size_t>(written));
    return end;
}

char* formFixedOutOfLine(char* end, int32_t room, double value, int32_t decimals) {
    if (!std::isfinite(value)) {
        return nullptr;
    }
    char text[kLongRoom];
    char* const textEnd = text + kLongRoom;
    const double magnitude = std::fabs(value);
    char* start;
    if (magnitude < kShortLimit) {
        start = formFixedBefore(textEnd, kLongRoom, value, decimals);  // the short form
    } else {
        double whole = std::floor(magnitude);
        uint32_t carry;
        const uint32_t digits = roundFraction(magnitude - whole, decimals, &carry);
        whole += static_cast<double>(carry);  // exact: a fraction exists only below 2^52
        start = wholeDigitsBefore(fractionBefore(textEnd, digits, decimals), whole);
        if (start != nullptr && value < 0.0) {
            *--start = '-';
        }
    }
    if (start == nullptr) {
        return nullptr;
    }
    return placeBefore(end, room, start, static_cast<int32_t>(textEnd - start));
}

char* formIntegerOutOfLine(char* end, int32_t room, int32_t value) {
    char text[kIntegerRoom];
    char* const textEnd = text + kIntegerRoom;
    const char* start = formIntegerBefore(textEnd, kIntegerRoom, value);  // any int32
    return placeBefore(end, room, start, static_cast<int32_t>(textEnd - start));
}

}  // namespace writertext
