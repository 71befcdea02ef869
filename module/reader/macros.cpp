// Aperture macros: the AM name and body kept as text in the macro list, and the
// evaluation of a body into a flat list of primitive values for one aperture.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "filter/status.h"
#include "kernel/pixelcore.h"
#include "reader/reader.h"

namespace {

enum : int32_t {
    kTextStep = 20,        // name and body buffers grow by 20 bytes
    kValueStep = 20,       // evaluated values grow by 20 doubles
    kNumberTextSize = 30,  // one operand's number text, NUL included
    kMaxVariableDigits = 5,
    // A macro is drawn only through an aperture, and a file holds at most 9999
    // apertures at once. Every new name is compared with all names before it,
    // so a file of endless distinct macros would take quadratic time; past
    // this many the definition is refused.
    kMaxMacros = 10000,
    kDoubleBytes = static_cast<int32_t>(sizeof(double)),
};

constexpr double kReservedShift = 0.0001;

// A text buffer being filled: the record's pointer and length, and its capacity.
struct TextBuffer {
    char** text;
    int32_t* length;
    int32_t capacity;
};

}  // namespace

// Releases the text and leaves a fresh zero-filled 20-byte buffer in its place.
static int32_t startText(TextBuffer* buffer) {
    if (*buffer->text != nullptr) {
        krnFree(*buffer->text);
        *buffer->text = nullptr;
    }
    *buffer->length = 0;
    buffer->capacity = 0;
    char* fresh = static_cast<char*>(krnAlloc(kTextStep));
    if (fresh == nullptr) {
        return kStatusNoMemory;
    }
    std::memset(fresh, 0, kTextStep);
    *buffer->text = fresh;
    buffer->capacity = kTextStep;
    return kStatusOk;
}

// Appends one character; the buffer grows once it is full, so at least one
// NUL always follows the text. A failed growth releases the buffer.
static int32_t appendText(TextBuffer* buffer, char c) {
    (*buffer->text)[*buffer->length] = c;
    ++*buffer->length;
    if (*buffer->length < buffer->capacity) {
        return kStatusOk;
    }
    char* grown = nullptr;
    if (buffer->capacity <= INT32_MAX - kTextStep) {
        grown = static_cast<char*>(krnRealloc(*buffer->text, buffer->capacity + kTextStep));
    }
    if (grown == nullptr) {
        krnFree(*buffer->text);
        *buffer->text = nullptr;
        *buffer->length = 0;
        return kStatusNoMemory;
    }
    std::memset(grown + buffer->capacity, 0, kTextStep);
    *buffer->text = grown;
    buffer->capacity += kTextStep;
    return kStatusOk;
}

static void releaseMacro(ApertureMacro* macro) {
    if (macro->name != nullptr) {
        krnFree(macro->name);
    }
    if (macro->body != nullptr) {
        krnFree(macro->body);
    }
    krnFree(macro);
}

// The macro name: from the character after "AM" up to the "*" that ends it.
static int32_t readMacroName(ParserContext* context, ApertureMacro* macro) {
    CharStream* stream = &context->stream;
    TextBuffer name = {&macro->name, &macro->nameLength, 0};
    if (startText(&name) != kStatusOk) {
        return kStatusNothing;
    }
    char c = advance(stream);
    if (stream->remaining < 0) {
        return kStatusNothing;
    }
    if (c == '*') {
        return kStatusOk;
    }
    for (;;) {
        if (c == '%' || c == ',') {
            return kStatusNothing;
        }
        if (!isBlank(c) && appendText(&name, c) != kStatusOk) {
            return kStatusNothing;
        }
        if (stream->remaining <= 0) {
            break;
        }
        c = advance(stream);
        if (c == '*') {
            break;
        }
    }
    return stream->remaining < 0 ? kStatusNothing : kStatusOk;
}

// The body: every character up to the closing "%", white space dropped. The
// "%" is left as the current character.
static int32_t readMacroBody(ParserContext* context, ApertureMacro* macro) {
    CharStream* stream = &context->stream;
    TextBuffer body = {&macro->body, &macro->bodyLength, 0};
    if (startText(&body) != kStatusOk) {
        return kStatusNoMemory;
    }
    while (stream->remaining > 0) {
        const char c = advance(stream);
        if (stream->remaining < 0) {
            return kStatusNothing;
        }
        if (c == '%') {
            break;
        }
        if (!isBlank(c) && appendText(&body, c) != kStatusOk) {
            return kStatusNoMemory;
        }
    }
    return kStatusOk;
}

int32_t appendMacro(ParserContext* context) {
    ApertureMacro* macro = static_cast<ApertureMacro*>(krnAlloc(sizeof(ApertureMacro)));
    if (macro == nullptr) {
        return kStatusNoMemory;
    }
    std::memset(macro, 0, sizeof(*macro));
    if (context->firstMacro == nullptr) {
        context->firstMacro = macro;
    } else {
        macro->prev = context->lastMacro;
        context->lastMacro->next = macro;
    }
    context->lastMacro = macro;
    return kStatusOk;
}

