// Character stream over the input file: a 1024-byte window refilled strictly
// forward, a one-character step back, and the integer and real number readers.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "reader/reader.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"
#include "text/chars.h"
#include "text/tenpowers.h"

// No caller asks for more than 20 characters; the cap bounds the number text
// whatever a caller passes.
enum : int32_t { kNumberTextLimit = 1024 };

static bool isRealChar(char c) {
    return isDigit(c) || c == '-' || c == '+' || c == '.';
}

static int32_t clampLength(int32_t maxChars) {
    if (maxChars < 0) {
        return 0;
    }
    return maxChars > kNumberTextLimit ? kNumberTextLimit : maxChars;
}

// The platform's text-to-double conversion of a text of digits, signs and
// points: it takes one sign, digits, one point and digits, and stops at the
// first character that cannot continue that. Up to 15 digits form an exact
// integer in a double, and with at most 22 of them after the point one IEEE
// division gives the same correctly rounded double (doubles are SSE2 doubles,
// rounded at every step); longer texts go to strtod.
static double textToDouble(const char* text) {
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    double mantissa = 0.0;
    int32_t digits = 0;
    int32_t fraction = 0;
    for (; isDigit(*p); ++p) {
        mantissa = mantissa * 10.0 + static_cast<double>(*p - '0');
        ++digits;
    }
    if (*p == '.') {
        for (++p; isDigit(*p); ++p) {
            mantissa = mantissa * 10.0 + static_cast<double>(*p - '0');
            ++digits;
            ++fraction;
        }
    }
    if (digits == 0) {
        return 0.0;  // no number at all: strtod converts nothing
    }
    if (digits > 15) {
        return strtod(text, nullptr);
    }
    double value = mantissa / kTenPowers[fraction];
    return negative ? -value : value;
}

// Decimal digits to int32, saturating at INT32_MAX: ten digits can exceed it.
static int32_t digitsToInteger(const char* digits) {
    int64_t value = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT32_MAX) {
            return INT32_MAX;
        }
    }
    return static_cast<int32_t>(value);
}

int32_t openStream(CharStream* stream, int32_t file) {
    stream->file = file;
    stream->bufferSize = kStreamWindow;
    stream->position = -1;
    stream->insertedCount = 0;
    // The window and a NUL after it that no read overwrites: a scan over the
    // window stops there at the latest.
    stream->buffer = static_cast<char*>(krnAlloc(kStreamWindow + 1));
    if (stream->buffer == nullptr) {
        return kStatusNoMemory;
    }
    stream->buffer[kStreamWindow] = '\0';
    stream->previousChar = 0;
    // The stream counts in 32 bits. A file whose length the kernel cannot give
    // as a 32-bit position (2 GiB or more), or that cannot be wound back to its
    // start, cannot be read.
    stream->remaining = krnSeek(file, 0, kSeekEnd);
    if (stream->remaining < 0 || krnSeek(file, 0, kSeekStart) != 0) {
        stream->remaining = -1;
        return kStatusCannotOpen;
    }
    return kStatusOk;
}

void releaseStream(CharStream* stream) {
    if (stream->buffer != nullptr) {
        krnFree(stream->buffer);
        stream->buffer = nullptr;
    }
}

void resetBuffer(CharStream* stream) {
    if (stream->buffer != nullptr) {
        memset(stream->buffer, 0, kStreamWindow + 1);
    }
    stream->bufferSize = kStreamWindow;
    stream->position = -1;
    stream->insertedCount = 0;
}

int32_t fillBuffer(CharStream* stream) {
    if (stream->buffer == nullptr) {
        return kStatusNoByte;
    }
    // Any non-zero count, even an error code, counts as a read: the window
    // was zeroed, so a failed read yields NUL characters.
    int32_t count = krnRead(stream->file, stream->buffer, stream->bufferSize);
    return count != 0 ? kStatusOk : kStatusNoByte;
}

