// Layers of a drawing: added in order, one of them active; new objects land on
// the active layer.
#include <cstring>

#include "drawingstate.h"
#include "vectorcore_ext.h"

using namespace vecstate;

extern "C" {

// Keeps the drawing's layers in a vector and exposes them through C calls that report a status. A
// layer's id is its position plus one, which leaves 0 to mean that no layer is active; this call
// then returns 0 and leaves the output alone. vecAddLayer hands out the id that vecSetActiveLayer
// takes, whereas vecGetLayerName goes by the zero-based index.
VECTORCORE_API int32_t vecGetActiveLayer(DrawingRecord* drawing, LayerReference* layer) {
    DrawingState* state = stateOf(drawing);
    if (state == nullptr) {
        return kStatusInvalid;
    }
    if (state->activeLayer == 0) {
        return 0;
    }
    if (layer != nullptr) {
        layer->id = state->activeLayer;
        layer->reserved = 0;
    }
    return kStatusOk;
}

// The name is cut to the record's 41 bytes and always NUL-terminated; the new
// layer is not made active.
VECTORCORE_API int32_t vecAddLayer(DrawingRecord* drawing, const LayerRecord* record,
                                   LayerReference* layer, int32_t) {
    DrawingState* state = stateOf(drawing);
    if (state == nullptr || record == nullptr) {
        return kStatusInvalid;
    }
    // Keeps the ids and the count within a signed 32-bit integer, which vecLayerCount relies on
    // for its cast.
    if (state->layers.size() >= 0x7FFFFFFEu) {
        return kStatusNoMemory;
    }
    KernelLayer added;
    std::memset(&added, 0, sizeof(added));
    // With two layers present the new one gets id 3 and sits at index 2.
    added.id = static_cast<uint32_t>(state->layers.size()) + 1;
    added.record = *record;
    added.record.size = sizeof(LayerRecord);
    added.record.name[sizeof(added.record.name) - 1] = '\0';
    // The exception must not leave a C function; a failed push_back leaves the list as it was, and
    // the output is not written.
    try {
        state->layers.push_back(added);
    } catch (const std::bad_alloc&) {
        return kStatusNoMemory;
    }
    if (layer != nullptr) {
        layer->id = added.id;
        layer->reserved = 0;
    }
    return kStatusOk;
}

VECTORCORE_API int32_t vecSetActiveLayer(DrawingRecord* drawing, const LayerReference* layer) {
    DrawingState* state = stateOf(drawing);
    // Ids run from 1 without gaps, so a range check is enough to know that the layer exists.
    if (state == nullptr || layer == nullptr || layer->id == 0 ||
        layer->id > state->layers.size()) {
        return kStatusInvalid;
    }
    state->activeLayer = layer->id;
    return kStatusOk;
}

VECTORCORE_API int32_t vecLayerCount(DrawingRecord* drawing) {
    DrawingState* state = stateOf(drawing);
    if (state == nullptr) {
        return kStatusInvalid;
    }
    return static_cast<int32_t>(state->layers.size());
}

VECTORCORE_API int32_t vecGetLayerName(DrawingRecord* drawing, int32_t index, char* name,
                                       int32_t size) {
    DrawingState* state = stateOf(drawing);
    if (state == nullptr || name == nullptr || size <= 0) {
        return kStatusInvalid;
    }
    // Past the last layer the result is 0 and the buffer is untouched.
    if (index < 0 || static_cast<size_t>(index) >= state->layers.size()) {
        return 0;
    }
    const char* stored = state->layers[static_cast<size_t>(index)].record.name;
    const size_t length = std::strlen(stored);
    // One byte is held back for the terminator: a six-letter name in a buffer of 5 keeps four
    // letters. Size 0 was refused above, since size - 1 would wrap around.
    const size_t kept = length < static_cast<size_t>(size) - 1 ? length : size_t(size) - 1;
    std::memcpy(name, stored, kept);
    name[kept] = '\0';
    return kStatusOk;
}

}  // extern "C"
