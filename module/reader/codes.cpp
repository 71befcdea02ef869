// Function codes and coordinate data: G codes, D codes and X, Y, I, J words,
// turned into file units and handed to the drawing builder block by block.
#include <cstdint>
#include <cstring>

#include "builder/builder.h"
#include "sdk/status.h"
#include "reader/reader.h"
#include "text/chars.h"
#include "text/dcodes.h"

namespace {

constexpr double kInchScale = 72.0;
constexpr double kMillimetreScale = 72.0 / 25.4;

// How a coordinate block ended, for the circular-interpolation wrapper.
struct BlockOutcome {
    int32_t sawWord;   // an X, Y, I, J or D word was read
    int32_t executed;  // the end-of-block steps ran and the operation was executed
};

// The plain block read straight from the window: coordinates of at most 15
// digits (an exact integer in a double, the value readReal gives for them),
// and the '*' at least this many characters before the end of the file.
enum : int32_t { kPlainBlockDigits = 15, kPlainBlockMargin = 2 };

// What a block's words may change in the graphics state, kept so that a block
// the plain scan gives up on is read again from an untouched state.
struct WordTargets {
    double previousX;
    double previousY;
    double currentX;
    double currentY;
    double offsetI;
    double offsetJ;
    int32_t operation;
};

// What the plain scan saw, for the end-of-block steps.
struct PlainBlock {
    int32_t starIndex;  // window index of the block's '*'
    int32_t sawX;
    int32_t sawY;
    int32_t sawWord;
};

}  // namespace

// Powers of ten that are exact doubles: a product or quotient by one of them
// is rounded once.
static const double kTenPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
enum : int32_t { kLargestTenPower = 22 };

// value times 10 to the power `exponent`.
static double shiftDecimal(double value, int32_t exponent) {
    while (exponent > kLargestTenPower) {
        value *= kTenPowers[kLargestTenPower];
        exponent -= kLargestTenPower;
    }
    while (exponent < -kLargestTenPower) {
        value /= kTenPowers[kLargestTenPower];
        exponent += kLargestTenPower;
    }
    return exponent >= 0 ? value * kTenPowers[exponent] : value / kTenPowers[-exponent];
}

// A number in file units, placed by the offsets, the mirror and the scale factor.
static inline double placeCoordinate(const GraphicsState* state, double value, int32_t axis) {
    if (axis == 1) {
        return (value + state->offsetA + state->imageOffsetA) * (state->mirrorA * state->scaleA);
    }
    return (value + state->offsetB + state->imageOffsetB) * (state->mirrorB * state->scaleB);
}

double convertCoordinate(const GraphicsState* state, double value, int32_t axis) {
    return placeCoordinate(state, state->coordinateScale * value, axis);
}

// Leading-zero words keep the number reader's shift off its reserved values
// (-9 and -1 become -9.00001 and -1.00001); trailing-zero words are exact.
static inline bool keepsReservedShift(const GraphicsState* state, double value) {
    return state->zeroOmission != 'T' && (value == kRealNoNumber || value == kRealNoMemory);
}

// convertCoordinateWord for a value already shifted as keepsReservedShift
// asks, built into both block readers: it runs for every word.
static inline __attribute__((always_inline)) double convertWord(const GraphicsState* state,
                                                                double value, int32_t digits,
                                                                int32_t axis) {
    if (state->zeroOmission == 'T') {
        // Trailing zeros omitted: the digits written are the leading ones of
        // the format's, so the first integer-digit count of them stand before
        // the point, however many follow. A number written with a point
        // places its decimals itself.
        if (digits >= 0) {
            const int32_t integerDigits =
                axis == 1 ? state->xIntegerDigits : state->yIntegerDigits;
            value = shiftDecimal(value, integerDigits - digits);
        }
        return placeCoordinate(state, value, axis);
    }
    // The format's scale, on the number as readReal gives it.
    return placeCoordinate(state, state->coordinateScale * value, axis);
}

double convertCoordinateWord(const GraphicsState* state, double value, int32_t digits,
                             int32_t axis) {
    if (keepsReservedShift(state, value)) {
        value -= 0.00001;
    }
    return convertWord(state, value, digits, axis);
}

