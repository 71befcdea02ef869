// Drawing lifecycle of the vector kernel: a fresh state per drawing, release,
// copy on write, background, view state and the size that fits a drawing in a box.
#include <cmath>
#include <cstring>

#include "drawingstate.h"
#include "vectorcore_ext.h"

using namespace vecstate;

static void resetView(ViewState* view) {
    view->translationX = 0;
    view->translationY = 0;
    view->rotation = 0;
    view->scaleMode = 0;
    view->origin.x = 0;
    view->origin.y = 0;
}

static DrawingState* newState(DrawingRecord* owner) {
    DrawingState* state = new DrawingState();
    state->owner = owner;
    state->activeLayer = 0;
    state->nextId = 1;
    state->background = 0;
    resetView(&state->view);
    return state;
}

// A copy of everything `source` holds, owned by `owner`: the objects are shared
// and each drawing gets its own copy of one when it changes it; throws bad_alloc.
static DrawingState* copyState(DrawingState& source, DrawingRecord* owner) {
    std::unique_ptr<DrawingState> copy(newState(owner));
    copy->layers = source.layers;
    copy->activeLayer = source.activeLayer;
    shareStore(&source.store, &copy->store);
    copy->objects.reserve(source.objects.size());
    for (const ObjectHandle& object : source.objects) {
        copy->objects.push_back(object.share());
    }
    copy->nextId = source.nextId;
    copy->background = source.background;
    copy->view = source.view;
    return copy.release();
}

extern "C" {

// Never trusts what the record held: the module hands over records fresh from
// its allocator, garbage included, with only its own fields set.
VECTORCORE_API int32_t vecInit(DrawingRecord* drawing) {
    if (drawing == nullptr) {
        return kStatusInvalid;
    }
    drawing->magic = 0;
    drawing->kernelState = nullptr;
    try {
        drawing->kernelState = newState(drawing);
    } catch (const std::bad_alloc&) {
        return kStatusNoMemory;
    }
    drawing->magic = kDrawingMagic;
    return kStatusOk;
}

VECTORCORE_API int32_t vecPrepareDrawing(DrawingRecord* drawing) {
    return stateOf(drawing) != nullptr ? kStatusOk : kStatusInvalid;
}

VECTORCORE_API int32_t vecFree(DrawingRecord* drawing) {
    DrawingState* state = stateOf(drawing);
    if (state == nullptr) {
        return kStatusInvalid;
    }
    delete state;
    drawing->kernelState = nullptr;
    drawing->magic = 0;
    return kStatusOk;
}

VECTORCORE_API int32_t vecCopy(DrawingRecord* destination, DrawingRecord* source, int32_t) {
    DrawingState* target = stateOf(destination);
    DrawingState* origin = stateOf(source);
    if (target == nullptr || origin == nullptr) {
        return kStatusInvalid;
    }
    if (target == origin) {
        return kStatusOk;
    }
    DrawingState* copy = nullptr;
    try {
        copy = copyState(*origin, destination);
    } catch (const std::bad_alloc&) {
        return kStatusNoMemory;  // the destination keeps what it had
    }
    delete target;
    destination->kernelState = copy;
    return kStatusOk;
}

VECTORCORE_API int32_t vecSetBackground(DrawingRecord* drawing, uint32_t colour) {
    DrawingState* state = stateOf(drawing);
    if (state == nullptr) {
        return kStatusInvalid;
    }
    state->background = colour;
    return kStatusOk;
}

VECTORCORE_API uint32_t vecGetBackground(DrawingRecord* drawing) {
    DrawingState* state = stateOf(drawing);
    return state != nullptr ? state->background : 0;
}

VECTORCORE_API int32_t vecResetTranslation(DrawingRecord* drawing, int32_t x, int32_t y) {
    DrawingState* state = stateOf(drawing);
    if (state == nullptr) {
        return kStatusInvalid;
    }
    state->view.translationX = x;
    state->view.translationY = y;
    return kStatusOk;
}

VECTORCORE_API int32_t vecResetRotation(DrawingRecord* drawing, int32_t angle) {
    DrawingState* state = stateOf(drawing);
    if (state == nullptr) {
        return kStatusInvalid;
    }
    state->view.rotation = angle;
    return kStatusOk;
}

VECTORCORE_API int32_t vecResetScale(DrawingRecord* drawing, int32_t mode) {
    DrawingState* state = stateOf(drawing);
    if (state == nullptr) {
        return kStatusInvalid;
    }
    state->view.scaleMode = mode;
    return kStatusOk;
}

VECTORCORE_API int32_t vecSetOrigin(DrawingRecord* drawing, const OriginPoint* origin) {
    DrawingState* state = stateOf(drawing);
    if (state == nullptr || origin == nullptr) {
        return kStatusInvalid;
    }
    state->view.origin = *origin;
    return kStatusOk;
}

// The largest size within width x height with the drawing's aspect ratio; an
// empty or degenerate drawing leaves the box as it is.
VECTORCORE_API int32_t vecComputeSize(DrawingRecord* drawing, int32_t, int32_t* width,
                                      int32_t* height) {
    if (stateOf(drawing) == nullptr || width == nullptr || height == nullptr) {
        return kStatusInvalid;
    }
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
    if (vecGetExtents(drawing, &minX, &minY, &maxX, &maxY) != kStatusOk || *width <= 0 ||
        *height <= 0) {
        return kStatusOk;
    }
    const double spanX = maxX - minX;
    const double spanY = maxY - minY;
    if (!std::isfinite(spanX) || !std::isfinite(spanY) || (spanX <= 0.0 && spanY <= 0.0)) {
        return kStatusOk;
    }
    const double boxX = *width;
    const double boxY = *height;
    double scale = 0.0;
    if (spanX <= 0.0) {
        scale = boxY / spanY;
    } else if (spanY <= 0.0) {
        scale = boxX / spanX;
    } else {
        scale = std::fmin(boxX / spanX, boxY / spanY);
    }
    const double fittedX = std::fmin(std::fmax(std::round(spanX * scale), 1.0), boxX);
    const double fittedY = std::fmin(std::fmax(std::round(spanY * scale), 1.0), boxY);
    *width = static_cast<int32_t>(fittedX);
    *height = static_cast<int32_t>(fittedY);
    return kStatusOk;
}

VECTORCORE_API int32_t vecCopyPoint(PointRecord* destination, const PointRecord* source) {
    if (destination == nullptr || source == nullptr) {
        return kStatusInvalid;
    }
    std::memmove(destination, source, sizeof(PointRecord));
    return kStatusOk;
}

}  // extern "C"