char stepPastWindow(CharStream* stream) {
    if (stream->buffer == nullptr) {
        // The window was lost to a failed step back: the input is over.
        stream->remaining = -1;
        return '\0';
    }
    ++stream->position;
    int32_t used = stream->bufferSize + stream->insertedCount;
    if (stream->position >= used) {
        stream->previousChar = stream->buffer[used - 1];
        resetBuffer(stream);
        if (fillBuffer(stream) == kStatusNoByte) {
            stream->remaining = -1;
        }
        ++stream->position;
    }
    --stream->remaining;
    if (stream->position != 0) {
        stream->previousChar = stream->buffer[stream->position - 1];
    }
    return stream->buffer[stream->position];
}

char currentChar(CharStream* stream) {
    if (stream->buffer == nullptr) {
        return '\0';
    }
    // Before the first advance after a refill the current character is the
    // one in front of the window.
    if (stream->position < 0) {
        return stream->previousChar;
    }
    return stream->buffer[stream->position];
}

int32_t stepBack(CharStream* stream) {
    if (stream->position > 0) {
        --stream->position;
        ++stream->remaining;
        return kStatusOk;
    }
    if (stream->position < 0) {
        ++stream->remaining;
        return kStatusOk;
    }
    if (stream->previousChar == 0) {
        return kStatusSkipped;
    }
    if (stream->buffer == nullptr) {
        return kStatusNoMemory;
    }
    // First character of a fresh window: put the previous window's last
    // character back by growing the window one byte at the front.
    int32_t used = stream->bufferSize + stream->insertedCount;
    char* saved = static_cast<char*>(krnAlloc(used));
    if (saved == nullptr) {
        // The reader would go on one character off, misreading what follows:
        // the window is given up, as when it cannot grow, and the input ends.
        releaseStream(stream);
        return kStatusNoMemory;
    }
    memcpy(saved, stream->buffer, static_cast<size_t>(used));
    char* grown = static_cast<char*>(krnRealloc(stream->buffer, used + 2));
    if (grown == nullptr) {
        releaseStream(stream);
        krnFree(saved);
        return kStatusNoMemory;
    }
    stream->buffer = grown;
    stream->buffer[0] = stream->previousChar;
    memcpy(stream->buffer + 1, saved, static_cast<size_t>(used));
    stream->buffer[used + 1] = '\0';
    ++stream->insertedCount;
    krnFree(saved);
    ++stream->remaining;
    return kStatusOk;
}

int32_t skipBlanks(ParserContext* context) {
    CharStream* stream = &context->stream;
    if (!isBlank(currentChar(stream))) {
        return 1;
    }
    while (stream->remaining > 0) {
        if (!isBlank(advance(stream))) {
            return 1;
        }
    }
    return 0;
}

// Collects the characters of one number word into `text` (at most `limit`,
// white space dropped); stops before the last character of the file.
static int32_t collectNumber(CharStream* stream, char* text, int32_t limit, bool real) {
    int32_t count = 0;
    bool full = limit == 0;
    for (;;) {
        const int32_t used = stream->bufferSize + stream->insertedCount;
        int32_t next = stream->position + 1;
        if (stream->buffer != nullptr && next > 0 && next < used) {
            // Inside the window the stream is stepped on local copies and
            // stored back once, with the effects of one advance per character.
            const char* buffer = stream->buffer;
            int32_t remaining = stream->remaining;
            bool stop = false;
            for (; next < used; ++next) {
                const char c = buffer[next];
                --remaining;
                const bool blank = isBlank(c);
                const bool accepted = real ? isRealChar(c) : isDigit(c);
                if ((!accepted && !blank) || full || remaining <= 0) {
                    stop = true;
                    break;
                }
                if (!blank) {
                    text[count++] = c;
                    full = count == limit;
                }
            }
            const int32_t position = stop ? next : next - 1;
            stream->position = position;
            stream->remaining = remaining;
            stream->previousChar = buffer[position - 1];
            if (stop) {
                break;
            }
            continue;  // the window is used up: the next character refills it
        }
        char c = advance(stream);
        bool accepted = real ? isRealChar(c) : isDigit(c);
        if (!accepted && !isBlank(c)) {
            break;
        }
        if (full || stream->remaining <= 0) {
            break;
        }
        if (!isBlank(c)) {
            text[count++] = c;
            full = count == limit;
        }
    }
    text[count] = '\0';
    return count;
}

