// The vector kernel's private state behind a DrawingRecord: layers, objects in
// the order they were added (shared with copies of the drawing until changed), view state.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "vectorcore.h"

namespace vecstate {

enum : int32_t { kOk = 1, kNoMemory = -1, kInvalid = -13 };

// More points than this in one object cannot be held by a 32-bit process.
constexpr uint32_t kMaxPoints = 64u << 20;

// How many drawings hold an object. A copied or moved-into object is a new one,
// held once, whatever the count of the object it came from.
struct HolderCount {
    std::atomic<uint32_t> value{1};

    HolderCount() = default;
    HolderCount(const HolderCount&) : value(1) {}
    HolderCount& operator=(const HolderCount&) { return *this; }
};

// The type bytes of a path: one pointer in every object, most of which have
// none; the count is kept in front of the bytes. Copies are deep.
struct TypeBytes {
    uint8_t* block = nullptr;  // count (4 bytes), then the bytes; null when empty

    TypeBytes() = default;
    TypeBytes(const TypeBytes& other) { assign(other.data(), other.data() + other.size()); }
    TypeBytes(TypeBytes&& other) noexcept : block(other.block) { other.block = nullptr; }
    TypeBytes& operator=(const TypeBytes& other) {
        if (this != &other) {
            TypeBytes copy(other);
            std::swap(block, copy.block);
        }
        return *this;
    }
    TypeBytes& operator=(TypeBytes&& other) noexcept {
        std::swap(block, other.block);
        return *this;
    }
    ~TypeBytes() { clear(); }

    size_t size() const {
        uint32_t count = 0;
        if (block != nullptr) {
            std::memcpy(&count, block, sizeof(count));
        }
        return count;
    }
    bool empty() const { return block == nullptr; }
    uint8_t* data() { return block != nullptr ? block + sizeof(uint32_t) : nullptr; }
    const uint8_t* data() const { return block != nullptr ? block + sizeof(uint32_t) : nullptr; }
    uint8_t operator[](size_t index) const { return data()[index]; }
    void clear() {
        ::operator delete(block);
        block = nullptr;
    }
    // Throws bad_alloc and then keeps what it had.
    void assign(const uint8_t* first, const uint8_t* last) {
        const uint32_t count = static_cast<uint32_t>(last - first);
        uint8_t* fresh = nullptr;
        if (count > 0) {
            fresh = static_cast<uint8_t*>(::operator new(sizeof(count) + count));
            std::memcpy(fresh, &count, sizeof(count));
            std::memcpy(fresh + sizeof(count), first, count);
        }
        clear();
        block = fresh;
    }
};

struct KernelObject {
    uint32_t id;
    uint32_t type;                    // ObjectType; changes when a rotation reshapes it
    uint32_t layer;                   // id of the layer it was added to
    ObjectDescriptor descriptor;      // stored bytes; array pointers kept null here; for
                                      // 10 and 14 the PathRecord lies past them (pathOf)
    std::vector<PointRecord> points;  // types 4, 5, 6, 13, and the outline of 10 and 14
    TypeBytes pathTypes;              // type bytes of 13, 10 and 14
    HolderCount holders;              // drawings holding this very object
};

// Outlines keep the PathRecord that vecGetObjectPath hands out in descriptor
// bytes no outline uses, so other objects need no room for it.
constexpr uint32_t kPathOffset = 108;
static_assert(kPathOffset >= 104 && kPathOffset + sizeof(PathRecord) <= sizeof(ObjectDescriptor),
              "the outline path lies past both outline layouts");

inline PathRecord* pathOf(KernelObject* object) {
    return reinterpret_cast<PathRecord*>(object->descriptor.bytes + kPathOffset);
}

// One drawing's hold on a stored object. A copy of a drawing holds the same
// objects as its source; whichever drawing changes one first gets its own.
struct ObjectHandle {
    KernelObject* object = nullptr;

