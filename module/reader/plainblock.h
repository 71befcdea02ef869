// The plain coordinate block ("X150270000Y21257000D01*"), nearly every block
// of a board, read straight from the window in one pass: about a third of the
// instructions of the general word-by-word loop, which reads everything else.
// Included by the block reader alone and built into it, as it runs once per
// block.
#pragma once

#include <cstdint>

#include "builder/builder.h"
#include "reader/blocks.h"
#include "reader/reader.h"
#include "text/chars.h"
#include "text/dcodes.h"

// Coordinates of at most 15 digits (an exact integer in a double, the value
// readReal gives for them), and the '*' at least this many characters before
// the end of the file, so that no number reader would have stopped short.
enum : int32_t { kPlainBlockDigits = 15, kPlainBlockMargin = 2 };

// What a block's words may change in the graphics state, kept so that a block
// the scan gives up on is read again from an untouched state.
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

inline WordTargets saveTargets(const GraphicsState* state) {
    return {state->previousX, state->previousY, state->currentX, state->currentY,
            state->offsetI,   state->offsetJ,   state->operation};
}

inline int32_t restoreTargets(GraphicsState* state, const WordTargets& saved) {
    state->previousX = saved.previousX;
    state->previousY = saved.previousY;
    state->currentX = saved.currentX;
    state->currentY = saved.currentY;
    state->offsetI = saved.offsetI;
    state->offsetJ = saved.offsetJ;
    state->operation = saved.operation;
    return -1;
}

// The words of a plain block from `p` up to its '*', applied to the state.
// Returns the '*', or null for anything else (blanks, points, '+', long words,
// other letters, aperture selections). Every run of the scan stops at the NUL
// that follows the window, if not before, so no read needs a bound of its own;
// the caller checks where the '*' lies.
inline __attribute__((always_inline)) const char* scanPlainWords(GraphicsState* state,
                                                                 const char* p, PlainBlock* block) {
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
        const char* const first = p;
        uint32_t high = 0;
        uint32_t digit;
        while ((digit = static_cast<uint32_t>(*p - '0')) <= 9u) {
            high = high * 10u + digit;
            ++p;
        }
        const int32_t digits = static_cast<int32_t>(p - first);
        if (digits == 0 || digits > kPlainBlockDigits) {
            return nullptr;
        }
        // Nine digits fit in 32 bits; a longer run is converted again as
        // nine leading digits and the rest, joined exactly below 2^53.
        double value = static_cast<double>(high);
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
            value = static_cast<double>(high) * kTenPowers[digits - 9] + static_cast<double>(low);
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

// Reads a plain block straight from the window: upper-case X, Y, I and J words
// of an optional '-' and 1 to 15 digits, D words of one or two digits below
// 10, up to a '*' inside the window and far enough from the end of the file.
// The block may begin on the digit that ended a D03 or G02/G03 code, which the
// general loop passes over. 1 with the words applied to the state as the
// general loop would apply them, or -1 with the state as it was for anything
// else, which the general loop reads.
inline __attribute__((always_inline)) int32_t scanPlainBlock(ParserContext* context,
                                                             PlainBlock* block) {
    CharStream* stream = &context->stream;
    const char* const buffer = stream->buffer;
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
    const char* p = buffer + start;
    if (isDigit(*p)) {
        ++p;
    }
    // A block whose '*' lies past the room is not plain either.
    const char* const star = scanPlainWords(state, p, block);
    if (star == nullptr || star >= buffer + start + room) {
        return restoreTargets(state, saved);
    }
    block->starIndex = static_cast<int32_t>(star - buffer);
    return 1;
}
