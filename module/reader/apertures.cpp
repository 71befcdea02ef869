// Aperture definitions: reads an AD statement (D code, template, modifiers)
// into the context's aperture table, and looks entries up by D code through
// the table's index.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "reader/growth.h"
#include "reader/reader.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"
#include "text/chars.h"

namespace {

enum : int32_t {
    kTemplateStep = 20,    // template buffer growth, bytes
    kModifierStep = 20,    // modifier buffer growth, doubles
    kNumberTextSize = 30,  // one modifier number, NUL included
    kMaxDCodeDigits = 4,
    kIndexStep = 64,  // aperture index growth, slots
};

constexpr int32_t powerOfTen(int32_t exponent) {
    return exponent == 0 ? 1 : 10 * powerOfTen(exponent - 1);
}

// A definition's D code has at most kMaxDCodeDigits digits, so the index has a
// slot for every code a file can define: D1 to D9999.
constexpr int32_t kIndexLimit = powerOfTen(kMaxDCodeDigits);

constexpr double kReservedShift = 0.0001;

}  // namespace

// Releases what a table entry holds and clears it, for a redefinition to
// fill it again; the record itself stays.
static void releaseEntryData(Aperture* entry) {
    if (entry->name != nullptr) {
        krnFree(entry->name);
        entry->name = nullptr;
    }
    entry->nameLength = 0;
    entry->shape = 0;
    if (entry->modifiers != nullptr) {
        krnFree(entry->modifiers);
        entry->modifiers = nullptr;
    }
    entry->modifierCount = 0;
    if (entry->macroValues != nullptr) {
        krnFree(entry->macroValues);
        entry->macroValues = nullptr;
    }
    entry->macroValueCount = 0;
}

int32_t appendAperture(ParserContext* context) {
    Aperture* entry = static_cast<Aperture*>(krnAlloc(sizeof(Aperture)));
    if (entry == nullptr) {
        return kStatusNoMemory;
    }
    memset(entry, 0, sizeof(Aperture));
    if (context->firstAperture == nullptr) {
        context->firstAperture = entry;
    } else {
        entry->prev = context->lastAperture;
        context->lastAperture->next = entry;
    }
    context->lastAperture = entry;
    return kStatusOk;
}

// The walk along the list, as the table's order has it; the parse itself
// looks codes up through the index.
Aperture* findAperture(Aperture* first, int32_t dCode) {
    for (Aperture* entry = first; entry != nullptr; entry = entry->next) {
        if (entry->dCode == dCode) {
            return entry;
        }
    }
    return nullptr;
}

Aperture* lookupAperture(const ParserContext* context, int32_t dCode) {
    if (dCode <= 0 || dCode >= context->apertureIndexSize) {
        return nullptr;  // beyond every code defined so far
    }
    return context->apertureIndex[dCode];
}

int32_t indexAperture(ParserContext* context, Aperture* entry) {
    const int32_t dCode = entry->dCode;
    if (dCode <= 0 || dCode >= kIndexLimit) {
        return kStatusNothing;
    }
    if (dCode >= context->apertureIndexSize) {
        // Grown in steps to just past the code: a file of D10 to D30 keeps 64
        // slots, one that defines D9999 keeps them all.
        int32_t slots = (dCode / kIndexStep + 1) * kIndexStep;
        if (slots > kIndexLimit) {
            slots = kIndexLimit;
        }
        if (growZeroed(&context->apertureIndex, &context->apertureIndexSize,
                       slots - context->apertureIndexSize) != kStatusOk) {
            releaseApertureIndex(context);
            return kStatusNoMemory;
        }
    }
    context->apertureIndex[dCode] = entry;
    return kStatusOk;
}

void releaseApertures(ParserContext* context) {
    while (context->firstAperture != nullptr) {
        Aperture* entry = context->firstAperture;
        context->firstAperture = entry->next;
        releaseEntryData(entry);
        krnFree(entry);
    }
    context->lastAperture = nullptr;
    context->currentAperture = nullptr;
    releaseApertureIndex(context);
}

