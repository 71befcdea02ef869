// Function codes and coordinate data: G codes, D codes and X, Y, I, J words,
// turned into file units and handed to the drawing builder block by block.
#include <cstdint>
#include <cstring>

#include "builder/builder.h"
#include "reader/blocks.h"
#include "reader/reader.h"
#include "sdk/status.h"
#include "text/chars.h"
#include "text/dcodes.h"
// The plain block's scan is left out of the build that tests the general
// paths alone.
#if !defined(GERBER_GENERAL_PATHS_ONLY)
#include "reader/plainblock.h"
#endif

namespace {

constexpr double kInchScale = 72.0;
constexpr double kMillimetreScale = 72.0 / 25.4;

// How a coordinate block ended, for the circular-interpolation wrapper.
struct BlockOutcome {
    int32_t sawWord;   // an X, Y, I, J or D word was read
    int32_t executed;  // the end-of-block steps ran and the operation was executed
};

}  // namespace

double convertCoordinate(const GraphicsState* state, double value, int32_t axis) {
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
    *converted = convertCoordinateWord(&context->state, value, digits, axis);
    return kStatusOk;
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
#if !defined(GERBER_GENERAL_PATHS_ONLY)
    PlainBlock block;
    if (scanPlainBlock(context, &block) == 1) {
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
#endif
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
