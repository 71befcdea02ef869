// The record codec of the compact store: how a compact record lays out what
// varies from object to object of each kind (the geometry's doubles, or a
// point count, the points and the path type bytes) behind the address of its
// template, and the operations that write and read such records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "drawingstate.h"

namespace vecstate {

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

static_assert(sizeof(Template) % 4 == 0, "templates keep records aligned");

inline uint32_t roundUp4(uint32_t bytes) {
    return (bytes + 3u) & ~3u;
}

inline const Template* templateOf(const CompactRecord* record) {
    const Template* stored = nullptr;
    std::memcpy(&stored, record, sizeof(stored));
    return stored;
}

inline uint32_t recordCount(const CompactRecord* record) {
    uint32_t count = 0;
    std::memcpy(&count, record + kRecordHead, sizeof(count));
    return count;
}

// Bytes of a record of `type` with `count` points.
inline uint32_t recordSize(uint32_t type, uint32_t count) {
    const Layout& layout = kLayouts[type];
    if (layout.points == 0) {
        return kRecordHead + 8u * layout.fields;
    }
    const uint32_t types = layout.points == 2 ? count : 0;
    return roundUp4(kRecordHead + 4u + count * static_cast<uint32_t>(sizeof(PointRecord)) + types);
}

inline uint32_t sizeOfRecord(const CompactRecord* record) {
    const uint32_t type = templateOf(record)->type;
    return recordSize(type, kLayouts[type].points != 0 ? recordCount(record) : 0);
}

// Whether an object of `type` with `count` points is kept as a compact record.
inline bool compactable(const ObjectStore& store, uint32_t type, uint32_t count) {
    const Layout& layout = kLayouts[type];
    return !keepsWhole(store) && layout.compact != 0 &&
           (layout.points == 0 || uint64_t{count} * sizeof(PointRecord) + count <= kMaxRecord);
}

// Writes a compact record of an object of `type` whose descriptor is `source`
// (a caller's, whose array pointers are ignored, or a stored one) with its
// arrays; `replacing` as for recordRoom (chunks.h). Null for kinds always kept
// whole. Throws bad_alloc and then changes no record any handle holds.
const CompactRecord* putCompact(ObjectStore* store, uint32_t type, uint32_t layer,
                                const ObjectDescriptor& source, const PointRecord* points,
                                uint32_t count, const uint8_t* types,
                                const CompactRecord* replacing);

// putCompact for a kind without arrays (point, line, rectangle, ellipse,
// circle, arc, pie, chord); null for the other kinds.
const CompactRecord* putFlat(ObjectStore* store, uint32_t type, uint32_t layer,
                             const ObjectDescriptor& source, const CompactRecord* replacing);

// Writes the descriptor a compact record holds: all of its bytes when `whole`,
// else only those of its kind's size; and points at the arrays it holds.
void readCompact(const CompactRecord* record, uint8_t* descriptor, bool whole, PointSpan* points,
                 ByteSpan* types);

}  // namespace vecstate
