// Gerber reader: reads RS-274X text through a 1024-byte character window and
// interprets it into a graphics state, an aperture table and a macro list,
// handing every drawing operation to the drawing builder.
#pragma once

#include <cstdint>

#include "../builder/builder.h"
#include "sdk/vectorcore.h"
#include "text/chars.h"

enum : int32_t { kStreamWindow = 1024 };

// Reserved reals: the number readers' failures, and the list markers of the
// aperture and macro readers. Genuine values equal to one are shifted.
constexpr double kRealNoMemory = -1.0;
constexpr double kRealNoNumber = -9.0;
constexpr double kListEnd = 100000.0;
constexpr double kListMalformed = 100001.0;
constexpr double kPrimitiveEnd = 100002.0;

// The 1024-byte window onto the input, refilled strictly forward.
struct CharStream {
    int32_t file;           // pixelcore file handle
    int32_t bufferSize;     // bytes per refill: 1024
    int32_t position;       // index of the current character; -1 before the first after a refill
    int32_t insertedCount;  // characters put back in front of the window since the last refill
    int32_t remaining;      // characters after the current one; negative past the end
    char previousChar;      // the character before the current one, 0 when none
    char* buffer;           // bufferSize + insertedCount bytes in use, then a NUL
};

struct GraphicsState {
    double previousX;  // start of the current operation, file units
    double previousY;
    double currentX;  // end of a draw or move, position of a flash
    double currentY;
    int32_t operation;       // last D code: 1 draw, 2 move, 3 flash, or any other value
    int32_t axesSwapped;     // AS: 1 after AYBX
    char zeroOmission;       // FS: 'L' or 'T'
    double coordinateScale;  // 10^-d for 'L', 10^+d otherwise
    char coordinateMode;     // 'A' absolute, 'I' incremental
    int32_t xIntegerDigits;  // stored, not used
    int32_t yIntegerDigits;  // stored, not used
    int32_t xDecimalDigits;
    int32_t yDecimalDigits;
    int32_t mirrorA;   // 1 or -1, applied to X and I
    int32_t mirrorB;   // 1 or -1, applied to Y and J
    double unitScale;  // points per file unit: 72 (inch) or 72/25.4 (mm); apertures only
    double offsetA;    // OF
    double offsetB;
    double scaleA;  // SF
    double scaleB;
    int32_t layerClear;     // LP: 1 clear
    int32_t imageNegative;  // IP: 1 negative
    double imageOffsetA;    // IO
    double imageOffsetB;
    double imageRotation;    // IR; stored, not used
    int32_t linearMode;      // G01/G10/G11/G12; not used
    int32_t singleQuadrant;  // G74 1, G75 0
    int32_t clockwise;       // G02 1, G03 0
    int32_t arcInProgress;   // 1 while a circular-interpolation block is executed
    int32_t regionMode;      // G36 1, G37 0
    double linearScale;      // not used
    double centerX;          // arc centre, taken from the offsets when the arc is drawn
    double centerY;
    int32_t penWidth;  // points, of the stroke being drawn
    int32_t penHeight;
    int32_t drewSomething;    // the parse's result
    int32_t emitObjects;      // copy of the context's flag
    int32_t circularMode;     // 1 while G02/G03 is the modal interpolation, 0 after G01/G10/G11/G12
    PolygonTurn polygonTurn;  // the builder's, cleared with the rest of the state
    double offsetI;           // the block's I and J as written, in file units without the
    double offsetJ;           // origin offsets; 0 for a word the block leaves out
    int32_t quadrantModeSet;  // 1 once G74 or G75 was read
};

// One aperture-table entry (AD).
struct Aperture {
    int32_t nameLength;
    int32_t modifierCount;
    int32_t macroValueCount;
    int32_t dCode;        // 1 to 9999
    char shape;           // 'C', 'R', 'O', 'P' (either case) or 0 for a macro aperture
    char* name;           // macro name of a macro aperture, else null
    double* modifiers;    // null when the definition has none
    double* macroValues;  // evaluated macro, null until first selection
    Aperture* next;
    Aperture* prev;
};

// One aperture macro (AM).
struct ApertureMacro {
    int32_t nameLength;
    int32_t bodyLength;
    int32_t readPos;  // evaluator position in body
    char* name;
    char* body;               // without white space, at least one NUL after it
    Aperture* boundAperture;  // the aperture evaluated last from this macro
    ApertureMacro* next;
    ApertureMacro* prev;
};

