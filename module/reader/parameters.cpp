// Extended parameters: the two-letter statements between "%" signs (FS, MO, OF,
// SF, MI, AS, IO, IP, IR, LP, SR) and the skipped ones, read item by item up to "*".
#include <cmath>
#include <cstdint>

#include "builder/builder.h"
#include "reader/reader.h"
#include "sdk/status.h"
#include "text/chars.h"

namespace {

// What one item leaves the statement loop to do.
enum ItemResult : int32_t {
    kItemNext = 1,       // go on with the next item
    kItemStop = 2,       // the statement ends here (unknown letter, missing number)
    kItemExhausted = 0,  // the input ran out while white space was skipped
    kItemNoMemory = -1,  // a number reader ran out of memory
};

constexpr double kInchScale = 72.0;
constexpr double kMillimetreScale = 72.0 / 25.4;

}  // namespace

typedef ItemResult (*ItemHandler)(ParserContext* context, char letter);

// An item letter this statement does not know: the driver reads it again.
static ItemResult stopBefore(ParserContext* context) {
    stepBack(&context->stream);
    return kItemStop;
}

// The letter after the one just read, past white space.
static ItemResult nextLetter(ParserContext* context, char* letter) {
    advance(&context->stream);
    if (skipBlanks(context) == 0) {
        return kItemExhausted;
    }
    *letter = upper(currentChar(&context->stream));
    return kItemNext;
}

// One real number into `target`; the stream stands on the item letter.
static ItemResult readValue(ParserContext* context, double* target) {
    double value = readReal(context, 20);
    if (value == kRealNoMemory) {
        return kItemNoMemory;
    }
    if (value == kRealNoNumber) {
        return kItemStop;
    }
    *target = value;
    return kItemNext;
}

// The loop shared by every item parameter: items up to "*" (or a "%" that
// closes the statement without one). 1 when the statement was read to its end,
// 2 when an item ended it early, 0 when the input ran out, -1 without memory.
static int32_t readItems(ParserContext* context, ItemHandler item) {
    CharStream* stream = &context->stream;
    if (advance(stream) == '*') {
        return kStatusOk;
    }
    for (;;) {
        if (currentChar(stream) == '%') {
            return kStatusOk;
        }
        if (skipBlanks(context) == 0) {
            return kStatusNothing;
        }
        ItemResult result = item(context, upper(currentChar(stream)));
        if (result == kItemStop) {
            return kStatusSkipped;
        }
        if (result != kItemNext) {
            return result;
        }
        if (advance(stream) == '*') {
            return kStatusOk;
        }
    }
}

static ItemResult axisSelectItem(ParserContext* context, char letter) {
    if (letter != 'A' && letter != 'B') {
        return stopBefore(context);
    }
    char axis = 0;
    ItemResult result = nextLetter(context, &axis);
    if (result != kItemNext) {
        return result;
    }
    if (axis != 'X' && axis != 'Y') {
        return stopBefore(context);
    }
    // "AX" and "BY" keep the axes; "AY" and "BX" exchange them.
    context->state.axesSwapped = (letter == 'A') == (axis == 'X') ? 0 : 1;
    return kItemNext;
}

// Integer and decimal digit counts of one axis; the scale follows the decimal
// count and the zero-omission letter in force at this point.
static ItemResult formatAxis(ParserContext* context, int32_t* integerDigits,
                             int32_t* decimalDigits) {
    GraphicsState* state = &context->state;
    int32_t digits = readInteger(context, 1);
    if (digits == kStatusNoMemory) {
        return kItemNoMemory;
    }
    if (digits < 0) {
        return kItemStop;
    }
    *integerDigits = digits;
    digits = readInteger(context, 1);
    if (digits == kStatusNoMemory) {
        return kItemNoMemory;
    }
    if (digits < 0) {
        return kItemStop;
    }
    *decimalDigits = digits;
    double exponent = static_cast<double>(digits);
    state->coordinateScale = pow(10.0, state->zeroOmission == 'L' ? -exponent : exponent);
    return kItemNext;
}

// The digit counts of sequence numbers, G codes, D codes and M codes that
// some CAD tools write into the format ('%FSLAN2X34Y34*%'): passed over, so
// that the X and Y items after them are read.
static ItemResult formatDigitCount(ParserContext* context) {
    int32_t digits = readInteger(context, 10);
    return digits == kStatusNoMemory ? kItemNoMemory : kItemNext;
}

static ItemResult formatItem(ParserContext* context, char letter) {
    GraphicsState* state = &context->state;
    switch (letter) {
        case 'L':
        case 'T':
            state->zeroOmission = letter;
            return kItemNext;
        case 'A':
        case 'I':
            state->coordinateMode = letter;
            return kItemNext;
        case 'X':
            return formatAxis(context, &state->xIntegerDigits, &state->xDecimalDigits);
        case 'Y':
            return formatAxis(context, &state->yIntegerDigits, &state->yDecimalDigits);
        case 'N':
        case 'G':
        case 'D':
        case 'M':
            return formatDigitCount(context);
        default:
            return stopBefore(context);
    }
}

static ItemResult mirrorItem(ParserContext* context, char letter) {
    if (letter != 'A' && letter != 'B') {
        return stopBefore(context);
    }
    char digit = 0;
    ItemResult result = nextLetter(context, &digit);
    if (result != kItemNext) {
        return result;
    }
    if (digit != '0' && digit != '1') {
        return stopBefore(context);
    }
    int32_t mirror = digit == '0' ? 1 : -1;
    if (letter == 'A') {
        context->state.mirrorA = mirror;
    } else {
        context->state.mirrorB = mirror;
    }
    return kItemNext;
}

