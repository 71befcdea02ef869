// Circular arcs: the centre from I/J offsets, the angle arithmetic for both
// directions and quadrant modes, and the arc outline or region chord it yields.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "builder/builder.h"
#include "reader/reader.h"
#include "sdk/status.h"

namespace {

// 180 / pi as the arithmetic has always used it (pi rounded to single precision).
constexpr double kDegreesPerRadian = 57.29577791868205;

}  // namespace

void arcCentreFromOffset(GraphicsState* state, double value, int32_t isI) {
    // An offset is a distance from the start point: mirror and scale factor
    // turn it as they turn coordinates, the origin offsets do not move it.
    const double offset = value - convertCoordinate(state, 0.0, isI ? 1 : 0);
    if (isI) {
        state->offsetI = offset;
    } else {
        state->offsetJ = offset;
    }
}

void clearArcOffsets(GraphicsState* state) {
    state->offsetI = 0.0;
    state->offsetJ = 0.0;
}

#if defined(__i386__) && defined(__GLIBC__)
// The unit in the last place of a positive, normal double.
static double unitInLastPlace(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    bits = (bits & 0x7FF0000000000000ull) - (52ull << 52);
    double unit = 0.0;
    std::memcpy(&unit, &bits, sizeof(unit));
    return unit;
}
#endif

// pow(square, 0.5), the radius as the arithmetic has always taken it. The
// 32-bit C library's pow is off by less than 1/256 of a unit in the last place
// here, so where the exact root lies more than 1/16 of a unit away from
// halfway between two doubles, pow rounds as the square root does; only the
// roots near halfway, and squares outside 2^-30 to 2^30, still go to pow.
static double rootOfSquare(double square) {
#if defined(__i386__) && defined(__GLIBC__)
    if (square >= 0x1p-30 && square <= 0x1p30) {
        const double root = std::sqrt(square);
        // root * root exactly as high + low (Dekker's product), so that the
        // residual, and with it how far the exact root lies from `root`, is exact.
        const double split = 134217729.0 * root;
        const double rootHigh = split - (split - root);
        const double rootLow = root - rootHigh;
        const double high = root * root;
        const double low =
            ((rootHigh * rootHigh - high) + 2.0 * rootHigh * rootLow) + rootLow * rootLow;
        const double residual = (square - high) - low;
        // The exact root is residual / (2 * root) away: within 7/16 of a unit.
        if (std::fabs(residual) < 0.875 * root * unitInLastPlace(root)) {
            return root;
        }
    }
#endif
    return std::pow(square, 0.5);
}

double arcRadius(double centreX, double centreY, double x, double y) {
    return rootOfSquare(std::pow(x - centreX, 2.0) + std::pow(y - centreY, 2.0));
}

double referenceAngle(double centreX, double centreY, double x, double y) {
    if (x == centreX) {
        return 90.0;
    }
    return std::atan(std::fabs((y - centreY) / (x - centreX))) * kDegreesPerRadian;
}

int32_t quadrantOf(double x, double y, double centreX, double centreY) {
    if (x >= centreX && y >= centreY) {
        return 1;
    }
    if (x < centreX && y >= centreY) {
        return 2;
    }
    if (x <= centreX && y < centreY) {
        return 3;
    }
    if (x > centreX && y < centreY) {
        return 4;
    }
    return 0;  // only reached with NaN coordinates
}

double fullAngle(int32_t quadrant, double reference) {
    switch (quadrant) {
        case 1:
            return reference;
        case 2:
            return 180.0 - reference;
        case 3:
            return reference + 180.0;
        case 4:
            return 360.0 - reference;
        default:
            return 0.0;
    }
}

// The start angle and counterclockwise sweep, in (0, 360], of the arc from the
// start to the end point about the centre in the given direction.
static void arcAngles(double startX, double endX, double startY, double endY, double centreX,
                      double centreY, int32_t clockwise, double* first, double* sweep) {
    const double startAngle = fullAngle(quadrantOf(startX, startY, centreX, centreY),
                                        referenceAngle(centreX, centreY, startX, startY));
    const double endAngle = fullAngle(quadrantOf(endX, endY, centreX, centreY),
                                      referenceAngle(centreX, centreY, endX, endY));
    if (clockwise == 1) {
        *first = endAngle;
        *sweep = startAngle - endAngle;
    } else {
        *first = startAngle;
        *sweep = endAngle - startAngle;
    }
    if (*sweep <= 0.0) {
        *sweep += 360.0;
    }
}

// drawArc in the given direction.
static int32_t sweepArc(DrawingRecord* drawing, GraphicsState* state, double startX, double endX,
                        double startY, double endY, double centreX, double centreY, double rotation,
                        int32_t penWidthX, int32_t penWidthY, int32_t regionFlag,
                        int32_t clockwise) {
    if (startX == centreX && startY == centreY) {
        return kStatusSkipped;
    }
    if (state->emitObjects != 1) {
        // Parse only: the arc counts as drawn, its angles would go unused.
        state->drewSomething = 1;
        return kStatusOk;
    }
    // Measured to the end point: the start point need not lie on the arc drawn.
    const double radius = arcRadius(centreX, centreY, endX, endY);
    // Every arc leaves as a counterclockwise sweep in (0, 360] from its first angle.
    double first;
    double sweep;
    arcAngles(startX, endX, startY, endY, centreX, centreY, clockwise, &first, &sweep);
    if (state->singleQuadrant == 1 && sweep > 180.0) {
        sweep = 360.0 - sweep;
    }

    state->drewSomething = 1;
    const int32_t dark = isDarkObject(state->operation, state->layerClear, state->imageNegative);
    if (regionFlag == 1) {
        // Inside a region the contour keeps the straight edge; the chord adds the bulge.
        return emitChord(drawing, centreX, centreY, radius, first, sweep, dark);
    }
    return emitArc(drawing, centreX, centreY, radius, first, sweep, rotation, penWidthX, penWidthY,
                   dark);
}

