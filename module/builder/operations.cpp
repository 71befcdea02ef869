// Operation execution: turns each coordinate block's D01/D02/D03 into strokes,
// region contour steps or flashes of the standard apertures C, R, O and P.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "builder/builder.h"
#include "reader/reader.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"
#include "text/chars.h"

namespace {

enum : int32_t { kPointBytes = static_cast<int32_t>(sizeof(PointRecord)) };

// Regular polygons of Gerber have a handful of vertices. A count far beyond any
// shape is a corrupt value: its vertex array, and the kernel's copy of it at
// every flash, are memory the input cannot justify.
constexpr int32_t kMaxRegularPolygonVertices = 10000;

// The flash used for D03 while no aperture is selected.
constexpr double kDefaultFlashDiameter = 0.01;
// 2 pi rounded to single precision, the step of a regular polygon's vertices.
constexpr double kFullTurn = 6.2831854820251465;

}  // namespace

// Modifier `index` of the aperture, 0 beyond the values it was defined with. Only
// indices below modifierCount are read, so no read leaves the array however it
// was sized.
static double modifierAt(const Aperture* aperture, int32_t index) {
    if (aperture->modifiers == nullptr || index < 0 || index >= aperture->modifierCount) {
        return 0.0;
    }
    return aperture->modifiers[index];
}

// Truncation toward zero that stays defined for values a file can make
// arbitrarily large: saturates at the int32 range, NaN gives 0.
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

static Aperture* selectedAperture(Aperture** currentAperture) {
    return currentAperture == nullptr ? nullptr : *currentAperture;
}

// The polarity of a shape; holes of standard apertures take the opposite one.
static int32_t shapeDarkness(const GraphicsState* state, int32_t hole) {
    const int32_t dark = isDarkObject(state->operation, state->layerClear, state->imageNegative);
    if (hole == 1) {
        return dark == 0 ? 1 : 0;
    }
    return dark;
}

// A draw with a standard aperture: the aperture only lends its pen widths.
static int32_t drawWithAperture(DrawingRecord* drawing, GraphicsState* state,
                                const Aperture* aperture, int32_t separateHeight) {
    const double scale = state->unitScale;
    const int32_t widthX = truncateToInt(scale * modifierAt(aperture, 0));
    const int32_t widthY = separateHeight ? truncateToInt(scale * modifierAt(aperture, 1)) : widthX;
    return strokeWithWidth(drawing, state, widthX, widthY);
}

// The hole of a flashed standard aperture: a circle for one size, a rectangle for two.
static int32_t flashHole(DrawingRecord* drawing, GraphicsState* state, const Aperture* aperture,
                         int32_t first, int32_t sizes) {
    if (sizes == 1) {
        return flashCircle(drawing, state, modifierAt(aperture, first), 1);
    }
    return flashRectangle(drawing, state, modifierAt(aperture, first),
                          modifierAt(aperture, first + 1), 1);
}

__attribute__((flatten)) static int32_t flashCircleShape(DrawingRecord* drawing,
                                                         GraphicsState* state,
                                                         const Aperture* aperture) {
    return flashCircle(drawing, state, modifierAt(aperture, 0), 0);
}

__attribute__((flatten)) static int32_t flashRectangleShape(DrawingRecord* drawing,
                                                            GraphicsState* state,
                                                            const Aperture* aperture) {
    return flashRectangle(drawing, state, modifierAt(aperture, 0), modifierAt(aperture, 1), 0);
}

__attribute__((flatten)) static int32_t flashObroundShape(DrawingRecord* drawing,
                                                          GraphicsState* state,
                                                          const Aperture* aperture) {
    return flashObround(drawing, state, modifierAt(aperture, 0), modifierAt(aperture, 1));
}

// Diameter, vertex count and an optional rotation (0 when left out).
__attribute__((flatten)) static int32_t flashPolygonShape(DrawingRecord* drawing,
                                                          GraphicsState* state,
                                                          const Aperture* aperture) {
    return flashPolygon(drawing, state, modifierAt(aperture, 0), modifierAt(aperture, 1),
                        modifierAt(aperture, 2));
}

// One row per standard aperture shape: the modifier counts a flash accepts
// (other counts flash nothing), whether a draw takes its pen height from the
// second modifier or the width for both, the modifier at which the hole's one
// or two sizes begin, and the flash of the shape itself. The flashes are
// reached through the table; each is built whole (flatten), as
// executeOperation builds in everything it calls.
struct StandardShape {
    char letter;  // upper case; a template may write either
    int32_t fewestModifiers;
    int32_t mostModifiers;
    int32_t separateHeight;
    int32_t holeIndex;
    int32_t (*flash)(DrawingRecord* drawing, GraphicsState* state, const Aperture* aperture);
};

