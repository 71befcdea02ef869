// Curved geometry: Bezier curves as ten segments, arcs, pies and chords in
// multi-quadrant circular interpolation, ellipses as obrounds of their box.
#include <cmath>
#include <cstring>

#include "sdk/status.h"
#include "writer/regions.h"
#include "writer/writer.h"

using namespace writerregions;

namespace {

// Single-precision pi over 180, not the double nearest pi/180: arc ends carry its error.
constexpr double kDegreesToRadians = 0.017453293005625408;
constexpr double kBezierStep = 0.1;

}  // namespace

int32_t writeBezier(WriterContext* context, const PointRecord* points) {
    const PointRecord& p0 = points[0];
    const PointRecord& p1 = points[1];
    const PointRecord& p2 = points[2];
    const PointRecord& p3 = points[3];
    // The cubic in u = 2t - 1, which runs from -1 to 1 as t runs from 0 to 1.
    const double c3x = 0.125 * (p3.x - p0.x + 3.0 * (p1.x - p2.x));
    const double c3y = 0.125 * (p3.y - p0.y + 3.0 * (p1.y - p2.y));
    const double c2x = 0.375 * (p0.x - p1.x - p2.x + p3.x);
    const double c2y = 0.375 * (p0.y - p1.y - p2.y + p3.y);
    const double c1x = 0.5 * (p3.x - p0.x) - c3x;
    const double c1y = 0.5 * (p3.y - p0.y) - c3y;
    const double c0x = 0.5 * (p0.x + p3.x) - c2x;
    const double c0y = 0.5 * (p0.y + p3.y) - c2y;
    PointRecord previous;
    std::memset(&previous, 0, sizeof(previous));
    vecCopyPoint(&previous, &p0);
    PointRecord working;
    std::memset(&working, 0, sizeof(working));
    working.z = p0.z;
    // t accumulates in double: eleven samples, the last 0.9999999999999999; the
    // first is a zero-length segment at P0 that writes at most the move to it.
    int32_t status = kStatusOk;
    double t = 0.0;
    do {
        const double u = 2.0 * t - 1.0;
        working.x = c3x * u * u * u + c2x * u * u + c1x * u + c0x;
        working.y = c3y * u * u * u + c2y * u * u + c1y * u + c0y;
        status = writeLine(context, &previous, &working);
        vecCopyPoint(&previous, &working);
        t = t + kBezierStep;
    } while (status == kStatusOk && t <= 1.0);
    return status;
}

int32_t writeArc(WriterContext* context, const PointRecord* centre, double radius,
                 double startAngle, double sweepAngle, uint32_t type) {
    const double a1 = startAngle * kDegreesToRadians;
    const double a2 = (sweepAngle + startAngle) * kDegreesToRadians;
    PointRecord start;
    std::memset(&start, 0, sizeof(start));
    start.x = centre->x + radius * std::cos(a1);
    start.y = centre->y + radius * std::sin(a1);
    PointRecord end;
    std::memset(&end, 0, sizeof(end));
    end.x = centre->x + radius * std::cos(a2);
    end.y = centre->y + radius * std::sin(a2);
    const double startX = start.x * kWriterFileUnits;
    const double startY = start.y * kWriterFileUnits;
    int32_t status = writeCoordinates(context, startX, startY, kMove);
    if (status != kStatusOk) {
        return status;
    }
    context->lastX = end.x * kWriterFileUnits;
    context->lastY = end.y * kWriterFileUnits;
    context->circularInterpolation = 1;
    status = writeLiteral(context, "\r\nG75*");
    if (status == kStatusOk) {
        status =
            sweepAngle < 0.0 ? writeLiteral(context, "\r\nG02") : writeLiteral(context, "\r\nG03");
    }
    if (status == kStatusOk) {
        // I and J: the signed offset from the start to the centre.
        const double words[4] = {context->lastX, context->lastY,
                                 centre->x * kWriterFileUnits - startX,
                                 centre->y * kWriterFileUnits - startY};
        status = writeWords(context, "", "XYIJ", words, "D01*");
    }
    if (status != kStatusOk) {
        return status;
    }
    if (type == kObjectChord) {
        // The chord back to the start.
        return writeCoordinates(context, startX, startY, kDraw);
    }
    if (type == kObjectPie) {
        status = writeLine(context, &end, centre);
        if (status == kStatusOk) {
            status = writeLine(context, centre, &start);
        }
    }
    return status;
}

