// Straight geometry: moves and draws, flashes, rectangles, polylines, polygons
// and point paths, with regions and two-tone drawing. The draw block itself,
// writeCoordinates, is formed in format.cpp next to the digits it writes.
#include "sdk/status.h"
#include "writer/writer.h"

namespace {

enum : int32_t {
    kDraw = 1,
    kMove = 2,
};

constexpr double kFileUnits = 1000.0;  // inches to the thousandths of %FSLAX43Y43*%

}  // namespace

// A fill of the background colour under a visible pen: drawn clear, then dark.
static int32_t isTwoTone(const WriterContext* context) {
    return context->clearPolarity == 1 && context->outlineDark == 1 ? 1 : 0;
}

// "%LPD*%" between the two drawings of a two-tone object; the pending flag is
// left alone, so the next object compares its polarity with dark.
static int32_t switchToDark(WriterContext* context) {
    const int32_t status = writeLiteral(context, "\r\n%LPD*%");
    context->clearPolarity = 0;
    return status;
}

// Closes a region opened by "G36*" even after a failed write; the first
// failure stays the status.
static int32_t closeRegion(WriterContext* context, int32_t regionOpen, int32_t status) {
    if (regionOpen != 1) {
        return status;
    }
    const int32_t closed = writeLiteral(context, "\r\nG37*");
    return status == kStatusOk ? closed : status;
}

int32_t writeLine(WriterContext* context, const PointRecord* start, const PointRecord* end) {
    if (start == nullptr || end == nullptr) {
        return kStatusOk;
    }
    int32_t status = writeCoordinates(context, start->x * kFileUnits, start->y * kFileUnits, kMove);
    if (status == kStatusOk) {
        status = writeCoordinates(context, end->x * kFileUnits, end->y * kFileUnits, kDraw);
    }
    return status;
}

int32_t writeFlash(WriterContext* context, double x, double y) {
    context->lastX = x * kFileUnits;
    context->lastY = y * kFileUnits;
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
    const double x1 = corner1->x * kFileUnits;
    const double y1 = corner1->y * kFileUnits;
    const double x2 = corner2->x * kFileUnits;
    const double y2 = corner2->y * kFileUnits;
    int32_t status = kStatusOk;
    int32_t regionOpen = 0;
    if (context->filled == 1) {
        status = writeLiteral(context, "\r\nG36*");
        regionOpen = status == kStatusOk ? 1 : 0;
    }
    const int32_t twoTone = isTwoTone(context);
    if (status == kStatusOk) {
        status = drawRectangleOutline(context, x1, y1, x2, y2);
    }
    if (status == kStatusOk && twoTone == 1) {
        // Both drawings stand inside the one region.
        status = switchToDark(context);
        if (status == kStatusOk) {
            status = drawRectangleOutline(context, x1, y1, x2, y2);
        }
    }
    return closeRegion(context, regionOpen, status);
}

// Move to points[0] and draw to every further point, back to the first when `close`.
static int32_t drawPoints(WriterContext* context, const PointRecord* points, int32_t count,
                          int32_t close) {
    int32_t status =
        writeCoordinates(context, points[0].x * kFileUnits, points[0].y * kFileUnits, kMove);
    for (int32_t i = 1; i < count && status == kStatusOk; ++i) {
        status =
            writeCoordinates(context, points[i].x * kFileUnits, points[i].y * kFileUnits, kDraw);
    }
    if (status == kStatusOk && close == 1) {
        status =
            writeCoordinates(context, points[0].x * kFileUnits, points[0].y * kFileUnits, kDraw);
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
    int32_t status = kStatusOk;
    int32_t regionOpen = 0;
    if (context->filled == 1) {
        status = writeLiteral(context, "\r\nG36*");
        regionOpen = status == kStatusOk ? 1 : 0;
    }
    const int32_t twoTone = isTwoTone(context);
    // A region closes itself: the first drawing leaves out the edge back to p0.
    if (status == kStatusOk) {
        status = drawPoints(context, points, count, 0);
    }
    if (status == kStatusOk && twoTone == 1) {
        status = switchToDark(context);
        if (status == kStatusOk) {
            status = drawPoints(context, points, count, 1);
        }
    }
    return closeRegion(context, regionOpen, status);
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
            case 6:  // move
            case 7:
                previous = point;
                ++index;
                break;
            case 2:  // line
            case 3:
                // A path that opens with a line starts at that line's own point.
                status = writeLine(context, previous != nullptr ? previous : point, point);
                previous = point;
                ++index;
                break;
            case 4:  // cubic Bezier: this point and the next are controls, the one after the end
            case 5:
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