int32_t parseApertureMacro(ParserContext* context) {
    ApertureMacro* macro = context->lastMacro;
    if (macro == nullptr) {
        return kStatusNothing;
    }
    int32_t status = readMacroName(context, macro);
    if (status != kStatusOk) {
        return status;
    }

    // A redefinition keeps the earlier record in its place and reads the new
    // body into it; only the aperture evaluated last loses its values.
    ApertureMacro* earlier = nullptr;
    int32_t defined = 0;
    for (ApertureMacro* m = context->firstMacro; m != nullptr && m != macro; m = m->next) {
        if (m->name != nullptr && std::strcmp(m->name, macro->name) == 0) {
            earlier = m;
            break;
        }
        ++defined;
    }
    if (earlier == nullptr && defined >= kMaxMacros) {
        context->lastMacro = macro->prev;
        context->lastMacro->next = nullptr;
        releaseMacro(macro);
        return kStatusNoMemory;
    }
    if (earlier != nullptr) {
        context->lastMacro = macro->prev;
        context->lastMacro->next = nullptr;
        releaseMacro(macro);
        macro = earlier;
        if (macro->body != nullptr) {
            krnFree(macro->body);
            macro->body = nullptr;
        }
        macro->bodyLength = 0;
        macro->readPos = 0;
        Aperture* bound = macro->boundAperture;
        if (bound != nullptr) {
            if (bound->macroValues != nullptr) {
                krnFree(bound->macroValues);
                bound->macroValues = nullptr;
            }
            bound->macroValueCount = 0;
        }
    }
    return readMacroBody(context, macro);
}

ApertureMacro* findMacro(ApertureMacro* first, const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (ApertureMacro* macro = first; macro != nullptr; macro = macro->next) {
        if (macro->name != nullptr && std::strcmp(macro->name, name) == 0) {
            return macro;
        }
    }
    return nullptr;
}

// Appends one value, growing the array by 20 doubles when it is full.
static int32_t appendValue(Aperture* aperture, int32_t* capacity, double value) {
    if (aperture->macroValueCount == *capacity) {
        if (*capacity > INT32_MAX / kDoubleBytes - kValueStep) {
            krnFree(aperture->macroValues);
            aperture->macroValues = nullptr;
            return kStatusNoMemory;
        }
        const int32_t grownCount = *capacity + kValueStep;
        double* grown =
            static_cast<double*>(krnRealloc(aperture->macroValues, grownCount * kDoubleBytes));
        if (grown == nullptr) {
            krnFree(aperture->macroValues);
            aperture->macroValues = nullptr;
            return kStatusNoMemory;
        }
        std::memset(grown + *capacity, 0, kValueStep * kDoubleBytes);
        aperture->macroValues = grown;
        *capacity = grownCount;
    }
    aperture->macroValues[aperture->macroValueCount] = value;
    ++aperture->macroValueCount;
    return kStatusOk;
}

int32_t evaluateMacro(Aperture* aperture, ApertureMacro* macro) {
    if (aperture == nullptr || macro == nullptr) {
        return kStatusNothing;
    }
    macro->readPos = 0;
    if (aperture->macroValues != nullptr) {
        krnFree(aperture->macroValues);
        aperture->macroValues = nullptr;
    }
    aperture->macroValueCount = 0;
    aperture->macroValues = static_cast<double*>(krnAlloc(kValueStep * kDoubleBytes));
    if (aperture->macroValues == nullptr) {
        return kStatusNoMemory;
    }
    std::memset(aperture->macroValues, 0, kValueStep * kDoubleBytes);
    int32_t capacity = kValueStep;
    for (;;) {
        const double value = nextMacroValue(aperture, macro);
        if (value == kListMalformed) {
            return kStatusNothing;
        }
        if (value == kListEnd) {
            return kStatusOk;
        }
        if (appendValue(aperture, &capacity, value) != kStatusOk) {
            return kStatusNoMemory;
        }
    }
}

// The body character at `pos`; 0 at and past the end of the body.
static char bodyAt(const ApertureMacro* macro, int32_t pos) {
    if (macro->body == nullptr || pos < 0 || pos >= macro->bodyLength) {
        return '\0';
    }
    return macro->body[pos];
}

static bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// What an operand reader found at the read position.
enum OperandResult : int32_t { kOperandNone = 0, kOperandFound = 1, kOperandMalformed = -1 };

