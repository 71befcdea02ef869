// Aperture macros: the AM name and body kept as text in the macro list, and the
// evaluation of a body into a flat list of primitive values for one aperture.
#include <climits>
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
    kTextStep = 20,        // name and body buffers grow by 20 bytes
    kValueStep = 20,       // evaluated values grow by 20 doubles
    kNumberTextSize = 30,  // one operand's number text, NUL included
    kMaxVariableDigits = 5,
    // A macro is drawn only through an aperture, and a file holds at most 9999
    // apertures at once. Every new name is compared with all names before it,
    // so a file of endless distinct macros would take quadratic time; past
    // this many the definition is refused.
    kMaxMacros = 10000,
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
    return growZeroed(buffer->text, &buffer->capacity, kTextStep);
}

// Appends one character; the buffer grows once it is full, so at least one
// NUL always follows the text. A failed growth releases the buffer.
static int32_t appendText(TextBuffer* buffer, char c) {
    (*buffer->text)[*buffer->length] = c;
    ++*buffer->length;
    if (*buffer->length < buffer->capacity) {
        return kStatusOk;
    }
    if (growZeroed(buffer->text, &buffer->capacity, kTextStep) != kStatusOk) {
        *buffer->length = 0;
        return kStatusNoMemory;
    }
    return kStatusOk;
}

// A macro record and the texts it holds.
static void releaseMacro(ApertureMacro* macro) {
    if (macro->name != nullptr) {
        krnFree(macro->name);
    }
    if (macro->body != nullptr) {
        krnFree(macro->body);
    }
    krnFree(macro);
}

void releaseMacros(ParserContext* context) {
    while (context->firstMacro != nullptr) {
        ApertureMacro* macro = context->firstMacro;
        context->firstMacro = macro->next;
        releaseMacro(macro);
    }
    context->lastMacro = nullptr;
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
    if (aperture->macroValueCount == *capacity &&
        growZeroed(&aperture->macroValues, capacity, kValueStep) != kStatusOk) {
        return kStatusNoMemory;
    }
    aperture->macroValues[aperture->macroValueCount] = value;
    ++aperture->macroValueCount;
    return kStatusOk;
}

static void releaseVariables(MacroVariables* variables) {
    if (variables->variables != nullptr) {
        krnFree(variables->variables);
        variables->variables = nullptr;
    }
    variables->count = 0;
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
    int32_t capacity = 0;
    if (growZeroed(&aperture->macroValues, &capacity, kValueStep) != kStatusOk) {
        return kStatusNoMemory;
    }
    MacroVariables variables = {nullptr, 0, 0};
    int32_t status = kStatusOk;
    for (;;) {
        const double value = nextMacroValue(aperture, macro, &variables);
        if (variables.failure != 0) {
            krnFree(aperture->macroValues);
            aperture->macroValues = nullptr;
            aperture->macroValueCount = 0;
            status = kStatusNoMemory;
            break;
        }
        if (value == kListMalformed) {
            status = kStatusNothing;
            break;
        }
        if (value == kListEnd) {
            break;
        }
        if (appendValue(aperture, &capacity, value) != kStatusOk) {
            status = kStatusNoMemory;
            break;
        }
    }
    releaseVariables(&variables);
    return status;
}

// The body character at `pos`; 0 at and past the end of the body.
static char bodyAt(const ApertureMacro* macro, int32_t pos) {
    if (macro->body == nullptr || pos < 0 || pos >= macro->bodyLength) {
        return '\0';
    }
    return macro->body[pos];
}

// What an operand reader found at the read position.
enum OperandResult : int32_t { kOperandNone = 0, kOperandFound = 1, kOperandMalformed = -1 };