int32_t drawArc(DrawingRecord* drawing, GraphicsState* state, double startX, double endX,
                double startY, double endY, double centreX, double centreY, double rotation,
                int32_t penWidthX, int32_t penWidthY, int32_t regionFlag) {
    return sweepArc(drawing, state, startX, endX, startY, endY, centreX, centreY, rotation,
                    penWidthX, penWidthY, regionFlag, state->clockwise);
}

namespace {

// A single-quadrant arc turns a quarter at most. End points rounded to the
// file's grid can carry a quarter arc a little past it; the only other centre
// whose radii agree as well is the first one mirrored in the chord, whose sweep
// is 360 less the right one's, so any limit below 180 keeps it out.
constexpr double kQuadrantSweepLimit = 100.0;

}  // namespace

// 1 when the image transform reflects the file's coordinates (one axis
// mirrored or scaled negatively, or the axes exchanged): the arcs then turn
// the other way in the drawing.
static int32_t reflects(const GraphicsState* state) {
    const double a = state->mirrorA * state->scaleA;
    const double b = state->mirrorB * state->scaleB;
    const int32_t mirrored = (a < 0.0) != (b < 0.0) ? 1 : 0;
    return mirrored != (state->axesSwapped == 1 ? 1 : 0) ? 1 : 0;
}

// The centre of a single-quadrant arc: I and J are unsigned, and of the four
// centres they allow the one is taken that turns at most a quarter in the
// arc's direction with the start and end radii agreeing best. 0 when none
// turns so little (a full circle, a file that breaks the mode).
static int32_t quadrantCentre(double startX, double endX, double startY, double endY,
                              double offsetX, double offsetY, int32_t clockwise, double* centreX,
                              double* centreY) {
    static const double kSigns[4][2] = {{1.0, 1.0}, {-1.0, 1.0}, {-1.0, -1.0}, {1.0, -1.0}};
    const double i = std::fabs(offsetX);
    const double j = std::fabs(offsetY);
    int32_t best = -1;
    double bestMismatch = 0.0;
    for (int32_t k = 0; k < 4; ++k) {
        const double x = startX + kSigns[k][0] * i;
        const double y = startY + kSigns[k][1] * j;
        double first;
        double sweep;
        arcAngles(startX, endX, startY, endY, x, y, clockwise, &first, &sweep);
        if (!(sweep <= kQuadrantSweepLimit)) {
            continue;
        }
        const double mismatch =
            std::fabs(arcRadius(x, y, startX, startY) - arcRadius(x, y, endX, endY));
        if (best < 0 || mismatch < bestMismatch) {
            best = k;
            bestMismatch = mismatch;
        }
    }
    if (best < 0) {
        return 0;
    }
    *centreX = startX + kSigns[best][0] * i;
    *centreY = startY + kSigns[best][1] * j;
    return 1;
}

// Whether the block wrote a negative I or J: the sign that only
// multi-quadrant offsets have.
static bool writtenNegative(const GraphicsState* state) {
    return state->offsetI * (state->mirrorA * state->scaleA) < 0.0 ||
           state->offsetJ * (state->mirrorB * state->scaleB) < 0.0;
}

int32_t interpolateArc(DrawingRecord* drawing, GraphicsState* state, int32_t regionFlag) {
    const double startX = state->previousX;
    const double startY = state->previousY;
    const double endX = state->currentX;
    const double endY = state->currentY;
    // I goes with the file's X axis, which the AYBX axis select makes the
    // drawing's y.
    const int32_t swapped = state->axesSwapped == 1 ? 1 : 0;
    const double offsetX = swapped ? state->offsetJ : state->offsetI;
    const double offsetY = swapped ? state->offsetI : state->offsetJ;
    const int32_t clockwise = (state->clockwise == 1 ? 1 : 0) != reflects(state) ? 1 : 0;

    if (offsetX == 0.0 && offsetY == 0.0) {
        // A centre on the start point has no circle through both ends: the
        // move is drawn straight, as other readers draw it. With the end on the
        // start too there is nothing to draw.
        state->centerX = startX;
        state->centerY = startY;
        if (endX == startX && endY == startY) {
            return kStatusSkipped;
        }
        if (regionFlag == 1) {
            return kStatusOk;  // the contour's edge to the end point is all of it
        }
        return strokeLine(drawing, state, state->penWidth, state->penHeight);
    }
    if (state->singleQuadrant == 1) {
        if (quadrantCentre(startX, endX, startY, endY, offsetX, offsetY, clockwise, &state->centerX,
                           &state->centerY) == 0) {
            // No centre fits the mode: the signs follow the direction of
            // travel along each axis, as they always did here.
            state->centerX = endX > startX ? startX + offsetX : startX - offsetX;
            state->centerY = endY > startY ? startY + offsetY : startY - offsetY;
        }
    } else if (state->quadrantModeSet == 1 || writtenNegative(state) ||
               quadrantCentre(startX, endX, startY, endY, offsetX, offsetY, clockwise,
                              &state->centerX, &state->centerY) == 0) {
        // Multi-quadrant: the offsets with their signs. Before any G74 or G75
        // unsigned offsets are first read as single-quadrant ones: the files
        // that leave the mode out are the older ones that write their arcs a
        // quadrant at a time.
        state->centerX = startX + offsetX;
        state->centerY = startY + offsetY;
    }
    return sweepArc(drawing, state, startX, endX, startY, endY, state->centerX, state->centerY, 0.0,
                    state->penWidth, state->penHeight, regionFlag, clockwise);
}