// The readers' scans straight over the window are left out of the build that
// tests their general paths alone (GERBER_GENERAL_PATHS_ONLY).
#if !defined(GERBER_GENERAL_PATHS_ONLY)
// readInteger for a digit run that ends inside the window, far from the end of
// the file, on a character that is not a blank: the digits are read straight
// from the window, and the stream is left as collectNumber and the step back
// leave it. 0 when the general path must read the number.
static int32_t readIntegerInWindow(CharStream* stream, int32_t limit, int32_t* result) {
    const char* buffer = stream->buffer;
    const int32_t position = stream->position;
    const int32_t used = stream->bufferSize + stream->insertedCount;
    if (buffer == nullptr || position < 0 || limit <= 0) {
        return 0;
    }
    // Characters that may be looked at: inside the window, and leaving more
    // than the file's last byte behind the one that ends the number.
    int32_t end = used;
    if (stream->remaining - 2 < end - position) {
        end = position + stream->remaining - 2;
    }
    // Nine digits stay below INT32_MAX; longer runs are the general path's.
    const int32_t taken = limit < 9 ? limit : 9;
    int32_t stop = position + 1;
    int32_t value = 0;
    for (; stop < end && stop - position <= taken && isDigit(buffer[stop]); ++stop) {
        value = value * 10 + (buffer[stop] - '0');
    }
    const int32_t count = stop - position - 1;
    // The run must end on a character that is there and that collectNumber
    // stops at: anything but a blank, or any character once the run is full.
    if (stop >= end || (count < limit && (isBlank(buffer[stop]) || isDigit(buffer[stop])))) {
        return 0;
    }
    stream->position = stop - 1;
    stream->remaining -= count;
    stream->previousChar = buffer[stop - 1];
    if (count == 0) {
        *result = kStatusNotGerber;
    } else {
        *result = value;
    }
    return 1;
}
#endif

// The number text lives on the stack: the cap keeps it small, and a number
// needs no memory from the kernel, so reading one cannot run out of it.
int32_t readInteger(ParserContext* context, int32_t maxDigits) {
    CharStream* stream = &context->stream;
    int32_t limit = clampLength(maxDigits);
#if !defined(GERBER_GENERAL_PATHS_ONLY)
    int32_t fast = 0;
    if (readIntegerInWindow(stream, limit, &fast) == 1) {
        return fast;
    }
#endif
    char digits[kNumberTextLimit + 1];
    int32_t count = collectNumber(stream, digits, limit, false);
    // Leave the stream on the last character taken; a failed step back shows
    // up as the end of the input at the next advance.
    stepBack(stream);
    if (count == 0 || stream->remaining < 0) {
        return kStatusNotGerber;
    }
    return digitsToInteger(digits);
}

// The digits the conversion takes from `text` (one sign, digits, one point and
// digits), or -1 when it takes a decimal point.
static int32_t convertedDigits(const char* text) {
    const char* p = text;
    if (*p == '-' || *p == '+') {
        ++p;
    }
    int32_t digits = 0;
    for (; isDigit(*p); ++p) {
        ++digits;
    }
    return *p == '.' ? -1 : digits;
}

int32_t readCoordinateNumber(ParserContext* context, int32_t maxChars, double* value,
                             int32_t* digits) {
    CharStream* stream = &context->stream;
    int32_t limit = clampLength(maxChars);
    char text[kNumberTextLimit + 1];
    int32_t count = collectNumber(stream, text, limit, true);
    int32_t back = stepBack(stream);
    if (back < 0) {
        return back;
    }
    if (count == 0 || stream->remaining < 0) {
        return kStatusNotGerber;
    }
    // Only digits, signs and points reach the conversion, so it can neither
    // see an exponent nor produce an infinity; it stops where the number does.
    *value = textToDouble(text);
    *digits = convertedDigits(text);
    return kStatusOk;
}

double readReal(ParserContext* context, int32_t maxChars) {
    double value = 0.0;
    int32_t digits = 0;
    int32_t status = readCoordinateNumber(context, maxChars, &value, &digits);
    if (status != kStatusOk) {
        return static_cast<double>(status);
    }
    if (value == kRealNoNumber || value == kRealNoMemory) {
        value -= 0.00001;
    }
    return value;
}
