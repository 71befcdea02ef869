// Macro aperture flashing: walks an aperture's evaluated primitive values and
// flashes each primitive as vector objects, or strokes a draw with its pen.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "builder/builder.h"
#include "reader/reader.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"

namespace {

enum : int32_t {
    kCodeCircle = 1,
    kCodeVectorLine = 2,
    kCodeVectorLineAlt = 20,
    kCodeCentreLine = 21,
    kCodeLowerLeftLine = 22,
    kCodeOutline = 4,
    kCodePolygon = 5,
    kCodeMoire = 6,
    kCodeThermal = 7,
    kDoubleBytes = static_cast<int32_t>(sizeof(double)),
    kPointBytes = static_cast<int32_t>(sizeof(PointRecord)),
    // An outline may be a few values short (they read as 0), but never claim
    // far more points than the evaluated list could hold.
    kOutlineSlack = 16,
    // Regular polygons of Gerber have 3 to 12 vertices; far beyond that a count
    // is a corrupt value, not a shape.
    kMaxPolygonVertices = 10000,
    // Real moirés have a handful of rings; a tiny or non-positive step between
    // rings would otherwise let a file ask for billions of circles.
    kMaxMoireRings = 1000,
};

constexpr double kPi = 3.14159265358979323846;
// A primitive whose centre lies this close to the flash point counts as centred
// on it: file coordinates have a few decimals, so a real offset is far larger.
constexpr double kCentredTolerance = 1e-12;

}  // namespace