// One coordinate word's number, converted; 1, or -1 / 2 for the reader's failures.
static int32_t readWord(ParserContext* context, int32_t axis, double* converted) {
    double value = 0.0;
    int32_t digits = 0;
    int32_t status = readCoordinateNumber(context, 20, &value, &digits);
    if (status == kStatusNoMemory) {
        return kStatusNoMemory;
    }
    if (status != kStatusOk) {
        return kStatusSkipped;
    }
    if (keepsReservedShift(&context->state, value)) {
        value -= 0.00001;
    }
    *converted = convertWord(&context->state, value, digits, axis);
    return kStatusOk;
}

static WordTargets saveTargets(const GraphicsState* state) {
    return {state->previousX, state->previousY, state->currentX, state->currentY,
            state->offsetI,   state->offsetJ,   state->operation};
}

static int32_t restoreTargets(GraphicsState* state, const WordTargets& saved) {
    state->previousX = saved.previousX;
    state->previousY = saved.previousY;
    state->currentX = saved.currentX;
    state->currentY = saved.currentY;
    state->offsetI = saved.offsetI;
    state->offsetJ = saved.offsetJ;
    state->operation = saved.operation;
    return -1;
}

// Four characters of the window as one word, the first in the low byte.
static uint32_t loadFour(const char* p) {
    uint32_t word;
    std::memcpy(&word, p, sizeof(word));
    return word;
}

// The high bit of each byte of `word` that is not a digit, exact from the low
// byte up to the first such byte (the bytes past it may be marked either way).
// Digits become 0 to 9 under the XOR; anything else either has its high bit
// set or passes 0x7F once 0x76 is added, and only those bytes carry upwards.
static uint32_t nonDigitBits(uint32_t word) {
    const uint32_t values = word ^ 0x30303030u;
    return ((values + 0x76767676u) | values) & 0x80808080u;
}

// How many of the word's characters lead as digits, given its nonDigitBits
// (not 0).
static uint32_t leadingDigits(uint32_t marks) {
    return static_cast<uint32_t>(__builtin_ctz(marks)) >> 3;
}

// The number the four digits of `values` (a word XOR 0x30303030, the first
// digit in the low byte) spell; zero bytes shifted in below lead as zeros.
static uint32_t fourDigits(uint32_t values) {
    values = (values * 10u + (values >> 8)) & 0x00FF00FFu;
    return (values * 100u + (values >> 16)) & 0xFFFFu;
}

// The `count` (1 to 3) leading digits of `values`, as fourDigits reads them.
static uint32_t fewDigits(uint32_t values, uint32_t count) {
    return fourDigits(values << (32u - 8u * count));
}

// A run of 1 to 11 digits at `p` read four characters at a time: its value
// (exact, below 2^53) and its length in `*digits`; 0 digits when the run is
// empty or longer, which the caller reads one by one. Reads 12 characters,
// which the caller guarantees lie inside the window.
static double readDigitRun(const char* p, int32_t* digits) {
    static const double kScale[] = {1e0, 1e1, 1e2, 1e3};
    static const uint32_t kSmallScale[] = {1u, 10u, 100u, 1000u};
    const uint32_t first = loadFour(p);
    const uint32_t firstMarks = nonDigitBits(first);
    if (firstMarks != 0) {
        const uint32_t count = leadingDigits(firstMarks);
        *digits = static_cast<int32_t>(count);
        return count == 0 ? 0.0
                          : static_cast<double>(static_cast<int32_t>(
                                fewDigits(first ^ 0x30303030u, count)));
    }
    const uint32_t high = fourDigits(first ^ 0x30303030u);
    const uint32_t second = loadFour(p + 4);
    const uint32_t secondMarks = nonDigitBits(second);
    if (secondMarks != 0) {
        const uint32_t count = leadingDigits(secondMarks);
        *digits = static_cast<int32_t>(4u + count);
        uint32_t value = high * kSmallScale[count];
        if (count != 0) {
            value += fewDigits(second ^ 0x30303030u, count);
        }
        return static_cast<double>(static_cast<int32_t>(value));
    }
    const uint32_t eight = high * 10000u + fourDigits(second ^ 0x30303030u);
    const uint32_t third = loadFour(p + 8);
    const uint32_t thirdMarks = nonDigitBits(third);
    if (thirdMarks == 0) {
        *digits = 0;
        return 0.0;
    }
    const uint32_t count = leadingDigits(thirdMarks);
    *digits = static_cast<int32_t>(8u + count);
    if (count == 0) {
        return static_cast<double>(static_cast<int32_t>(eight));
    }
    if (count == 1) {
        // Nine digits, the common coordinate, stay below 2^31.
        return static_cast<double>(
            static_cast<int32_t>(eight * 10u + fewDigits(third ^ 0x30303030u, 1)));
    }
    // Both terms and their sum lie below 2^53: the sum is the exact integer.
    return static_cast<double>(static_cast<int32_t>(eight)) * kScale[count] +
           static_cast<double>(static_cast<int32_t>(fewDigits(third ^ 0x30303030u, count)));
}

