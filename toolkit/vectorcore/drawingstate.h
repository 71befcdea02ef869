// The vector kernel's private state behind a DrawingRecord: layers, objects in
// the order they were added (shared with copies of the drawing until changed), view state.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "sdk/status.h"
#include "sdk/vectorcore.h"

namespace vecstate {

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

// An object kept whole: one heap block with its full descriptor. Outlines are
// kept so (callers write through the path record vecGetObjectPath hands out),
// and so is any object whose arrays are too large for a compact record.
struct StoredObject {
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
static_assert(kPathOffset >= sizeof(OutlineObject) && kPathOffset >= sizeof(FlaggedOutlineObject) &&
                  kPathOffset + sizeof(PathRecord) <= sizeof(ObjectDescriptor),
              "the outline path lies past both outline layouts");

inline PathRecord* pathOf(StoredObject* object) {
    return reinterpret_cast<PathRecord*>(object->descriptor.bytes + kPathOffset);
}

// Elements of an array the object holds, read-only.
template <typename T>
struct Span {
    const T* first = nullptr;
    size_t count = 0;

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const T* data() const { return first; }
    const T* begin() const { return first; }
    const T* end() const { return first + count; }
    const T& operator[](size_t index) const { return first[index]; }
};
using PointSpan = Span<PointRecord>;
using ByteSpan = Span<uint8_t>;

// What readers see of a stored object, whatever its form: the descriptor as the
// drawing keeps it and the arrays it holds. The arrays stay valid until the
// drawing changes or releases the object.
struct KernelObject {
    uint32_t type;
    uint32_t layer;
    ObjectDescriptor descriptor;  // array pointers null, as stored
    PointSpan points;             // types 4, 5, 6, 13, and the outline of 10 and 14
    ByteSpan pathTypes;           // type bytes of 13, 10 and 14
};

// The bytes of a compact record's descriptor that do not vary from object to
// object (pen, brush, header, flags, z and reserved fields of its points), with
// the layer: kept once per drawing and shared by every record that has them.
struct Template {
    uint32_t layer;
    ObjectDescriptor descriptor;  // geometry, counts and array pointers zero; zero past the size
    uint32_t type;                // the descriptor's header type
    uint32_t hash;
};

// A compact record is the address of its template, then what varies: the
// geometry's doubles, or a point count, the points and the path type bytes.
// Records are never changed once written; a changed object gets a new one.
using CompactRecord = uint8_t;

// A block of compact records and templates, held by every drawing whose objects
// may lie in it.
struct Chunk {
    std::atomic<uint32_t> holders;
    uint32_t used;      // bytes of `bytes` written
    uint32_t capacity;  // bytes after the header
    uint32_t pad;
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
};

// Slots of recently used templates: 2^kRecentBits.
constexpr uint32_t kRecentBits = 6;

// The compact records of a drawing: the chunks it holds, the one it appends to
// and its templates by content.
struct ObjectStore {
    std::vector<Chunk*> chunks;              // one hold each
    Chunk* tail = nullptr;                   // appended to; what lies past the records a copy
                                             // holds is this drawing's alone (a copy starts null)
    std::vector<const Template*> templates;  // open addressing, a power of two or empty
    uint32_t templateCount = 0;
    const Template* recent[1u << kRecentBits] = {};  // templates used last, by quickKey
#if defined(VECTORCORE_TESTING)
    bool whole = false;  // keep every new object whole (vecTestKeepWhole: tests compare forms)
#endif

    ObjectStore() = default;
    ObjectStore(const ObjectStore&) = delete;
    ObjectStore& operator=(const ObjectStore&) = delete;
    ~ObjectStore();
};

// Whether the store keeps every new object whole: only ever in the test build.
inline bool keepsWhole(const ObjectStore& store) {
#if defined(VECTORCORE_TESTING)
    return store.whole;
#else
    (void)store;
    return false;
#endif
}

// One drawing's hold on a stored object: a compact record (shared freely with
// copies of the drawing, as records never change) or an object kept whole (low
// bit set), which whichever drawing changes it first copies.
struct ObjectHandle {
    uintptr_t bits = 0;

    ObjectHandle() = default;
    explicit ObjectHandle(StoredObject* held) : bits(reinterpret_cast<uintptr_t>(held) | 1u) {}
    explicit ObjectHandle(const CompactRecord* record)
        : bits(reinterpret_cast<uintptr_t>(record)) {}
    ObjectHandle(ObjectHandle&& other) noexcept : bits(other.bits) { other.bits = 0; }
    ObjectHandle& operator=(ObjectHandle&& other) noexcept {
        std::swap(bits, other.bits);
        return *this;
    }
    ObjectHandle(const ObjectHandle&) = delete;
    ObjectHandle& operator=(const ObjectHandle&) = delete;
    ~ObjectHandle() {
        StoredObject* object = whole();
        if (object != nullptr &&
            object->holders.value.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete object;
        }
    }

