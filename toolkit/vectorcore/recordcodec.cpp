// The record codec of the compact store. The layout is constant per kind, so
// the copies are straight-line code; reading a record rebuilds the very
// descriptor the caller stored.
#include <cstddef>
#include <cstring>
#include <utility>

#include "chunks.h"
#include "recordcodec.h"
#include "templatematch.h"

namespace vecstate {

namespace {

// Clears each geometry double of the kind in a descriptor, so that objects which differ only in
// geometry end up with the same template bytes.
template <uint32_t Type, size_t... Field>
void zeroGeometry(uint8_t* descriptor, std::index_sequence<Field...>) {
    (std::memset(descriptor + kLayouts[Type].offsets[Field], 0, 8), ...);
}

// Packs the geometry doubles side by side: field i goes to byte 8 * i, wherever the descriptor has
// it. A circle's centre x, centre y and radius land at 0, 8 and 16. restoreGeometry relies on the
// same order.
template <uint32_t Type, size_t... Field>
void copyGeometry(uint8_t* record, const uint8_t* descriptor, std::index_sequence<Field...>) {
    (std::memcpy(record + 8 * Field, descriptor + kLayouts[Type].offsets[Field], 8), ...);
}

// Writes a compact record of an object of `Type` whose descriptor is `source`
// (a caller's, whose array pointers are ignored, or a stored one) with its
// arrays; `replacing` as for recordRoom. The layout is constant per kind, so
// the copies are straight-line code. Throws bad_alloc and then changes no
// record any handle holds. Built into each caller, whose kind and arguments
// are mostly constants.
template <uint32_t Type>
inline __attribute__((always_inline)) const CompactRecord* putKind(
    ObjectStore* store, uint32_t layer, const ObjectDescriptor& source, const PointRecord* points,
    uint32_t count, const uint8_t* types, const CompactRecord* replacing) {
    // A compile-time constant, so the tests of layout.points below are settled for each kind and
    // cost nothing at run time.
    constexpr Layout layout = kLayouts[Type];
    constexpr uint32_t size = descriptorSize(Type);
    using Fields = std::make_index_sequence<layout.fields>;
    // Most objects have the template of an object added shortly before, which
    // is checked against the caller's bytes before a candidate is built.
    const uint32_t key = quickKeyOf<Type>(layer, source.bytes);
    const Template* shared = store->recent[key];
    // The key only picks a slot, and different objects can share one, so the template found there
    // counts only if it matches in full.
    if (shared == nullptr || !matchesTemplate<Type>(*shared, layer, source.bytes)) {
        Template candidate;
        candidate.layer = layer;
        candidate.type = Type;
        candidate.hash = 0;
        ObjectDescriptor& d = candidate.descriptor;
        // The caller's descriptor may be no longer than its kind.
        std::memcpy(d.bytes, source.bytes, size);
        // The bytes beyond the kind's size are set to zero, which makes the template the same for
        // equal objects and lets readKind copy the whole descriptor when asked to.
        std::memset(d.bytes + size, 0, sizeof(d.bytes) - size);
        // Size and type come from the kind being written, not from what the caller's header says.
        d.header.size = size;
        d.header.type = Type;
        zeroGeometry<Type>(d.bytes, Fields());
        if (layout.points != 0) {
            // The caller's array address must not enter the template: it would keep otherwise
            // equal objects apart. The count varies from object to object and goes into the record
            // instead.
            std::memset(d.bytes + kArrayOffset, 0, 8);  // the points and their count
        }
        if (layout.points == 2) {
            std::memset(d.bytes + kTypesOffset, 0, 4);
        }
        // Comes before any room is taken, so a bad_alloc here leaves the chunks as they were. The
        // record stores the address returned, because `candidate` ends with this block.
        shared = intern(store, &candidate, key);
    }

    // With 8-byte pointers a circle takes 8 + 3 * 8 = 32 bytes. With 16-byte points, a path of 3
    // points takes 8 + 4 + 48 + 3 = 63, rounded up to 64.
    const uint32_t bytes = recordSize(Type, count);
    Chunk* tail = store->tail;
    uint8_t* room = nullptr;
    // The common case, an added record that fits the last chunk, needs no call. Comparing against
    // the space left avoids a sum of `used` and `bytes` that could overflow. A replacement always
    // goes through recordRoom.
    if (replacing == nullptr && tail != nullptr && tail->capacity - tail->used >= bytes) {
        room = tail->bytes() + tail->used;
    } else {
        room = recordRoom(store, bytes, replacing);
    }
    // Copies the address held in `shared`, not the template itself; templateOf reads it back.
    std::memcpy(room, &shared, kRecordHead);
    uint8_t* next = room + kRecordHead;
    if (layout.points == 0) {
        copyGeometry<Type>(next, source.bytes, Fields());
    } else {
        std::memcpy(next, &count, 4);
        next += 4;
        // An object without points may come with null arrays, which must not reach memcpy even for
        // 0 bytes.
        if (count > 0) {
            std::memcpy(next, points, count * sizeof(PointRecord));
            next += count * sizeof(PointRecord);
            if (layout.points == 2) {
                std::memcpy(next, types, count);
                next += count;
            }
        }
        // Clears the up to 3 bytes that rounding added, so no stale memory stays in the record.
        // The path of 3 points above has one such byte.
        std::memset(next, 0, static_cast<size_t>(room + bytes - next));
    }
    // Read from the store again, since recordRoom may have put another chunk at the tail and the
    // local `tail` would then be out of date. The room counts as used only once the record is
    // complete.
    store->tail->used += bytes;
    return room;
}

// The inverse of copyGeometry: puts each packed double back at its offset in the descriptor.
template <uint32_t Type, size_t... Field>
void restoreGeometry(uint8_t* descriptor, const uint8_t* record, std::index_sequence<Field...>) {
    (std::memcpy(descriptor + kLayouts[Type].offsets[Field], record + 8 * Field, 8), ...);
}

// The descriptor of a compact record of `Type`: its first `Bytes` bytes; and
// the points and type bytes the record holds.
template <uint32_t Type, uint32_t Bytes>
void readKind(const CompactRecord* record, uint8_t* descriptor, PointSpan* points,
              ByteSpan* types) {
    constexpr Layout layout = kLayouts[Type];
    // Brings back what the template shares, such as the header and the pen, with zeros where the
    // geometry or arrays belong. It has to come first, or it would wipe the values restored below.
    // `Bytes` is also how much room the caller's buffer must have.
    std::memcpy(descriptor, templateOf(record)->descriptor.bytes, Bytes);
    *points = {};
    *types = {};
    if (layout.points == 0) {
        restoreGeometry<Type>(descriptor, record + kRecordHead,
                              std::make_index_sequence<layout.fields>());
        return;
    }
    // Only the count returns to the descriptor; its array pointers stay zero as in the template,
    // and callers get the arrays through the spans.
    std::memcpy(descriptor + kCountOffset, record + kRecordHead, 4);
    const uint32_t count = recordCount(record);
    if (count > 0) {
        // The spans point into the record itself and nothing is copied, so they are good only as
        // long as the record stays in place.
        const uint8_t* first = record + kRecordHead + 4;
        *points = {reinterpret_cast<const PointRecord*>(first), count};
        // The type bytes, one for each point, follow the last point directly: 3 points of 16 bytes
        // behind a head of 8 and a count of 4 put them at byte 60.
        if (layout.points == 2) {
            *types = {first + count * sizeof(PointRecord), count};
        }
    }
}

// Turns the run-time choice of `whole` into a constant size, so that either way the copy has a
// fixed length.
template <uint32_t Type>
void readKind(const CompactRecord* record, uint8_t* descriptor, bool whole, PointSpan* points,
              ByteSpan* types) {
    if (whole) {
        readKind<Type, sizeof(ObjectDescriptor)>(record, descriptor, points, types);
    } else {
        readKind<Type, descriptorSize(Type)>(record, descriptor, points, types);
    }
}

}  // namespace

// Does not test `count` against kMaxRecord. Callers have to ask compactable first, since
// recordSize works in 32 bits and a huge count would wrap.
const CompactRecord* putCompact(ObjectStore* store, uint32_t type, uint32_t layer,
                                const ObjectDescriptor& source, const PointRecord* points,
                                uint32_t count, const uint8_t* types,
                                const CompactRecord* replacing) {
    // Turns the run-time type into a template argument, which gives each kind its own code with
    // fixed offsets and sizes. A new compact kind needs a case here and in readCompact, and in
    // putFlat too if it has no arrays.
    switch (type) {
        case kObjectPoint:
            return putKind<kObjectPoint>(store, layer, source, points, count, types, replacing);
        case kObjectLine:
            return putKind<kObjectLine>(store, layer, source, points, count, types, replacing);
        case kObjectRectangle:
            return putKind<kObjectRectangle>(store, layer, source, points, count, types, replacing);
        case kObjectPolyline:
            return putKind<kObjectPolyline>(store, layer, source, points, count, types, replacing);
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

// Passes null arrays and a count of 0, which putKind never looks at for these kinds because their
// layout has no points.
const CompactRecord* putFlat(ObjectStore* store, uint32_t type, uint32_t layer,
                             const ObjectDescriptor& source, const CompactRecord* replacing) {
    // Kinds without arrays always fit a record: one dispatch, no checks.
    const CompactRecord* record = nullptr;
    switch (type) {
        case kObjectPoint:
            record = putKind<kObjectPoint>(store, layer, source, nullptr, 0, nullptr, replacing);
            break;
        case kObjectLine:
            record = putKind<kObjectLine>(store, layer, source, nullptr, 0, nullptr, replacing);
            break;
        case kObjectRectangle:
            record =
                putKind<kObjectRectangle>(store, layer, source, nullptr, 0, nullptr, replacing);
            break;
        case kObjectEllipse:
            record = putKind<kObjectEllipse>(store, layer, source, nullptr, 0, nullptr, replacing);
            break;
        case kObjectCircle:
            record = putKind<kObjectCircle>(store, layer, source, nullptr, 0, nullptr, replacing);
            break;
        case kObjectArc:
            record = putKind<kObjectArc>(store, layer, source, nullptr, 0, nullptr, replacing);
            break;
        case kObjectPie:
            record = putKind<kObjectPie>(store, layer, source, nullptr, 0, nullptr, replacing);
            break;
        case kObjectChord:
            record = putKind<kObjectChord>(store, layer, source, nullptr, 0, nullptr, replacing);
            break;
        // Leaves the result null to say that the kind is not a flat one. Lack of memory shows up
        // as bad_alloc instead, so the two cannot be mixed up.
        default:
            break;
    }
    return record;
}

void readCompact(const CompactRecord* record, uint8_t* descriptor, bool whole, PointSpan* points,
                 ByteSpan* types) {
    // The kind is known only from the template; the record itself carries no type.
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
        // Stands for the path: putCompact writes records of no kind beyond those listed and the
        // path, so nothing else can arrive here.
        default:
            return readKind<kObjectPath>(record, descriptor, whole, points, types);
    }
}

// Adds a new record and replaces none. Null means the object has to be stored another way, either
// because the store keeps its objects whole or because the kind is not a flat one.
const CompactRecord* addFlatRecord(ObjectStore* store, uint32_t type,
                                   const ObjectDescriptor& descriptor, uint32_t layer) {
    return keepsWhole(*store) ? nullptr : putFlat(store, type, layer, descriptor, nullptr);
}

}  // namespace vecstate
