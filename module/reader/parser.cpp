// Parse driver: sets up the reader's per-call context, checks that the input
// is Gerber text, dispatches every command letter, and tears everything down.
#include <cstdint>
#include <cstring>

#include "reader/reader.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"
#include "sdk/vectorcore.h"
#include "text/chars.h"
#include "text/dcodes.h"

enum : uint32_t { kDrawingFlagsForParse = 0x2002 };

// Bytes of the first window that must be text: all of it but the last 500.
enum : int32_t { kCheckedTail = 500, kShortFileSlack = 6 };

// Printable ASCII (with DEL), backspace, tab, line feed, carriage return and
// the record separator that some plotter software leaves in its files.
static bool isTextByte(char c) {
    unsigned char b = static_cast<unsigned char>(c);
    return (b >= 0x20 && b <= 0x7F) || b == 0x08 || b == 0x09 || b == 0x0A || b == 0x0D ||
           b == 0x1E;
}

// 1 when the first bytes of the input look like Gerber text, else -9.
static int32_t checkText(const CharStream* stream) {
    int32_t length = stream->remaining;
    int32_t examined = stream->bufferSize - kCheckedTail;
    if (length < stream->bufferSize) {
        if (length <= kShortFileSlack) {
            return kStatusNotGerber;
        }
        examined = length - kShortFileSlack;
    }
    for (int32_t i = 0; i < examined; ++i) {
        if (!isTextByte(stream->buffer[i])) {
            return kStatusNotGerber;
        }
    }
    return kStatusOk;
}

// AD and AM: the record is appended first, then its text is read into it.
static int32_t runTwoStep(ParserContext* context, int32_t (*append)(ParserContext*),
                          int32_t (*parse)(ParserContext*)) {
    int32_t status = append(context);
    if (status <= 0) {
        return status;
    }
    return parse(context);
}

// Reads the rest of a two-letter command; 0 or less ends the parse.
typedef int32_t (*ParameterHandler)(ParserContext*);

static int32_t readApertureDefinition(ParserContext* context) {
    return runTwoStep(context, appendAperture, parseApertureDefinition);
}

static int32_t readApertureMacro(ParserContext* context) {
    return runTwoStep(context, appendMacro, parseApertureMacro);
}

struct TwoLetterCommand {
    char first;
    char second;
    ParameterHandler handler;
};

// Every two-letter command the driver knows, in upper case. "R" followed by
// any character is recognised and passed over.
static const TwoLetterCommand kTwoLetterCommands[] = {
    {'A', 'D', readApertureDefinition},
    {'A', 'M', readApertureMacro},
    {'A', 'S', parseAxisSelect},
    {'F', 'S', parseFormat},
    {'I', 'J', skipParameter},
    {'I', 'N', skipParameter},
    {'I', 'O', parseImageOffset},
    {'I', 'P', parseImagePolarity},
    {'I', 'R', parseImageRotation},
    {'K', 'O', skipParameter},
    {'L', 'N', skipParameter},
    {'L', 'P', parseLayerPolarity},
    {'M', 'I', parseMirror},
    {'M', 'O', parseMode},
    {'O', 'F', parseOffset},
    {'P', 'F', skipParameter},
    {'S', 'F', parseScaleFactor},
    {'S', 'R', parseStepAndRepeat},
};

// The first letters of kTwoLetterCommands and 'R', asked for every character
// the driver reads, hence a switch rather than a walk through the table.
static bool startsTwoLetterCommand(char first) {
    switch (first) {
        case 'A':
        case 'F':
        case 'I':
        case 'K':
        case 'L':
        case 'M':
        case 'O':
        case 'P':
        case 'R':
        case 'S':
            return true;
        default:
            return false;
    }
}

// The handler of a two-letter command, or null when the second letter names
// none (the command then has no effect).
static ParameterHandler parameterHandler(char first, char second) {
    for (const TwoLetterCommand& command : kTwoLetterCommands) {
        if (command.first == first && command.second == second) {
            return command.handler;
        }
    }
    return nullptr;
}