// A variable "$n" (n from 1, at most five digits) at the read position, bound to
// the aperture's modifier n.
static OperandResult readVariable(const Aperture* aperture, ApertureMacro* macro, double* value) {
    const char first = bodyAt(macro, macro->readPos + 1);
    if (bodyAt(macro, macro->readPos) != '$' || first < '1' || first > '9') {
        return kOperandNone;
    }
    ++macro->readPos;
    int32_t index = 0;
    int32_t digits = 0;
    while (isDigit(bodyAt(macro, macro->readPos))) {
        if (++digits > kMaxVariableDigits) {
            return kOperandMalformed;
        }
        index = index * 10 + (bodyAt(macro, macro->readPos) - '0');
        ++macro->readPos;
    }
    if (aperture == nullptr || aperture->modifiers == nullptr || index > aperture->modifierCount) {
        return kOperandMalformed;
    }
    *value = aperture->modifiers[index - 1];
    return kOperandFound;
}

// A run of digits and points at the read position, converted as far as it
// reads as a number ("1.2.3" is 1.2).
static OperandResult readNumber(ApertureMacro* macro, double* value) {
    char text[kNumberTextSize];
    int32_t length = 0;
    for (char c = bodyAt(macro, macro->readPos); isDigit(c) || c == '.';
         c = bodyAt(macro, macro->readPos)) {
        // An operand too long for its text is not a number.
        if (length == kNumberTextSize - 1) {
            return kOperandMalformed;
        }
        text[length++] = c;
        ++macro->readPos;
    }
    text[length] = '\0';
    if (length == 0) {
        return kOperandNone;
    }
    *value = std::strtod(text, nullptr);
    return kOperandFound;
}

// Primitive code 0 is a comment that runs to the "*" ending the primitive
// ("0 Rectangle with rounded corners*"). CAD tools put one in front of most
// macros; read as an expression its text would make the whole macro fail.
// True when a comment was passed over.
static bool skipCommentPrimitive(ApertureMacro* macro) {
    const int32_t pos = macro->readPos;
    if (pos > 0 && bodyAt(macro, pos - 1) != '*') {
        return false;  // not at the start of a primitive
    }
    const char next = bodyAt(macro, pos + 1);
    if (bodyAt(macro, pos) != '0' || isDigit(next) || next == '.') {
        return false;
    }
    while (macro->readPos < macro->bodyLength && bodyAt(macro, macro->readPos) != '*') {
        ++macro->readPos;
    }
    if (macro->readPos < macro->bodyLength) {
        ++macro->readPos;  // past the comment's "*"
    }
    return true;
}

double nextMacroValue(Aperture* aperture, ApertureMacro* macro) {
    if (macro == nullptr || macro->body == nullptr || macro->readPos < 0) {
        return kListEnd;
    }
    while (macro->readPos < macro->bodyLength && skipCommentPrimitive(macro)) {
    }
    if (macro->readPos >= macro->bodyLength) {
        return kListEnd;
    }
    double sum = 0.0;
    double term = 1.0;
    char op = 0;
    bool hadOperand = false;  // the last term had a number or a variable

    for (;;) {
        // Start of an expression (or of the primitive end marker).
        char c = bodyAt(macro, macro->readPos);
        if (c == '*') {
            ++macro->readPos;
            return kPrimitiveEnd;
        }
        // Terms follow each other until a "," or the end of the primitive; the
        // end of the body ends the expression as well.
        while (c != ',' && c != '%' && c != '*' && macro->readPos < macro->bodyLength) {
            hadOperand = false;
            if (c == '+' || c == '-' || c == 'x' || c == '/') {
                op = c;
                ++macro->readPos;
            }
            double operand = 0.0;
            OperandResult found = readVariable(aperture, macro, &operand);
            if (found == kOperandMalformed) {
                return kListMalformed;
            }
            if (found == kOperandFound) {
                sum = applyMacroOperator(&term, sum, op, operand);
                op = 0;
                hadOperand = true;
            }
            found = readNumber(macro, &operand);
            if (found == kOperandMalformed) {
                return kListMalformed;
            }
            if (found == kOperandFound) {
                sum = applyMacroOperator(&term, sum, op, operand);
                op = 0;
                hadOperand = true;
            }
            if (!hadOperand) {
                return kListMalformed;
            }
            c = bodyAt(macro, macro->readPos);
        }
        if (hadOperand) {
            return sum;
        }
        // An empty expression: step over its "," and look again.
        ++macro->readPos;
        if (macro->readPos >= macro->bodyLength) {
            return kListEnd;
        }
    }
}

double applyMacroOperator(double* term, double sum, char op, double operand) {
    double result;
    switch (op) {
        case 'x':
            result = sum - *term + *term * operand;
            *term = *term * operand;
            break;
        case '/':
            result = sum - *term + *term / operand;
            *term = *term / operand;
            break;
        case '-':
            result = sum - operand;
            *term = -operand;
            break;
        default:
            result = sum + operand;
            *term = operand;
            break;
    }
    if (result == kListEnd || result == kListMalformed || result == kPrimitiveEnd) {
        result += kReservedShift;
    }
    return result;
}
