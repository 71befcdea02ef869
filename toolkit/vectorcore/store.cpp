// Compact storage of a drawing's objects. What varies from object to object
// (coordinates, radii, angles, points) is kept in a record of its own; the rest
// of the descriptor (pen, brush, header bytes, z and reserved fields of points),
// with the layer, is kept once per drawing as a template the records point to.
// Records and templates lie in large chunks shared with copies of the drawing;
// reading a record rebuilds the very descriptor the caller stored.
#include <algorithm>
#include <cstring>

#include "drawingstate.h"
#include "vectorcore_testing.h"

using namespace vecstate;

namespace {

// Where the doubles of a kind's geometry lie in its descriptor; kinds with
// arrays keep their count at byte 36 instead.
struct Layout {
    uint8_t compact;  // 0: always kept whole
    uint8_t points;   // 1: count and points; 2: count, points and type bytes
    uint8_t fields;
    uint8_t offsets[5];
};

constexpr Layout kLayouts[15] = {
    {0, 0, 0, {}},                     // unknown
    {1, 0, 2, {32, 40}},               // point
    {1, 0, 4, {32, 40, 60, 68}},       // line
    {1, 0, 4, {32, 40, 60, 68}},       // rectangle
    {1, 1, 0, {}},                     // polyline
    {1, 1, 0, {}},                     // Bezier curve
    {1, 1, 0, {}},                     // polygon
    {1, 0, 4, {32, 40, 96, 104}},      // ellipse
    {1, 0, 3, {32, 40, 96}},           // circle
    {1, 0, 5, {32, 40, 80, 88, 96}},   // arc
    {0, 0, 0, {}},                     // outline: its path record is written through
    {1, 0, 5, {32, 40, 96, 104, 112}}, // pie
    {1, 0, 5, {32, 40, 96, 104, 112}}, // chord
    {1, 2, 0, {}},                     // path
    {0, 0, 0, {}},                     // flagged outline
};

constexpr uint32_t kCountOffset = 36;
constexpr uint32_t kRecordHead = sizeof(const Template*);
// Larger records are kept whole: a chunk of their own would gain nothing.
constexpr uint32_t kMaxRecord = 64u << 10;
constexpr uint32_t kFirstChunk = 4u << 10;
constexpr uint32_t kLargestChunk = 256u << 10;

static_assert(sizeof(Template) % 4 == 0, "templates keep records aligned");

}  // namespace

static uint32_t roundUp4(uint32_t bytes) {
    return (bytes + 3u) & ~3u;
}

static const Template* templateOf(const CompactRecord* record) {
    const Template* stored = nullptr;
    std::memcpy(&stored, record, sizeof(stored));
    return stored;
}

static uint32_t recordCount(const CompactRecord* record) {
    uint32_t count = 0;
    std::memcpy(&count, record + kRecordHead, sizeof(count));
    return count;
}

// Bytes of a record of `type` with `count` points.
static uint32_t recordSize(uint32_t type, uint32_t count) {
    const Layout& layout = kLayouts[type];
    if (layout.points == 0) {
        return kRecordHead + 8u * layout.fields;
    }
    const uint32_t types = layout.points == 2 ? count : 0;
    return roundUp4(kRecordHead + 4u + count * static_cast<uint32_t>(sizeof(PointRecord)) + types);
}

static uint32_t sizeOfRecord(const CompactRecord* record) {
    const uint32_t type = templateOf(record)->type;
    return recordSize(type, kLayouts[type].points != 0 ? recordCount(record) : 0);
}

static uint32_t hashTemplate(const Template& candidate) {
    uint32_t words[2 + sizeof(ObjectDescriptor) / 4];
    words[0] = candidate.layer;
    words[1] = candidate.type;
    std::memcpy(words + 2, &candidate.descriptor, sizeof(candidate.descriptor));
    const uint32_t used = 2 + descriptorSize(candidate.type) / 4;
    uint32_t hash = 2166136261u;
    for (uint32_t i = 0; i < used; ++i) {
        hash = (hash ^ words[i]) * 16777619u;
        hash ^= hash >> 15;
    }
    return hash;
}

static bool sameTemplate(const Template& a, const Template& b) {
    return a.layer == b.layer && a.type == b.type &&
           std::memcmp(&a.descriptor, &b.descriptor, descriptorSize(a.type)) == 0;
}

