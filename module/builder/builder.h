// Drawing builder: turns interpreted Gerber operations (draws, flashes, arcs,
// region contours, macro primitives) into vectorcore objects. Geometry arrives
// in file units and is passed through unchanged; pen widths arrive in points.
#pragma once

#include <cstdint>

#include "sdk/vectorcore.h"
#include "text/dcodes.h"

struct GraphicsState;
struct Aperture;

// The contour of an open G36/G37 region.
struct RegionContour {
    PointRecord* points;    // krnAlloc'd; null when no contour is held
    int32_t capacityBytes;  // 560 at the start, +560 per growth
    int32_t pointCount;
    int32_t inProgress;  // 1 while a contour is being collected
};

enum : int32_t { kContourStepBytes = 560 };

enum : int32_t { kCachedPolygonVertices = 16 };

// The vertex directions of the last regular polygon flashed with at most
// kCachedPolygonVertices vertices: pads repeat their aperture, and the cosines
// and sines depend on the vertex count alone.
struct PolygonTurn {
    int32_t vertexCount;  // 0: nothing cached
    double cosines[kCachedPolygonVertices];
    double sines[kCachedPolygonVertices];
};

// ---- object emission -------------------------------------------------------
int32_t emitLine(DrawingRecord* drawing, double x1, double y1, double x2, double y2,
                 int32_t penWidthX, int32_t penWidthY, double rotation, int32_t dark);
int32_t emitRectangle(DrawingRecord* drawing, double x1, double y1, double x2, double y2,
                      double rotation, int32_t dark);
int32_t emitPolygon(DrawingRecord* drawing, PointRecord* points, int32_t count, double rotation,
                    int32_t dark);
int32_t emitCircle(DrawingRecord* drawing, double cx, double cy, double radius, int32_t dark);
int32_t emitArc(DrawingRecord* drawing, double cx, double cy, double radius, double startAngle,
                double sweepAngle, double rotation, int32_t penWidthX, int32_t penWidthY,
                int32_t dark);
int32_t emitChord(DrawingRecord* drawing, double cx, double cy, double radius, double startAngle,
                  double sweepAngle, int32_t dark);
int32_t addDefaultLayer(DrawingRecord* drawing);
// Defined here: every object asks it, from every builder file.
inline int32_t isDarkObject(int32_t operation, int32_t layerClear, int32_t imageNegative) {
    const int32_t eitherClear = (layerClear != 0 || imageNegative != 0) ? 1 : 0;
    if (operation == kDraw || operation == kFlash) {
        return eitherClear ? 0 : 1;
    }
    // Exposure off (and any other operation) inverts the rule.
    return eitherClear;
}

// ---- operation execution with standard apertures ---------------------------
// True for the letter of a standard aperture template (C, R, O, P, either case).
bool isStandardShape(char letter);
// `currentAperture` is the ParserContext's slot (the aperture may be null).
int32_t executeOperation(DrawingRecord* drawing, Aperture** currentAperture, GraphicsState* state,
                         RegionContour* region);
int32_t strokeWithWidth(DrawingRecord* drawing, GraphicsState* state, int32_t widthX,
                        int32_t widthY);
int32_t strokeLine(DrawingRecord* drawing, GraphicsState* state, int32_t widthX, int32_t widthY);
int32_t flashCircle(DrawingRecord* drawing, GraphicsState* state, double diameter, int32_t hole);
int32_t flashRectangle(DrawingRecord* drawing, GraphicsState* state, double width, double height,
                       int32_t hole);
int32_t flashObround(DrawingRecord* drawing, GraphicsState* state, double width, double height);
int32_t flashPolygon(DrawingRecord* drawing, GraphicsState* state, double diameter,
                     double vertexCount, double rotation);
int32_t flashRegularPolygon(DrawingRecord* drawing, GraphicsState* state, double offsetX,
                            double offsetY, double diameter, int32_t vertexCount, double rotation);

// ---- circular arcs ---------------------------------------------------------
// Stores the block's I (isI 1) or J offset, its value converted as a coordinate.
void arcCentreFromOffset(GraphicsState* state, double value, int32_t isI);
// I and J are not modal: every circular block starts without offsets.
void clearArcOffsets(GraphicsState* state);
// The arc of a circular block that ended on a D01, from the previous to the
// current point: the centre from the block's offsets (signed under G75, the
// fitting one of four under G74), a straight segment for a centre on the start
// point, and the outline or region chord of drawArc. Sets centerX and centerY.
int32_t interpolateArc(DrawingRecord* drawing, GraphicsState* state, int32_t regionFlag);
// Note the argument order: both x values, then both y values.
int32_t drawArc(DrawingRecord* drawing, GraphicsState* state, double startX, double endX,
                double startY, double endY, double centreX, double centreY, double rotation,
                int32_t penWidthX, int32_t penWidthY, int32_t regionFlag);
double arcRadius(double centreX, double centreY, double x, double y);
double referenceAngle(double centreX, double centreY, double x, double y);
int32_t quadrantOf(double x, double y, double centreX, double centreY);
double fullAngle(int32_t quadrant, double referenceAngle);

// ---- regions ---------------------------------------------------------------
int32_t beginContour(RegionContour* region, GraphicsState* state);
int32_t continueContour(DrawingRecord* drawing, RegionContour* region, GraphicsState* state);
// The closing done by G37 and by a layer-polarity change: region mode ends and
// an open contour is emitted. Always 1.
int32_t endRegion(DrawingRecord* drawing, RegionContour* region, GraphicsState* state);
// Releases the contour's points, if any, without emitting them.
void releaseContour(RegionContour* region);

// ---- macro aperture flashing -----------------------------------------------
int32_t flashMacroAperture(DrawingRecord* drawing, Aperture** currentAperture, GraphicsState* state,
                           int32_t isDraw);
// Macro primitives turn about the flash point. True when a primitive whose
// centre is (cx, cy) from the flash point is moved by a turn of `rotation`
// about it: rotated, not centred on it (within 1e-12), all finite. A primitive
// centred on the flash point is left to the kernel's turn about its own centre.
bool turnsOffCentre(double cx, double cy, double rotation);
// Turns the points by `rotation` degrees counterclockwise about the flash point.
void turnAboutFlashPoint(const GraphicsState* state, PointRecord* points, int32_t count,
                         double rotation);