// The counts and steps of a step-and-repeat statement (SR).
struct RepeatParameters {
    int32_t countX;  // copies along x
    int32_t countY;  // copies along y
    double stepX;    // distance between copies, file units
    double stepY;
};

struct ParserContext {
    int32_t ownsDrawing;  // 1: set-up creates the drawing, teardown releases it
    int32_t emitObjects;  // 0: parse only, nothing is added
    DrawingRecord* drawing;
    CharStream stream;
    Aperture* currentAperture;
    GraphicsState state;
    RegionContour region;
    ApertureMacro* firstMacro;
    ApertureMacro* lastMacro;
    Aperture* firstAperture;
    Aperture* lastAperture;
    // The table's entries by D code, beside the list: slot n holds the entry
    // of Dn, or null. It reaches just past the highest code defined so far.
    Aperture** apertureIndex;
    int32_t apertureIndexSize;  // slots in apertureIndex
    // Macro evaluation is paid for by the input: a redefined macro aperture is
    // evaluated again at its next selection, so a few bytes can buy a walk of
    // a body as long as the file. Characters walked so far, against a budget
    // that grows with the file's length.
    int32_t inputLength;       // bytes of the file being parsed, 0 when unknown
    int64_t macroWork;         // macro body characters evaluated in this parse
    int32_t selectionFailure;  // -1 once a macro evaluation was refused or ran out of
                               // memory: the selection ends the parse with it
    // Step and repeat: while a block is open, `drawing` is a drawing of the
    // block's own and `repeatTarget` the parse's; at the block's end its
    // objects go to the target once per copy.
    RepeatParameters repeatRead;  // the SR statement being read
    RepeatParameters repeat;      // the open block's, steps mirrored and scaled
    DrawingRecord* repeatTarget;  // null when no block is open
    int32_t repeatDrewBefore;     // drewSomething when the open block began
    int64_t repeatWork;           // objects and points the repeats of this parse added
};

// Macro body characters a parse may evaluate: a floor that no real file comes
// near, and so many per byte of input.
constexpr int64_t kMacroWorkFloor = int64_t{1} << 20;
constexpr int64_t kMacroWorkPerByte = 64;

// Objects and points step and repeat may add in one parse: a floor, so many
// per byte of input, and a ceiling that a 32-bit process can hold.
constexpr int64_t kRepeatWorkFloor = int64_t{1} << 20;
constexpr int64_t kRepeatWorkPerByte = 16;
constexpr int64_t kRepeatWorkCeiling = int64_t{1} << 24;

// ---- character stream and number words -------------------------------------
int32_t openStream(CharStream* stream, int32_t file);
// Releases the window; the stream then reads as ended.
void releaseStream(CharStream* stream);
void resetBuffer(CharStream* stream);
int32_t fillBuffer(CharStream* stream);
// advance's path out of the window: the refill, and a window lost to a failed
// step back. Out of line, as advance is built into every reader's loop.
char stepPastWindow(CharStream* stream);
// Moves to the next character and returns it; past the end of the input the
// remaining count goes negative.
inline char advance(CharStream* stream) {
    int32_t next = stream->position + 1;
    if (stream->buffer != nullptr && next > 0 &&
        next < stream->bufferSize + stream->insertedCount) {
        stream->position = next;
        --stream->remaining;
        stream->previousChar = stream->buffer[next - 1];
        return stream->buffer[next];
    }
    return stepPastWindow(stream);
}
char currentChar(CharStream* stream);
int32_t stepBack(CharStream* stream);
int32_t skipBlanks(ParserContext* context);
int32_t readInteger(ParserContext* context, int32_t maxDigits);
double readReal(ParserContext* context, int32_t maxChars);
// readReal for a coordinate word: 1 with the number as written (never shifted
// off a reserved value) and the count of its digits, -1 when it has a decimal
// point; -1 without memory, -9 without a number.
int32_t readCoordinateNumber(ParserContext* context, int32_t maxChars, double* value,
                             int32_t* digits);

// ---- parse driver and graphics state -----------------------------------------
int32_t parseGerber(ParserContext* context, int32_t file);
int32_t setUpContext(ParserContext* context);
void resetGraphicsState(GraphicsState* state, int32_t emitObjects);
void tearDownContext(ParserContext* context);