// Room for `bytes` in the tail chunk, a new one when it has none; throws
// bad_alloc and then changes nothing.
static uint8_t* reserve(ObjectStore* store, uint32_t bytes) {
    Chunk* tail = store->tail;
    if (tail != nullptr && tail->capacity - tail->used >= bytes) {
        return tail->bytes() + tail->used;
    }
    const uint32_t grown = store->chunks.size() >= 6 ? kLargestChunk
                                                     : kFirstChunk << store->chunks.size();
    const uint32_t capacity = std::max(grown, bytes);
    store->chunks.reserve(store->chunks.size() + 1);
    void* block = ::operator new(sizeof(Chunk) + capacity);
    Chunk* chunk = static_cast<Chunk*>(block);
    new (&chunk->holders) std::atomic<uint32_t>(1);
    chunk->used = 0;
    chunk->capacity = capacity;
    chunk->pad = 0;
    store->chunks.push_back(chunk);
    store->tail = chunk;
    return chunk->bytes();
}

static void insertSlot(std::vector<const Template*>* slots, const Template* entry) {
    const size_t mask = slots->size() - 1;
    size_t index = entry->hash & mask;
    while ((*slots)[index] != nullptr) {
        index = (index + 1) & mask;
    }
    (*slots)[index] = entry;
}

// The drawing's template equal to `candidate`, written to the store when it is
// new; throws bad_alloc and then leaves every template as it was.
static const Template* intern(ObjectStore* store, Template* candidate) {
    const Template* recent = store->recent[candidate->type];
    if (recent != nullptr && sameTemplate(*recent, *candidate)) {
        return recent;
    }
    candidate->hash = hashTemplate(*candidate);
    if (!store->templates.empty()) {
        const size_t mask = store->templates.size() - 1;
        for (size_t index = candidate->hash & mask; store->templates[index] != nullptr;
             index = (index + 1) & mask) {
            const Template* entry = store->templates[index];
            if (entry->hash == candidate->hash && sameTemplate(*entry, *candidate)) {
                store->recent[candidate->type] = entry;
                return entry;
            }
        }
    }
    if ((store->templateCount + 1) * 2 > store->templates.size()) {
        std::vector<const Template*> grown(std::max<size_t>(64, store->templates.size() * 2),
                                           nullptr);
        for (const Template* entry : store->templates) {
            if (entry != nullptr) {
                insertSlot(&grown, entry);
            }
        }
        store->templates.swap(grown);
    }
    uint8_t* room = reserve(store, sizeof(Template));
    std::memcpy(room, candidate, sizeof(Template));
    store->tail->used += sizeof(Template);
    const Template* entry = reinterpret_cast<const Template*>(room);
    insertSlot(&store->templates, entry);
    store->templateCount++;
    store->recent[candidate->type] = entry;
    return entry;
}

// Writes a compact record of `stored` (a descriptor as the drawing keeps it:
// header size and type set, array pointers null) with its arrays; `replacing`,
// when it was the last thing written, gives its room to the new record. Null
// when the object is to be kept whole; throws bad_alloc and then changes no
// record any handle holds.
static const CompactRecord* putCompact(ObjectStore* store, uint32_t layer, uint32_t type,
                                       const ObjectDescriptor& stored, const PointRecord* points,
                                       uint32_t count, const uint8_t* types,
                                       const CompactRecord* replacing) {
    const Layout& layout = kLayouts[type];
    if (store->whole || layout.compact == 0) {
        return nullptr;
    }
    if (layout.points != 0 && uint64_t{count} * sizeof(PointRecord) + count > kMaxRecord) {
        return nullptr;
    }
    const uint32_t size = recordSize(type, count);
    Template candidate;
    candidate.layer = layer;
    candidate.type = type;
    candidate.hash = 0;
    std::memcpy(&candidate.descriptor, &stored, sizeof(stored));
    for (uint32_t i = 0; i < layout.fields; ++i) {
        std::memset(candidate.descriptor.bytes + layout.offsets[i], 0, 8);
    }
    if (layout.points != 0) {
        std::memset(candidate.descriptor.bytes + kCountOffset, 0, 4);
    }
    const Template* shared = intern(store, &candidate);

    uint8_t* room = nullptr;
    Chunk* tail = store->tail;
    if (replacing != nullptr && tail != nullptr) {
        const uintptr_t first = reinterpret_cast<uintptr_t>(tail->bytes());
        const uintptr_t at = reinterpret_cast<uintptr_t>(replacing);
        const uint32_t offset = static_cast<uint32_t>(at - first);
        if (at >= first && at < first + tail->used &&
            offset + sizeOfRecord(replacing) == tail->used && tail->capacity - offset >= size) {
            tail->used = offset;  // only this drawing's handle held it
            room = tail->bytes() + offset;
        }
    }
    if (room == nullptr) {
        room = reserve(store, size);
    }
    std::memcpy(room, &shared, kRecordHead);
    uint8_t* next = room + kRecordHead;
    if (layout.points == 0) {
        for (uint32_t i = 0; i < layout.fields; ++i) {
            std::memcpy(next + 8 * i, stored.bytes + layout.offsets[i], 8);
        }
    } else {
        std::memcpy(next, &count, 4);
        next += 4;
        if (count > 0) {
            std::memcpy(next, points, count * sizeof(PointRecord));
            next += count * sizeof(PointRecord);
            if (layout.points == 2) {
                std::memcpy(next, types, count);
                next += count;
            }
        }
        std::memset(next, 0, room + size - next);
    }
    store->tail->used += size;
    return room;
}

