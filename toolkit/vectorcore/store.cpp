// Compact storage of a drawing's objects. What varies from object to object
// (coordinates, radii, angles, points) is kept in a record of its own; the rest
// of the descriptor (pen, brush, header bytes, z and reserved fields of points),
// with the layer, is kept once per drawing as a template the records point to.
// Records and templates lie in large chunks shared with copies of the drawing;
// reading a record rebuilds the very descriptor the caller stored.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "drawingstate.h"
#include "vectorcore_testing.h"

#if defined(__SSE2__) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2) || defined(_M_X64)
#include <emmintrin.h>
#endif

#if defined(__linux__)
#include <sys/mman.h>
#endif

using namespace vecstate;

namespace {

// Where the doubles of a kind's geometry lie in its descriptor; kinds with
// arrays keep their count at byte 36 instead.
struct Layout {
    uint8_t compact;  // 0: always kept whole
    uint8_t points;   // 1: count and points; 2: count, points and type bytes
    uint8_t pen;      // offset of the pen
    uint8_t fields;
    uint8_t offsets[5];
};

// The x and y of a point field of a kind's descriptor.
#define VEC_POINT(Kind, field) offsetof(Kind, field.x), offsetof(Kind, field.y)

constexpr Layout kLayouts[15] = {
    {0, 0, offsetof(PointObject, pen), 0, {}},  // unknown
    {1, 0, offsetof(PointObject, pen), 2, {VEC_POINT(PointObject, position)}},
    {1,
     0,
     offsetof(LineObject, pen),
     4,
     {VEC_POINT(LineObject, start), VEC_POINT(LineObject, end)}},
    {1,
     0,
     offsetof(RectangleObject, pen),
     4,
     {VEC_POINT(RectangleObject, corner1), VEC_POINT(RectangleObject, corner2)}},
    {1, 1, offsetof(PolylineObject, pen), 0, {}},  // polyline
    {1, 1, offsetof(PolylineObject, pen), 0, {}},  // Bezier curve
    {1, 1, offsetof(PolygonObject, pen), 0, {}},
    {1,
     0,
     offsetof(EllipseObject, pen),
     4,
     {VEC_POINT(EllipseObject, centre), offsetof(EllipseObject, radiusX),
      offsetof(EllipseObject, radiusY)}},
    {1,
     0,
     offsetof(CircleObject, pen),
     3,
     {VEC_POINT(CircleObject, centre), offsetof(CircleObject, radius)}},
    {1,
     0,
     offsetof(ArcObject, pen),
     5,
     {VEC_POINT(ArcObject, centre), offsetof(ArcObject, radius), offsetof(ArcObject, startAngle),
      offsetof(ArcObject, sweepAngle)}},
    // Outlines: their path record is written through.
    {0, 0, offsetof(OutlineObject, pen), 0, {}},
    {1,  // pie
     0,
     offsetof(ChordObject, pen),
     5,
     {VEC_POINT(ChordObject, centre), offsetof(ChordObject, radius),
      offsetof(ChordObject, startAngle), offsetof(ChordObject, sweepAngle)}},
    {1,  // chord
     0,
     offsetof(ChordObject, pen),
     5,
     {VEC_POINT(ChordObject, centre), offsetof(ChordObject, radius),
      offsetof(ChordObject, startAngle), offsetof(ChordObject, sweepAngle)}},
    {1, 2, offsetof(PathObject, pen), 0, {}},
    {0, 0, offsetof(FlaggedOutlineObject, pen), 0, {}},
};

#undef VEC_POINT

// The arrays of the kinds that have them: polyline, Bezier curve and polygon
// share the layout of the path's first fields.
constexpr uint32_t kArrayOffset = offsetof(PathObject, points);
constexpr uint32_t kCountOffset = offsetof(PathObject, count);
constexpr uint32_t kTypesOffset = offsetof(PathObject, types);
static_assert(offsetof(PolylineObject, points) == kArrayOffset &&
                  offsetof(PolylineObject, count) == kCountOffset &&
                  offsetof(PolygonObject, points) == kArrayOffset &&
                  offsetof(PolygonObject, count) == kCountOffset,
              "every kind with points keeps them and their count where the path does");
constexpr uint32_t kRecordHead = sizeof(const Template*);
// Larger records are kept whole: a chunk of their own would gain nothing.
constexpr uint32_t kMaxRecord = 64u << 10;
constexpr uint32_t kFirstChunk = 4u << 10;
constexpr uint32_t kLargestChunk = 256u << 10;
// Past this many chunks (1.25 MB of them) a drawing is large: its chunks are
// mapped whole pages of 2 MB each, so that filling one costs one page fault
// instead of 512.
constexpr size_t kSmallChunks = 10;
constexpr uint32_t kPageChunk = 2u << 20;
// Chunk::pad of a chunk mapped on its own rather than taken from the heap.
constexpr uint32_t kMappedChunk = 1;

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

// Templates are zero past their kind's size and carry their type in the
// descriptor's header, so the layer and the whole descriptor tell them apart.
constexpr size_t kTemplateKey = offsetof(Template, type);
static_assert(kTemplateKey == 128, "the layer and the descriptor compare in 16-byte steps");

static inline bool sameTemplate(const Template& a, const Template& b) {
#if defined(__SSE2__) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2) || defined(_M_X64)
    const uint8_t* left = reinterpret_cast<const uint8_t*>(&a);
    const uint8_t* right = reinterpret_cast<const uint8_t*>(&b);
    __m128i equal = _mm_set1_epi8(-1);
    for (size_t i = 0; i < kTemplateKey; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
        equal = _mm_and_si128(equal, _mm_cmpeq_epi8(x, y));
    }
    return _mm_movemask_epi8(equal) == 0xFFFF;
#else
    return std::memcmp(&a, &b, kTemplateKey) == 0;
#endif
}

// A chunk of `capacity` bytes after its header, from the heap, or for large
// drawings mapped at a 2 MB boundary and offered huge pages (the system may
// decline; the chunk works the same). Throws bad_alloc.
static Chunk* newChunk(uint32_t capacity, bool large) {
    void* block = nullptr;
    uint32_t kind = 0;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (large && sizeof(Chunk) + capacity == kPageChunk) {
        // Map twice the size and keep the aligned half; without room for that
        // the chunk comes from the heap like the small ones.
        const size_t span = 2 * size_t{kPageChunk};
        void* mapped =
            mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped != MAP_FAILED) {
            const uintptr_t first = reinterpret_cast<uintptr_t>(mapped);
            const uintptr_t aligned = (first + kPageChunk - 1) & ~uintptr_t{kPageChunk - 1};
            if (aligned > first) {
                munmap(mapped, aligned - first);
            }
            if (first + span > aligned + kPageChunk) {
                munmap(reinterpret_cast<void*>(aligned + kPageChunk),
                       first + span - aligned - kPageChunk);
            }
            block = reinterpret_cast<void*>(aligned);
            madvise(block, kPageChunk, MADV_HUGEPAGE);
            kind = kMappedChunk;
        }
    }
#else
    (void)large;
#endif
    if (block == nullptr) {
        block = ::operator new(sizeof(Chunk) + capacity);
    }
    Chunk* chunk = static_cast<Chunk*>(block);
    new (&chunk->holders) std::atomic<uint32_t>(1);
    chunk->used = 0;
    chunk->capacity = capacity;
    chunk->pad = kind;
    return chunk;
}