// ---- extended parameters (stream on the second letter) -------------------------
int32_t parseAxisSelect(ParserContext* context);
int32_t parseFormat(ParserContext* context);
int32_t parseMirror(ParserContext* context);
int32_t parseMode(ParserContext* context);
int32_t parseOffset(ParserContext* context);
int32_t parseScaleFactor(ParserContext* context);
int32_t parseImageOffset(ParserContext* context);
int32_t parseImagePolarity(ParserContext* context);
int32_t parseImageRotation(ParserContext* context);
int32_t parseLayerPolarity(ParserContext* context);
int32_t skipParameter(ParserContext* context);
int32_t parseStepAndRepeat(ParserContext* context);

// ---- step and repeat -------------------------------------------------------------
// After an SR statement: ends the open block (its copies are added) and opens
// the one the statement asks for, if it repeats anything. 1, or -1 when memory
// ran out or the copies would pass the parse's budget, or a kernel status.
int32_t applyStepAndRepeat(ParserContext* context);
// Ends the open block, if any, adding its copies to the parse's drawing.
int32_t endRepeat(ParserContext* context);
// Drops the open block, if any, and gives the parse its drawing back.
void discardRepeat(ParserContext* context);
// Adds every object of `source` to the active layer of `target`, moved by
// (dx, dy); 1 or the first kernel status that is not.
int32_t copyMovedObjects(DrawingRecord* source, DrawingRecord* target, double dx, double dy);

// ---- function codes and coordinate data ----------------------------------------
int32_t executeGCode(ParserContext* context, RegionContour* region, int32_t code);
int32_t handleDCode(ParserContext* context, RegionContour* region);
// The driver's entry for a block that starts with X or Y: runs it as a
// circular-interpolation block while G02/G03 is the modal interpolation,
// otherwise as a plain coordinate block.
int32_t runCoordinateBlock(ParserContext* context, RegionContour* region);
// axis 1: X and I values; axis 0: Y and J values.
double convertCoordinate(const GraphicsState* state, double value, int32_t axis);
// A coordinate word's number as written, with its digit count (-1 for a
// number with a decimal point), into file units under the zero omission in force.
double convertCoordinateWord(const GraphicsState* state, double value, int32_t digits,
                             int32_t axis);
void selectCurrentAperture(ParserContext* context, int32_t dCode);
// The selection of a found table entry: standard or evaluated apertures become
// current; a macro aperture is bound and evaluated at its first selection.
void makeApertureCurrent(ParserContext* context, Aperture* entry);
int32_t skipComment(ParserContext* context);

// ---- aperture definitions ------------------------------------------------------
int32_t appendAperture(ParserContext* context);
int32_t parseApertureDefinition(ParserContext* context);
Aperture* findAperture(Aperture* first, int32_t dCode);
// The entry of a D code through the index, in constant time; null for a code
// never defined (any int32 code may be asked for).
Aperture* lookupAperture(const ParserContext* context, int32_t dCode);
// Puts a table entry into the index under its D code (1 to 9999): 1, 0 for a
// code outside that range, -1 when the index cannot grow (it is released).
int32_t indexAperture(ParserContext* context, Aperture* entry);
void releaseApertureIndex(ParserContext* context);
// Releases every table entry, what each holds, and the index.
void releaseApertures(ParserContext* context);
int32_t skipToDLetter(ParserContext* context);

// ---- aperture macros -------------------------------------------------------------
int32_t appendMacro(ParserContext* context);
int32_t parseApertureMacro(ParserContext* context);
ApertureMacro* findMacro(ApertureMacro* first, const char* name);
// Releases every macro of the list and the texts each holds.
void releaseMacros(ParserContext* context);
// The variables of one evaluation once a "$n=expression" primitive has set
// one: the aperture's modifiers copied in, then what the definitions set, so
// that the aperture itself keeps its modifiers. Empty (all zero) until then.
struct MacroVariable {
    double value;
    int32_t defined;  // 1 for a modifier or a variable a definition has set
};
struct MacroVariables {
    MacroVariable* variables;  // krnAlloc'd; null while no definition was met
    int32_t count;             // variables $1 to $count are held
    int32_t failure;           // -1 once the table could not grow
};

int32_t evaluateMacro(Aperture* aperture, ApertureMacro* macro);
// With `variables` null a variable definition cannot be kept and is malformed;
// evaluateMacro passes its own table and releases it.
double nextMacroValue(Aperture* aperture, ApertureMacro* macro, MacroVariables* variables);
// Returns the new running sum and updates the current term.
double applyMacroOperator(double* term, double sum, char op, double operand);