// The words of a plain block from `p` on, applied to the state as the general
// loop would apply them: upper-case X, Y, I and J words of an optional '-' and
// 1 to 15 digits, D words of one or two digits below 10, up to a '*'. Returns
// the '*', or null for anything else (blanks, points, '+', long words, other
// letters, aperture selections), which the general loop reads. Every run stops
// at a '*', which the caller guarantees ahead, so no read needs a bound; digit
// runs are read four characters at a time while 12 of them lie before `end`,
// the end of the window.
static const char* scanPlainWords(GraphicsState* state, const char* p, const char* end,
                                  PlainBlock* block) {
    static const double kLowScale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
    for (;;) {
        const char letter = *p++;
        if (letter == '*') {
            return p - 1;
        }
        if (letter == 'D') {
            if (!isDigit(*p)) {
                return nullptr;
            }
            int32_t code = *p++ - '0';
            if (isDigit(*p)) {
                code = code * 10 + (*p++ - '0');
                if (isDigit(*p)) {
                    return nullptr;
                }
            }
            if (code >= kFirstApertureCode) {
                return nullptr;
            }
            state->operation = code;
            block->sawWord = 1;
            continue;
        }
        if (letter != 'X' && letter != 'Y' && letter != 'I' && letter != 'J') {
            // A blank, a point, a sign or another letter: the number readers
            // would take or pass over it.
            return nullptr;
        }
        const bool negative = *p == '-';
        if (negative) {
            ++p;
        }
        // Runs of up to 11 digits (every common coordinate) four characters at
        // a time; the rest, and runs near the window's end, one by one.
        const char* const first = p;
        int32_t digits = 0;
        double value = 0.0;
        if (end - p >= 12) {
            value = readDigitRun(p, &digits);
            p += digits;
        }
        if (digits == 0) {
            uint32_t high = 0;
            uint32_t digit;
            while ((digit = static_cast<uint32_t>(*p - '0')) <= 9u) {
                high = high * 10u + digit;
                ++p;
            }
            digits = static_cast<int32_t>(p - first);
            if (digits == 0 || digits > kPlainBlockDigits) {
                return nullptr;
            }
            // Nine digits fit in 32 bits; a longer run is converted again as
            // nine leading digits and the rest, joined exactly below 2^53.
            value = static_cast<double>(high);
            if (digits > 9) {
                const char* const split = first + 9;
                high = 0;
                for (const char* q = first; q != split; ++q) {
                    high = high * 10u + static_cast<uint32_t>(*q - '0');
                }
                uint32_t low = 0;
                for (const char* q = split; q != p; ++q) {
                    low = low * 10u + static_cast<uint32_t>(*q - '0');
                }
                value =
                    static_cast<double>(high) * kLowScale[digits - 9] + static_cast<double>(low);
            }
        }
        if (negative) {
            value = -value;
            if (keepsReservedShift(state, value)) {
                value -= 0.00001;
            }
        }
        block->sawWord = 1;
        switch (letter) {
            case 'X':
                state->previousX = state->currentX;
                state->currentX = convertWord(state, value, digits, 1);
                block->sawX = 1;
                break;
            case 'Y':
                state->previousY = state->currentY;
                state->currentY = convertWord(state, value, digits, 0);
                block->sawY = 1;
                break;
            case 'I':
                arcCentreFromOffset(state, convertWord(state, value, digits, 1), 1);
                break;
            default:
                arcCentreFromOffset(state, convertWord(state, value, digits, 0), 0);
                break;
        }
    }
}

