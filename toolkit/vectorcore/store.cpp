// The two forms a drawing keeps its objects in. Compact: what varies from
// object to object (coordinates, radii, angles, points) is kept in a record of
// its own (recordcodec.h); the rest of the descriptor (pen, brush, header
// bytes, z and reserved fields of points), with the layer, is kept once per
// drawing as a template the records point to (templatematch.h). Records and
// templates lie in large chunks shared with copies of the drawing (chunks.h).
// Whole: an object the records cannot reproduce, or any object of a store
// told to keep them so, is one heap block with its full descriptor.
#include <cstring>
#include <memory>

#include "drawingstate.h"
#include "recordcodec.h"
#include "vectorcore_testing.h"

namespace vecstate {

KernelObject ObjectHandle::operator*() const {
    KernelObject view;
    const StoredObject* object = whole();
    if (object != nullptr) {
        view.type = object->type;
        view.layer = object->layer;
        std::memcpy(&view.descriptor, &object->descriptor, sizeof(view.descriptor));
        view.points = {object->points.data(), object->points.size()};
        view.pathTypes = {object->pathTypes.data(), object->pathTypes.size()};
        return view;
    }
    const CompactRecord* record = compact();
    const Template* shared = templateOf(record);
    view.type = shared->type;
    view.layer = shared->layer;
    readCompact(record, view.descriptor.bytes, true, &view.points, &view.pathTypes);
    return view;
}

void readObject(const ObjectHandle& handle, ObjectDescriptor* descriptor, PointSpan* points,
                ByteSpan* types) {
    const StoredObject* object = handle.whole();
    if (object != nullptr) {
        std::memcpy(descriptor, &object->descriptor, descriptorSize(object->type));
        *points = {object->points.data(), object->points.size()};
        *types = {object->pathTypes.data(), object->pathTypes.size()};
        return;
    }
    readCompact(handle.compact(), descriptor->bytes, false, points, types);
}

uint32_t ObjectHandle::type() const {
    const StoredObject* object = whole();
    return object != nullptr ? object->type : templateOf(compact())->type;
}

uint32_t ObjectHandle::layer() const {
    const StoredObject* object = whole();
    return object != nullptr ? object->layer : templateOf(compact())->layer;
}

std::unique_ptr<StoredObject> wholeObject(const ObjectHandle& handle) {
    if (handle.whole() != nullptr) {
        return cloneObject(*handle.whole());
    }
    const KernelObject view = *handle;
    std::unique_ptr<StoredObject> object(new StoredObject());
    object->type = view.type;
    object->layer = view.layer;
    object->descriptor = view.descriptor;
    object->points.assign(view.points.begin(), view.points.end());
    object->pathTypes.assign(view.pathTypes.begin(), view.pathTypes.end());
    return object;
}

ObjectHandle keepObject(ObjectStore* store, std::unique_ptr<StoredObject> object,
                        const ObjectHandle* replacing) {
    const uint32_t type = object->type;
    const Layout& layout = type < 15 ? kLayouts[type] : kLayouts[0];
    bool fits = layout.compact != 0;
    if (fits && layout.points != 0) {
        uint32_t count = 0;
        std::memcpy(&count, object->descriptor.bytes + kCountOffset, sizeof(count));
        const size_t types = layout.points == 2 ? object->points.size() : 0;
        fits = count == object->points.size() && object->pathTypes.size() == types;
    }
    const uint32_t count = static_cast<uint32_t>(object->points.size());
    if (fits && compactable(*store, type, count)) {
        return ObjectHandle(putCompact(store, type, object->layer, object->descriptor,
                                       object->points.data(), count, object->pathTypes.data(),
                                       replacing != nullptr ? replacing->compact() : nullptr));
    }
    refreshPath(object.get());
    return ObjectHandle(object.release());
}

int32_t storeDescriptor(ObjectStore* store, uint32_t type, const ObjectDescriptor* descriptor,
                        uint32_t layer, const ObjectHandle* replacing, ObjectHandle* handle) {
    const uint32_t size = descriptorSize(type);
    if (size == 0 || descriptor == nullptr) {
        return kStatusInvalid;
    }
    if (!keepsWhole(*store)) {
        const CompactRecord* record = putFlat(
            store, type, layer, *descriptor, replacing != nullptr ? replacing->compact() : nullptr);
        if (record != nullptr) {
            *handle = ObjectHandle(record);
            return kStatusOk;
        }
    }
    if (kLayouts[type].compact != 0 && !keepsWhole(*store)) {
        const PointRecord* points = nullptr;
        const uint8_t* types = nullptr;
        int64_t count = 0;
        int32_t status = kStatusOk;
        switch (type) {
            case kObjectPolyline:
            case kObjectBezier:
                count = descriptor->polyline.count;
                points = descriptor->polyline.points;
                status = checkCount(count, points != nullptr);
                break;
            case kObjectPolygon:
                count = descriptor->polygon.count;
                points = descriptor->polygon.points;
                status = checkCount(count, points != nullptr);
                break;
            case kObjectPath:
                count = descriptor->path.count;
                points = descriptor->path.points;
                types = descriptor->path.types;
                status = checkCount(count, points != nullptr && types != nullptr);
                break;
            default:
                break;
        }
        if (status != kStatusOk) {
            return status;
        }
        if (compactable(*store, type, static_cast<uint32_t>(count))) {
            *handle = ObjectHandle(
                putCompact(store, type, layer, *descriptor, points, static_cast<uint32_t>(count),
                           types, replacing != nullptr ? replacing->compact() : nullptr));
            return kStatusOk;
        }
    }
    const StoredObject* previous = replacing != nullptr ? replacing->whole() : nullptr;
    std::unique_ptr<StoredObject> object(new StoredObject());
    object->layer = layer;
    const int32_t status = buildObject(type, descriptor, previous, object.get());
    if (status != kStatusOk) {
        return status;
    }
    *handle = ObjectHandle(object.release());
    return kStatusOk;
}

void shareStore(ObjectStore* source, ObjectStore* copy) {
    copy->templates = source->templates;
    copy->chunks.reserve(copy->chunks.size() + source->chunks.size());
    for (Chunk* chunk : source->chunks) {
        chunk->holders.fetch_add(1, std::memory_order_relaxed);
        copy->chunks.push_back(chunk);
    }
    copy->templateCount = source->templateCount;
    std::memcpy(copy->recent, source->recent, sizeof(copy->recent));
#if defined(VECTORCORE_TESTING)
    copy->whole = source->whole;
#endif
    // Records written from now on belong to one drawing each: the copy starts
    // a chunk of its own, and the source, which only appends past what the
    // copy holds, no longer writes over its last record while they share the
    // chunk. The source is only read, so drawings can be copied (saved) from
    // several threads at once.
    copy->tail = nullptr;
}

}  // namespace vecstate

#if defined(VECTORCORE_TESTING)
using namespace vecstate;

extern "C" {

VECTORCORE_API int32_t vecTestKeepWhole(DrawingRecord* drawing, int32_t whole) {
    DrawingState* state = stateOf(drawing);
    if (state == nullptr) {
        return kStatusInvalid;
    }
    state->store.whole = whole != 0;
    return kStatusOk;
}

}  // extern "C"
#endif
