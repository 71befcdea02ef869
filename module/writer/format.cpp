// The writer's formatted output: the printf subset its texts use, with numbers
// rounded the same way on every platform, and one kernel write per text.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "filter/status.h"
#include "kernel/pixelcore.h"
#include "kernel/platform.h"
#include "writer/writer.h"

namespace {

enum : int32_t {
    kDefaultDecimals = 6,  // what a bare %f prints
    kMaxDecimals = 9,      // the scale 10^9 keeps the fraction's digits exact
    kWholeDigits = 400,    // room for the largest finite double's integer part
};

// The text being formed; `length` excludes the terminator.
struct TextSink {
    char* text;
    int32_t capacity;
    int32_t length;
};

}  // namespace

// The value rounded to a double, whatever precision x87 registers would keep.
static double storedDouble(double value) {
    volatile double stored = value;
    return stored;
}

static int32_t appendChar(TextSink* sink, char c) {
    if (sink->length + 1 >= sink->capacity) {
        return kStatusWriteFailed;
    }
    sink->text[sink->length++] = c;
    sink->text[sink->length] = '\0';
    return kStatusOk;
}

static int32_t appendText(TextSink* sink, const char* text) {
    for (; *text != '\0'; ++text) {
        if (appendChar(sink, *text) != kStatusOk) {
            return kStatusWriteFailed;
        }
    }
    return kStatusOk;
}

// Decimal digits of a non-negative integer, most significant first, with at
// least `minimumDigits` digits (zero-padded). Values of 32 bits, nearly all of
// them, are split without 64-bit division.
static int32_t appendUnsigned(TextSink* sink, uint64_t value, int32_t minimumDigits) {
    char digits[24];
    int32_t count = 0;
    if (value <= UINT32_MAX) {
        uint32_t narrow = static_cast<uint32_t>(value);
        do {
            digits[count++] = static_cast<char>('0' + narrow % 10);
            narrow /= 10;
        } while (narrow != 0);
    } else {
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
    }
    while (count < minimumDigits && count < static_cast<int32_t>(sizeof(digits))) {
        digits[count++] = '0';
    }
    if (sink->length + count >= sink->capacity) {
        return kStatusWriteFailed;  // the caller drops the partial text
    }
    char* out = sink->text + sink->length;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = digits[count - 1 - i];
    }
    sink->length += count;
    sink->text[sink->length] = '\0';
    return kStatusOk;
}

static int32_t appendInteger(TextSink* sink, int32_t value) {
    int64_t wide = value;
    if (wide < 0) {
        if (appendChar(sink, '-') != kStatusOk) {
            return kStatusWriteFailed;
        }
        wide = -wide;
    }
    return appendUnsigned(sink, static_cast<uint64_t>(wide), 1);
}

// The integer part of a non-negative, integer-valued double. Beyond 2^64 every
// double is an integer already, so the C library prints it without rounding.
static int32_t appendWhole(TextSink* sink, double whole) {
    if (whole < 18446744073709551616.0) {
        return appendUnsigned(sink, static_cast<uint64_t>(whole), 1);
    }
    char digits[kWholeDigits];
    const int written = std::snprintf(digits, sizeof(digits), "%.0f", whole);
    if (written < 0 || written >= static_cast<int>(sizeof(digits))) {
        return kStatusWriteFailed;
    }
    return appendText(sink, digits);
}