    ObjectHandle() = default;
    explicit ObjectHandle(KernelObject* held) : object(held) {}
    ObjectHandle(ObjectHandle&& other) noexcept : object(other.object) { other.object = nullptr; }
    ObjectHandle& operator=(ObjectHandle&& other) noexcept {
        std::swap(object, other.object);
        return *this;
    }
    ObjectHandle(const ObjectHandle&) = delete;
    ObjectHandle& operator=(const ObjectHandle&) = delete;
    ~ObjectHandle() {
        if (object != nullptr && object->holders.value.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete object;
        }
    }

    KernelObject& operator*() const { return *object; }
    KernelObject* operator->() const { return object; }
    KernelObject* get() const { return object; }
    // Whether another drawing holds the same object.
    bool shared() const { return object->holders.value.load(std::memory_order_acquire) > 1; }
    // A second hold on the same object, for a copy of the drawing.
    ObjectHandle share() const {
        object->holders.value.fetch_add(1, std::memory_order_relaxed);
        return ObjectHandle(object);
    }
};

struct KernelLayer {
    uint32_t id;  // index + 1
    LayerRecord record;
};

struct ViewState {
    int32_t translationX;
    int32_t translationY;
    int32_t rotation;
    int32_t scaleMode;
    OriginPoint origin;
};

struct DrawingState {
    DrawingRecord* owner;  // the record this state was made for
    std::vector<KernelLayer> layers;
    uint32_t activeLayer;                                // layer id, 0 when none is active
    std::vector<ObjectHandle> objects;  // ascending ids
    uint32_t nextId;
    uint32_t background;  // 0x00BBGGRR
    ViewState view;
};

// The state of an initialised drawing, or null for a null or uninitialised one.
DrawingState* stateOf(DrawingRecord* drawing);

// The object with the reference's id, or null.
KernelObject* findObject(DrawingState* state, const ObjectReference* reference);

// The hold on the object with the reference's id, or null.
ObjectHandle* findHandle(DrawingState* state, const ObjectReference* reference);

// The object with the reference's id, made the drawing's own first when another
// drawing holds it too, so that it can be changed. kOk, kInvalid or kNoMemory.
int32_t ownObject(DrawingState* state, const ObjectReference* reference, KernelObject** object);

// Descriptor size of a type code, 0 for an unknown code.
uint32_t descriptorSize(uint32_t type);

// Whether the kind carries a brush (rectangle, polygon, ellipse, circle, pie, chord).
bool hasBrush(uint32_t type);

// The pen of a stored object.
const PenRecord& penOf(const KernelObject& object);

// Fills `object` (id and layer untouched) from a caller's descriptor of `type`,
// copying every array it points to. For 10 and 14 a null path pointer keeps the
// path of `previous` when given. kOk, kInvalid or kNoMemory; may throw bad_alloc.
int32_t buildObject(uint32_t type, const ObjectDescriptor* descriptor, const KernelObject* previous,
                    KernelObject* object);

// Points `path` of a 10 or 14 object at its own arrays (after a copy or a move).
void refreshPath(KernelObject* object);

// A deep copy of `source`; throws bad_alloc.
std::unique_ptr<KernelObject> cloneObject(const KernelObject& source);

// Bounds of one object with half its pen width around strokes; false when it has
// no finite geometry.
bool objectExtents(const KernelObject& object, double* minX, double* minY, double* maxX,
                   double* maxY);

// The points where a circular arc from `start` through `sweep` degrees reaches
// its extremes, ends included: bounds of the arc of the given radius.
void arcBounds(double cx, double cy, double radius, double start, double sweep, double* minX,
               double* minY, double* maxX, double* maxY);

// Bounds of a cubic Bezier segment (tight, not the control polygon).
void bezierBounds(const PointRecord& p0, const PointRecord& p1, const PointRecord& p2,
                  const PointRecord& p3, double* minX, double* minY, double* maxX, double* maxY);

}  // namespace vecstate
