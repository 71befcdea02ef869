// Step and repeat (SR): the objects of an open block are built into a drawing
// of their own; when the block ends they are added to the parse's drawing
// once per copy, moved by the copy's step. A copy is the block as it was drawn,
// object by object, so every object keeps its kind, pen, brush and polarity,
// and the copies overlap as the block's own objects do.
#include <cstdint>
#include <cstring>

#include "builder/builder.h"
#include "reader/reader.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"
#include "sdk/vectorcore.h"

namespace {

enum : uint32_t { kBlockDrawingFlags = 0x2002 };

// The objects and points of a block, counted before it is copied.
struct BlockSize {
    int64_t objects;
    int64_t points;
};

// One copy in progress: where its objects go and how far they move.
struct CopyPass {
    DrawingRecord* target;
    double dx;
    double dy;
};

}  // namespace

static void movePoint(PointRecord* point, double dx, double dy) {
    // A zero step leaves the bits alone (-0 stays -0), so the first copy is
    // the block itself.
    if (dx != 0.0) {
        point->x += dx;
    }
    if (dy != 0.0) {
        point->y += dy;
    }
}

static void movePoints(PointRecord* points, int64_t count, double dx, double dy) {
    if (points == nullptr) {
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        movePoint(&points[i], dx, dy);
    }
}

// Every point of a descriptor read back by vecGetObject, moved. Outlines
// (10, 14) carry their points in a path of their own.
static void moveDescriptor(ObjectDescriptor* descriptor, uint32_t type, double dx, double dy) {
    switch (type) {
        case kObjectPoint:
            movePoint(&descriptor->point.position, dx, dy);
            break;
        case kObjectLine:
            movePoint(&descriptor->line.start, dx, dy);
            movePoint(&descriptor->line.end, dx, dy);
            break;
        case kObjectRectangle:
            movePoint(&descriptor->rectangle.corner1, dx, dy);
            movePoint(&descriptor->rectangle.corner2, dx, dy);
            break;
        case kObjectPolyline:
        case kObjectBezier:
            movePoints(descriptor->polyline.points, descriptor->polyline.count, dx, dy);
            break;
        case kObjectPolygon:
            movePoints(descriptor->polygon.points, descriptor->polygon.count, dx, dy);
            break;
        case kObjectEllipse:
            movePoint(&descriptor->ellipse.centre, dx, dy);
            break;
        case kObjectCircle:
            movePoint(&descriptor->circle.centre, dx, dy);
            break;
        case kObjectArc:
            movePoint(&descriptor->arc.centre, dx, dy);
            break;
        case kObjectPie:
        case kObjectChord:
            movePoint(&descriptor->chord.centre, dx, dy);
            break;
        case kObjectPath:
            movePoints(descriptor->path.points, descriptor->path.count, dx, dy);
            break;
        default:
            break;
    }
}

static bool isOutline(uint32_t type) {
    return type == kObjectOutline || type == kObjectFlaggedOutline;
}

static int64_t pointCount(const ObjectDescriptor& descriptor, uint32_t type) {
    switch (type) {
        case kObjectPolyline:
        case kObjectBezier:
            return descriptor.polyline.count;
        case kObjectPolygon:
            return descriptor.polygon.count;
        case kObjectPath:
            return descriptor.path.count;
        default:
            return 0;
    }
}

static int32_t countObject(DrawingRecord* drawing, ObjectReference* object, void* user) {
    BlockSize* size = static_cast<BlockSize*>(user);
    size->objects += 1;
    if (isOutline(object->type)) {
        const PathRecord* path = vecGetObjectPath(drawing, object);
        size->points += path != nullptr && path->count > 0 ? path->count : 0;
        return kStatusOk;
    }
    ObjectDescriptor descriptor;
    std::memset(&descriptor, 0, sizeof(descriptor));
    int32_t status = vecGetObject(drawing, object, object->type, &descriptor);
    if (status != kStatusOk) {
        return status;
    }
    const int64_t points = pointCount(descriptor, object->type);
    size->points += points > 0 ? points : 0;
    vecFreeObject(object->type, &descriptor);
    return kStatusOk;
}

// An outline's copy: its path moved into arrays of the module's own, handed
// to the kernel at byte 32 of the descriptor as the kernel takes outlines.
static int32_t addMovedOutline(DrawingRecord* drawing, ObjectReference* object,
                               ObjectDescriptor* descriptor, const CopyPass* pass) {
    const PathRecord* path = vecGetObjectPath(drawing, object);
    PathRecord moved = {0, nullptr, nullptr};
    if (path != nullptr && path->count > 0 && path->points != nullptr && path->types != nullptr) {
        const int32_t count = path->count;
        moved.points =
            static_cast<PointRecord*>(krnAlloc(static_cast<int32_t>(sizeof(PointRecord)) * count));
        moved.types = static_cast<uint8_t*>(krnAlloc(count));
        if (moved.points == nullptr || moved.types == nullptr) {
            krnFree(moved.points);
            krnFree(moved.types);
            return kStatusNoMemory;
        }
        std::memcpy(moved.points, path->points, sizeof(PointRecord) * static_cast<size_t>(count));
        std::memcpy(moved.types, path->types, static_cast<size_t>(count));
        moved.count = count;
        movePoints(moved.points, count, pass->dx, pass->dy);
    }
    descriptor->outline.path = &moved;
    const int32_t status = vecAddObject(pass->target, 0, object->type, descriptor, nullptr);
    krnFree(moved.points);
    krnFree(moved.types);
    return status;
}

