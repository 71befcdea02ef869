// The writer's formatted output: the printf subset its texts use, each text
// formed into 800 bytes and handed to the kernel in one write.
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "text/chars.h"
#include "writer/text.h"
#include "writer/writer.h"

using namespace writertext;

namespace {

enum : int32_t {
    kDefaultDecimals = 6,  // what a bare %f prints
};

// The text being formed, from its start; `length` excludes the terminator,
// which is written when the text is finished.
struct TextSink {
    char* text;
    int32_t capacity;
    int32_t length;
};

}  // namespace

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

// A number as formFixedBefore or formIntegerBefore formed it, ending at `end`.
static int32_t appendNumber(TextSink* sink, const char* start, const char* end) {
    if (start == nullptr) {
        return kStatusWriteFailed;
    }
    return appendRun(sink, start, static_cast<int32_t>(end - start));
}

// One conversion after its '%'; `*cursor` is moved past it.
static int32_t appendConversion(TextSink* sink, const char** cursor, va_list* arguments) {
    const char* at = *cursor;
    int32_t decimals = kDefaultDecimals;
    if (*at == '.') {
        ++at;
        decimals = 0;
        int32_t digitCount = 0;
        while (isDigit(*at) && digitCount < 2) {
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
    // Room for any number; the sink decides whether it fits the text.
    char number[kWriterTextBytes];
    char* const end = number + sizeof(number);
    switch (conversion) {
        case '%':  // a literal percent sign
            return appendChar(sink, '%');
        case 'd':  // int32
            return appendNumber(
                sink, formIntegerBefore(end, kWriterTextBytes, va_arg(*arguments, int)), end);
        case 'f':  // double, fixed-point
            return appendNumber(
                sink, formFixedBefore(end, kWriterTextBytes, va_arg(*arguments, double), decimals),
                end);
        default:
            return kStatusWriteFailed;
    }
}

// Forms the text into `sink`; its length is known without a pass over it.
static int32_t formatInto(TextSink* sink, const char* format, va_list arguments) {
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
    return status;
}

int32_t writeText(WriterContext* context, const char* format, ...) {
    char text[kWriterTextBytes];
    TextSink sink = {text, kWriterTextBytes, 0};
    va_list arguments;
    va_start(arguments, format);
    const int32_t status = formatInto(&sink, format, arguments);
    va_end(arguments);
    if (status != kStatusOk) {
        return status;
    }
    text[sink.length] = '\0';
    return writeFormed(context, text);
}

int32_t writeLiteral(WriterContext* context, const char* text) {
    return writeFormed(context, text);
}