// "MOIN" and "MOMM": the first letter decides, the rest is harmless.
static ItemResult modeItem(ParserContext* context, char letter) {
    switch (letter) {
        case 'I':
            context->state.unitScale = kInchScale;
            return kItemNext;
        case 'M':
            context->state.unitScale = kMillimetreScale;
            return kItemNext;
        case 'N':
            return kItemNext;
        default:
            return stopBefore(context);
    }
}

// A and B items carrying one real value each (OF, SF, IO).
static ItemResult valuePairItem(ParserContext* context, char letter, double* a, double* b) {
    if (letter == 'A') {
        return readValue(context, a);
    }
    if (letter == 'B') {
        return readValue(context, b);
    }
    return stopBefore(context);
}

static ItemResult offsetItem(ParserContext* context, char letter) {
    return valuePairItem(context, letter, &context->state.offsetA, &context->state.offsetB);
}

static ItemResult scaleFactorItem(ParserContext* context, char letter) {
    return valuePairItem(context, letter, &context->state.scaleA, &context->state.scaleB);
}

static ItemResult imageOffsetItem(ParserContext* context, char letter) {
    return valuePairItem(context, letter, &context->state.imageOffsetA,
                         &context->state.imageOffsetB);
}

// "POS" or "NEG": the polarity is set by the first letter, the other two are
// only checked.
static ItemResult imagePolarityItem(ParserContext* context, char letter) {
    const char* rest = nullptr;
    if (letter == 'P') {
        context->state.imageNegative = 0;
        rest = "OS";
    } else if (letter == 'N') {
        context->state.imageNegative = 1;
        rest = "EG";
    } else {
        return stopBefore(context);
    }
    for (; *rest != '\0'; ++rest) {
        char next = 0;
        ItemResult result = nextLetter(context, &next);
        if (result != kItemNext) {
            return result;
        }
        if (next != *rest) {
            return stopBefore(context);
        }
    }
    return kItemNext;
}

// The rotation is a bare number: the stream stands on its first character,
// and the number reader starts by advancing.
static ItemResult imageRotationItem(ParserContext* context, char letter) {
    (void)letter;
    if (stepBack(&context->stream) < 0) {
        return kItemNoMemory;
    }
    return readValue(context, &context->state.imageRotation);
}

static ItemResult layerPolarityItem(ParserContext* context, char letter) {
    if (letter != 'D' && letter != 'C') {
        return stopBefore(context);
    }
    // An open contour belongs to the polarity it was drawn with.
    endRegion(context->drawing, &context->region, &context->state);
    context->state.layerClear = letter == 'C' ? 1 : 0;
    // Inside a step-and-repeat block the layer is the parse's drawing's: the
    // copies go to its active layer.
    addDefaultLayer(context->repeatTarget != nullptr ? context->repeatTarget : context->drawing);
    return kItemNext;
}

int32_t parseAxisSelect(ParserContext* context) {
    return readItems(context, axisSelectItem);
}

int32_t parseFormat(ParserContext* context) {
    return readItems(context, formatItem);
}

int32_t parseMirror(ParserContext* context) {
    return readItems(context, mirrorItem);
}

int32_t parseMode(ParserContext* context) {
    return readItems(context, modeItem);
}

int32_t parseOffset(ParserContext* context) {
    return readItems(context, offsetItem);
}

int32_t parseScaleFactor(ParserContext* context) {
    return readItems(context, scaleFactorItem);
}

int32_t parseImageOffset(ParserContext* context) {
    return readItems(context, imageOffsetItem);
}

int32_t parseImagePolarity(ParserContext* context) {
    return readItems(context, imagePolarityItem);
}

int32_t parseImageRotation(ParserContext* context) {
    return readItems(context, imageRotationItem);
}

int32_t parseLayerPolarity(ParserContext* context) {
    return readItems(context, layerPolarityItem);
}

// SR items: X and Y copy counts, I and J steps. The steps are taken as
// written, never shifted off the number reader's reserved values.
static ItemResult stepAndRepeatItem(ParserContext* context, char letter) {
    RepeatParameters* read = &context->repeatRead;
    if (letter == 'X' || letter == 'Y') {
        int32_t count = readInteger(context, 10);
        if (count == kStatusNoMemory) {
            return kItemNoMemory;
        }
        if (count < 0) {
            return kItemStop;
        }
        *(letter == 'X' ? &read->countX : &read->countY) = count;
        return kItemNext;
    }
    if (letter == 'I' || letter == 'J') {
        double step = 0.0;
        int32_t digits = 0;
        int32_t status = readCoordinateNumber(context, 20, &step, &digits);
        if (status == kStatusNoMemory) {
            return kItemNoMemory;
        }
        if (status != kStatusOk) {
            return kItemStop;
        }
        *(letter == 'I' ? &read->stepX : &read->stepY) = step;
        return kItemNext;
    }
    return stopBefore(context);
}

// '%SRX3Y2I0.5J0.5*%' repeats what follows up to the next SR statement (or
// the end of the file) three times along x and twice along y; '%SR*%' ends
// the block. Items left out count 1 copy and a step of 0.
int32_t parseStepAndRepeat(ParserContext* context) {
    context->repeatRead = {1, 1, 0.0, 0.0};
    int32_t status = readItems(context, stepAndRepeatItem);
    if (status <= 0) {
        return status;
    }
    int32_t applied = applyStepAndRepeat(context);
    return applied == kStatusOk ? status : applied;
}

// IJ, IN, KO, LN, PF: read over up to the end of the statement.
int32_t skipParameter(ParserContext* context) {
    CharStream* stream = &context->stream;
    char c = advance(stream);
    while (c != '*' && c != '%') {
        if (stream->remaining <= 0) {
            return kStatusNothing;
        }
        c = advance(stream);
    }
    return kStatusOk;
}