static int32_t copyObject(DrawingRecord* drawing, ObjectReference* object, void* user) {
    const CopyPass* pass = static_cast<const CopyPass*>(user);
    ObjectDescriptor descriptor;
    std::memset(&descriptor, 0, sizeof(descriptor));
    int32_t status = vecGetObject(drawing, object, object->type, &descriptor);
    if (status != kStatusOk) {
        return status;
    }
    if (isOutline(object->type)) {
        status = addMovedOutline(drawing, object, &descriptor, pass);
    } else {
        moveDescriptor(&descriptor, object->type, pass->dx, pass->dy);
        status = vecAddObject(pass->target, 0, object->type, &descriptor, nullptr);
    }
    vecFreeObject(object->type, &descriptor);
    return status;
}

int32_t copyMovedObjects(DrawingRecord* source, DrawingRecord* target, double dx, double dy) {
    CopyPass pass = {target, dx, dy};
    return vecEnumObjects(source, copyObject, &pass, 0);
}

// Objects and points a parse may add by repeating blocks.
static int64_t repeatBudget(const ParserContext* context) {
    const int64_t budget = kRepeatWorkFloor + kRepeatWorkPerByte * int64_t{context->inputLength};
    return budget < kRepeatWorkCeiling ? budget : kRepeatWorkCeiling;
}

static void releaseDrawing(DrawingRecord* drawing) {
    vecFree(drawing);
    krnFree(drawing);
}

// The contour of an open region is closed where it was drawn before the
// drawing that receives objects changes.
static void closeOpenContour(ParserContext* context) {
    if (context->region.inProgress == 1) {
        endRegion(context->drawing, &context->region, &context->state);
    }
}

static int32_t beginRepeat(ParserContext* context, const RepeatParameters& parameters) {
    DrawingRecord* block = static_cast<DrawingRecord*>(krnAlloc(sizeof(DrawingRecord)));
    if (block == nullptr) {
        return kStatusNoMemory;
    }
    std::memset(block, 0, sizeof(DrawingRecord));
    block->flags = kBlockDrawingFlags;
    int32_t status = vecInit(block);
    if (status == kStatusOk) {
        status = vecPrepareDrawing(block);
    }
    if (status == kStatusOk) {
        // Colours are made from the background: the block's must be the target's.
        status = vecSetBackground(block, vecGetBackground(context->drawing));
    }
    if (status != kStatusOk) {
        releaseDrawing(block);
        return status;
    }
    // The steps are distances in file units, mirrored and scaled as the
    // coordinates they move.
    const GraphicsState* state = &context->state;
    context->repeat = parameters;
    context->repeat.stepX = parameters.stepX * (state->mirrorA * state->scaleA);
    context->repeat.stepY = parameters.stepY * (state->mirrorB * state->scaleB);
    context->repeatTarget = context->drawing;
    context->drawing = block;
    // An identification builds the block too: what the copies would cost is
    // known only from the objects.
    context->repeatDrewBefore = context->state.drewSomething;
    context->state.emitObjects = 1;
    return kStatusOk;
}

int32_t endRepeat(ParserContext* context) {
    if (context->repeatTarget == nullptr) {
        return kStatusOk;
    }
    DrawingRecord* block = context->drawing;
    DrawingRecord* target = context->repeatTarget;
    context->drawing = target;
    context->repeatTarget = nullptr;
    context->state.emitObjects = context->emitObjects;

    BlockSize size = {0, 0};
    int32_t status = vecEnumObjects(block, countObject, &size, 0);
    if (context->emitObjects != 1) {
        // What an identification counts as drawn: the shapes that make
        // objects. Thermals and moires count only where they are emitted, and
        // were emitted here only to be counted.
        context->state.drewSomething = context->repeatDrewBefore == 1 || size.objects > 0 ? 1 : 0;
    }
    const int64_t units = size.objects + size.points;
    const int64_t copies = int64_t{context->repeat.countX} * context->repeat.countY;
    if (status == kStatusOk && units > 0) {
        // Refused before anything is added: the copies could need more memory
        // than the file can justify.
        const int64_t left = repeatBudget(context) - context->repeatWork;
        if (left < units || copies > left / units) {
            status = kStatusNoMemory;
        } else {
            context->repeatWork += copies * units;
        }
    }
    if (status == kStatusOk && units > 0 && context->emitObjects == 1) {
        LayerReference layer;
        if (vecGetActiveLayer(target, &layer) != kStatusOk) {
            status = addDefaultLayer(target);
        }
        for (int32_t j = 0; status == kStatusOk && j < context->repeat.countY; ++j) {
            for (int32_t i = 0; status == kStatusOk && i < context->repeat.countX; ++i) {
                status = copyMovedObjects(block, target, i * context->repeat.stepX,
                                          j * context->repeat.stepY);
            }
        }
    }
    releaseDrawing(block);
    return status;
}

int32_t applyStepAndRepeat(ParserContext* context) {
    closeOpenContour(context);
    int32_t status = endRepeat(context);
    if (status != kStatusOk) {
        return status;
    }
    RepeatParameters parameters = context->repeatRead;
    // A count of 0 repeats nothing more than a count of 1 does.
    if (parameters.countX < 1) {
        parameters.countX = 1;
    }
    if (parameters.countY < 1) {
        parameters.countY = 1;
    }
    if (parameters.countX == 1 && parameters.countY == 1) {
        return kStatusOk;  // '%SR*%', '%SRX1Y1...*%': no block
    }
    return beginRepeat(context, parameters);
}

void discardRepeat(ParserContext* context) {
    if (context->repeatTarget == nullptr) {
        return;
    }
    DrawingRecord* block = context->drawing;
    context->drawing = context->repeatTarget;
    context->repeatTarget = nullptr;
    context->state.emitObjects = context->emitObjects;
    releaseDrawing(block);
}