// Reads a plain block straight from the window. The block may begin on the
// digit that ended a D03 or G02/G03 code, which the general loop passes over.
// Returns 1, or -1 with the state as it was when the block is not plain or does
// not end inside the window far enough from the end of the file.
static int32_t readPlainBlock(ParserContext* context, PlainBlock* block) {
    CharStream* stream = &context->stream;
    char* const buffer = stream->buffer;
    const int32_t start = stream->position;
    if (buffer == nullptr || start < 0) {
        return -1;
    }
    // Every character read lies inside the window, and the '*' leaves more
    // than the file's last byte after it, so no reader would stop short.
    int32_t room = stream->bufferSize + stream->insertedCount - start;
    if (stream->remaining - kPlainBlockMargin < room) {
        room = stream->remaining - kPlainBlockMargin;
    }
    if (room <= 0) {
        return -1;
    }
    GraphicsState* state = &context->state;
    const WordTargets saved = saveTargets(state);
    block->sawX = 0;
    block->sawY = 0;
    block->sawWord = 0;
    // The last character the scan may reach stands in as a '*' while it runs
    // and is put back at once: a block that only ends there is not plain.
    char* const last = buffer + start + room - 1;
    const char kept = *last;
    *last = '*';
    const char* p = buffer + start;
    if (isDigit(*p)) {
        ++p;
    }
    const char* const star =
        scanPlainWords(state, p, buffer + stream->bufferSize + stream->insertedCount, block);
    *last = kept;
    if (star == nullptr || (star == last && kept != '*')) {
        return restoreTargets(state, saved);
    }
    block->starIndex = static_cast<int32_t>(star - buffer);
    return 1;
}

// The end-of-block steps and the operation, once the block's words are read;
// built into readBlock, which runs it once per block.
static inline __attribute__((always_inline)) int32_t finishBlock(ParserContext* context,
                                                                 RegionContour* region,
                                                                 int32_t modeOnly,
                                                                 BlockOutcome* outcome,
                                                                 int32_t sawX, int32_t sawY) {
    GraphicsState* state = &context->state;
    if (modeOnly == 1 && outcome->sawWord == 0) {
        return kStatusOk;
    }
    // The axis that did not move starts where it ends; a block with neither
    // word (a full circle 'G02I0J191D01*') starts and ends at the current point.
    if (sawX == 1 && sawY == 0) {
        state->previousY = state->currentY;
    } else if (sawY == 1 && sawX == 0) {
        state->previousX = state->currentX;
    } else if (sawX == 0 && sawY == 0) {
        state->previousX = state->currentX;
        state->previousY = state->currentY;
    }
    if (state->axesSwapped == 1) {
        double x = state->currentX;
        state->currentX = state->currentY;
        state->currentY = x;
    }
    if (state->coordinateMode == 'I') {
        if (sawX == 1) {
            state->currentX = state->previousX + state->currentX;
        }
        if (sawY == 1) {
            state->currentY = state->previousY + state->currentY;
        }
    }
    outcome->executed = 1;
    return executeOperation(context->drawing, &context->currentAperture, state, region);
}