    // The object kept whole, or null for a compact record.
    StoredObject* whole() const {
        return (bits & 1u) != 0 ? reinterpret_cast<StoredObject*>(bits & ~uintptr_t{1}) : nullptr;
    }
    // The compact record, or null for an object kept whole.
    const CompactRecord* compact() const {
        return (bits & 1u) == 0 ? reinterpret_cast<const CompactRecord*>(bits) : nullptr;
    }
    // What readers see of the object.
    KernelObject operator*() const;
    uint32_t type() const;
    uint32_t layer() const;
    // Whether another drawing holds the same object kept whole.
    bool shared() const {
        StoredObject* object = whole();
        return object != nullptr && object->holders.value.load(std::memory_order_acquire) > 1;
    }
    // A second hold on the same object, for a copy of the drawing.
    ObjectHandle share() const {
        StoredObject* object = whole();
        if (object != nullptr) {
            object->holders.value.fetch_add(1, std::memory_order_relaxed);
        }
        ObjectHandle copy;
        copy.bits = bits;
        return copy;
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
    uint32_t activeLayer;               // layer id, 0 when none is active
    ObjectStore store;                  // released after the handles into it
    std::vector<ObjectHandle> objects;  // object id n at index n - 1: ids are never reused
    uint32_t nextId;
    uint32_t background;  // 0x00BBGGRR
    ViewState view;
};

// Marks a DrawingRecord whose kernelState this kernel made.
constexpr uint32_t kDrawingMagic = 0x52444356u;

// The state of an initialised drawing, or null for a null or uninitialised one.
inline DrawingState* stateOf(DrawingRecord* drawing) {
    if (drawing == nullptr || drawing->magic != kDrawingMagic || drawing->kernelState == nullptr) {
        return nullptr;
    }
    DrawingState* state = static_cast<DrawingState*>(drawing->kernelState);
    // A record copied byte for byte from an initialised one does not own the state.
    return state->owner == drawing ? state : nullptr;
}

// The hold on the object with the reference's id, or null.
ObjectHandle* findHandle(DrawingState* state, const ObjectReference* reference);

// The object kept whole behind `handle`, made the drawing's own first when
// another drawing holds it too, so that it can be changed. kStatusOk or kStatusNoMemory.
int32_t ownObject(ObjectHandle* handle, StoredObject** object);

// The pen of a stored object.
const PenRecord& penOf(const KernelObject& object);
// The brush of a filled kind; null for kinds that have none.
const BrushRecord* brushOf(const KernelObject& object);

// Checks a point count from a caller: negative counts and missing arrays are
// invalid (kStatusInvalid), counts no 32-bit process could hold are out of memory at
// once (kStatusNoMemory); else kStatusOk.
int32_t checkCount(int64_t count, bool arraysPresent);

// Fills `object` (layer untouched) from a caller's descriptor of `type`,
// copying every array it points to. For 10 and 14 a null path pointer keeps the
// path of `previous` when given. kStatusOk, kStatusInvalid or kStatusNoMemory;
// may throw bad_alloc.
int32_t buildObject(uint32_t type, const ObjectDescriptor* descriptor, const StoredObject* previous,
                    StoredObject* object);

// Points `path` of a 10 or 14 object at its own arrays (after a copy or a move).
void refreshPath(StoredObject* object);

// A deep copy of `source`; throws bad_alloc.
std::unique_ptr<StoredObject> cloneObject(const StoredObject& source);

// The object as one kept whole, with arrays of its own; throws bad_alloc.
std::unique_ptr<StoredObject> wholeObject(const ObjectHandle& handle);

// Writes the object's descriptor as stored (the bytes of its kind's size, array
// pointers null) and points `points` and `types` at its arrays.
void readObject(const ObjectHandle& handle, ObjectDescriptor* descriptor, PointSpan* points,
                ByteSpan* types);

// A hold on `object` as the drawing keeps it from now on: a compact record in
// the drawing's store when one reproduces it, else the object itself. When
// `replacing` (the hold this one is to replace, or null) was the last thing
// written to the store, the new record takes its room: the caller must then put
// the result in its place at once. Throws bad_alloc, and then every handle
// holds what it held.
ObjectHandle keepObject(ObjectStore* store, std::unique_ptr<StoredObject> object,
                        const ObjectHandle* replacing);

// The compact record of a new object of a kind without arrays (point, line,
// rectangle, ellipse, circle, arc, pie, chord) from the caller's descriptor,
// as storeDescriptor would store it; null for the other kinds and when the
// store keeps objects whole. May throw bad_alloc.
const CompactRecord* addFlatRecord(ObjectStore* store, uint32_t type,
                                   const ObjectDescriptor& descriptor, uint32_t layer);

// Stores the caller's descriptor of `type` for layer `layer` into `handle`, as
// buildObject would; `replacing` as for keepObject, and for outlines given no
// path the object whose path is kept. kStatusOk, kStatusInvalid or kStatusNoMemory; may throw
// bad_alloc.
int32_t storeDescriptor(ObjectStore* store, uint32_t type, const ObjectDescriptor* descriptor,
                        uint32_t layer, const ObjectHandle* replacing, ObjectHandle* handle);

// The store of a copy of the drawing: the same chunks, held once more, and the
// same templates; neither drawing appends to the chunk it appended to before.
void shareStore(ObjectStore* source, ObjectStore* copy);

// Bounds of one object with half its pen width around strokes; false when it has
// no finite geometry.
bool objectExtents(const KernelObject& object, double* minX, double* minY, double* maxX,
                   double* maxY);

// The drawing's extents as vecGetExtents gives them (false when no object has
// any), found on up to `threads` threads; `each`, when given, is called with
// the index and bounds of every object that has extents, from any of them.
bool foldExtents(const DrawingState& state, int32_t threads,
                 const std::function<void(size_t, double, double, double, double)>& each,
                 double* minX, double* minY, double* maxX, double* maxY);

// The points where a circular arc from `start` through `sweep` degrees reaches
// its extremes, ends included: bounds of the arc of the given radius.
void arcBounds(double cx, double cy, double radius, double start, double sweep, double* minX,
               double* minY, double* maxX, double* maxY);

// Bounds of a cubic Bezier segment (tight, not the control polygon).
void bezierBounds(const PointRecord& p0, const PointRecord& p1, const PointRecord& p2,
                  const PointRecord& p3, double* minX, double* minY, double* maxX, double* maxY);

}  // namespace vecstate