int32_t writePieOrChord(WriterContext* context, const ChordObject* descriptor) {
    // Two-tone: the region is closed first, the dark outline is a plain stroke.
    FilledShape shape = beginFilledShape(context, kOutlineAfterRegion);
    while (nextDrawing(context, &shape) == 1) {
        shape.status =
            writeArc(context, &descriptor->centre, descriptor->radius, descriptor->startAngle,
                     descriptor->sweepAngle, descriptor->header.type);
    }
    return endFilledShape(context, &shape);
}

int32_t writeEllipse(WriterContext* context, const EllipseObject* descriptor) {
    const double cx = descriptor->centre.x;
    const double cy = descriptor->centre.y;
    const double rx = descriptor->radiusX;
    const double ry = descriptor->radiusY;
    PointRecord corner1;
    PointRecord corner2;
    std::memset(&corner1, 0, sizeof(corner1));
    std::memset(&corner2, 0, sizeof(corner2));
    if (rx > ry) {
        const double d = rx - ry;
        corner1.x = cx - d;
        corner1.y = cy - ry;
        corner2.x = cx + d;
        corner2.y = cy + ry;
        return writeObround(context, &corner1, &corner2, cx - d, cx + d, cy, 0);
    }
    const double d = ry - rx;
    corner1.x = cx - rx;
    corner1.y = cy - d;
    corner2.x = cx + rx;
    corner2.y = cy + d;
    return writeObround(context, &corner1, &corner2, cy - d, cy + d, cx, 1);
}

// One half circle of the obround from (x, y) to (endX, endY) about the centre,
// all in file units.
static int32_t writeHalfCircle(WriterContext* context, double x, double y, double endX, double endY,
                               double centreX, double centreY, int32_t upright) {
    context->lastX = endX;
    context->lastY = endY;
    context->circularInterpolation = 1;
    const double words[4] = {endX, endY, centreX - x, centreY - y};
    return writeWords(context, upright == 1 ? "\r\nG75*\r\nG03" : "\r\nG75*\r\nG02", "XYIJ", words,
                      "D01*");
}

int32_t writeObround(WriterContext* context, const PointRecord* corner1, const PointRecord* corner2,
                     double centre1, double centre2, double centreShared, int32_t upright) {
    const double x1 = corner1->x * kWriterFileUnits;
    const double y1 = corner1->y * kWriterFileUnits;
    const double x2 = corner2->x * kWriterFileUnits;
    const double y2 = corner2->y * kWriterFileUnits;
    const double shared = centreShared * kWriterFileUnits;
    const double first = centre1 * kWriterFileUnits;
    const double second = centre2 * kWriterFileUnits;
    // Wide: up the left end, across the top, down the right end. Upright: round
    // the bottom, up the right side, round the top.
    const double end1X = upright == 1 ? x2 : x1;
    const double end1Y = upright == 1 ? y1 : y2;
    const double end2X = upright == 1 ? x1 : x2;
    const double end2Y = upright == 1 ? y2 : y1;
    const double centre1X = upright == 1 ? shared : first;
    const double centre1Y = upright == 1 ? first : shared;
    const double centre2X = upright == 1 ? shared : second;
    const double centre2Y = upright == 1 ? second : shared;
    // The move stands before the region; the path ends where it starts, so
    // the dark outline needs none.
    int32_t status = writeCoordinates(context, x1, y1, kMove);
    if (status != kStatusOk) {
        return status;
    }
    FilledShape shape = beginFilledShape(context, kOutlineOnRegionLine);
    while (nextDrawing(context, &shape) == 1) {
        status = writeHalfCircle(context, x1, y1, end1X, end1Y, centre1X, centre1Y, upright);
        if (status == kStatusOk) {
            status = writeCoordinates(context, x2, y2, kDraw);
        }
        if (status == kStatusOk) {
            status = writeHalfCircle(context, x2, y2, end2X, end2Y, centre2X, centre2Y, upright);
        }
        if (status == kStatusOk) {
            status = writeCoordinates(context, x1, y1, kDraw);
        }
        shape.status = status;
    }
    return endFilledShape(context, &shape);
}