// Reads one block up to "*" and executes its operation. With `modeOnly` set
// (the rest of a G02/G03 block) a block without any word ends without running
// the end-of-block steps: the G code only sets the interpolation.
static int32_t readBlock(ParserContext* context, RegionContour* region, int32_t modeOnly,
                         BlockOutcome* outcome) {
    CharStream* stream = &context->stream;
    GraphicsState* state = &context->state;
    int32_t sawX = 0;
    int32_t sawY = 0;
    outcome->sawWord = 0;
    outcome->executed = 0;
    PlainBlock block;
    if (context->generalPathsOnly != 1 && readPlainBlock(context, &block) == 1) {
        // The stream ends on the '*' with the position, count and previous
        // character of one advance per character.
        if (block.starIndex > stream->position) {
            stream->remaining -= block.starIndex - stream->position;
            stream->position = block.starIndex;
            stream->previousChar = stream->buffer[block.starIndex - 1];
        }
        outcome->sawWord = block.sawWord;
        return finishBlock(context, region, modeOnly, outcome, block.sawX, block.sawY);
    }
    while (currentChar(stream) != '*' && stream->remaining >= 0) {
        char letter = upper(currentChar(stream));
        double value = 0.0;
        int32_t status = kStatusOk;
        switch (letter) {
            case 'X':
                status = readWord(context, 1, &value);
                if (status != kStatusOk) {
                    return status;
                }
                state->previousX = state->currentX;
                state->currentX = value;
                sawX = 1;
                outcome->sawWord = 1;
                break;
            case 'Y':
                status = readWord(context, 0, &value);
                if (status != kStatusOk) {
                    return status;
                }
                state->previousY = state->currentY;
                state->currentY = value;
                sawY = 1;
                outcome->sawWord = 1;
                break;
            case 'I':
            case 'J':
                status = readWord(context, letter == 'I' ? 1 : 0, &value);
                if (status != kStatusOk) {
                    return status;
                }
                arcCentreFromOffset(state, value, letter == 'I' ? 1 : 0);
                outcome->sawWord = 1;
                break;
            case 'D': {
                int32_t code = readInteger(context, 10);
                if (code == kStatusNoMemory) {
                    return kStatusNoMemory;
                }
                if (code == kStatusNotGerber) {
                    return kStatusSkipped;
                }
                outcome->sawWord = 1;
                if (code >= kFirstApertureCode) {
                    // An aperture selection ends the block: nothing is executed.
                    selectCurrentAperture(context, code);
                    return context->selectionFailure != 0 ? context->selectionFailure : kStatusOk;
                }
                state->operation = code;
                break;
            }
            default:
                // White space, sequence numbers, G codes inside the block.
                break;
        }
        advance(stream);
    }
    return finishBlock(context, region, modeOnly, outcome, sawX, sawY);
}

// A block under circular interpolation: the operation runs with the arc in
// progress (a draw only stores the pen), then a D01 draws the arc itself. An
// arc is drawn only for a block whose operation was executed, never for a
// block abandoned on a bad word or ended by an aperture selection.
static int32_t runCircularBlock(ParserContext* context, RegionContour* region, int32_t modeOnly) {
    GraphicsState* state = &context->state;
    state->arcInProgress = 1;
    clearArcOffsets(state);
    BlockOutcome outcome;
    int32_t status = readBlock(context, region, modeOnly, &outcome);
    if (status < 0) {
        state->arcInProgress = 0;
        return status;
    }
    if (outcome.executed == 1 && state->operation == kDraw) {
        interpolateArc(context->drawing, state, region->inProgress);
    }
    state->arcInProgress = 0;
    return kStatusOk;
}

int32_t runCoordinateBlock(ParserContext* context, RegionContour* region) {
    if (context->state.circularMode == 1) {
        return runCircularBlock(context, region, 0);
    }
    BlockOutcome outcome;
    return readBlock(context, region, 0, &outcome);
}

int32_t handleDCode(ParserContext* context, RegionContour* region) {
    int32_t code = readInteger(context, 10);
    if (code == kStatusNoMemory) {
        return kStatusNoMemory;
    }
    if (code < 0) {
        // A D without a number is ignored.
        return kStatusNothing;
    }
    if (code >= kFirstApertureCode) {
        // 'Dnn*' selects aperture nn; the operation in force stays.
        selectCurrentAperture(context, code);
        return context->selectionFailure != 0 ? context->selectionFailure : kStatusOk;
    }
    context->state.operation = code;
    if (code == kFlash) {
        // The rest of the block, linear whatever the interpolation in force.
        BlockOutcome outcome;
        return readBlock(context, region, 0, &outcome);
    }
    return kStatusOk;
}

