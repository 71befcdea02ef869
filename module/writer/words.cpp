// The geometry's pieces of text, formed without a format to interpret: plain
// texts, coordinate words, D codes, and the draw block made of them. Each is
// one kernel write of the same text writeText gives for the equivalent format.
#include <cstdint>

#include "writer/text.h"
#include "writer/writer.h"

using namespace writertext;

#if defined(__GNUC__)
// Every call made in the function inlined into it.
#define WRITER_FLATTEN __attribute__((flatten))
#else
#define WRITER_FLATTEN
#endif

// Each piece is formed backwards from the end of an 800-byte text, its last
// character first, and written from wherever it starts; -5 and nothing
// written when it needs more than 799 characters or holds a number without a
// text.

// The characters before `at` in `text`.
static inline int32_t roomBefore(const char* at, const char* text) {
    return static_cast<int32_t>(at - text);
}

int32_t writeWords(WriterContext* context, const char* prefix, const char* letters,
                   const double* values, const char* suffix) {
    char text[kWriterTextBytes];
    char* at = text + kWriterTextBytes - 1;
    *at = '\0';
    at = plainBefore(at, roomBefore(at, text), suffix);
    // Each word takes two characters at least, so no text holds more letters
    // than this; the bound also keeps the count a loop, not a library call.
    int32_t count = 0;
    while (count < kWriterTextBytes / 2 && letters[count] != '\0') {
        ++count;
    }
    for (int32_t i = count - 1; i >= 0 && at != nullptr; --i) {
        at = formFixedBefore(at, roomBefore(at, text) - 1, values[i], 0);  // the letter's room kept
        if (at != nullptr) {
            *--at = letters[i];
        }
    }
    if (at != nullptr) {
        at = plainBefore(at, roomBefore(at, text), prefix);
    }
    return at != nullptr ? writeFormed(context, at) : kStatusWriteFailed;
}

int32_t writeAxisWord(WriterContext* context, char letter, double value) {
    char text[kWriterTextBytes];
    char* at = text + kWriterTextBytes - 1;
    *at = '\0';
    at = formFixedBefore(at, kWriterTextBytes - 2, value, 0);  // the letter's room kept
    if (at == nullptr) {
        return kStatusWriteFailed;
    }
    *--at = letter;
    return writeFormed(context, at);
}

int32_t writeIntegerWord(WriterContext* context, const char* prefix, int32_t value,
                         const char* suffix) {
    char text[kWriterTextBytes];
    char* at = text + kWriterTextBytes - 1;
    *at = '\0';
    at = plainBefore(at, roomBefore(at, text), suffix);
    if (at != nullptr) {
        at = formIntegerBefore(at, roomBefore(at, text), value);
    }
    if (at != nullptr) {
        at = plainBefore(at, roomBefore(at, text), prefix);
    }
    return at != nullptr ? writeFormed(context, at) : kStatusWriteFailed;
}

// The draw block of the straight geometry: its pieces are the most frequent
// texts of a save, so its words are formed in it, without a call per word.
WRITER_FLATTEN int32_t writeCoordinates(WriterContext* context, double x, double y, int32_t dCode) {
    const bool newX = x != context->lastX;
    const bool newY = y != context->lastY;
    if (!newX && !newY) {
        return kStatusOk;
    }
    // G02/G03 stay in force in RS-274X until G01: a straight draw after an arc
    // says so, or every reader would draw it as an arc.
    int32_t status;
    if (dCode == kDraw && context->circularInterpolation == 1) {
        context->circularInterpolation = 0;
        status = writeFormed(context, "\r\nG01");
    } else {
        status = writeFormed(context, "\r\n");
    }
    if (status == kStatusOk && newX) {
        context->lastX = x;
        status = writeAxisWord(context, 'X', x);
    }
    if (status == kStatusOk && newY) {
        context->lastY = y;
        status = writeAxisWord(context, 'Y', y);
    }
    if (status == kStatusOk) {
        switch (dCode) {
            case kDraw:
                status = writeFormed(context, "D01*");
                break;
            case kMove:
                status = writeFormed(context, "D02*");
                break;
            default:
                status = writeIntegerWord(context, "D0", dCode, "*");
                break;
        }
    }
    return status;
}