static const StandardShape kStandardShapes[] = {
    {'C', 1, 3, 0, 1, flashCircleShape},
    {'R', 2, 4, 1, 2, flashRectangleShape},
    {'O', 2, 4, 1, 2, flashObroundShape},
    {'P', 2, 5, 0, 3, flashPolygonShape},
};

// The table's row for a template letter, in either case; null for others.
static const StandardShape* findShape(char letter) {
    for (const StandardShape& shape : kStandardShapes) {
        if (shape.letter == upper(letter)) {
            return &shape;
        }
    }
    return nullptr;
}

bool isStandardShape(char letter) {
    return findShape(letter) != nullptr;
}

// A draw or flash with a standard aperture: a draw only borrows its pen, a
// flash lays the shape down and then its hole, if the modifiers give one.
static int32_t useStandardAperture(DrawingRecord* drawing, const Aperture* aperture,
                                   GraphicsState* state, int32_t isDraw) {
    const StandardShape* shape = findShape(aperture->shape);
    if (shape == nullptr) {
        return kStatusOk;
    }
    if (isDraw == 1) {
        return drawWithAperture(drawing, state, aperture, shape->separateHeight);
    }
    // An aperture without modifiers has no size to flash.
    if (aperture->modifiers == nullptr) {
        return kStatusOk;
    }
    const int32_t count = aperture->modifierCount;
    if (count < shape->fewestModifiers || count > shape->mostModifiers) {
        return kStatusOk;
    }
    const int32_t status = shape->flash(drawing, state, aperture);
    if (status != kStatusOk || count <= shape->holeIndex) {
        return status;
    }
    return flashHole(drawing, state, aperture, shape->holeIndex, count - shape->holeIndex);
}

// The paths through the aperture kinds are built into this function (flatten):
// the calls from layer to layer cost more than the work of most flashes.
__attribute__((flatten)) int32_t executeOperation(DrawingRecord* drawing,
                                                  Aperture** currentAperture, GraphicsState* state,
                                                  RegionContour* region) {
    Aperture* aperture = selectedAperture(currentAperture);
    switch (state->operation) {
        case kDraw:
            if (state->regionMode == 1) {
                if (region->inProgress == 0) {
                    const int32_t status = beginContour(region, state);
                    region->inProgress = 1;
                    return status;
                }
                return continueContour(drawing, region, state);
            }
            if (aperture == nullptr) {
                if (state->arcInProgress == 1) {
                    return kStatusOk;  // the arc is drawn once the block is read
                }
                return strokeLine(drawing, state, 1, 1);
            }
            if (aperture->shape != 0) {
                return useStandardAperture(drawing, aperture, state, 1);
            }
            if (aperture->macroValues == nullptr) {
                return kStatusOk;
            }
            return flashMacroAperture(drawing, currentAperture, state, 1);
        case kMove:
            if (state->regionMode == 1 && region->inProgress == 1) {
                region->inProgress = 0;
                return continueContour(drawing, region, state);
            }
            return kStatusOk;
        case kFlash:
            if (aperture == nullptr) {
                return flashCircle(drawing, state, kDefaultFlashDiameter, 0);
            }
            if (aperture->shape != 0) {
                return useStandardAperture(drawing, aperture, state, 0);
            }
            if (aperture->macroValues == nullptr) {
                return kStatusOk;
            }
            return flashMacroAperture(drawing, currentAperture, state, 0);
        default:
            return kStatusOk;
    }
}

int32_t strokeWithWidth(DrawingRecord* drawing, GraphicsState* state, int32_t widthX,
                        int32_t widthY) {
    state->penWidth = widthX;
    state->penHeight = widthY;
    if (state->arcInProgress == 1) {
        return kStatusOk;  // the arc that follows takes these widths
    }
    return strokeLine(drawing, state, widthX, widthY);
}

int32_t strokeLine(DrawingRecord* drawing, GraphicsState* state, int32_t widthX, int32_t widthY) {
    const int32_t dark = isDarkObject(state->operation, state->layerClear, state->imageNegative);
    state->drewSomething = 1;
    if (state->emitObjects != 1) {
        return kStatusOk;
    }
    return emitLine(drawing, state->previousX, state->previousY, state->currentX, state->currentY,
                    widthX, widthY, 0.0, dark);
}

int32_t flashCircle(DrawingRecord* drawing, GraphicsState* state, double diameter, int32_t hole) {
    const int32_t dark = shapeDarkness(state, hole);
    state->drewSomething = 1;
    if (state->emitObjects != 1) {
        return kStatusOk;
    }
    return emitCircle(drawing, state->currentX, state->currentY, diameter * 0.5, dark);
}