// Runs a parameter handler, the stream on the command's second letter. 1 to
// go on, otherwise the parse's result.
static int32_t runHandler(ParserContext* context, ParameterHandler handler) {
    if (handler == nullptr) {
        return kStatusOk;
    }
    int32_t status = handler(context);
    return status <= 0 ? status : kStatusOk;
}

// A two-letter command: moves to its second letter (white space may stand
// between) and runs its handler. 1 to go on, otherwise the parse's result.
static int32_t dispatchTwoLetters(ParserContext* context, char first) {
    advance(&context->stream);
    if (skipBlanks(context) == 0) {
        return kStatusNothing;
    }
    return runHandler(context, parameterHandler(first, upper(currentChar(&context->stream))));
}

// Reads over an extended statement up to its closing "%", whatever it holds:
// several blocks, line ends, "*" and letters alike. The end of the input
// ends it too.
static int32_t skipStatement(ParserContext* context) {
    CharStream* stream = &context->stream;
    while (stream->remaining > 0) {
        if (advance(stream) == '%') {
            break;
        }
    }
    return kStatusOk;
}

// One G code of up to two digits. 1 to go on, otherwise the parse's result.
static int32_t dispatchGCode(ParserContext* context) {
    int32_t code = readInteger(context, 2);
    if (code == kStatusNotGerber) {
        return kStatusOk;
    }
    if (code == kStatusNoMemory) {
        return kStatusNoMemory;
    }
    int32_t status = executeGCode(context, &context->region, code);
    return status < 0 ? status : kStatusOk;
}

static void countUnrecognised(int32_t* unrecognised) {
    if (*unrecognised < INT32_MAX) {
        ++*unrecognised;
    }
}

static int32_t dispatchAfterPercent(ParserContext* context, int32_t* unrecognised);

// One command letter `c` (upper case), the stream standing on it. 1 to go on,
// otherwise the parse's result. Built into the main loop, which runs it for
// every character.
static inline __attribute__((always_inline)) int32_t dispatchCommand(ParserContext* context, char c,
                                                                     int32_t* unrecognised) {
    int32_t status;
    if (startsTwoLetterCommand(c)) {
        return dispatchTwoLetters(context, c);
    }
    if (c == 'G') {
        return dispatchGCode(context);
    }
    if (c == 'D') {
        status = handleDCode(context, &context->region);
        return status < 0 ? status : kStatusOk;
    }
    if (c == 'X' || c == 'Y') {
        status = runCoordinateBlock(context, &context->region);
        return status < 0 ? status : kStatusOk;
    }
    if (c == '\0' && *unrecognised == 0) {
        // Binary data right after a run of commands: not a Gerber file.
        return kStatusNotGerber;
    }
    // The blanks between blocks too.
    countUnrecognised(unrecognised);
    if (c == '%') {
        return dispatchAfterPercent(context, unrecognised);
    }
    return kStatusOk;
}

// What follows a "%" the driver reads. Two letters there open an extended
// statement: one the reader knows goes to its handler as before; attributes
// (TF, TA, TO, TD) and statements it does not know are read over whole, so
// that nothing in their text acts as a command ('%TO.N,/HTX2P*%' holds an X
// word). Anything else (the "%" that closed a statement, a data block after
// it) is dispatched as usual.
__attribute__((noinline)) static int32_t dispatchAfterPercent(ParserContext* context,
                                                              int32_t* unrecognised) {
    CharStream* stream = &context->stream;
    char first = 0;
    do {
        if (stream->remaining < 0) {
            return kStatusOk;
        }
        first = upper(advance(stream));
        // White space, and the "%" that opens a statement after the one that
        // closed the last.
        if (isBlank(first) || first == '%') {
            countUnrecognised(unrecognised);
        }
    } while (isBlank(first) || first == '%');
    if (!isLetter(first)) {
        return dispatchCommand(context, first, unrecognised);
    }
    const char second = upper(advance(stream));
    if (!isLetter(second)) {
        // A letter and a digit, or white space between two letters: read
        // from the first letter as the loop reads it.
        stepBack(stream);
        return dispatchCommand(context, first, unrecognised);
    }
    ParameterHandler handler = parameterHandler(first, second);
    if (handler != nullptr) {
        return runHandler(context, handler);
    }
    return skipStatement(context);
}