// Fixed-point with `decimals` digits after the point (none and no point for 0).
// The fraction is scaled exactly: fma gives the rounding error of the scaled
// value, so an exact half is told from a value just beside it, and halves go
// away from zero whatever the platform's printf or rounding mode would do.
static int32_t appendFixed(TextSink* sink, double value, int32_t decimals) {
    if (!std::isfinite(value) || decimals < 0 || decimals > kMaxDecimals) {
        return kStatusWriteFailed;
    }
    // A negative value keeps its "-" even when it rounds to zero; a zero does
    // not, whatever its sign bit (a mirrored 0 must read back as the same 0).
    const bool negative = value < 0.0;
    const double magnitude = std::fabs(value);
    double whole = std::floor(magnitude);
    const double fraction = magnitude - whole;  // exact, in [0, 1)
    double scale = 1.0;
    uint64_t scaleUnits = 1;
    for (int32_t i = 0; i < decimals; ++i) {
        scale *= 10.0;
        scaleUnits *= 10;
    }
    const double scaled = storedDouble(fraction * scale);
    const double error = std::fma(fraction, scale, -scaled);  // exact: true - scaled
    const double units = std::floor(scaled);
    const double rest = scaled - units;
    const bool roundUp = rest > 0.5 || (rest == 0.5 && error >= 0.0);
    uint64_t digits = static_cast<uint64_t>(units) + (roundUp ? 1u : 0u);
    if (digits >= scaleUnits) {
        digits -= scaleUnits;
        whole += 1.0;  // only below 2^52, where a fraction exists and this is exact
    }
    int32_t status = kStatusOk;
    if (negative) {
        status = appendChar(sink, '-');
    }
    if (status == kStatusOk) {
        status = appendWhole(sink, whole);
    }
    if (status == kStatusOk && decimals > 0) {
        status = appendChar(sink, '.');
        if (status == kStatusOk) {
            status = appendUnsigned(sink, digits, decimals);
        }
    }
    return status;
}

// One conversion after its '%'; `*cursor` is moved past it.
static int32_t appendConversion(TextSink* sink, const char** cursor, va_list* arguments) {
    const char* at = *cursor;
    int32_t decimals = kDefaultDecimals;
    if (*at == '.') {
        ++at;
        decimals = 0;
        int32_t digitCount = 0;
        while (*at >= '0' && *at <= '9' && digitCount < 2) {
            decimals = decimals * 10 + (*at - '0');
            ++at;
            ++digitCount;
        }
        if (*at != 'f') {
            return kStatusWriteFailed;
        }
    }
    const char conversion = *at;
    if (conversion == '\0') {
        return kStatusWriteFailed;
    }
    *cursor = at + 1;
    switch (conversion) {
        case '%':  // a literal percent sign
            return appendChar(sink, '%');
        case 'd':  // int32
            return appendInteger(sink, va_arg(*arguments, int));
        case 'f':  // double, fixed-point
            return appendFixed(sink, va_arg(*arguments, double), decimals);
        default:
            return kStatusWriteFailed;
    }
}

// Forms the text into `sink`; its length is known without a pass over it.
static int32_t formatInto(TextSink* sink, const char* format, va_list arguments) {
    if (sink->text == nullptr || sink->capacity < 1) {
        return kStatusWriteFailed;
    }
    sink->text[0] = '\0';
    if (format == nullptr) {
        return kStatusOk;
    }
    va_list list;
    va_copy(list, arguments);
    int32_t status = kStatusOk;
    const char* cursor = format;
    while (status == kStatusOk && *cursor != '\0') {
        const char c = *cursor++;
        status = c == '%' ? appendConversion(sink, &cursor, &list) : appendChar(sink, c);
    }
    va_end(list);
    if (status != kStatusOk) {
        sink->text[0] = '\0';
        sink->length = 0;
    }
    return status;
}

int32_t formatTextList(char* text, int32_t capacity, const char* format, va_list arguments) {
    TextSink sink = {text, capacity, 0};
    return formatInto(&sink, format, arguments);
}

int32_t formatText(char* text, int32_t capacity, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int32_t status = formatTextList(text, capacity, format, arguments);
    va_end(arguments);
    return status;
}

int32_t writeText(WriterContext* context, const char* format, ...) {
    char text[kWriterTextBytes];
    va_list arguments;
    va_start(arguments, format);
    TextSink sink = {text, kWriterTextBytes, 0};
    const int32_t status = formatInto(&sink, format, arguments);
    va_end(arguments);
    if (status != kStatusOk) {
        return status;
    }
    // The length is the operating system's count of the text, as on every
    // platform the module is built for (the text holds no NUL of its own).
    if (krnWrite(context->outputFile, text, lstrlenA(text)) < 0) {
        return kStatusWriteFailed;
    }
    return kStatusOk;
}