void releaseApertureIndex(ParserContext* context) {
    if (context->apertureIndex != nullptr) {
        krnFree(context->apertureIndex);
        context->apertureIndex = nullptr;
    }
    context->apertureIndexSize = 0;
}

int32_t skipToDLetter(ParserContext* context) {
    CharStream* stream = &context->stream;
    char c = advance(stream);
    while (c != 'D' && c != 'd' && stream->remaining > 0) {
        if (!isBlank(c) && c != '*') {
            return kStatusNothing;
        }
        c = advance(stream);
    }
    // Negative only after a failed read of the stream.
    return stream->remaining >= 0 ? kStatusOk : -1;
}

// Appends one template character, growing the buffer by 20 zeroed bytes when
// it is full so that the text always keeps a NUL after it.
static int32_t appendTemplateChar(Aperture* entry, int32_t* capacity, char c) {
    entry->name[entry->nameLength++] = c;
    if (entry->nameLength < *capacity) {
        return kStatusOk;
    }
    if (growZeroed(&entry->name, capacity, kTemplateStep) != kStatusOk) {
        entry->nameLength = 0;
        return kStatusNoMemory;
    }
    return kStatusOk;
}

// The template up to "," (or "*", "%", the end of the input), white space
// dropped; a single shape letter makes a standard aperture, anything else
// names a macro. Leaves the stream on the first character after the ",".
static int32_t readTemplate(ParserContext* context, Aperture* entry) {
    CharStream* stream = &context->stream;
    if (entry->name != nullptr) {
        krnFree(entry->name);
        entry->name = nullptr;
    }
    entry->nameLength = 0;
    int32_t capacity = 0;
    if (growZeroed(&entry->name, &capacity, kTemplateStep) != kStatusOk) {
        return kStatusNoMemory;
    }

    char c = advance(stream);
    while (c != ',' && c != '*' && c != '%' && stream->remaining > 0) {
        if (isBlank(c)) {
            c = advance(stream);
            continue;
        }
        int32_t status = appendTemplateChar(entry, &capacity, c);
        if (status != kStatusOk) {
            return status;
        }
        c = advance(stream);
    }
    if (stream->remaining < 0) {
        return kStatusNothing;
    }
    advance(stream);

    if (entry->nameLength == 1 && isStandardShape(entry->name[0])) {
        entry->shape = entry->name[0];
        krnFree(entry->name);
        entry->name = nullptr;
    } else {
        entry->shape = 0;
    }
    return kStatusOk;
}

static bool isModifierSeparator(char c) {
    return c == 'x' || c == 'X' || c == ',' || c == '*' || c == '%';
}

static void skipBlanksWhileRemaining(CharStream* stream) {
    while (isBlank(currentChar(stream)) && stream->remaining > 0) {
        advance(stream);
    }
}

// One signed decimal number appended to the running sum. 1, or the malformed
// marker when it has no digit or is longer than its text buffer.
static int32_t addNumber(CharStream* stream, double* sum) {
    char text[kNumberTextSize];
    int32_t length = 0;
    char c = currentChar(stream);
    if (c == '-') {
        text[length++] = '-';
        advance(stream);
        skipBlanksWhileRemaining(stream);
        c = currentChar(stream);
    }
    if (c == '+') {
        advance(stream);
        skipBlanksWhileRemaining(stream);
        c = currentChar(stream);
    }
    int32_t digits = 0;
    while (isDigit(c) || (c == '.' && stream->remaining > 0)) {
        if (length == kNumberTextSize - 1) {
            return 0;
        }
        text[length++] = c;
        ++digits;
        c = advance(stream);
    }
    if (digits == 0) {
        return 0;
    }
    text[length] = '\0';
    *sum += strtod(text, nullptr);
    return kStatusOk;
}