namespace vecstate {

ObjectStore::~ObjectStore() {
    for (Chunk* chunk : chunks) {
        if (chunk->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            chunk->holders.~atomic();
            ::operator delete(chunk);
        }
    }
}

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
    const Layout& layout = kLayouts[shared->type];
    view.type = shared->type;
    view.layer = shared->layer;
    std::memcpy(&view.descriptor, &shared->descriptor, sizeof(view.descriptor));
    const uint8_t* next = record + kRecordHead;
    if (layout.points == 0) {
        for (uint32_t i = 0; i < layout.fields; ++i) {
            std::memcpy(view.descriptor.bytes + layout.offsets[i], next + 8 * i, 8);
        }
        return view;
    }
    uint32_t count = 0;
    std::memcpy(&count, next, 4);
    std::memcpy(view.descriptor.bytes + kCountOffset, &count, 4);
    next += 4;
    if (count > 0) {
        view.points = {reinterpret_cast<const PointRecord*>(next), count};
        if (layout.points == 2) {
            view.pathTypes = {next + count * sizeof(PointRecord), count};
        }
    }
    return view;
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
    if (fits) {
        const CompactRecord* record =
            putCompact(store, object->layer, type, object->descriptor, object->points.data(),
                       static_cast<uint32_t>(object->points.size()), object->pathTypes.data(),
                       replacing != nullptr ? replacing->compact() : nullptr);
        if (record != nullptr) {
            return ObjectHandle(record);
        }
    }
    refreshPath(object.get());
    return ObjectHandle(object.release());
}

int32_t storeDescriptor(ObjectStore* store, uint32_t type, const ObjectDescriptor* descriptor,
                        uint32_t layer, const ObjectHandle* replacing, ObjectHandle* handle) {
    const uint32_t size = descriptorSize(type);
    if (size == 0 || descriptor == nullptr) {
        return kInvalid;
    }
    const Layout& layout = kLayouts[type];
    if (layout.compact != 0) {
        ObjectDescriptor stored;
        std::memset(&stored, 0, sizeof(stored));
        std::memcpy(&stored, descriptor, size);
        stored.header.size = size;
        stored.header.type = type;
        const PointRecord* points = nullptr;
        const uint8_t* types = nullptr;
        int64_t count = 0;
        int32_t status = kOk;
        switch (type) {
            case kObjectPolyline:
            case kObjectBezier:
                count = descriptor->polyline.count;
                points = descriptor->polyline.points;
                status = checkCount(count, points != nullptr);
                stored.polyline.points = nullptr;
                break;
            case kObjectPolygon:
                count = descriptor->polygon.count;
                points = descriptor->polygon.points;
                status = checkCount(count, points != nullptr);
                stored.polygon.points = nullptr;
                break;
            case kObjectPath:
                count = descriptor->path.count;
                points = descriptor->path.points;
                types = descriptor->path.types;
                status = checkCount(count, points != nullptr && types != nullptr);
                stored.path.points = nullptr;
                stored.path.types = nullptr;
                break;
            default:
                break;
        }
        if (status != kOk) {
            return status;
        }
        const CompactRecord* record =
            putCompact(store, layer, type, stored, points, static_cast<uint32_t>(count), types,
                       replacing != nullptr ? replacing->compact() : nullptr);
        if (record != nullptr) {
            *handle = ObjectHandle(record);
            return kOk;
        }
    }
    const StoredObject* previous = replacing != nullptr ? replacing->whole() : nullptr;
    std::unique_ptr<StoredObject> object(new StoredObject());
    object->layer = layer;
    const int32_t status = buildObject(type, descriptor, previous, object.get());
    if (status != kOk) {
        return status;
    }
    *handle = ObjectHandle(object.release());
    return kOk;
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
    copy->whole = source->whole;
    // Records written from now on belong to one drawing each.
    copy->tail = nullptr;
    source->tail = nullptr;
}

}  // namespace vecstate

extern "C" {

VECTORCORE_API int32_t vecTestKeepWhole(DrawingRecord* drawing, int32_t whole) {
    DrawingState* state = stateOf(drawing);
    if (state == nullptr) {
        return kInvalid;
    }
    state->store.whole = whole != 0;
    return kOk;
}

}  // extern "C"
