// Objects of a drawing: adding with deep copies of the caller's arrays, reading
// back into fresh arrays, replacing, outline paths and enumeration in order.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "drawingstate.h"
#include "recordcodec.h"
#include "vectorcore_ext.h"

using namespace vecstate;

namespace {

// ObjectHandle::type without a call, for the walk and the read that ask it of
// every object: a compact record begins with the address of its template.
inline uint32_t typeOf(const ObjectHandle& handle) {
    const StoredObject* object = handle.whole();
    if (object != nullptr) {
        return object->type;
    }
    const Template* shared;
    // Copying the leading bytes into a pointer variable reads the template's address without
    // assuming how the record is aligned or typed. This point is reached when whole() gave null,
    // which is how a handle shows that it holds a compact record.
    std::memcpy(&shared, handle.compact(), sizeof(shared));
    return shared->type;
}

}  // namespace

namespace vecstate {

// Finds the pen through the byte offset kLayouts lists for the type, so callers need no switch
// over the kinds. The reference points into the object's own descriptor and is good as long as
// that object is.
const PenRecord& penOf(const KernelObject& object) {
    // An unknown type reads as a point, whose pen the unknown entry names.
    const uint32_t offset = kLayouts[object.type <= 14 ? object.type : 0].pen;
    return *reinterpret_cast<const PenRecord*>(object.descriptor.bytes + offset);
}

// The pointer leads into the object's own descriptor. Kinds not listed give null, so callers must
// test the result; pies and chords are both read through the chord layout.
const BrushRecord* brushOf(const KernelObject& object) {
    const ObjectDescriptor& d = object.descriptor;
    switch (object.type) {
        case kObjectRectangle:
            return &d.rectangle.brush;
        case kObjectPolygon:
            return &d.polygon.brush;
        case kObjectEllipse:
            return &d.ellipse.brush;
        case kObjectCircle:
            return &d.circle.brush;
        case kObjectPie:
        case kObjectChord:
            return &d.chord.brush;
        default:
            return nullptr;
    }
}

// An id is the object's position plus one: with three objects, id 3 gives objects[2], while 0 and
// 4 give null. The type in the reference is not compared, so callers check it themselves. The
// result points into the vector and goes stale when an add makes the vector grow.
ObjectHandle* findHandle(DrawingState* state, const ObjectReference* reference) {
    if (state == nullptr || reference == nullptr) {
        return nullptr;
    }
    const uint32_t id = reference->objectId;
    if (id == 0 || id > state->objects.size()) {
        return nullptr;
    }
    return &state->objects[id - 1];
}

// Makes the handle the sole holder of its object, cloning it if it is shared, so that a change
// does not reach the other holders. The handle must have a whole object, because the shared branch
// dereferences it; vecGetObjectPath asks this for outlines, which are kept whole.
int32_t ownObject(ObjectHandle* handle, StoredObject** object) {
    *object = nullptr;
    if (handle->shared()) {
        try {
            // The clone is complete before the handle is assigned, so running out of memory leaves
            // the handle with its old object and *object null.
            ObjectHandle own(cloneObject(*handle->whole()).release());
            *handle = std::move(own);
        } catch (const std::bad_alloc&) {
            return kStatusNoMemory;
        }
    }
    *object = handle->whole();
    return kStatusOk;
}

// Points an outline's path record at the object's own vectors. It has to run again whenever the
// object was copied or moved or its vectors changed, because the descriptor bytes would otherwise
// still hold the earlier addresses.
void refreshPath(StoredObject* object) {
    // Other kinds use those descriptor bytes for their own fields.
    if (object->type == kObjectOutline || object->type == kObjectFlaggedOutline) {
        PathRecord* path = pathOf(object);
        path->count = static_cast<int32_t>(object->points.size());
        path->points = object->points.empty() ? nullptr : object->points.data();
        path->types = object->pathTypes.empty() ? nullptr : object->pathTypes.data();
    }
}

// A count of 0 is fine even without arrays, -1 is invalid, and 5 without arrays is invalid. The
// limit is tested before the arrays, so a count above kMaxPoints reports lack of memory whether or
// not they are present.
int32_t checkCount(int64_t count, bool arraysPresent) {
    if (count < 0) {
        return kStatusInvalid;
    }
    if (count > static_cast<int64_t>(kMaxPoints)) {
        return kStatusNoMemory;
    }
    if (count > 0 && !arraysPresent) {
        return kStatusInvalid;
    }
    return kStatusOk;
}

// Fills `object` with a copy that shares no array with the caller: the descriptor goes in by
// bytes, the arrays go into the vectors, and the caller's pointers are cleared. On a bad count the
// object is already overwritten, so build into a spare one, as vecSetObject does. The layer is
// left to the caller, and the vectors may throw bad_alloc.
int32_t buildObject(uint32_t type, const ObjectDescriptor* descriptor, const StoredObject* previous,
                    StoredObject* object) {
    const uint32_t size = descriptorSize(type);
    if (size == 0 || descriptor == nullptr) {
        return kStatusInvalid;
    }
    // A kind may fill less than the whole descriptor, so the rest is zeroed first and does not
    // keep bytes of an earlier object.
    std::memset(&object->descriptor, 0, sizeof(object->descriptor));
    std::memcpy(&object->descriptor, descriptor, size);
    // The header's size and type come from the type argument, whatever the caller's header said.
    object->descriptor.header.size = size;
    object->descriptor.header.type = type;
    object->type = type;
    object->points.clear();
    object->pathTypes.clear();
    ObjectDescriptor& stored = object->descriptor;
    int32_t status = kStatusOk;
    switch (type) {
        case kObjectPolyline:
        case kObjectBezier: {
            const PolylineObject& given = descriptor->polyline;
            status = checkCount(given.count, given.points != nullptr);
            if (status == kStatusOk && given.count > 0) {
                object->points.assign(given.points, given.points + given.count);
            }
            // The byte copy brought the caller's address along. It is cleared even when the count
            // was refused, so the stored object does not refer to memory it does not own.
            stored.polyline.points = nullptr;
            break;
        }
        case kObjectPolygon: {
            const PolygonObject& given = descriptor->polygon;
            status = checkCount(given.count, given.points != nullptr);
            if (status == kStatusOk && given.count > 0) {
                object->points.assign(given.points, given.points + given.count);
            }
            stored.polygon.points = nullptr;
            break;
        }
        case kObjectPath: {
            const PathObject& given = descriptor->path;
            // Both arrays must be present, because the same count is read from each: one type byte
            // for every point.
            status = checkCount(given.count, given.points != nullptr && given.types != nullptr);
            if (status == kStatusOk && given.count > 0) {
                object->points.assign(given.points, given.points + given.count);
                object->pathTypes.assign(given.types, given.types + given.count);
            }
            stored.path.points = nullptr;
            stored.path.types = nullptr;
            break;
        }
        case kObjectOutline:
        case kObjectFlaggedOutline: {
            // A kernel convention: the outline's PathRecord comes in at byte 32.
            const PathRecord* given = descriptor->outline.path;
            // A path record with count 0 empties the outline, while no record at all keeps the
            // arrays of `previous`. With neither, the outline is left empty and the status is
            // still kStatusOk.
            if (given != nullptr) {
                status =
                    checkCount(given->count, given->points != nullptr && given->types != nullptr);
                if (status == kStatusOk && given->count > 0) {
                    object->points.assign(given->points, given->points + given->count);
                    object->pathTypes.assign(given->types, given->types + given->count);
                }
            } else if (previous != nullptr) {
                object->points = previous->points;
                object->pathTypes = previous->pathTypes;
            }
            stored.outline.path = nullptr;
            break;
        }
        default:
            break;
    }
    // This has to follow the switch, since filling the vectors can move their storage. After a
    // refused count they are empty, so an outline's record gets count 0 and null pointers.
    refreshPath(object);
    return status;
}

// The copied vectors have storage of their own, but the copied path record still points into the
// source until refreshPath corrects it. Lack of memory leaves as bad_alloc for the caller to
// catch.
std::unique_ptr<StoredObject> cloneObject(const StoredObject& source) {
    std::unique_ptr<StoredObject> copy(new StoredObject(source));
    refreshPath(copy.get());
    return copy;
}

}  // namespace vecstate