void makeApertureCurrent(ParserContext* context, Aperture* entry) {
    if (entry == nullptr) {
        return;
    }
    if (entry->shape == 0 && entry->macroValues == nullptr) {
        if (entry->name == nullptr) {
            return;
        }
        // A macro aperture is evaluated at its first selection after its
        // macro exists; until then it is current but draws nothing.
        ApertureMacro* macro = findMacro(context->firstMacro, entry->name);
        if (macro != nullptr) {
            const int64_t budget =
                kMacroWorkFloor + kMacroWorkPerByte * int64_t{context->inputLength};
            const int64_t cost = int64_t{macro->bodyLength} + 1;
            if (context->selectionFailure != 0 || context->macroWork > budget - cost) {
                // More evaluation than the file can justify: refused, and the
                // parse ends at the selection with -1 (see the callers).
                context->selectionFailure = kStatusNoMemory;
                return;
            }
            context->macroWork += cost;
            macro->boundAperture = entry;
            // Values lost to a memory failure would make the aperture's pads
            // vanish from a load that reports success.
            if (evaluateMacro(entry, macro) == kStatusNoMemory) {
                context->selectionFailure = kStatusNoMemory;
            }
        }
    }
    context->currentAperture = entry;
}

void selectCurrentAperture(ParserContext* context, int32_t dCode) {
    if (dCode <= 0) {
        return;
    }
    makeApertureCurrent(context, lookupAperture(context, dCode));
}

int32_t skipComment(ParserContext* context) {
    CharStream* stream = &context->stream;
    char c = advance(stream);
    while (c != '*') {
        // A comment also ends with its line or at the next parameter.
        if (c == '%' || c == '\n' || c == '\r') {
            return kStatusOk;
        }
        if (stream->remaining < 0) {
            return kStatusNothing;
        }
        c = advance(stream);
    }
    return kStatusOk;
}

static void setLinear(GraphicsState* state, double scale) {
    state->linearScale = scale;
    state->linearMode = 1;
    state->circularMode = 0;
}

// G54: the D word may follow after white space and "*".
static int32_t selectAfterG54(ParserContext* context) {
    if (skipToDLetter(context) != 1) {
        return kStatusOk;
    }
    int32_t code = readInteger(context, 4);
    if (code == kStatusNoMemory) {
        return kStatusNoMemory;
    }
    selectCurrentAperture(context, code);
    return context->selectionFailure != 0 ? context->selectionFailure : kStatusOk;
}

int32_t executeGCode(ParserContext* context, RegionContour* region, int32_t code) {
    GraphicsState* state = &context->state;
    switch (code) {
        case 1:  // linear interpolation
            setLinear(state, 1.0);
            return kStatusOk;
        case 2:  // clockwise circular interpolation, modal
        case 3:  // counterclockwise circular interpolation, modal
            state->clockwise = code == 2 ? 1 : 0;
            state->circularMode = 1;
            return runCircularBlock(context, region, 1);
        case 4:  // comment
            skipComment(context);
            return kStatusOk;
        case 10:  // linear interpolation, scale 10
            setLinear(state, 10.0);
            return kStatusOk;
        case 11:  // linear interpolation, scale 0.1
            setLinear(state, 0.1);
            return kStatusOk;
        case 12:  // linear interpolation, scale 0.01
            setLinear(state, 0.01);
            return kStatusOk;
        case 36:  // region on
            state->regionMode = 1;
            return kStatusOk;
        case 37:  // region off: the open contour is emitted
            endRegion(context->drawing, region, state);
            return kStatusOk;
        case 54:  // aperture selection
            return selectAfterG54(context);
        case 70:  // inches
            state->unitScale = kInchScale;
            return kStatusOk;
        case 71:  // millimetres
            state->unitScale = kMillimetreScale;
            return kStatusOk;
        case 74:  // single-quadrant arcs
            state->singleQuadrant = 1;
            state->quadrantModeSet = 1;
            return kStatusOk;
        case 75:  // multi-quadrant arcs
            state->singleQuadrant = 0;
            state->quadrantModeSet = 1;
            return kStatusOk;
        case 90:  // absolute coordinates
            state->coordinateMode = 'A';
            return kStatusOk;
        case 91:  // incremental coordinates
            state->coordinateMode = 'I';
            return kStatusOk;
        default:  // G00 and every other code
            return kStatusOk;
    }
}