static void releaseChunk(Chunk* chunk) {
    chunk->holders.~atomic();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (chunk->pad == kMappedChunk) {
        munmap(chunk, kPageChunk);
        return;
    }
#endif
    ::operator delete(chunk);
}

// Room for `bytes` in the tail chunk, a new one when it has none; throws
// bad_alloc and then changes nothing.
static uint8_t* reserve(ObjectStore* store, uint32_t bytes) {
    Chunk* tail = store->tail;
    if (tail != nullptr && tail->capacity - tail->used >= bytes) {
        return tail->bytes() + tail->used;
    }
    const size_t held = store->chunks.size();
    const bool large = held >= kSmallChunks;
    const uint32_t grown = large ? kPageChunk - static_cast<uint32_t>(sizeof(Chunk))
                           : held >= 6 ? kLargestChunk
                                       : kFirstChunk << held;
    const uint32_t capacity = std::max(grown, bytes);
    store->chunks.reserve(held + 1);
    Chunk* chunk = newChunk(capacity, large);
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

// The drawing's template equal to `candidate` (whose quickKey is `key`), written
// to the store when it is new; throws bad_alloc and then leaves every template
// as it was.
static const Template* intern(ObjectStore* store, Template* candidate, uint32_t key) {
    candidate->hash = hashTemplate(*candidate);
    if (!store->templates.empty()) {
        const size_t mask = store->templates.size() - 1;
        for (size_t index = candidate->hash & mask; store->templates[index] != nullptr;
             index = (index + 1) & mask) {
            const Template* entry = store->templates[index];
            if (entry->hash == candidate->hash && sameTemplate(*entry, *candidate)) {
                store->recent[key] = entry;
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
    store->recent[key] = entry;
    return entry;
}

// Whether an object of `type` with `count` points is kept as a compact record.
static bool compactable(const ObjectStore& store, uint32_t type, uint32_t count) {
    const Layout& layout = kLayouts[type];
    return !keepsWhole(store) && layout.compact != 0 &&
           (layout.points == 0 || uint64_t{count} * sizeof(PointRecord) + count <= kMaxRecord);
}

// Room for a record of `size` bytes: where `replacing` lies when it was the
// last thing written, the new record fits there and no copy of the drawing
// shares the chunk (a copy may hold that very record), else in the tail chunk.
static uint8_t* recordRoom(ObjectStore* store, uint32_t size, const CompactRecord* replacing) {
    Chunk* tail = store->tail;
    if (replacing != nullptr && tail != nullptr &&
        tail->holders.load(std::memory_order_acquire) == 1) {
        const uintptr_t first = reinterpret_cast<uintptr_t>(tail->bytes());
        const uintptr_t at = reinterpret_cast<uintptr_t>(replacing);
        const uint32_t offset = static_cast<uint32_t>(at - first);
        if (at >= first && at < first + tail->used &&
            offset + sizeOfRecord(replacing) == tail->used && tail->capacity - offset >= size) {
            tail->used = offset;  // only this drawing's handle held it
            return tail->bytes() + offset;
        }
    }
    return reserve(store, size);
}

template <uint32_t Type, size_t... Field>
static void zeroGeometry(uint8_t* descriptor, std::index_sequence<Field...>) {
    (std::memset(descriptor + kLayouts[Type].offsets[Field], 0, 8), ...);
}

template <uint32_t Type, size_t... Field>
static void copyGeometry(uint8_t* record, const uint8_t* descriptor,
                         std::index_sequence<Field...>) {
    (std::memcpy(record + 8 * Field, descriptor + kLayouts[Type].offsets[Field], 8), ...);
}

// A slot of the recently used templates from the fields that tell most of them
// apart (pen width and colour), read from the caller's descriptor `source` of
// an object of `Type` on `layer`, whose pen its template keeps as it is: equal
// templates always share the slot.
template <uint32_t Type>
static inline uint32_t quickKeyOf(uint32_t layer, const uint8_t* source) {
    const uint8_t* pen = source + kLayouts[Type].pen;
    uint32_t width = 0;
    uint32_t colour = 0;
    std::memcpy(&width, pen + 8, sizeof(width));
    std::memcpy(&colour, pen + 16, sizeof(colour));
    const uint32_t mixed =
        Type * 0x9E3779B1u ^ layer * 0x85EBCA6Bu ^ width * 0xC2B2AE35u ^ colour * 0x27D4EB2Fu;
    return mixed >> (32 - kRecentBits);
}

// The bytes of a kind's descriptor its template takes from the caller: all of
// its size but the header's size and type (the kind's own in a template) and
// the geometry, array pointers and counts (zero in a template).
struct TemplateMask {
    uint8_t bytes[sizeof(ObjectDescriptor) + 4];
};

constexpr TemplateMask templateMask(uint32_t type) {
    TemplateMask mask = {};
    const Layout layout = kLayouts[type];
    for (uint32_t i = 8; i < descriptorSize(type); ++i) {
        mask.bytes[i] = 0xFF;
    }
    for (uint32_t field = 0; field < layout.fields; ++field) {
        for (uint32_t i = 0; i < 8; ++i) {
            mask.bytes[layout.offsets[field] + i] = 0;
        }
    }
    if (layout.points != 0) {
        for (uint32_t i = 0; i < 8; ++i) {
            mask.bytes[kArrayOffset + i] = 0;
        }
    }
    if (layout.points == 2) {
        for (uint32_t i = 0; i < 4; ++i) {
            mask.bytes[kTypesOffset + i] = 0;
        }
    }
    return mask;
}

// Bit k set when byte `first` + k of a kind's descriptor is compared (k < 16).
constexpr uint32_t keptBits(uint32_t type, uint32_t first) {
    const TemplateMask mask = templateMask(type);
    uint32_t bits = 0;
    for (uint32_t k = 0; k < 16 && first + k < sizeof(mask.bytes); ++k) {
        if (mask.bytes[first + k] != 0) {
            bits |= 1u << k;
        }
    }
    return bits;
}

#if defined(__SSE2__) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2) || defined(_M_X64)
// Whether word `word` of a block is one the comparison passes over: fields lie
// on whole words, so a word is kept or passed over whole.
constexpr int32_t passedOver(uint32_t keep, uint32_t bytes, uint32_t word) {
    return word < bytes / 4 && ((keep >> (4 * word)) & 0xFu) == 0 ? -1 : 0;
}

constexpr bool wholeWords(uint32_t keep) {
    for (uint32_t word = 0; word < 4; ++word) {
        const uint32_t nibble = (keep >> (4 * word)) & 0xFu;
        if (nibble != 0 && nibble != 0xFu) {
            return false;
        }
    }
    return true;
}

// All ones in the bytes of the `Bytes` (16, 8 or 4) at `a` and `b` that are
// equal or not kept (`Keep` bit k for byte k); blocks with nothing kept are
// not read.
template <uint32_t Keep, uint32_t Bytes>
static inline __m128i sameBytes(const uint8_t* a, const uint8_t* b) {
    static_assert(wholeWords(Keep), "descriptor fields lie on whole words");
    if constexpr (Keep == 0) {
        return _mm_set1_epi8(-1);
    } else {
        __m128i x;
        __m128i y;
        if constexpr (Bytes == 16) {
            x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
            y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        } else if constexpr (Bytes == 8) {
            x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
            y = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b));
        } else {
            int32_t left = 0;
            int32_t right = 0;
            std::memcpy(&left, a, 4);
            std::memcpy(&right, b, 4);
            x = _mm_cvtsi32_si128(left);
            y = _mm_cvtsi32_si128(right);
        }
        // Bytes past `Bytes` are zero in both, hence equal.
        const __m128i equal = _mm_cmpeq_epi8(x, y);
        constexpr bool all = passedOver(Keep, Bytes, 0) == 0 && passedOver(Keep, Bytes, 1) == 0 &&
                             passedOver(Keep, Bytes, 2) == 0 && passedOver(Keep, Bytes, 3) == 0;
        if constexpr (all) {
            return equal;
        } else {
            return _mm_or_si128(
                equal, _mm_set_epi32(passedOver(Keep, Bytes, 3), passedOver(Keep, Bytes, 2),
                                     passedOver(Keep, Bytes, 1), passedOver(Keep, Bytes, 0)));
        }
    }
}

template <uint32_t Type, size_t... Block>
static inline __m128i sameBlocks(const uint8_t* a, const uint8_t* b,
                                 std::index_sequence<Block...>) {
    __m128i same = _mm_set1_epi8(-1);
    ((same = _mm_and_si128(
          same, sameBytes<keptBits(Type, 16 * Block), 16>(a + 16 * Block, b + 16 * Block))),
     ...);
    return same;
}
#endif

// Whether `shared` is the template putKind<Type> would build for `layer` and
// the caller's `source` (read only up to the kind's size): a template of the
// kind has the kind's header and zero geometry, arrays and tail, so the other
// bytes decide.
template <uint32_t Type>
static inline bool matchesTemplate(const Template& shared, uint32_t layer, const uint8_t* source) {
    constexpr uint32_t size = descriptorSize(Type);
    static_assert(size % 4 == 0, "descriptors are whole words");
    if (shared.type != Type || shared.layer != layer) {
        return false;
    }
    const uint8_t* stored = shared.descriptor.bytes;
#if defined(__SSE2__) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2) || defined(_M_X64)
    constexpr uint32_t blocks = size / 16;
    constexpr uint32_t tail = blocks * 16;
    constexpr uint32_t eight = size - tail >= 8 ? 8 : 0;
    constexpr uint32_t four = size - tail - eight;
    __m128i same = sameBlocks<Type>(source, stored, std::make_index_sequence<blocks>());
    if constexpr (eight != 0) {
        same = _mm_and_si128(
            same, sameBytes<keptBits(Type, tail) & 0xFFu, 8>(source + tail, stored + tail));
    }
    if constexpr (four != 0) {
        same = _mm_and_si128(same, sameBytes<keptBits(Type, tail + eight) & 0xFu, 4>(
                                       source + tail + eight, stored + tail + eight));
    }
    return _mm_movemask_epi8(same) == 0xFFFF;
#else
    constexpr TemplateMask mask = templateMask(Type);
    for (uint32_t i = 0; i < size; ++i) {
        if (((source[i] ^ stored[i]) & mask.bytes[i]) != 0) {
            return false;
        }
    }
    return true;
#endif
}

// Writes a compact record of an object of `Type` whose descriptor is `source`
// (a caller's, whose array pointers are ignored, or a stored one) with its
// arrays; `replacing` as for recordRoom. The layout is constant per kind, so
// the copies are straight-line code. Throws bad_alloc and then changes no
// record any handle holds. Built into each caller, whose kind and arguments
// are mostly constants.
template <uint32_t Type>
static inline __attribute__((always_inline)) const CompactRecord* putKind(
    ObjectStore* store, uint32_t layer, const ObjectDescriptor& source, const PointRecord* points,
    uint32_t count, const uint8_t* types, const CompactRecord* replacing) {
    constexpr Layout layout = kLayouts[Type];
    constexpr uint32_t size = descriptorSize(Type);
    using Fields = std::make_index_sequence<layout.fields>;
    // Most objects have the template of an object added shortly before, which
    // is checked against the caller's bytes before a candidate is built.
    const uint32_t key = quickKeyOf<Type>(layer, source.bytes);
    const Template* shared = store->recent[key];
    if (shared == nullptr || !matchesTemplate<Type>(*shared, layer, source.bytes)) {
        Template candidate;
        candidate.layer = layer;
        candidate.type = Type;
        candidate.hash = 0;
        ObjectDescriptor& d = candidate.descriptor;
        // The caller's descriptor may be no longer than its kind.
        std::memcpy(d.bytes, source.bytes, size);
        std::memset(d.bytes + size, 0, sizeof(d.bytes) - size);
        d.header.size = size;
        d.header.type = Type;
        zeroGeometry<Type>(d.bytes, Fields());
        if (layout.points != 0) {
            std::memset(d.bytes + kArrayOffset, 0, 8);  // the points and their count
        }
        if (layout.points == 2) {
            std::memset(d.bytes + kTypesOffset, 0, 4);
        }
        shared = intern(store, &candidate, key);
    }

    const uint32_t bytes = recordSize(Type, count);
    Chunk* tail = store->tail;
    uint8_t* room = nullptr;
    if (replacing == nullptr && tail != nullptr && tail->capacity - tail->used >= bytes) {
        room = tail->bytes() + tail->used;
    } else {
        room = recordRoom(store, bytes, replacing);
    }
    std::memcpy(room, &shared, kRecordHead);
    uint8_t* next = room + kRecordHead;
    if (layout.points == 0) {
        copyGeometry<Type>(next, source.bytes, Fields());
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
        std::memset(next, 0, room + bytes - next);
    }
    store->tail->used += bytes;
    return room;
}

// putKind for a type known at run time; null for kinds always kept whole.
static const CompactRecord* putCompact(ObjectStore* store, uint32_t type, uint32_t layer,
                                       const ObjectDescriptor& source, const PointRecord* points,
                                       uint32_t count, const uint8_t* types,
                                       const CompactRecord* replacing) {
    switch (type) {
        case kObjectPoint:
            return putKind<kObjectPoint>(store, layer, source, points, count, types, replacing);
        case kObjectLine:
            return putKind<kObjectLine>(store, layer, source, points, count, types, replacing);
        case kObjectRectangle:
            return putKind<kObjectRectangle>(store, layer, source, points, count, types,
                                             replacing);
        case kObjectPolyline:
            return putKind<kObjectPolyline>(store, layer, source, points, count, types,
                                            replacing);
        case kObjectBezier:
            return putKind<kObjectBezier>(store, layer, source, points, count, types, replacing);
        case kObjectPolygon:
            return putKind<kObjectPolygon>(store, layer, source, points, count, types, replacing);
        case kObjectEllipse:
            return putKind<kObjectEllipse>(store, layer, source, points, count, types, replacing);
        case kObjectCircle:
            return putKind<kObjectCircle>(store, layer, source, points, count, types, replacing);
        case kObjectArc:
            return putKind<kObjectArc>(store, layer, source, points, count, types, replacing);
        case kObjectPie:
            return putKind<kObjectPie>(store, layer, source, points, count, types, replacing);
        case kObjectChord:
            return putKind<kObjectChord>(store, layer, source, points, count, types, replacing);
        case kObjectPath:
            return putKind<kObjectPath>(store, layer, source, points, count, types, replacing);
        default:
            return nullptr;
    }
}

template <uint32_t Type, size_t... Field>
static void restoreGeometry(uint8_t* descriptor, const uint8_t* record,
                            std::index_sequence<Field...>) {
    (std::memcpy(descriptor + kLayouts[Type].offsets[Field], record + 8 * Field, 8), ...);
}

// The descriptor of a compact record of `Type`: its first `Bytes` bytes; and
// the points and type bytes the record holds.
template <uint32_t Type, uint32_t Bytes>
static void readKind(const CompactRecord* record, uint8_t* descriptor, PointSpan* points,
                     ByteSpan* types) {
    constexpr Layout layout = kLayouts[Type];
    std::memcpy(descriptor, templateOf(record)->descriptor.bytes, Bytes);
    *points = {};
    *types = {};
    if (layout.points == 0) {
        restoreGeometry<Type>(descriptor, record + kRecordHead,
                              std::make_index_sequence<layout.fields>());
        return;
    }
    std::memcpy(descriptor + kCountOffset, record + kRecordHead, 4);
    const uint32_t count = recordCount(record);
    if (count > 0) {
        const uint8_t* first = record + kRecordHead + 4;
        *points = {reinterpret_cast<const PointRecord*>(first), count};
        if (layout.points == 2) {
            *types = {first + count * sizeof(PointRecord), count};
        }
    }
}

template <uint32_t Type>
static void readKind(const CompactRecord* record, uint8_t* descriptor, bool whole,
                     PointSpan* points, ByteSpan* types) {
    if (whole) {
        readKind<Type, sizeof(ObjectDescriptor)>(record, descriptor, points, types);
    } else {
        readKind<Type, descriptorSize(Type)>(record, descriptor, points, types);
    }
}

// Writes the descriptor a compact record holds: all of its bytes when `whole`,
// else only those of its kind's size; and points at the arrays it holds.
static void readCompact(const CompactRecord* record, uint8_t* descriptor, bool whole,
                        PointSpan* points, ByteSpan* types) {
    switch (templateOf(record)->type) {
        case kObjectPoint:
            return readKind<kObjectPoint>(record, descriptor, whole, points, types);
        case kObjectLine:
            return readKind<kObjectLine>(record, descriptor, whole, points, types);
        case kObjectRectangle:
            return readKind<kObjectRectangle>(record, descriptor, whole, points, types);
        case kObjectPolyline:
            return readKind<kObjectPolyline>(record, descriptor, whole, points, types);
        case kObjectBezier:
            return readKind<kObjectBezier>(record, descriptor, whole, points, types);
        case kObjectPolygon:
            return readKind<kObjectPolygon>(record, descriptor, whole, points, types);
        case kObjectEllipse:
            return readKind<kObjectEllipse>(record, descriptor, whole, points, types);
        case kObjectCircle:
            return readKind<kObjectCircle>(record, descriptor, whole, points, types);
        case kObjectArc:
            return readKind<kObjectArc>(record, descriptor, whole, points, types);
        case kObjectPie:
            return readKind<kObjectPie>(record, descriptor, whole, points, types);
        case kObjectChord:
            return readKind<kObjectChord>(record, descriptor, whole, points, types);
        default:
            return readKind<kObjectPath>(record, descriptor, whole, points, types);
    }
}

namespace vecstate {

ObjectStore::~ObjectStore() {
    for (Chunk* chunk : chunks) {
        if (chunk->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            releaseChunk(chunk);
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

const CompactRecord* addFlatRecord(ObjectStore* store, uint32_t type,
                                   const ObjectDescriptor& descriptor, uint32_t layer) {
    if (keepsWhole(*store)) {
        return nullptr;
    }
    switch (type) {
        case kObjectPoint:
            return putKind<kObjectPoint>(store, layer, descriptor, nullptr, 0, nullptr, nullptr);
        case kObjectLine:
            return putKind<kObjectLine>(store, layer, descriptor, nullptr, 0, nullptr, nullptr);
        case kObjectRectangle:
            return putKind<kObjectRectangle>(store, layer, descriptor, nullptr, 0, nullptr,
                                             nullptr);
        case kObjectEllipse:
            return putKind<kObjectEllipse>(store, layer, descriptor, nullptr, 0, nullptr, nullptr);
        case kObjectCircle:
            return putKind<kObjectCircle>(store, layer, descriptor, nullptr, 0, nullptr, nullptr);
        case kObjectArc:
            return putKind<kObjectArc>(store, layer, descriptor, nullptr, 0, nullptr, nullptr);
        case kObjectPie:
            return putKind<kObjectPie>(store, layer, descriptor, nullptr, 0, nullptr, nullptr);
        case kObjectChord:
            return putKind<kObjectChord>(store, layer, descriptor, nullptr, 0, nullptr, nullptr);
        default:
            return nullptr;
    }
}

int32_t storeDescriptor(ObjectStore* store, uint32_t type, const ObjectDescriptor* descriptor,
                        uint32_t layer, const ObjectHandle* replacing, ObjectHandle* handle) {
    const uint32_t size = descriptorSize(type);
    if (size == 0 || descriptor == nullptr) {
        return kStatusInvalid;
    }
    if (!keepsWhole(*store)) {
        // Kinds without arrays always fit a record: one dispatch, no checks.
        const CompactRecord* replaced = replacing != nullptr ? replacing->compact() : nullptr;
        const CompactRecord* record = nullptr;
        switch (type) {
            case kObjectPoint:
                record =
                    putKind<kObjectPoint>(store, layer, *descriptor, nullptr, 0, nullptr, replaced);
                break;
            case kObjectLine:
                record =
                    putKind<kObjectLine>(store, layer, *descriptor, nullptr, 0, nullptr, replaced);
                break;
            case kObjectRectangle:
                record = putKind<kObjectRectangle>(store, layer, *descriptor, nullptr, 0, nullptr,
                                                   replaced);
                break;
            case kObjectEllipse:
                record = putKind<kObjectEllipse>(store, layer, *descriptor, nullptr, 0, nullptr,
                                                 replaced);
                break;
            case kObjectCircle:
                record = putKind<kObjectCircle>(store, layer, *descriptor, nullptr, 0, nullptr,
                                                replaced);
                break;
            case kObjectArc:
                record =
                    putKind<kObjectArc>(store, layer, *descriptor, nullptr, 0, nullptr, replaced);
                break;
            case kObjectPie:
                record =
                    putKind<kObjectPie>(store, layer, *descriptor, nullptr, 0, nullptr, replaced);
                break;
            case kObjectChord:
                record =
                    putKind<kObjectChord>(store, layer, *descriptor, nullptr, 0, nullptr, replaced);
                break;
            default:
                break;
        }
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
            *handle = ObjectHandle(putCompact(store, type, layer, *descriptor, points,
                                              static_cast<uint32_t>(count), types,
                                              replacing != nullptr ? replacing->compact()
                                                                   : nullptr));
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
