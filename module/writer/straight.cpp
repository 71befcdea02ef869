// Straight geometry: moves and draws, flashes, rectangles, polylines, polygons
// and point paths. The draw block itself, writeCoordinates, is formed in
// words.cpp with its words; regions and two-tone drawing in regions.h.
#include "sdk/status.h"
#include "writer/regions.h"
#include "writer/writer.h"

using namespace writerregions;

int32_t writeLine(WriterContext* context, const PointRecord* start, const PointRecord* end) {
    if (start == nullptr || end == nullptr) {
        return kStatusOk;
    }
    int32_t status =
        writeCoordinates(context, start->x * kWriterFileUnits, start->y * kWriterFileUnits, kMove);
    if (status == kStatusOk) {
        status =
            writeCoordinates(context, end->x * kWriterFileUnits, end->y * kWriterFileUnits, kDraw);
    }
    return status;
}

int32_t writeFlash(WriterContext* context, double x, double y) {
    context->lastX = x * kWriterFileUnits;
    context->lastY = y * kWriterFileUnits;
    const double position[2] = {context->lastX, context->lastY};
    return writeWords(context, "\r\n", "XY", position, "D03*");
}

int32_t flashPoint(WriterContext* context, const PointRecord* point) {
    return writeFlash(context, point->x, point->y);
}

// Move to the first corner, then draw round to it again.
static int32_t drawRectangleOutline(WriterContext* context, double x1, double y1, double x2,
                                    double y2) {
    int32_t status = writeCoordinates(context, x1, y1, kMove);
    if (status == kStatusOk) {
        status = writeCoordinates(context, x2, y1, kDraw);
    }
    if (status == kStatusOk) {
        status = writeCoordinates(context, x2, y2, kDraw);
    }
    if (status == kStatusOk) {
        status = writeCoordinates(context, x1, y2, kDraw);
    }
    if (status == kStatusOk) {
        status = writeCoordinates(context, x1, y1, kDraw);
    }
    return status;
}

int32_t writeRectangle(WriterContext* context, const PointRecord* corner1,
                       const PointRecord* corner2) {
    const double x1 = corner1->x * kWriterFileUnits;
    const double y1 = corner1->y * kWriterFileUnits;
    const double x2 = corner2->x * kWriterFileUnits;
    const double y2 = corner2->y * kWriterFileUnits;
    // Both drawings of a two-tone rectangle stand inside the one region.
    FilledShape shape = beginFilledShape(context, kOutlineInRegion);
    while (nextDrawing(context, &shape) == 1) {
        shape.status = drawRectangleOutline(context, x1, y1, x2, y2);
    }
    return endFilledShape(context, &shape);
}

// Move to points[0] and draw to every further point, back to the first when `close`.
static int32_t drawPoints(WriterContext* context, const PointRecord* points, int32_t count,
                          int32_t close) {
    int32_t status = writeCoordinates(context, points[0].x * kWriterFileUnits,
                                      points[0].y * kWriterFileUnits, kMove);
    for (int32_t i = 1; i < count && status == kStatusOk; ++i) {
        status = writeCoordinates(context, points[i].x * kWriterFileUnits,
                                  points[i].y * kWriterFileUnits, kDraw);
    }
    if (status == kStatusOk && close == 1) {
        status = writeCoordinates(context, points[0].x * kWriterFileUnits,
                                  points[0].y * kWriterFileUnits, kDraw);
    }
    return status;
}

int32_t writePolyline(WriterContext* context, const PointRecord* points, int32_t count) {
    if (points == nullptr || count < 1) {
        return kStatusOk;  // nothing to draw
    }
    return drawPoints(context, points, count, 0);
}

int32_t writePolygon(WriterContext* context, const PointRecord* points, int32_t count) {
    if (points == nullptr || count < 1) {
        return kStatusOk;  // no region without a vertex
    }
    // A region closes itself: the fill's drawing leaves out the edge back to
    // p0, the dark outline inside the region draws it.
    FilledShape shape = beginFilledShape(context, kOutlineInRegion);
    while (nextDrawing(context, &shape) == 1) {
        shape.status = drawPoints(context, points, count, shape.drawing == 2 ? 1 : 0);
    }
    return endFilledShape(context, &shape);
}

int32_t walkPath(WriterContext* context, int32_t count, const PointRecord* points,
                 const uint8_t* types) {
    if (points == nullptr || types == nullptr) {
        return kStatusOk;
    }
    const PointRecord* previous = nullptr;
    int32_t index = 0;
    int32_t status = kStatusOk;
    while (index < count && status == kStatusOk) {
        const PointRecord* point = &points[index];
        switch (types[index]) {
            case kPathMove:
            case kPathMove | kPathClose:
                previous = point;
                ++index;
                break;
            case kPathLine:
            case kPathLine | kPathClose:
                // A path that opens with a line starts at that line's own point.
                status = writeLine(context, previous != nullptr ? previous : point, point);
                previous = point;
                ++index;
                break;
            case kPathBezier:  // this point and the next are controls, the one after the end
            case kPathBezier | kPathClose:
                if (index + 2 >= count) {
                    // The curve's points run past the path: straight lines to those there are.
                    for (; index < count && status == kStatusOk; ++index) {
                        status = writeLine(context, previous != nullptr ? previous : point,
                                           &points[index]);
                        previous = &points[index];
                    }
                } else {
                    const PointRecord curve[4] = {previous != nullptr ? *previous : *point,
                                                  points[index], points[index + 1],
                                                  points[index + 2]};
                    status = writeBezier(context, curve);
                    previous = &points[index + 2];
                    index += 3;
                }
                break;
            default:  // not a path type: the point is passed over
                ++index;
                break;
        }
    }
    return status;
}