int32_t flashRectangle(DrawingRecord* drawing, GraphicsState* state, double width, double height,
                       int32_t hole) {
    const int32_t dark = shapeDarkness(state, hole);
    state->drewSomething = 1;
    if (state->emitObjects != 1) {
        return kStatusOk;
    }
    const double x = state->currentX;
    const double y = state->currentY;
    return emitRectangle(drawing, x - width * 0.5, y - height * 0.5, x + width * 0.5,
                         y + height * 0.5, 0.0, dark);
}

int32_t flashObround(DrawingRecord* drawing, GraphicsState* state, double width, double height) {
    const int32_t dark = shapeDarkness(state, 0);
    state->drewSomething = 1;
    if (state->emitObjects != 1) {
        return kStatusOk;
    }
    const double x = state->currentX;
    const double y = state->currentY;
    int32_t status;
    if (height > width) {
        // Vertical: a rectangle between two half discs, the upper one opening downwards.
        const double d = height - width;
        const double r = width * 0.5;
        status = flashRectangle(drawing, state, width, d, 0);
        if (status != kStatusOk) {
            return status;
        }
        status = emitChord(drawing, x, y + d * 0.5, r, 0.0, 180.0, dark);
        if (status != kStatusOk) {
            return status;
        }
        return emitChord(drawing, x, y - d * 0.5, r, 180.0, 180.0, dark);
    }
    // Horizontal, or a disc when both sides are equal (the rectangle has no width).
    const double d = width - height;
    const double r = height * 0.5;
    status = flashRectangle(drawing, state, d, height, 0);
    if (status != kStatusOk) {
        return status;
    }
    status = emitChord(drawing, x + d * 0.5, y, r, 270.0, 180.0, dark);
    if (status != kStatusOk) {
        return status;
    }
    return emitChord(drawing, x - d * 0.5, y, r, 90.0, 180.0, dark);
}

int32_t flashPolygon(DrawingRecord* drawing, GraphicsState* state, double diameter,
                     double vertexCount, double rotation) {
    return flashRegularPolygon(drawing, state, 0.0, 0.0, diameter, truncateToInt(vertexCount),
                               rotation);
}

int32_t flashRegularPolygon(DrawingRecord* drawing, GraphicsState* state, double offsetX,
                            double offsetY, double diameter, int32_t vertexCount, double rotation) {
    if (vertexCount <= 0) {
        return kStatusSkipped;  // a polygon without vertices draws nothing
    }
    // Refused like a count too large to address, before anything is allocated.
    if (vertexCount > kMaxRegularPolygonVertices) {
        return kStatusNoMemory;
    }
    const int32_t bytes = vertexCount * kPointBytes;
    PointRecord* vertices = static_cast<PointRecord*>(krnAlloc(bytes));
    if (vertices == nullptr) {
        return kStatusNoMemory;
    }
    std::memset(vertices, 0, static_cast<size_t>(bytes));

    // The vertices matter only to an emitted polygon; a parse-only pass keeps
    // the allocation and skips the trigonometry.
    if (state->emitObjects == 1) {
        const double radius = diameter * 0.5;
        const double step = kFullTurn / vertexCount;
        PolygonTurn* turn = &state->polygonTurn;
        if (vertexCount <= kCachedPolygonVertices) {
            if (turn->vertexCount != vertexCount) {
                for (int32_t k = 0; k < vertexCount; ++k) {
                    const double angle = k * step;
                    turn->cosines[k] = std::cos(angle);
                    turn->sines[k] = std::sin(angle);
                }
                turn->vertexCount = vertexCount;
            }
            for (int32_t k = 0; k < vertexCount; ++k) {
                vertices[k].x = (radius * turn->cosines[k] + offsetX) + state->currentX;
                vertices[k].y = (radius * turn->sines[k] + offsetY) + state->currentY;
            }
        } else {
            for (int32_t k = 0; k < vertexCount; ++k) {
                const double angle = k * step;
                vertices[k].x = (radius * std::cos(angle) + offsetX) + state->currentX;
                vertices[k].y = (radius * std::sin(angle) + offsetY) + state->currentY;
            }
        }
        // The rotation turns about the flash point. The kernel turns a polygon
        // about its vertices' mean, which is the flash point only for a polygon
        // centred on it; one set off from it (a macro primitive) is turned here.
        if (turnsOffCentre(offsetX, offsetY, rotation)) {
            turnAboutFlashPoint(state, vertices, vertexCount, rotation);
            rotation = 0.0;
        }
    }

    const int32_t dark = isDarkObject(state->operation, state->layerClear, state->imageNegative);
    state->drewSomething = 1;
    int32_t status = kStatusOk;
    if (state->emitObjects == 1) {
        status = emitPolygon(drawing, vertices, vertexCount, rotation, dark);
    }
    krnFree(vertices);
    return status;
}
