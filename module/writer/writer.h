// Gerber writer: turns a vector drawing into RS-274X text in two passes over
// a private copy (aperture definitions first, then polarity, selections and
// geometry), one kernel write per piece of text.
#pragma once

#include <cstdint>

#include "sdk/vectorcore.h"
#include "text/dcodes.h"
#include "text/tenpowers.h"

// Aperture keys are compared for equality and printed numbers rounded on the
// assumption that every double operation is rounded to a double, which
// text/tenpowers.h asserts.

#if defined(__GNUC__)
#define WRITER_PRINTF(formatIndex, firstArgument) \
    __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define WRITER_PRINTF(formatIndex, firstArgument)
#endif

enum : int32_t {
    kWriterApertureSlots = 990,  // D codes 10 to 999
    kWriterTextBytes = 800,      // one formatted text, terminator included
};

// Inches, the drawing's unit, to the thousandths of %FSLAX43Y43*%.
constexpr double kWriterFileUnits = 1000.0;

// The writer's whole state for one save; zero-filled before use.
struct WriterContext {
    int32_t outputFile;        // handle from krnOpen
    int32_t apertureCount;     // entries used in apertureKeys
    int32_t currentDCode;      // selected last in the drawing pass; 0 = none
    int32_t drawingPass;       // 0 definitions pass, 1 drawing pass
    int32_t fillIsBackground;  // fill hollow, forced off, or of the background colour
    int32_t filled;            // visible fill: written as a region
    int32_t clearPolarity;     // polarity in force: 1 clear, 0 dark
    int32_t outlineDark;       // pen colour differs from the background
    int32_t apertureChanged;   // definitions: key appended; drawing: selection changed
    int32_t polarityPending;   // clearPolarity changed and is not written yet
    int32_t circleMode;        // a circle is handled: signed keys, ring definitions
    double lastX;              // last written coordinates, thousandths of an inch
    double lastY;
    double apertureKeys[kWriterApertureSlots];  // entry i belongs to D code i + 10
    DrawingRecord drawingCopy;                  // every kernel call names this copy
    int32_t circularInterpolation;      // an arc block was written last: the next draw needs G01
    ObjectDescriptor objectDescriptor;  // the object being written, as vecGetObject gave it
    int32_t lastKeyIndex;               // apertureKeys entry the last lookup found or added
    int32_t backgroundDisc;             // the circle is background inside and out: no ring
};

// ---- save driver (save.cpp) ------------------------------------------------------

// Saves `drawing` as RS-274X to `fileName`; 1 on success.
int32_t writeGerber(DrawingRecord* drawing, const char* fileName);
int32_t writeHeader(WriterContext* context);
int32_t enumerateObjects(WriterContext* context);
// The enumeration callback: `user` is the WriterContext.
int32_t objectCallback(DrawingRecord* drawing, ObjectReference* object, void* user);

// ---- texts (format.cpp, words.cpp) ----------------------------------------------

// Formats into an 800-byte buffer and hands the text to krnWrite; 1, or -5
// when the text cannot be formed or the write fails. The printf subset the
// writer uses: %d, %f (six decimals), %.Nf (N up to 9), %%. Exact halves round
// away from zero and a negative value that rounds to zero keeps its "-" (a
// zero of either sign has none), on every platform. A text cannot be formed
// when it needs more than 799 characters, a number is not finite or a
// conversion is not in the subset. A null format writes the empty text.
int32_t writeText(WriterContext* context, const char* format, ...) WRITER_PRINTF(2, 3);
// The geometry's pieces without a format to interpret; each is one krnWrite of
// the same text writeText gives for the equivalent format, with the same status.
// `text` as it stands (it holds no conversions: a '%' is itself).
int32_t writeLiteral(WriterContext* context, const char* text);
// `prefix`, then each letter of `letters` followed by its value in `values` as
// %.0f prints it, then `suffix`: writeText with "<prefix>X%.0fY%.0f<suffix>".
// Prefix and suffix are plain text.
int32_t writeWords(WriterContext* context, const char* prefix, const char* letters,
                   const double* values, const char* suffix);
// writeWords of one letter and value, with no prefix or suffix ("X%.0f").
int32_t writeAxisWord(WriterContext* context, char letter, double value);
// `prefix`, the value as %d prints it, `suffix`.
int32_t writeIntegerWord(WriterContext* context, const char* prefix, int32_t value,
                         const char* suffix);
// The block to (x, y), in file units, with D code `dCode` (kDraw,
// kMove): only the changed axes, nothing when neither changed, and G01
// first when it draws after an arc.
int32_t writeCoordinates(WriterContext* context, double x, double y, int32_t dCode);

// ---- apertures and polarity (apertures.cpp) ------------------------------------

// Sets filled, fillIsBackground, outlineDark and the polarity; always 1.
int32_t selectPenAndBrush(WriterContext* context, const PenRecord* pen, const BrushRecord* brush,
                          int32_t forceUnfilled);
// The D code of the size's key, appended when new; -5 when the table is full.
int32_t apertureForSize(WriterContext* context, double size);
int32_t prepareAperture(WriterContext* context, int32_t dCode, int32_t penWidth, double diameter);
int32_t defineAperture(WriterContext* context, int32_t dCode, double width, double diameter);
int32_t selectAperture(WriterContext* context, int32_t dCode);
int32_t writePolarity(WriterContext* context);

// ---- objects and straight geometry (objects.cpp, straight.cpp) -----------------

int32_t writeObject(WriterContext* context, const ObjectReference* object);
int32_t writeLine(WriterContext* context, const PointRecord* start, const PointRecord* end);
int32_t flashPoint(WriterContext* context, const PointRecord* point);
// x and y in drawing units (inches).
int32_t writeFlash(WriterContext* context, double x, double y);
int32_t writeRectangle(WriterContext* context, const PointRecord* corner1,
                       const PointRecord* corner2);
int32_t writePolyline(WriterContext* context, const PointRecord* points, int32_t count);
int32_t writePolygon(WriterContext* context, const PointRecord* points, int32_t count);
int32_t walkPath(WriterContext* context, int32_t count, const PointRecord* points,
                 const uint8_t* types);
// 0 when the kernel gives no outline for the object.
int32_t writeKernelPath(WriterContext* context, const ObjectReference* object);

// ---- curves (curves.cpp) ---------------------------------------------------------

// Ten segments through the cubic of points[0] (start), [1], [2] (controls), [3] (end).
int32_t writeBezier(WriterContext* context, const PointRecord* points);
// Angles in degrees; `type` 11 closes as a pie, 12 as a chord, others not at all.
int32_t writeArc(WriterContext* context, const PointRecord* centre, double radius,
                 double startAngle, double sweepAngle, uint32_t type);
int32_t writePieOrChord(WriterContext* context, const ChordObject* descriptor);
int32_t writeEllipse(WriterContext* context, const EllipseObject* descriptor);
// Two half circles joined by straight edges, from corner 1 (lower left) through
// corner 2 (upper right). Wide (`upright` 0): half circles about (centre1,
// centreShared) and (centre2, centreShared), clockwise. Upright (1): about
// (centreShared, centre1) and (centreShared, centre2), counter-clockwise.
int32_t writeObround(WriterContext* context, const PointRecord* corner1, const PointRecord* corner2,
                     double centre1, double centre2, double centreShared, int32_t upright);