// A malloc'd copy of the elements for the caller, null for none; `ok` turns
// false when memory ran out.
template <typename Array>
static auto handOut(const Array& source, bool* ok) {
    using T = std::remove_const_t<std::remove_pointer_t<decltype(source.data())>>;
    // An empty source gives null and leaves `ok` alone, so callers must look at `ok`, not at the
    // pointer, to recognise a failure.
    if (source.empty()) {
        return static_cast<T*>(nullptr);
    }
    // The memory must come from malloc because freeArrays gives it back with std::free.
    T* copy = static_cast<T*>(std::malloc(source.size() * sizeof(T)));
    if (copy == nullptr) {
        *ok = false;
        return static_cast<T*>(nullptr);
    }
    std::memcpy(copy, source.data(), source.size() * sizeof(T));
    return copy;
}

static void fillReference(uint32_t id, uint32_t type, ObjectReference* reference) {
    // Clears the whole record first, so that no field besides the two set below carries stale
    // bytes to the caller.
    std::memset(reference, 0, sizeof(*reference));
    reference->objectId = id;
    reference->type = type;
}

extern "C" {

VECTORCORE_API int32_t vecInitObject(ObjectDescriptor* descriptor) {
    if (descriptor == nullptr) {
        return kStatusInvalid;
    }
    // Clears this part of the header and nothing else; the size, the type and the kind's own
    // fields stay as the caller left them.
    std::memset(descriptor->header.rest, 0, sizeof(descriptor->header.rest));
    return kStatusOk;
}

// Tries the compact form first and falls back to storeDescriptor when addFlatRecord gives null.
// The new object goes to the end of the list, which makes its id the new length of the list.
VECTORCORE_API int32_t vecAddObject(DrawingRecord* drawing, int32_t layer, uint32_t type,
                                    const ObjectDescriptor* descriptor, ObjectReference* object) {
    DrawingState* state = stateOf(drawing);
    if (state == nullptr || descriptor == nullptr || descriptorSize(type) == 0 || layer < 0) {
        return kStatusInvalid;
    }
    // Layers count from 1 here and 0 means the active one: with three layers, 2 is the second and
    // 4 is refused. The check comes after this choice, so it also covers an active layer that is 0
    // or out of range.
    const uint32_t target = layer == 0 ? state->activeLayer : static_cast<uint32_t>(layer);
    if (target == 0 || target > state->layers.size()) {
        return kStatusInvalid;
    }
    // Stops before the increment further down could wrap the counter to 0.
    if (state->nextId == UINT32_MAX) {
        return kStatusNoMemory;
    }
    try {
        // Room for the hold first: a record once written is the object's.
        if (state->objects.size() == state->objects.capacity()) {
            // Grows to double the size but by at least 64 places: 0 asks for 64, 64 for 128, 128
            // for 256. Without the minimum an empty list would ask for no room.
            state->objects.reserve(state->objects.size() +
                                   std::max<size_t>(state->objects.size(), 64));
        }
        const CompactRecord* record = addFlatRecord(&state->store, type, *descriptor, target);
        if (record != nullptr) {
            state->objects.emplace_back(record);
        } else {
            ObjectHandle added;
            const int32_t status =
                storeDescriptor(&state->store, type, descriptor, target, nullptr, &added);
            // Leaving here keeps both the list and nextId as they were.
            if (status != kStatusOk) {
                return status;
            }
            state->objects.push_back(std::move(added));
        }
    } catch (const std::bad_alloc&) {
        return kStatusNoMemory;
    }
    state->nextId++;
    if (object != nullptr) {
        // The object is already in the list, so its size is the new id: the first object gets 1,
        // as findHandle expects.
        fillReference(static_cast<uint32_t>(state->objects.size()), type, object);
    }
    return kStatusOk;
}

// Code 11 reads pies and chords alike (they share one layout); every other
// code must be the object's own type.
VECTORCORE_API int32_t vecGetObject(DrawingRecord* drawing, const ObjectReference* object,
                                    uint32_t code, ObjectDescriptor* descriptor) {
    const ObjectHandle* handle = findHandle(stateOf(drawing), object);
    if (handle == nullptr || descriptor == nullptr) {
        return kStatusInvalid;
    }
    const uint32_t type = typeOf(*handle);
    // This works one way: the pie code reads a chord, but the chord code asked of a pie is
    // refused.
    const bool matches = code == type || (code == kObjectPie && type == kObjectChord);
    if (!matches) {
        return kStatusInvalid;
    }
    PointSpan points;
    ByteSpan types;
    // The spans are the source for the copies made below; the pointers the caller receives lead to
    // fresh memory that vecFreeObject releases.
    readObject(*handle, descriptor, &points, &types);
    bool ok = true;
    switch (type) {
        case kObjectPolyline:
        case kObjectBezier:
            descriptor->polyline.points = handOut(points, &ok);
            break;
        case kObjectPolygon:
            descriptor->polygon.points = handOut(points, &ok);
            break;
        case kObjectPath:
            descriptor->path.points = handOut(points, &ok);
            // The types are copied after the points succeeded. If either copy fails, the points
            // are freed too and both pointers end up null, so the caller has nothing to release;
            // freeing a null pointer does nothing.
            descriptor->path.types = ok ? handOut(types, &ok) : nullptr;
            if (!ok) {
                std::free(descriptor->path.points);
                descriptor->path.points = nullptr;
            }
            break;
        // Outlines also end here without arrays; their path is reached through vecGetObjectPath.
        default:
            break;
    }
    return ok ? kStatusOk : kStatusNoMemory;
}

#if defined(__GNUC__)
#define VECTORCORE_NOINLINE __attribute__((noinline))
#else
#define VECTORCORE_NOINLINE
#endif

// The arrays vecGetObject handed out with a descriptor of `code`.
VECTORCORE_NOINLINE static void freeArrays(uint32_t code, ObjectDescriptor* descriptor) {
    switch (code) {
        case kObjectPolyline:
        case kObjectBezier:
            std::free(descriptor->polyline.points);
            // With the pointer cleared, freeing the same descriptor a second time does no harm.
            descriptor->polyline.points = nullptr;
            break;
        case kObjectPolygon:
            std::free(descriptor->polygon.points);
            descriptor->polygon.points = nullptr;
            break;
        // Stands for kObjectPath, the one remaining code vecFreeObject passes on. Any other code
        // would have bytes of a different layout freed as pointers.
        default:
            std::free(descriptor->path.points);
            std::free(descriptor->path.types);
            descriptor->path.points = nullptr;
            descriptor->path.types = nullptr;
            break;
    }
}

// Called for every object read: the kinds without arrays return at once,
// without touching the library's data (a type code is valid from 1 to 14).
VECTORCORE_API int32_t vecFreeObject(uint32_t code, ObjectDescriptor* descriptor) {
    if (descriptor == nullptr || code < 1 || code > 14) {
        return kStatusInvalid;
    }
    // Must list the same kinds for which vecGetObject hands out arrays; a kind added there has to
    // be added here and in freeArrays.
    if (code == kObjectPolyline || code == kObjectBezier || code == kObjectPolygon ||
        code == kObjectPath) {
        freeArrays(code, descriptor);
    }
    return kStatusOk;
}

// Replaces the stored descriptor; the object keeps its id and layer, and an
// outline given no new path keeps its old one. On failure nothing changes.
VECTORCORE_API int32_t vecSetObject(DrawingRecord* drawing, const ObjectReference* object,
                                    uint32_t type, const ObjectDescriptor* descriptor) {
    DrawingState* state = stateOf(drawing);
    ObjectHandle* handle = findHandle(state, object);
    if (handle == nullptr || descriptor == nullptr) {
        return kStatusInvalid;
    }
    const uint32_t stored = handle->type();
    const bool matches = type == stored || (type == kObjectPie && stored == kObjectChord);
    if (!matches) {
        return kStatusInvalid;
    }
    try {
        // This is null for a compact record, which is why it is used below in the outline branch
        // alone.
        StoredObject* found = handle->whole();
        if (stored != kObjectOutline && stored != kObjectFlaggedOutline) {
            ObjectHandle replacement;
            // The stored type is passed on, not the caller's code, so a chord replaced under the
            // pie code stays a chord. The old object remains in the handle until the replacement
            // is complete.
            const int32_t status = storeDescriptor(&state->store, stored, descriptor,
                                                   handle->layer(), handle, &replacement);
            if (status != kStatusOk) {
                return status;
            }
            *handle = std::move(replacement);
            return kStatusOk;
        }
        // Outlines are kept whole and changed in place, so that the path record
        // vecGetObjectPath handed out stays theirs.
        StoredObject replacement;
        replacement.layer = found->layer;
        // Building into a separate object matters when no new path is given: buildObject clears
        // its target before it copies from `found`, so building into `found` itself would lose the
        // old path.
        const int32_t status = buildObject(stored, descriptor, found, &replacement);
        if (status != kStatusOk) {
            return status;
        }
        if (handle->shared()) {
            // The other holders keep the old object as it is.
            ObjectHandle own(new StoredObject(std::move(replacement)));
            refreshPath(own.whole());
            *handle = std::move(own);
        } else {
            *found = std::move(replacement);
            // The path record keeps its address, but its count and pointers now describe the new
            // arrays. A caller holding the record must read them from it again.
            refreshPath(found);
        }
    } catch (const std::bad_alloc&) {
        return kStatusNoMemory;
    }
    return kStatusOk;
}

// The caller may change the path through the pointer, so the drawing gets its
// own object first.
VECTORCORE_API PathRecord* vecGetObjectPath(DrawingRecord* drawing, const ObjectReference* object) {
    ObjectHandle* handle = findHandle(stateOf(drawing), object);
    if (handle == nullptr ||
        (handle->type() != kObjectOutline && handle->type() != kObjectFlaggedOutline)) {
        return nullptr;
    }
    StoredObject* found = nullptr;
    // Cloning a shared outline gives it a new address, so a pointer from an earlier call may then
    // belong to the other holders' object. A failure here gives null, just as a wrong kind does.
    if (ownObject(handle, &found) != kStatusOk) {
        return nullptr;
    }
    return pathOf(found);
}

// The callback may read and replace objects of the same drawing; objects it
// adds are not visited in this walk.
VECTORCORE_API int32_t vecEnumObjects(DrawingRecord* drawing, ObjectCallback callback, void* user,
                                      int32_t) {
    DrawingState* state = stateOf(drawing);
    if (state == nullptr || callback == nullptr) {
        return kStatusInvalid;
    }
    // Fixing the count before the first call is what keeps objects added by the callback out of
    // this walk.
    const size_t count = state->objects.size();
    for (size_t index = 0; index < count; ++index) {
        // Fetched anew for every object, because the callback may have changed or released the
        // drawing since the last pass.
        state = stateOf(drawing);
        if (state == nullptr || index >= state->objects.size()) {
            return kStatusInvalid;  // the callback released the drawing under the walk
        }
        // A new reference is filled for every call, so whatever the callback writes into it does
        // not disturb the walk.
        ObjectReference reference;
        fillReference(static_cast<uint32_t>(index + 1), typeOf(state->objects[index]), &reference);
        const int32_t status = callback(drawing, &reference, user);
        // Any status but kStatusOk ends the walk and is passed to the caller, which lets a
        // callback stop early with a code of its own.
        if (status != kStatusOk) {
            return status;
        }
    }
    return kStatusOk;
}

VECTORCORE_API int32_t vecObjectCount(DrawingRecord* drawing) {
    DrawingState* state = stateOf(drawing);
    if (state == nullptr) {
        return kStatusInvalid;
    }
    // Ids run from 1 to this number, so objects can also be visited by counting.
    return static_cast<int32_t>(state->objects.size());
}

VECTORCORE_API int32_t vecGetObjectLayer(DrawingRecord* drawing, const ObjectReference* object) {
    const ObjectHandle* handle = findHandle(stateOf(drawing), object);
    // The result counts layers from 0 while vecAddObject counts from 1: an object added with layer
    // 2 answers 1, and adding 1 gives the number to pass back. An object that is not found answers
    // -1.
    return handle != nullptr ? static_cast<int32_t>(handle->layer()) - 1 : -1;
}

}  // extern "C"
