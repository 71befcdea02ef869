// Regions and two-tone drawing around the outlines of a shape: "G36*" before
// a filled shape's first drawing and "G37*" after it, and for a fill of the
// background colour under a visible pen a second, dark drawing of the outline.
// Inline: every filled rectangle, polygon, pie, chord and ellipse goes through it.
//     FilledShape shape = beginFilledShape(context, kOutlineInRegion);
//     while (nextDrawing(context, &shape) == 1) {
//         shape.status = drawOutline(...);
//     }
//     return endFilledShape(context, &shape);
#pragma once

#include <cstdint>

#include "sdk/status.h"
#include "writer/writer.h"

namespace writerregions {

// Where a two-tone shape's dark outline stands: inside the region with the
// fill's drawing (rectangles, polygons), after it on a line of its own (pies,
// chords) or after it on the line of its "G37*" (obrounds).
enum FilledShapeLayout : int32_t {
    kOutlineInRegion,
    kOutlineAfterRegion,
    kOutlineOnRegionLine,
};

// One shape's drawings as they are written: the fill's (1), then for a
// two-tone shape the dark outline's (2).
struct FilledShape {
    FilledShapeLayout layout;
    int32_t drawing;     // 0 before the first, then the drawing under way
    int32_t regionOpen;  // "G36*" written, "G37*" not yet
    int32_t twoTone;     // clear fill under a dark pen: the outline is drawn again, dark
    int32_t status;      // the first failure; the drawings store theirs here
};

// The shape's state before its first drawing, two-tone or not as the
// polarity of the object says.
inline FilledShape beginFilledShape(const WriterContext* context, FilledShapeLayout layout) {
    // A fill of the background colour under a visible pen: drawn clear, then dark.
    const int32_t twoTone = context->clearPolarity == 1 && context->outlineDark == 1 ? 1 : 0;
    return FilledShape{layout, 0, 0, twoTone, kStatusOk};
}

// Closes a region opened by "G36*" even after a failed write; the first
// failure stays the status.
inline void closeRegion(WriterContext* context, FilledShape* shape) {
    if (shape->regionOpen != 1) {
        return;
    }
    shape->regionOpen = 0;
    const int32_t closed = writeLiteral(context, "\r\nG37*");
    if (shape->status == kStatusOk) {
        shape->status = closed;
    }
}

// Writes what stands before the shape's next drawing ("G36*" for a filled
// shape's first, "%LPD*%" and any "G37*" for the dark outline) and gives 1
// when that drawing is to be written, 0 when there is none or a write failed.
inline int32_t nextDrawing(WriterContext* context, FilledShape* shape) {
    if (shape->status != kStatusOk) {
        return 0;
    }
    if (shape->drawing == 0) {
        shape->drawing = 1;
        if (context->filled == 1) {
            shape->status = writeLiteral(context, "\r\nG36*");
            shape->regionOpen = shape->status == kStatusOk ? 1 : 0;
        }
        return shape->status == kStatusOk ? 1 : 0;
    }
    if (shape->drawing != 1 || shape->twoTone != 1) {
        return 0;
    }
    shape->drawing = 2;
    const char* dark = "\r\n%LPD*%";
    if (shape->layout != kOutlineInRegion) {
        closeRegion(context, shape);
        if (shape->status != kStatusOk) {
            return 0;
        }
        if (shape->layout == kOutlineOnRegionLine) {
            dark = "%LPD*%";  // on the line of "G37*"
        }
    }
    // The pending flag is left alone: the next object compares its polarity with dark.
    shape->status = writeLiteral(context, dark);
    context->clearPolarity = 0;
    return shape->status == kStatusOk ? 1 : 0;
}

// Closes a region still open, even after a failure; the shape's first failure or 1.
inline int32_t endFilledShape(WriterContext* context, FilledShape* shape) {
    closeRegion(context, shape);
    return shape->status;
}

}  // namespace writerregions