// A variable "$n" (n from 1, at most five digits) at the read position, bound to
// the aperture's modifier n, or to what a definition set it to.
static OperandResult readVariable(const Aperture* aperture, ApertureMacro* macro,
                                  const MacroVariables* variables, double* value) {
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
    if (variables != nullptr && variables->variables != nullptr) {
        if (index > variables->count || variables->variables[index - 1].defined != 1) {
            return kOperandMalformed;
        }
        *value = variables->variables[index - 1].value;
        return kOperandFound;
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

// One expression: terms from the read position up to the "," or "*" that ends
// it, or the end of the body. Found with its value, none when the expression is
// empty (nothing read), or malformed.
static OperandResult readExpression(const Aperture* aperture, ApertureMacro* macro,
                                    const MacroVariables* variables, double* value) {
    double sum = 0.0;
    double term = 1.0;
    char op = 0;
    bool hadOperand = false;  // the last term had a number or a variable
    char c = bodyAt(macro, macro->readPos);
    while (c != ',' && c != '%' && c != '*' && macro->readPos < macro->bodyLength) {
        hadOperand = false;
        // Upper-case "X" multiplies as "x" does: CAD tools write both
        // ("1.08239X$1" for an octagon's diameter).
        if (c == '+' || c == '-' || c == 'x' || c == 'X' || c == '/') {
            op = c == 'X' ? 'x' : c;
            ++macro->readPos;
        }
        double operand = 0.0;
        OperandResult found = readVariable(aperture, macro, variables, &operand);
        if (found == kOperandMalformed) {
            return kOperandMalformed;
        }
        if (found == kOperandFound) {
            sum = applyMacroOperator(&term, sum, op, operand);
            op = 0;
            hadOperand = true;
        }
        found = readNumber(macro, &operand);
        if (found == kOperandMalformed) {
            return kOperandMalformed;
        }
        if (found == kOperandFound) {
            sum = applyMacroOperator(&term, sum, op, operand);
            op = 0;
            hadOperand = true;
        }
        if (!hadOperand) {
            return kOperandMalformed;
        }
        c = bodyAt(macro, macro->readPos);
    }
    if (!hadOperand) {
        return kOperandNone;
    }
    *value = sum;
    return kOperandFound;
}

// Makes room for variables $1 to $index; the first definition copies the
// aperture's modifiers in. False (and the failure noted) without memory.
static bool holdVariable(const Aperture* aperture, MacroVariables* variables, int32_t index) {
    if (variables->variables != nullptr && index <= variables->count) {
        return true;
    }
    const int32_t modifiers =
        (aperture != nullptr && aperture->modifiers != nullptr) ? aperture->modifierCount : 0;
    const int32_t count = variables->variables == nullptr && modifiers > index ? modifiers : index;
    if (count > INT32_MAX / static_cast<int32_t>(sizeof(MacroVariable))) {
        variables->failure = kStatusNoMemory;
        return false;
    }
    const int32_t bytes = count * static_cast<int32_t>(sizeof(MacroVariable));
    MacroVariable* grown = static_cast<MacroVariable*>(
        variables->variables == nullptr ? krnAlloc(bytes)
                                        : krnRealloc(variables->variables, bytes));
    if (grown == nullptr) {
        variables->failure = kStatusNoMemory;
        return false;
    }
    const int32_t held = variables->variables == nullptr ? 0 : variables->count;
    std::memset(grown + held, 0, static_cast<size_t>(count - held) * sizeof(MacroVariable));
    if (variables->variables == nullptr) {
        for (int32_t k = 0; k < modifiers; ++k) {
            grown[k].value = aperture->modifiers[k];
            grown[k].defined = 1;
        }
    }
    variables->variables = grown;
    variables->count = count;
    return true;
}

// A variable definition "$n=expression" at the read position, which stands at
// the start of a primitive: evaluated with the variables in force, it sets $n
// for the primitives and definitions after it and adds no value to the list.
static OperandResult readDefinition(const Aperture* aperture, ApertureMacro* macro,
                                    MacroVariables* variables) {
    const int32_t start = macro->readPos;
    const char first = bodyAt(macro, start + 1);
    if (bodyAt(macro, start) != '$' || first < '1' || first > '9') {
        return kOperandNone;
    }
    int32_t pos = start + 1;
    int32_t index = 0;
    int32_t digits = 0;
    while (isDigit(bodyAt(macro, pos)) && digits <= kMaxVariableDigits) {
        index = index * 10 + (bodyAt(macro, pos) - '0');
        ++digits;
        ++pos;
    }
    if (bodyAt(macro, pos) != '=') {
        return kOperandNone;  // a variable used as a value
    }
    if (digits > kMaxVariableDigits || variables == nullptr) {
        return kOperandMalformed;
    }
    macro->readPos = pos + 1;
    double value = 0.0;
    if (readExpression(aperture, macro, variables, &value) != kOperandFound) {
        return kOperandMalformed;
    }
    const char end = bodyAt(macro, macro->readPos);
    if (end == '*') {
        ++macro->readPos;
    } else if (macro->readPos < macro->bodyLength) {
        return kOperandMalformed;  // a "," inside the definition
    }
    if (!holdVariable(aperture, variables, index)) {
        return kOperandMalformed;
    }
    variables->variables[index - 1].value = value;
    variables->variables[index - 1].defined = 1;
    return kOperandFound;
}

// True at the first character of a primitive.
static bool atPrimitiveStart(const ApertureMacro* macro) {
    return macro->readPos == 0 || bodyAt(macro, macro->readPos - 1) == '*';
}

double nextMacroValue(Aperture* aperture, ApertureMacro* macro, MacroVariables* variables) {
    if (macro == nullptr || macro->body == nullptr || macro->readPos < 0) {
        return kListEnd;
    }
    // Comments and variable definitions add nothing to the list.
    while (macro->readPos < macro->bodyLength) {
        if (skipCommentPrimitive(macro)) {
            continue;
        }
        if (!atPrimitiveStart(macro)) {
            break;
        }
        const OperandResult defined = readDefinition(aperture, macro, variables);
        if (defined == kOperandMalformed) {
            return kListMalformed;
        }
        if (defined == kOperandNone) {
            break;
        }
    }
    if (macro->readPos >= macro->bodyLength) {
        return kListEnd;
    }
    for (;;) {
        // Start of an expression (or of the primitive end marker).
        if (bodyAt(macro, macro->readPos) == '*') {
            ++macro->readPos;
            return kPrimitiveEnd;
        }
        double value = 0.0;
        const OperandResult found = readExpression(aperture, macro, variables, &value);
        if (found == kOperandMalformed) {
            return kListMalformed;
        }
        if (found == kOperandFound) {
            return value;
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