// The main loop: every command letter to its handler until the input ends.
// The parse's result: drewSomething, or the first result that ends the parse.
static int32_t runCommands(ParserContext* context) {
    CharStream* stream = &context->stream;
    int32_t unrecognised = 0;
    while (stream->remaining >= 0) {
        const int32_t status = dispatchCommand(context, upper(advance(stream)), &unrecognised);
        if (status != kStatusOk) {
            return status;
        }
    }
    return context->state.drewSomething;
}

int32_t setUpContext(ParserContext* context) {
    // Cleared first so that a teardown after a failed set-up finds nothing
    // it does not own.
    context->currentAperture = nullptr;
    memset(&context->region, 0, sizeof(context->region));
    context->firstMacro = nullptr;
    context->lastMacro = nullptr;
    context->firstAperture = nullptr;
    context->lastAperture = nullptr;
    context->apertureIndex = nullptr;
    context->apertureIndexSize = 0;
    context->inputLength = 0;
    context->macroWork = 0;
    context->selectionFailure = 0;
    context->repeatTarget = nullptr;
    context->repeatWork = 0;
    memset(&context->stream, 0, sizeof(context->stream));

    if (context->ownsDrawing == 1) {
        context->drawing = static_cast<DrawingRecord*>(krnAlloc(sizeof(DrawingRecord)));
        if (context->drawing == nullptr) {
            return kStatusNoMemory;
        }
        memset(context->drawing, 0, sizeof(DrawingRecord));
    }
    if (context->drawing == nullptr) {
        return kStatusInvalid;
    }
    context->drawing->flags = kDrawingFlagsForParse;
    int32_t status = kStatusOk;
    if (context->ownsDrawing == 1) {
        status = vecInit(context->drawing);
    }
    if (status == kStatusOk) {
        status = vecPrepareDrawing(context->drawing);
    }
    return status;
}

void resetGraphicsState(GraphicsState* state, int32_t emitObjects) {
    memset(state, 0, sizeof(*state));
    state->operation = kMove;
    state->zeroOmission = 'L';
    state->coordinateScale = 0.001;
    state->coordinateMode = 'A';
    state->xIntegerDigits = 3;
    state->yIntegerDigits = 3;
    state->xDecimalDigits = 3;
    state->yDecimalDigits = 3;
    state->mirrorA = 1;
    state->mirrorB = 1;
    state->unitScale = 72.0;
    state->scaleA = 1.0;
    state->scaleB = 1.0;
    state->linearScale = 1.0;
    state->penWidth = 1;
    state->penHeight = 1;
    state->emitObjects = emitObjects;
    state->circularMode = 0;
}

int32_t parseGerber(ParserContext* context, int32_t file) {
    int32_t status = setUpContext(context);
    if (status != kStatusOk) {
        return status;
    }
    resetGraphicsState(&context->state, context->emitObjects);
    CharStream* stream = &context->stream;
    status = openStream(stream, file);
    if (status != kStatusOk) {
        return status;
    }
    context->inputLength = stream->remaining;
    resetBuffer(stream);
    fillBuffer(stream);
    context->currentAperture = nullptr;
    if (checkText(stream) != kStatusOk) {
        return kStatusNotGerber;
    }

    status = runCommands(context);
    // A stream that lost its window to a failed step back ended early: the
    // rest of the file was never read, so nothing it reports is the file's.
    if (status >= 0 && stream->buffer == nullptr) {
        status = kStatusNoMemory;
    }
    if (status < 0) {
        discardRepeat(context);
        return status;
    }
    // A step-and-repeat block still open ends with the file.
    const int32_t ended = endRepeat(context);
    return ended == kStatusOk ? status : ended;
}

void tearDownContext(ParserContext* context) {
    discardRepeat(context);
    releaseMacros(context);
    releaseApertures(context);

    releaseStream(&context->stream);
    // A contour still open at the end of the input is dropped, not emitted.
    releaseContour(&context->region);

    if (context->drawing != nullptr) {
        vecFree(context->drawing);
        if (context->ownsDrawing == 1) {
            krnFree(context->drawing);
            context->drawing = nullptr;
        }
    }
}
