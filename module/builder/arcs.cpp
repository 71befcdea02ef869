// Circular arcs: the centre from I/J offsets, the angle arithmetic for both
// directions and quadrant modes, and the arc outline or region chord it yields.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "builder/builder.h"
#include "filter/status.h"
#include "reader/reader.h"

namespace {

// 180 / pi as the arithmetic has always used it (pi rounded to single precision).
constexpr double kDegreesPerRadian = 57.29577791868205;

}  // namespace

void arcCentreFromOffset(GraphicsState* state, double value, int32_t isI) {
    // The offset's sign follows the direction of travel along its axis, not the
    // sign written in the file; no travel subtracts.
    const double startX = state->previousX;
    const double startY = state->previousY;
    const double endX = state->currentX;
    const double endY = state->currentY;
    if (isI) {
        const double centre = endX > startX ? startX + value : startX - value;
        if (state->axesSwapped == 1) {
            state->centerY = centre;
        } else {
            state->centerX = centre;
        }
        return;
    }
    const double centre = endY > startY ? startY + value : startY - value;
    if (state->axesSwapped == 1) {
        state->centerX = centre;
    } else {
        state->centerY = centre;
    }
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

int32_t drawArc(DrawingRecord* drawing, GraphicsState* state, double startX, double endX,
                double startY, double endY, double centreX, double centreY, double rotation,
                int32_t penWidthX, int32_t penWidthY, int32_t regionFlag) {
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
    const double startAngle = fullAngle(quadrantOf(startX, startY, centreX, centreY),
                                        referenceAngle(centreX, centreY, startX, startY));
    const double endAngle = fullAngle(quadrantOf(endX, endY, centreX, centreY),
                                      referenceAngle(centreX, centreY, endX, endY));

    // Every arc leaves as a counterclockwise sweep in (0, 360] from its first angle.
    double first;
    double sweep;
    if (state->clockwise == 1) {
        first = endAngle;
        sweep = startAngle - endAngle;
    } else {
        first = startAngle;
        sweep = endAngle - startAngle;
    }
    if (sweep <= 0.0) {
        sweep += 360.0;
    }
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
