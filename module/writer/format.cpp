// The writer's formatted output: the printf subset its texts use, with numbers
// rounded the same way on every platform, and one kernel write per text.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sdk/status.h"
#include "sdk/pixelcore.h"
#include "sdk/platform.h"
#include "writer/writer.h"

namespace {

enum : int32_t {
    kDefaultDecimals = 6,  // what a bare %f prints
    kMaxDecimals = 9,      // the scale 10^9 keeps the fraction's digits exact
    kWholeDigits = 400,    // room for the largest finite double's integer part
    kDrawBlock = 1,        // writeCoordinates' D codes
    kMoveBlock = 2,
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
    return kStatusOk;
}

// `count` characters as they stand: whole, or -5 and nothing when they do not fit.
static int32_t appendRun(TextSink* sink, const char* text, int32_t count) {
    if (sink->length + count >= sink->capacity) {
        return kStatusWriteFailed;
    }
    std::memcpy(sink->text + sink->length, text, static_cast<size_t>(count));
    sink->length += count;
    return kStatusOk;
}

// Plain text, a character at a time: the writer's texts are a few characters.
static int32_t appendText(TextSink* sink, const char* text) {
    int32_t length = sink->length;
    const int32_t last = sink->capacity - 1;  // the terminator's place
    for (; *text != '\0'; ++text) {
        if (length >= last) {
            return kStatusWriteFailed;
        }
        sink->text[length++] = *text;
    }
    sink->length = length;
    return kStatusOk;
}

// "00" to "99": two digits per division.
static const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of `value` ending just before `end`; the first one's address.
static inline char* digitsBefore(char* end, uint32_t value) {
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

// The number of decimal digits of `value`.
static inline int32_t decimalDigits(uint32_t value) {
    if (value < 100000) {
        if (value < 100) {
            return value < 10 ? 1 : 2;
        }
        if (value < 1000) {
            return 3;
        }
        return value < 10000 ? 4 : 5;
    }
    if (value < 10000000) {
        return value < 1000000 ? 6 : 7;
    }
    if (value < 100000000) {
        return 8;
    }
    return value < 1000000000 ? 9 : 10;
}

// Decimal digits of a non-negative integer, most significant first, with at
// least `minimumDigits` digits (zero-padded). Values of 32 bits, nearly all of
// them, are split without 64-bit division.
static int32_t appendUnsigned(TextSink* sink, uint64_t value, int32_t minimumDigits) {
    char digits[24];
    char* const end = digits + sizeof(digits);
    char* start;
    if (value <= UINT32_MAX) {
        start = digitsBefore(end, static_cast<uint32_t>(value));
    } else {
        start = end;
        do {
            *--start = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
    }
    while (end - start < minimumDigits && start > digits) {
        *--start = '0';
    }
    // On failure the caller drops the partial text.
    return appendRun(sink, start, static_cast<int32_t>(end - start));
}

// %d as the format interpreter gives it: the sign, then the magnitude's digits.
static int32_t appendSigned(TextSink* sink, int32_t value) {
    int64_t wide = value;
    if (wide < 0) {
        if (appendChar(sink, '-') != kStatusOk) {
            return kStatusWriteFailed;
        }
        wide = -wide;
    }
    return appendUnsigned(sink, static_cast<uint64_t>(wide), 1);
}

// The same digits in one step, for the pieces formed without a format.
static int32_t appendInteger(TextSink* sink, int32_t value) {
    // The magnitude in 32 bits unsigned holds INT32_MIN's too.
    const uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    const int32_t count = (value < 0 ? 1 : 0) + decimalDigits(magnitude);
    if (sink->length + count >= sink->capacity) {
        return kStatusWriteFailed;
    }
    char* const out = sink->text + sink->length;
    out[0] = '-';  // overwritten by the first digit when there is no sign
    digitsBefore(out + count, magnitude);
    sink->length += count;
    return kStatusOk;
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
            return appendSigned(sink, va_arg(*arguments, int));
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
        if (*cursor == '%') {
            ++cursor;
            status = appendConversion(sink, &cursor, &list);
            continue;
        }
        // Text up to the next conversion goes in as one run.
        const char* run = cursor;
        while (*cursor != '\0' && *cursor != '%') {
            ++cursor;
        }
        status = appendRun(sink, run, static_cast<int32_t>(cursor - run));
    }
    va_end(list);
    if (status != kStatusOk) {
        sink->length = 0;
    }
    sink->text[sink->length] = '\0';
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

// Hands a formed text to the kernel. The length is the operating system's
// count of the text, as on every platform the module is built for (the text
// holds no NUL of its own).
static inline int32_t writeFormed(WriterContext* context, const char* text) {
    if (krnWrite(context->outputFile, text, lstrlenA(text)) < 0) {
        return kStatusWriteFailed;
    }
    return kStatusOk;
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
    return writeFormed(context, text);
}

int32_t writeLiteral(WriterContext* context, const char* text) {
    return writeFormed(context, text);
}

// What %.0f prints for `value` at `out`, when the value is below 2^31 in
// magnitude: the count of characters (at most 11), or 0 for a value that needs
// the general path. There the fraction is exact (magnitude - whole) and rounds
// up from an exact half, so integer arithmetic gives appendFixed's digits; a
// negative value keeps its "-" even when it rounds to zero, a zero has none.
static inline int32_t formRounded(char* out, double value) {
    const double magnitude = std::fabs(value);
    if (!(magnitude < 2147483648.0)) {
        return 0;  // large, infinite or undefined
    }
    uint32_t whole = static_cast<uint32_t>(static_cast<int32_t>(magnitude));
    if (magnitude - static_cast<double>(whole) >= 0.5) {
        ++whole;
    }
    out[0] = '-';  // overwritten by the first digit when there is no sign
    const int32_t count = (value < 0.0 ? 1 : 0) + decimalDigits(whole);
    digitsBefore(out + count, whole);
    return count;
}

// formRounded's text, formed backwards so that no digit count is needed: the
// letter, then what %.0f prints for `value`, NUL-terminated, ending at `end`
// (which gets the NUL). The text's first character, or null for a value that
// needs the general path.
static inline char* formWordBefore(char* end, char letter, double value) {
    const double magnitude = std::fabs(value);
    if (!(magnitude < 2147483648.0)) {
        return nullptr;  // large, infinite or undefined
    }
    uint32_t whole = static_cast<uint32_t>(static_cast<int32_t>(magnitude));
    if (magnitude - static_cast<double>(whole) >= 0.5) {
        ++whole;
    }
    *end = '\0';
    char* text = digitsBefore(end, whole);
    if (value < 0.0) {
        *--text = '-';
    }
    *--text = letter;
    return text;
}

// What %.0f gives, as appendFixed(sink, value, 0) does: the short form when
// the value has one, else the general digits.
static int32_t appendRounded(TextSink* sink, double value) {
    char digits[12];
    const int32_t count = formRounded(digits, value);
    if (count == 0) {
        return appendFixed(sink, value, 0);
    }
    return appendRun(sink, digits, count);
}

// Plain text at `text` + `*length`, while it stays below `limit`; false when it does not.
static inline bool formText(char* text, int32_t* length, int32_t limit, const char* plain) {
    int32_t at = *length;
    for (; *plain != '\0'; ++plain) {
        if (at >= limit) {
            return false;
        }
        text[at++] = *plain;
    }
    *length = at;
    return true;
}

// Writes what a sink holds once forming it succeeded; the failed status otherwise.
static int32_t writeSink(WriterContext* context, TextSink* sink, int32_t status) {
    if (status != kStatusOk) {
        return status;
    }
    sink->text[sink->length] = '\0';
    return writeFormed(context, sink->text);
}

// writeWords through the sink, for texts the in-place forming leaves alone.
static int32_t writeWordsGeneral(WriterContext* context, const char* prefix, const char* letters,
                                 const double* values, const char* suffix) {
    char text[kWriterTextBytes];
    TextSink sink = {text, kWriterTextBytes, 0};
    int32_t status = appendText(&sink, prefix);
    for (int32_t i = 0; letters[i] != '\0' && status == kStatusOk; ++i) {
        status = appendChar(&sink, letters[i]);
        if (status == kStatusOk) {
            status = appendRounded(&sink, values[i]);
        }
    }
    if (status == kStatusOk) {
        status = appendText(&sink, suffix);
    }
    return writeSink(context, &sink, status);
}

int32_t writeWords(WriterContext* context, const char* prefix, const char* letters,
                   const double* values, const char* suffix) {
    // Formed in place while every value has the short form and the text fits
    // (a word is a letter and at most 11 characters); otherwise the sink decides.
    enum : int32_t { kLimit = kWriterTextBytes - 1, kWordBytes = 12 };
    char text[kWriterTextBytes];
    int32_t length = 0;
    if (!formText(text, &length, kLimit, prefix)) {
        return writeWordsGeneral(context, prefix, letters, values, suffix);
    }
    for (int32_t i = 0; letters[i] != '\0'; ++i) {
        if (length > kLimit - kWordBytes) {
            return writeWordsGeneral(context, prefix, letters, values, suffix);
        }
        text[length] = letters[i];
        const int32_t count = formRounded(text + length + 1, values[i]);
        if (count == 0) {
            return writeWordsGeneral(context, prefix, letters, values, suffix);
        }
        length += 1 + count;
    }
    if (!formText(text, &length, kLimit, suffix)) {
        return writeWordsGeneral(context, prefix, letters, values, suffix);
    }
    text[length] = '\0';
    return writeFormed(context, text);
}

// The general digits of an axis word, out of line: few values need them.
static int32_t writeAxisWordGeneral(WriterContext* context, char letter, double value) {
    const char letters[2] = {letter, '\0'};
    return writeWordsGeneral(context, "", letters, &value, "");
}

// writeAxisWord where the draw blocks are formed.
static inline int32_t writeAxisWordInline(WriterContext* context, char letter, double value) {
    char text[16];  // letter, sign, ten digits, NUL
    const char* word = formWordBefore(text + sizeof(text) - 1, letter, value);
    if (word == nullptr) {
        return writeAxisWordGeneral(context, letter, value);
    }
    return writeFormed(context, word);
}

int32_t writeAxisWord(WriterContext* context, char letter, double value) {
    return writeAxisWordInline(context, letter, value);
}

int32_t writeIntegerWord(WriterContext* context, const char* prefix, int32_t value,
                         const char* suffix) {
    char text[kWriterTextBytes];
    TextSink sink = {text, kWriterTextBytes, 0};
    int32_t status = appendText(&sink, prefix);
    if (status == kStatusOk) {
        status = appendInteger(&sink, value);
    }
    if (status == kStatusOk) {
        status = appendText(&sink, suffix);
    }
    return writeSink(context, &sink, status);
}

// The draw block of the straight geometry: its pieces are the most frequent
// texts of a save, so they are formed here where the digit helpers inline.
int32_t writeCoordinates(WriterContext* context, double x, double y, int32_t dCode) {
    const bool newX = x != context->lastX;
    const bool newY = y != context->lastY;
    if (!newX && !newY) {
        return kStatusOk;
    }
    // G02/G03 stay in force in RS-274X until G01: a straight draw after an arc
    // says so, or every reader would draw it as an arc.
    int32_t status;
    if (dCode == kDrawBlock && context->circularInterpolation == 1) {
        context->circularInterpolation = 0;
        status = writeFormed(context, "\r\nG01");
    } else {
        status = writeFormed(context, "\r\n");
    }
    if (status == kStatusOk && newX) {
        context->lastX = x;
        status = writeAxisWordInline(context, 'X', x);
    }
    if (status == kStatusOk && newY) {
        context->lastY = y;
        status = writeAxisWordInline(context, 'Y', y);
    }
    if (status == kStatusOk) {
        switch (dCode) {
            case kDrawBlock:
                status = writeFormed(context, "D01*");
                break;
            case kMoveBlock:
                status = writeFormed(context, "D02*");
                break;
            default:
                status = writeIntegerWord(context, "D0", dCode, "*");
                break;
        }
    }
    return status;
}