// One modifier: the sum of the signed numbers written side by side, or
// kListEnd after the last one, or kListMalformed.
static double readModifierValue(ParserContext* context) {
    CharStream* stream = &context->stream;
    double sum = 0.0;
    bool hadDigits = false;
    for (;;) {
        char c = currentChar(stream);
        if (c == '*' || c == '%') {
            break;
        }
        if (stream->remaining <= 0) {
            return stream->remaining == 0 ? kListEnd : kListMalformed;
        }
        if (!isBlank(c)) {
            // Numbers directly attached to each other add up: '0.5-0.25' is 0.25.
            while (!isModifierSeparator(currentChar(stream)) && stream->remaining > 0) {
                hadDigits = false;
                if (addNumber(stream, &sum) != kStatusOk) {
                    return kListMalformed;
                }
                hadDigits = true;
                if (isBlank(currentChar(stream))) {
                    break;
                }
            }
        }
        if (sum == kListEnd || sum == kListMalformed) {
            sum += kReservedShift;
        }
        if (hadDigits) {
            return sum;
        }
        if (advance(stream) == '*') {
            break;
        }
    }
    return stream->remaining >= 0 ? kListEnd : kListMalformed;
}

// The modifier list up to the "*" (or "%") that ends it. The stream is left on
// that character.
static int32_t readModifiers(ParserContext* context, Aperture* entry) {
    if (entry->modifiers != nullptr) {
        krnFree(entry->modifiers);
        entry->modifiers = nullptr;
    }
    entry->modifierCount = 0;
    int32_t capacity = 0;
    if (growZeroed(&entry->modifiers, &capacity, kModifierStep) != kStatusOk) {
        return kStatusNoMemory;
    }

    int32_t status = kStatusOk;
    for (;;) {
        double value = readModifierValue(context);
        if (value == kListEnd) {
            break;
        }
        if (value == kListMalformed) {
            status = kStatusNothing;
            break;
        }
        entry->modifiers[entry->modifierCount++] = value;
        if (entry->modifierCount == capacity &&
            growZeroed(&entry->modifiers, &capacity, kModifierStep) != kStatusOk) {
            entry->modifierCount = 0;
            return kStatusNoMemory;
        }
    }
    if (entry->modifierCount == 0) {
        krnFree(entry->modifiers);
        entry->modifiers = nullptr;
    }
    return status;
}

// Drops the empty entry appended for a statement that proved to be none.
static void dropEmptyLastEntry(ParserContext* context) {
    Aperture* entry = context->lastAperture;
    if (entry == nullptr || entry->dCode != 0) {
        return;
    }
    context->lastAperture = entry->prev;
    if (entry->prev == nullptr) {
        context->firstAperture = nullptr;
    } else {
        entry->prev->next = nullptr;
    }
    releaseEntryData(entry);
    krnFree(entry);
}

int32_t parseApertureDefinition(ParserContext* context) {
    int32_t found = skipToDLetter(context);
    if (found == kStatusNothing) {
        // "AD" followed by anything but a D word is no aperture definition:
        // the letters met inside other text, such as the "KiCad," or "Pad*"
        // of an attribute. The character is read again by the driver.
        dropEmptyLastEntry(context);
        stepBack(&context->stream);
        return kStatusSkipped;
    }
    if (found != kStatusOk) {
        return kStatusNothing;
    }
    int32_t dCode = readInteger(context, kMaxDCodeDigits);
    if (dCode == kStatusNoMemory) {
        return kStatusNoMemory;
    }
    if (dCode <= 0) {
        return kStatusNothing;
    }
    Aperture* target = context->lastAperture;
    if (target == nullptr) {
        return kStatusNothing;
    }
    target->dCode = dCode;

    // A redefinition reuses the earlier entry in its place; the table keeps
    // its order and does not grow. The new entry is not in the index yet, so
    // the index finds only an earlier one.
    Aperture* earlier = lookupAperture(context, dCode);
    if (earlier != nullptr && earlier != target) {
        context->lastAperture = target->prev;
        context->lastAperture->next = nullptr;
        krnFree(target);
        releaseEntryData(earlier);
        target = earlier;
    } else {
        const int32_t indexed = indexAperture(context, target);
        if (indexed != kStatusOk) {
            return indexed;
        }
    }

    int32_t status = readTemplate(context, target);
    if (status != kStatusOk) {
        return status;
    }
    return readModifiers(context, target);
}