// Truncation toward zero that stays defined for any double a file can produce:
// saturates at the int32 range, NaN gives 0.
static int32_t truncateToInt(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

// Value `index` of a primitive's array; 0 beyond what the array holds.
static double valueAt(const double* values, int32_t count, int32_t index) {
    if (values == nullptr || index < 0 || index >= count) {
        return 0.0;
    }
    return values[index];
}

// Cosine and sine of an angle in degrees; quarter turns are exact.
static void cosSinDegrees(double degrees, double* cosine, double* sine) {
    const double reduced = std::fmod(degrees, 360.0);
    const double quarters = reduced / 90.0;
    if (quarters == std::floor(quarters)) {
        static constexpr double kCos[4] = {1.0, 0.0, -1.0, 0.0};
        static constexpr double kSin[4] = {0.0, 1.0, 0.0, -1.0};
        const int32_t index = ((static_cast<int32_t>(quarters) % 4) + 4) % 4;
        *cosine = kCos[index];
        *sine = kSin[index];
        return;
    }
    const double radians = reduced * (kPi / 180.0);
    *cosine = std::cos(radians);
    *sine = std::sin(radians);
}

bool turnsOffCentre(double cx, double cy, double rotation) {
    if (rotation == 0.0 || !std::isfinite(rotation) || !std::isfinite(cx) || !std::isfinite(cy)) {
        return false;
    }
    return std::fabs(cx) > kCentredTolerance || std::fabs(cy) > kCentredTolerance;
}

// A macro primitive turns about the flash point, the kernel turns an object
// about its own centre (see vecRotateObject). The two agree once the object is
// moved by the shift that carries its centre (cx, cy), an offset from the flash
// point, to where the turn about the flash point takes it. False, and no shift,
// for a primitive that is not rotated, or centred on the flash point.
static bool flashPointShift(double cx, double cy, double rotation, double* dx, double* dy) {
    if (!turnsOffCentre(cx, cy, rotation)) {
        return false;
    }
    double cosine = 0.0, sine = 0.0;
    cosSinDegrees(rotation, &cosine, &sine);
    *dx = (cx * cosine - cy * sine) - cx;
    *dy = (cx * sine + cy * cosine) - cy;
    return *dx != 0.0 || *dy != 0.0;
}

void turnAboutFlashPoint(const GraphicsState* state, PointRecord* points, int32_t count,
                         double rotation) {
    double cosine = 0.0, sine = 0.0;
    cosSinDegrees(rotation, &cosine, &sine);
    for (int32_t k = 0; k < count; ++k) {
        const double x = points[k].x - state->currentX;
        const double y = points[k].y - state->currentY;
        points[k].x = state->currentX + (x * cosine - y * sine);
        points[k].y = state->currentY + (x * sine + y * cosine);
    }
}

// Value `index` of the evaluated list; 0 at and past its end.
static double listAt(const Aperture* aperture, int32_t index) {
    if (index < 0 || index >= aperture->macroValueCount) {
        return 0.0;
    }
    return aperture->macroValues[index];
}

static int32_t currentDarkness(const GraphicsState* state) {
    return isDarkObject(state->operation, state->layerClear, state->imageNegative);
}

// The exposure value of a primitive: 2 reverses the exposure in force, any
// other value becomes it.
static void applyExposure(GraphicsState* state, double exposure) {
    if (exposure == 2.0) {
        state->operation = state->operation == 0 ? 1 : 0;
    } else {
        state->operation = truncateToInt(exposure);
    }
}

__attribute__((flatten)) static int32_t flashMacroCircle(DrawingRecord* drawing,
                                                         GraphicsState* state, double* values,
                                                         int32_t count) {
    const int32_t dark = currentDarkness(state);
    state->drewSomething = 1;
    if (state->emitObjects != 1) {
        return kStatusOk;
    }
    double x = valueAt(values, count, 1);
    double y = valueAt(values, count, 2);
    double dx = 0.0, dy = 0.0;
    if (flashPointShift(x, y, valueAt(values, count, 3), &dx, &dy)) {
        x += dx;  // the rotation moves the centre about the flash point
        y += dy;
    }
    return emitCircle(drawing, state->currentX + x, state->currentY + y,
                      valueAt(values, count, 0) * 0.5, dark);
}

__attribute__((flatten)) static int32_t flashMacroVectorLine(DrawingRecord* drawing,
                                                             GraphicsState* state, double* values,
                                                             int32_t count) {
    const int32_t dark = currentDarkness(state);
    state->drewSomething = 1;
    if (state->emitObjects != 1) {
        return kStatusOk;
    }
    // The line's width is taken as a whole number of drawing units.
    int32_t width = truncateToInt(valueAt(values, count, 0));
    if (width == 0) {
        width = 1;
    }
    const double x0 = state->currentX;
    const double y0 = state->currentY;
    double x1 = valueAt(values, count, 1);
    double y1 = valueAt(values, count, 2);
    double x2 = valueAt(values, count, 3);
    double y2 = valueAt(values, count, 4);
    const double rotation = valueAt(values, count, 5);
    double dx = 0.0, dy = 0.0;
    if (flashPointShift((x1 + x2) / 2.0, (y1 + y2) / 2.0, rotation, &dx, &dy)) {
        x1 += dx;
        y1 += dy;
        x2 += dx;
        y2 += dy;
    }
    return emitLine(drawing, x0 + x1, y0 + y1, x0 + x2, y0 + y2, width, width, rotation, dark);
}

__attribute__((flatten)) static int32_t flashMacroCentreLine(DrawingRecord* drawing,
                                                             GraphicsState* state, double* values,
                                                             int32_t count) {
    const int32_t dark = currentDarkness(state);
    state->drewSomething = 1;
    if (state->emitObjects != 1) {
        return kStatusOk;
    }
    const double halfWidth = valueAt(values, count, 0) * 0.5;
    const double halfHeight = valueAt(values, count, 1) * 0.5;
    double offsetX = valueAt(values, count, 2);
    double offsetY = valueAt(values, count, 3);
    const double rotation = valueAt(values, count, 4);
    double dx = 0.0, dy = 0.0;
    if (flashPointShift(offsetX, offsetY, rotation, &dx, &dy)) {
        offsetX += dx;
        offsetY += dy;
    }
    const double cx = state->currentX + offsetX;
    const double cy = state->currentY + offsetY;
    return emitRectangle(drawing, cx - halfWidth, cy - halfHeight, cx + halfWidth, cy + halfHeight,
                         rotation, dark);
}

__attribute__((flatten)) static int32_t flashMacroLowerLeftLine(DrawingRecord* drawing,
                                                                GraphicsState* state,
                                                                double* values, int32_t count) {
    const int32_t dark = currentDarkness(state);
    state->drewSomething = 1;
    if (state->emitObjects != 1) {
        return kStatusOk;
    }
    const double width = valueAt(values, count, 0);
    const double height = valueAt(values, count, 1);
    double left = valueAt(values, count, 2);
    double bottom = valueAt(values, count, 3);
    const double rotation = valueAt(values, count, 4);
    double dx = 0.0, dy = 0.0;
    if (flashPointShift(left + width / 2.0, bottom + height / 2.0, rotation, &dx, &dy)) {
        left += dx;
        bottom += dy;
    }
    const double x = state->currentX + left;
    const double y = state->currentY + bottom;
    return emitRectangle(drawing, x, y, x + width, y + height, rotation, dark);
}

// The mean of an outline's vertices as offsets from the flash point, the
// closing vertex counted once when it repeats the start.
static void outlineMean(const double* values, int32_t count, int32_t vertexCount, double* x,
                        double* y) {
    int32_t used = vertexCount;
    if (used > 1 && valueAt(values, count, 1) == valueAt(values, count, 2 * used - 1) &&
        valueAt(values, count, 2) == valueAt(values, count, 2 * used)) {
        --used;
    }
    double sumX = 0.0, sumY = 0.0;
    for (int32_t k = 0; k < used; ++k) {
        sumX += valueAt(values, count, 1 + 2 * k);
        sumY += valueAt(values, count, 2 + 2 * k);
    }
    *x = sumX / used;
    *y = sumY / used;
}

__attribute__((flatten)) static int32_t flashMacroOutline(DrawingRecord* drawing,
                                                          GraphicsState* state, double* values,
                                                          int32_t count) {
    // The point count decides: an outline without points, or with more points
    // than its values hold, draws nothing. (A start point on the y axis is an
    // ordinary outline.)
    const int64_t points = truncateToInt(valueAt(values, count, 0));
    if (points < 1 || 2 * points + 4 > count) {
        return kStatusSkipped;
    }
    const int32_t vertexCount = static_cast<int32_t>(points + 1);
    const int64_t bytes = static_cast<int64_t>(vertexCount) * kPointBytes;
    if (bytes > INT32_MAX) {
        return kStatusSkipped;
    }
    const int32_t dark = currentDarkness(state);
    state->drewSomething = 1;
    if (state->emitObjects != 1) {
        return kStatusOk;
    }
    PointRecord* vertices = static_cast<PointRecord*>(krnAlloc(static_cast<int32_t>(bytes)));
    if (vertices == nullptr) {
        return kStatusNoMemory;
    }
    std::memset(vertices, 0, static_cast<size_t>(bytes));
    for (int32_t k = 0; k < vertexCount; ++k) {
        vertices[k].x = state->currentX + valueAt(values, count, 1 + 2 * k);
        vertices[k].y = state->currentY + valueAt(values, count, 2 + 2 * k);
    }
    double rotation = valueAt(values, count, 2 * vertexCount + 1);
    // The kernel turns a polygon about the mean of its vertices (a closing
    // vertex counted once); an outline whose mean is off the flash point is
    // turned here, about the flash point.
    if (rotation != 0.0) {
        double meanX = 0.0, meanY = 0.0;
        outlineMean(values, count, vertexCount, &meanX, &meanY);
        if (turnsOffCentre(meanX, meanY, rotation)) {
            turnAboutFlashPoint(state, vertices, vertexCount, rotation);
            rotation = 0.0;
        }
    }
    // The last point repeats the start in a well-formed file; it is kept.
    const int32_t status = emitPolygon(drawing, vertices, vertexCount, rotation, dark);
    krnFree(vertices);
    return status;
}

__attribute__((flatten)) static int32_t flashMacroPolygon(DrawingRecord* drawing,
                                                          GraphicsState* state, double* values,
                                                          int32_t count) {
    const int32_t vertexCount = truncateToInt(valueAt(values, count, 0));
    if (vertexCount > kMaxPolygonVertices) {
        return kStatusSkipped;
    }
    return flashRegularPolygon(drawing, state, valueAt(values, count, 1), valueAt(values, count, 2),
                               valueAt(values, count, 3), vertexCount, valueAt(values, count, 4));
}

__attribute__((flatten)) static int32_t flashMacroMoire(DrawingRecord* drawing,
                                                        GraphicsState* state, double* values,
                                                        int32_t count) {
    if (state->emitObjects != 1) {
        return kStatusOk;
    }
    const double rotation = valueAt(values, count, 8);
    double offsetX = valueAt(values, count, 0);
    double offsetY = valueAt(values, count, 1);
    double dx = 0.0, dy = 0.0;
    if (flashPointShift(offsetX, offsetY, rotation, &dx, &dy)) {
        offsetX += dx;  // rings and cross-hair share the centre
        offsetY += dy;
    }
    const double x = state->currentX + offsetX;
    const double y = state->currentY + offsetY;
    const double thickness = valueAt(values, count, 3);
    const double gap = valueAt(values, count, 4);
    int32_t rings = truncateToInt(valueAt(values, count, 5));
    if (rings > kMaxMoireRings) {
        rings = kMaxMoireRings;
    }
    double radius = (valueAt(values, count, 2) - thickness) * 0.5;
    // Written as "not above 0" so that a radius that is not a number draws nothing.
    if (!(radius > 0.0)) {
        return kStatusSkipped;  // not even the cross-hair
    }
    const int32_t dark = currentDarkness(state);
    state->drewSomething = 1;
    while (rings > 0 && radius > 0.0) {
        // Each ring is one circle at the radius halfway through its thickness.
        const int32_t status = emitCircle(drawing, x, y, radius, dark);
        if (status != kStatusOk) {
            return status;
        }
        --rings;
        radius = radius - gap - thickness;
    }
    const double half = valueAt(values, count, 7) * 0.5;
    const int32_t width = truncateToInt(valueAt(values, count, 6));
    const int32_t status =
        emitLine(drawing, x - half, y, x + half, y, width, width, rotation, dark);
    if (status != kStatusOk) {
        return status;
    }
    return emitLine(drawing, x, y - half, x, y + half, width, width, rotation, dark);
}

__attribute__((flatten)) static int32_t flashMacroThermal(DrawingRecord* drawing,
                                                          GraphicsState* state, double* values,
                                                          int32_t count) {
    if (state->emitObjects != 1) {
        return kStatusOk;
    }
    state->drewSomething = 1;
    const double rotation = valueAt(values, count, 5);
    double offsetX = valueAt(values, count, 0);
    double offsetY = valueAt(values, count, 1);
    double dx = 0.0, dy = 0.0;
    if (flashPointShift(offsetX, offsetY, rotation, &dx, &dy)) {
        offsetX += dx;  // each arc then turns about this centre
        offsetY += dy;
    }
    const double x = state->currentX + offsetX;
    const double y = state->currentY + offsetY;
    const double outer = valueAt(values, count, 2) * 0.5;
    const double inner = valueAt(values, count, 3) * 0.5;
    const double halfGap = valueAt(values, count, 4) * 0.5;
    const double mid = outer - (outer - inner) * 0.5;
    const int32_t width = truncateToInt(outer - inner);

    // Four quarter arcs leave a cross-shaped gap along both axes.
    struct QuarterArc {
        int32_t clockwise;
        double startX, startY, endX, endY;
    };
    const QuarterArc arcs[4] = {
        {1, x + halfGap, y + mid, x + mid, y + halfGap},
        {0, x - halfGap, y + mid, x - mid, y + halfGap},
        {1, x + mid, y - halfGap, x + halfGap, y - mid},
        {0, x - mid, y - halfGap, x - halfGap, y - mid},
    };
    for (const QuarterArc& arc : arcs) {
        state->clockwise = arc.clockwise;
        const int32_t status = drawArc(drawing, state, arc.startX, arc.endX, arc.startY, arc.endY,
                                       x, y, rotation, width, width, 0);
        if (status != kStatusOk) {
            return status;
        }
    }
    return kStatusOk;
}

// The primitives' flashes are reached through the table; each is built whole
// (flatten), as the walk builds in everything it calls. One row per macro
// primitive: its code, the values it takes after the code
// and the exposure (the outline's follow from its point count), whether an
// exposure follows the code, the values that lend a draw its pen width and
// height (-1: a pen of one unit), and its flash.
struct MacroPrimitive {
    int32_t code;
    int32_t valueCount;
    int32_t hasExposure;
    int32_t penWidth;
    int32_t penHeight;
    int32_t (*flash)(DrawingRecord* drawing, GraphicsState* state, double* values, int32_t count);
};

static const MacroPrimitive kMacroPrimitives[] = {
    {kCodeCircle, 4, 1, 0, 0, flashMacroCircle},  // the rotation may be left out
    {kCodeVectorLine, 6, 1, 0, 0, flashMacroVectorLine},
    {kCodeVectorLineAlt, 6, 1, 0, 0, flashMacroVectorLine},
    {kCodeCentreLine, 5, 1, 0, 1, flashMacroCentreLine},
    {kCodeLowerLeftLine, 5, 1, 0, 1, flashMacroLowerLeftLine},
    {kCodeOutline, 0, 1, -1, -1, flashMacroOutline},
    {kCodePolygon, 5, 1, 3, 3, flashMacroPolygon},
    {kCodeMoire, 9, 0, 2, 2, flashMacroMoire},
    {kCodeThermal, 6, 0, 2, 2, flashMacroThermal},
};

// The row of a primitive code, or null for a code outside the table.
static const MacroPrimitive* findPrimitive(int32_t code) {
    for (const MacroPrimitive& primitive : kMacroPrimitives) {
        if (primitive.code == code) {
            return &primitive;
        }
    }
    return nullptr;
}

// The values the primitive whose code stands at `codeIndex` takes. An
// outline's depend on its point count, which is refused (-1) when it is
// negative or claims more points than the rest of the list can supply.
static int32_t primitiveValueCount(const Aperture* aperture, const MacroPrimitive& primitive,
                                   int32_t codeIndex) {
    if (primitive.code != kCodeOutline) {
        return primitive.valueCount;
    }
    // The point count is read as the fill will read it: a marker or the end
    // of the list counts as 0 points.
    const int32_t countIndex = codeIndex + 2;
    double raw = listAt(aperture, countIndex);
    if (raw == kPrimitiveEnd) {
        raw = 0.0;
    }
    const int64_t points = truncateToInt(raw);
    if (points == 0) {
        return 4;  // count, start point, rotation: the routine draws nothing
    }
    const int64_t needed = 2 * points + 4;
    const int64_t left = static_cast<int64_t>(aperture->macroValueCount) - countIndex;
    const int64_t vertexBytes = (points + 1) * kPointBytes;
    if (points < 0 || needed > left + kOutlineSlack || needed * kDoubleBytes > INT32_MAX ||
        vertexBytes > INT32_MAX) {
        return -1;
    }
    return static_cast<int32_t>(needed);
}

// A D01 with a macro aperture: each primitive only lends its pen to the stroke.
static int32_t strokeWithPrimitive(DrawingRecord* drawing, GraphicsState* state,
                                   const MacroPrimitive& primitive, const double* v,
                                   int32_t count) {
    const double f = state->unitScale;
    const double width = primitive.penWidth < 0 ? 1.0 : f * valueAt(v, count, primitive.penWidth);
    const double height =
        primitive.penHeight < 0 ? 1.0 : f * valueAt(v, count, primitive.penHeight);
    return strokeWithWidth(drawing, state, truncateToInt(width), truncateToInt(height));
}

// The walk proper; the caller restores the operation code afterwards. The
// primitives' steps are built into it (flatten), as calls would cost more than
// most of them.
__attribute__((flatten)) static int32_t walkPrimitives(DrawingRecord* drawing,
                                                       const Aperture* aperture,
                                                       GraphicsState* state, int32_t isDraw) {
    const int32_t valueCount = aperture->macroValueCount;
    int32_t i = 0;
    int32_t status = kStatusOk;
    while (i < valueCount) {
        const MacroPrimitive* primitive = findPrimitive(truncateToInt(listAt(aperture, i)));
        if (primitive == nullptr) {
            return kStatusOk;  // a code outside the table, or a marker, ends the walk
        }
        const int32_t count = primitiveValueCount(aperture, *primitive, i);
        ++i;
        if (primitive->hasExposure) {
            applyExposure(state, listAt(aperture, i));
            ++i;
        }
        if (count < 0) {
            // An outline claiming an impossible point count: its values are
            // passed over up to its marker and it draws nothing.
            while (i < valueCount && aperture->macroValues[i] != kPrimitiveEnd) {
                ++i;
            }
            status = kStatusSkipped;
        } else {
            double* v = static_cast<double*>(krnAlloc(count * kDoubleBytes));
            if (v == nullptr) {
                return kStatusNoMemory;
            }
            for (int32_t k = 0; k < count; ++k) {
                if (i >= valueCount || aperture->macroValues[i] == kPrimitiveEnd) {
                    v[k] = 0.0;  // missing values read as 0
                    continue;
                }
                v[k] = aperture->macroValues[i];
                ++i;
            }
            if (isDraw == 1) {
                status = strokeWithPrimitive(drawing, state, *primitive, v, count);
            } else {
                status = primitive->flash(drawing, state, v, count);
            }
            krnFree(v);
        }
        ++i;  // past the marker
        if (status < kStatusOk) {
            return status;
        }
    }
    return status;
}

int32_t flashMacroAperture(DrawingRecord* drawing, Aperture** currentAperture, GraphicsState* state,
                           int32_t isDraw) {
    const Aperture* aperture = currentAperture == nullptr ? nullptr : *currentAperture;
    if (aperture == nullptr || aperture->macroValues == nullptr) {
        return kStatusOk;
    }
    // The exposures travel in the operation code during the walk. The code the
    // walk started with is given back: a later coordinate block without a D
    // code repeats the last D code, so it must flash (or draw) again rather
    // than run a primitive's exposure as if it were an operation.
    const int32_t operation = state->operation;
    const int32_t status = walkPrimitives(drawing, aperture, state, isDraw);
    state->operation = operation;
    return status;
}
