// The kernel keeps most objects as compact records (a shared template of the
// bytes that repeat, the geometry apart) and the rest whole. Whatever a caller
// stores, both forms must hand back the same: descriptors byte for byte, arrays,
// descriptions, layers, references, extents, pixels and statuses, also after
// rotations, replacements and copies on either side.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sdk/pixelcore.h"
#include "sdk/vectorcore.h"
#include "vectorcore/vectorcore_ext.h"
#include "vectorcore/vectorcore_testing.h"

namespace {

// Copies the bit pattern instead of converting the number, which is the way to write a NaN with a
// chosen payload.
double bits(uint64_t value) {
    double result;
    std::memcpy(&result, &value, sizeof(result));
    return result;
}

// Values whose bytes a careless copy through the floating-point unit would change
// (signalling NaNs, payloads, negative zero) and values the painter refuses.
const double kOddValues[] = {
    0.0,
    -0.0,
    1.5,
    -3.25,
    1e300,
    -4.9e-324,
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    bits(0x7FF8000000000000ull),
    bits(0x7FF0000000000001ull),
    bits(0xFFF4000000000123ull),
};

// One descriptor with the arrays it points to.
struct Input {
    // The descriptor's pointers lead into the vectors and the path of the same Input, so it has to
    // stay alive until the call that reads the descriptor has returned.
    uint32_t type = 0;
    ObjectDescriptor descriptor;
    std::vector<PointRecord> points;
    std::vector<uint8_t> types;
    PathRecord path = {0, nullptr, nullptr};
};

// Produces the test data from a seed. The standard fixes the output of mt19937 and below uses a
// plain remainder, so a seed reported by a failing run gives the same draws again. Adding or
// removing a draw shifts everything that follows it.
class Maker {
public:
    explicit Maker(uint32_t seed) : rng_(seed) {}

    // The result lies in 0 to limit - 1. A limit of 0 would divide by zero, so callers pass the
    // size of something that is not empty.
    uint32_t below(uint32_t limit) { return static_cast<uint32_t>(rng_() % limit); }

    double coordinate() {
        // One value in eight comes from kOddValues. The others are hundredths between -100 and
        // 100: a draw of 12345 gives (12345 - 10000) / 100 = 23.45.
        if (below(8) == 0) {
            return kOddValues[below(sizeof(kOddValues) / sizeof(kOddValues[0]))];
        }
        return (static_cast<double>(below(20001)) - 10000.0) / 100.0;
    }

    void randomBytes(void* target, size_t count) {
        uint8_t* bytes = static_cast<uint8_t*>(target);
        for (size_t i = 0; i < count; ++i) {
            bytes[i] = static_cast<uint8_t>(rng_());
        }
    }

    // Mostly what the loader stores (zero header, z and reserved; a few pens),
    // sometimes garbage wherever a caller may put it.
    Input make(uint32_t type) {
        Input input;
        input.type = type;
        // One descriptor in four is odd: its header, padding and unused fields hold random bytes,
        // which the store has to keep or normalise in the same way in both forms.
        const bool odd = below(4) == 0;
        ObjectDescriptor& d = input.descriptor;
        if (odd) {
            randomBytes(&d, sizeof(d));
        } else {
            std::memset(&d, 0, sizeof(d));
            vecInitObject(&d);
        }
        // An odd header claims a random size and type. The type passed to vecAddObject is the one
        // that counts, and the first test expects both fields to be corrected when the object is
        // read back.
        d.header.size = odd ? static_cast<uint32_t>(rng_()) : kDescriptorSizes[type];
        d.header.type = odd ? static_cast<uint32_t>(rng_()) : type;
        const uint32_t size = kDescriptorSizes[type];
        // Geometry: every double-sized field past the header gets a coordinate;
        // pens and brushes written below overwrite what is theirs.
        for (uint32_t offset = 32; offset + 8 <= size; offset += 4) {
            // Offsets advance by 4 while a value takes 8 bytes, so writes may overlap: one at 36
            // replaces the second half of one at 32. Counts and array pointers hit here are set
            // again in the switch.
            if (below(3) == 0) {
                const double value = coordinate();
                std::memcpy(d.bytes + offset, &value, sizeof(value));
            }
        }
        // Sets x and y in both cases; what differs is the rest of the record, random for odd
        // descriptors and zero otherwise.
        auto point = [&](PointRecord* p) {
            if (odd) {
                randomBytes(p, sizeof(*p));
            } else {
                std::memset(p, 0, sizeof(*p));
            }
            p->x = coordinate();
            p->y = coordinate();
        };
        auto pen = [&](uint32_t offset) {
            // A plain descriptor gets a well-formed pen here. An odd one keeps its random bytes
            // half of the time, so pens no loader would write are stored too.
            if (!odd || below(2) == 0) {
                const PenRecord value = {20, 0, static_cast<int32_t>(below(3)),
                                         static_cast<int32_t>(below(3)), below(2) * 0xC8u};
                std::memcpy(d.bytes + offset, &value, sizeof(value));
            }
        };
        auto brush = [&](uint32_t offset) {
            if (!odd || below(2) == 0) {
                const BrushRecord value = {16, below(2), below(2) * 0xC8u, 0};
                std::memcpy(d.bytes + offset, &value, sizeof(value));
            }
        };
        // Fills points and types with the same number of entries and returns that number. The
        // counts run from an empty array through small ones to 2400 points. The types are drawn
        // for kinds that do not use them as well, which costs draws but is harmless to the
        // descriptor.
        auto pointArray = [&]() {
            static const uint32_t kCounts[] = {0, 1, 2, 3, 4, 7, 21, 320, 2400};
            const uint32_t count = kCounts[below(sizeof(kCounts) / sizeof(kCounts[0]))];
            input.points.resize(count);
            for (PointRecord& p : input.points) {
                point(&p);
            }
            static const uint8_t kTypes[] = {
                kPathMove, kPathLine, kPathLine | kPathClose, kPathBezier, kPathBezier | kPathClose,
                0,         9};
            input.types.resize(count);
            for (uint8_t& t : input.types) {
                // The entries are single bytes, so sizeof gives their number without a division.
                t = kTypes[below(sizeof(kTypes))];
            }
            return count;
        };
        switch (type) {
            case kObjectPoint:
                point(&d.point.position);
                pen(offsetof(PointObject, pen));
                break;
            case kObjectLine:
                point(&d.line.start);
                point(&d.line.end);
                pen(offsetof(LineObject, pen));
                break;
            case kObjectRectangle:
                point(&d.rectangle.corner1);
                point(&d.rectangle.corner2);
                pen(offsetof(RectangleObject, pen));
                brush(offsetof(RectangleObject, brush));
                break;
            case kObjectPolyline:
            case kObjectBezier:
                d.polyline.count = static_cast<int32_t>(pointArray());
                // The pointer is taken after pointArray has resized the vector, because resizing
                // may move its storage. An empty array is passed with a null pointer about half of
                // the time, and both ways must be accepted for a count of 0.
                d.polyline.points =
                    input.points.empty() && below(2) ? nullptr : input.points.data();
                pen(offsetof(PolylineObject, pen));
                break;
            case kObjectPolygon:
                d.polygon.count = pointArray();
                d.polygon.points = input.points.empty() && below(2) ? nullptr : input.points.data();
                pen(offsetof(PolygonObject, pen));
                brush(offsetof(PolygonObject, brush));
                // An odd polygon keeps whatever random value the field received above.
                if (!odd) {
                    d.polygon.closed = 1;
                }
                break;
            case kObjectEllipse:
            case kObjectCircle:
            case kObjectArc:
            case kObjectPie:
            case kObjectChord:
                // These five kinds have their centre and pen at the same offsets, so the circle
                // member serves for all of them. Radii and angles come from the coordinate loop
                // above.
                point(&d.circle.centre);
                pen(offsetof(CircleObject, pen));
                // An arc is given no brush, so the bytes at that offset keep what was written
                // before the switch.
                if (type != kObjectArc) {
                    brush(offsetof(CircleObject, brush));
                }
                break;
            case kObjectPath:
                d.path.count = static_cast<int32_t>(pointArray());
                d.path.points = input.points.data();
                d.path.types = input.types.data();
                pen(offsetof(PathObject, pen));
                break;
            case kObjectOutline:
            case kObjectFlaggedOutline:
                input.path.count = static_cast<int32_t>(pointArray());
                input.path.points = input.points.data();
                input.path.types = input.types.data();
                // Both outline kinds keep the path pointer in the same place, so it is set through
                // the outline member, while the pen's offset is chosen by kind below. One outline
                // in eight has no path at all.
                d.outline.path = below(8) == 0 ? nullptr : &input.path;
                pen(type == kObjectOutline ? offsetof(OutlineObject, pen)
                                           : offsetof(FlaggedOutlineObject, pen));
                break;
            default:
                break;
        }
        return input;
    }

private:
    std::mt19937 rng_;
};

int32_t collect(DrawingRecord*, ObjectReference* object, void* user) {
    static_cast<std::vector<ObjectReference>*>(user)->push_back(*object);
    return 1;
}

std::vector<ObjectReference> references(DrawingRecord* drawing) {
    std::vector<ObjectReference> all;
    EXPECT_EQ(vecEnumObjects(drawing, collect, &all, 0), 1);
    return all;
}

// Everything a caller can read of one object with one read code, arrays
// inlined in place of their pointers.
std::string readBack(DrawingRecord* drawing, const ObjectReference& object, uint32_t code) {
    ObjectDescriptor d;
    // The known filler makes bytes that the read leaves alone comparable; otherwise they would be
    // whatever the stack held.
    std::memset(&d, 0xA5, sizeof(d));
    const int32_t status = vecGetObject(drawing, &object, code, &d);
    std::string out = "status " + std::to_string(status);
    // A refused read yields just its status, so two forms that refuse alike compare equal and no
    // array has to be released.
    if (status != 1) {
        return out;
    }
    // The arrays are compared by content, their addresses left out.
    ObjectDescriptor shown = d;
    const PointRecord* points = nullptr;
    const uint8_t* types = nullptr;
    int64_t count = 0;
    // Only these four kinds return arrays in the descriptor itself. Bezier curves use the polyline
    // layout. For other codes both pointers stay null and only the descriptor's bytes are
    // compared.
    if (code == kObjectPolyline || code == kObjectBezier) {
        points = d.polyline.points;
        count = d.polyline.count;
        shown.polyline.points = nullptr;
    } else if (code == kObjectPolygon) {
        points = d.polygon.points;
        count = d.polygon.count;
        shown.polygon.points = nullptr;
    } else if (code == kObjectPath) {
        points = d.path.points;
        types = d.path.types;
        count = d.path.count;
        shown.path.points = nullptr;
        shown.path.types = nullptr;
    }
    // Takes the whole descriptor and not just the kind's size, so a read that writes past its
    // kind's end shows up as a difference.
    out.append(reinterpret_cast<const char*>(shown.bytes), sizeof(shown.bytes));
    if (points != nullptr) {
        out.append(reinterpret_cast<const char*>(points), count * sizeof(PointRecord));
    }
    if (types != nullptr) {
        out.append(reinterpret_cast<const char*>(types), count);
    }
    // Released through d, which still holds the array pointers; in shown they were cleared. This
    // has to follow the appends, which read those arrays.
    vecFreeObject(code, &d);
    return out;
}

std::string extents(DrawingRecord* drawing) {
    // The starting values are distinct and known, so an output the call leaves alone compares
    // equal only if both forms leave it alone.
    double box[4] = {1, 2, 3, 4};
    const int32_t status = vecGetExtents(drawing, &box[0], &box[1], &box[2], &box[3]);
    // Comparing the raw bytes lets equal NaNs match and tells 0.0 from -0.0, neither of which a
    // comparison of doubles would do.
    return std::to_string(status) + std::string(reinterpret_cast<const char*>(box), sizeof(box));
}

std::vector<uint8_t> pixels(DrawingRecord* drawing) {
    BitmapRecord bitmap;
    std::memset(&bitmap, 0, sizeof(bitmap));
    EXPECT_EQ(krnInitBitmap(&bitmap, 48, 40, 24), 1);
    EXPECT_EQ(krnAllocBitmap(&bitmap, 1), 1);
    DeviceContextHandle dc = krnCreateBitmapDC(&bitmap);
    EXPECT_NE(dc, nullptr);
    const int32_t rect[4] = {0, 0, 48, 40};
    // The painter takes its target area from the drawing's own rect, so this helper changes the
    // record it paints. The rectangle covers the whole 48 by 40 bitmap.
    std::memcpy(drawing->rect, rect, sizeof(rect));
    EXPECT_EQ(vecPaint(dc, drawing, 1), 1);
    // The pixels are copied out before the context and then the bitmap under it are released.
    std::vector<uint8_t> out(bitmap.pixels, bitmap.pixels + bitmap.imageSize);
    krnDeleteBitmapDC(dc);
    krnFreeBitmap(&bitmap);
    return out;
}

// A drawing of two layers, its objects kept compact or whole.
struct Drawing {
    DrawingRecord record;
    // A constructor cannot use the ASSERT macros, which return from the function, so failures here
    // are recorded with EXPECT and construction goes on.
    explicit Drawing(bool whole) {
        std::memset(&record, 0, sizeof(record));
        EXPECT_EQ(vecInit(&record), 1);
        // The form is chosen while the drawing is still empty, so every object added later is kept
        // the same way.
        EXPECT_EQ(vecTestKeepWhole(&record, whole ? 1 : 0), 1);
        for (const char* name : {"top", "bottom"}) {
            LayerRecord layer;
            std::memset(&layer, 0, sizeof(layer));
            layer.size = sizeof(layer);
            std::strncpy(layer.name, name, sizeof(layer.name) - 1);
            LayerReference reference = {0, 0};
            EXPECT_EQ(vecAddLayer(&record, &layer, &reference, 4), 1);
            // Each new layer is made active in turn, which leaves "bottom" as the active one.
            EXPECT_EQ(vecSetActiveLayer(&record, &reference), 1);
        }
    }
    ~Drawing() { vecFree(&record); }
    // The destructor frees the record, so a copied Drawing would free the same storage twice.
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
};

// The same drawing in both forms.
struct Pair {
    // Holding the drawings by pointer lets a Pair move inside a growing vector while each
    // DrawingRecord stays at its address.
    std::unique_ptr<Drawing> compact = std::make_unique<Drawing>(false);
    std::unique_ptr<Drawing> whole = std::make_unique<Drawing>(true);
};

// Compares the two forms through what a caller can observe. The counts are asserted first, because
// the loop indexes both reference lists together.
void expectSame(Pair& pair, bool paint) {
    DrawingRecord* a = &pair.compact->record;
    DrawingRecord* b = &pair.whole->record;
    ASSERT_EQ(vecObjectCount(a), vecObjectCount(b));
    const std::vector<ObjectReference> left = references(a);
    const std::vector<ObjectReference> right = references(b);
    ASSERT_EQ(left.size(), right.size());
    for (size_t i = 0; i < left.size(); ++i) {
        SCOPED_TRACE("object " + std::to_string(i));
        // References must match byte for byte, since the random test uses one taken from the
        // compact drawing to address the whole one.
        ASSERT_EQ(std::memcmp(&left[i], &right[i], sizeof(ObjectReference)), 0);
        EXPECT_EQ(vecGetObjectLayer(a, &left[i]), vecGetObjectLayer(b, &right[i]));
        char textA[4096], textB[4096];
        const int32_t lengthA = vecDescribeObject(a, &left[i], textA, sizeof(textA));
        const int32_t lengthB = vecDescribeObject(b, &right[i], textB, sizeof(textB));
        ASSERT_EQ(lengthA, lengthB);
        EXPECT_EQ(std::string(textA), std::string(textB));
        // Reads each object under every code, not just its own, so mismatched kinds and the codes
        // 0 and 15 outside the valid range must give the same status and bytes too.
        for (uint32_t code = 0; code <= 15; ++code) {
            EXPECT_EQ(readBack(a, left[i], code), readBack(b, right[i], code)) << "code " << code;
        }
    }
    EXPECT_EQ(extents(a), extents(b));
    if (paint) {
        EXPECT_EQ(pixels(a), pixels(b));
    }
}

// What a caller of the full form gets back: its own bytes of the kind's size
// with the header's size and type set, array pointers replaced by copies.
TEST(StoreEquivalence, EveryKindReadsBackAsTheCallerStoredIt) {
    Maker maker(7);
    for (uint32_t type = 1; type <= 14; ++type) {
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE("type " + std::to_string(type) + " round " + std::to_string(round));
            Drawing drawing(false);
            Input input = maker.make(type);
            ObjectReference object;
            const int32_t status =
                vecAddObject(&drawing.record, 0, type, &input.descriptor, &object);
            ASSERT_EQ(status, 1);
            // Type 4 is the polyline, 5 the Bezier curve, 6 the polygon and 13 the path: the kinds
            // whose pointers readBack clears and whose arrays it appends.
            const bool arrays = type == 4 || type == 5 || type == 6 || type == 13;
            ObjectDescriptor expected = input.descriptor;
            expected.header.size = kDescriptorSizes[type];
            expected.header.type = type;
            // readBack leaves the bytes past the kind's size as it found them.
            std::memset(expected.bytes + kDescriptorSizes[type], 0xA5,
                        sizeof(expected.bytes) - kDescriptorSizes[type]);
            if (arrays) {
                // The four kinds keep the points pointer at one offset, so PathObject's serves for
                // all. Pointers take 4 bytes in this build.
                std::memset(expected.bytes + offsetof(PathObject, points), 0, 4);
            }
            if (type == 13) {
                std::memset(expected.bytes + offsetof(PathObject, types), 0, 4);
            }
            if (type == 10 || type == 14) {
                // readBack does not clear an outline's path, so the read itself has to return null
                // there instead of the caller's pointer.
                std::memset(expected.bytes + offsetof(OutlineObject, path), 0, 4);
            }
            std::string want(reinterpret_cast<const char*>(expected.bytes), sizeof(expected));
            if (arrays && !input.points.empty()) {
                want.append(reinterpret_cast<const char*>(input.points.data()),
                            input.points.size() * sizeof(PointRecord));
            }
            if (type == 13 && !input.types.empty()) {
                want.append(reinterpret_cast<const char*>(input.types.data()), input.types.size());
            }
            // The leading text has to match what readBack writes for a successful read.
            EXPECT_EQ(readBack(&drawing.record, object, type), "status 1" + want);
        }
    }
}

// Statuses of refused descriptors are the same in both forms.
TEST(StoreEquivalence, RefusedDescriptorsAreRefusedAlike) {
    // Two points back every case that passes an array, however large its count, so a refusal has
    // to come before the array is read.
    PointRecord some[2];
    std::memset(some, 0, sizeof(some));
    uint8_t types[2] = {kPathMove, kPathLine};
    struct Case {
        const char* name;
        uint32_t type;
        // Wide enough for both -1 and 0x80000000, as some kinds have a signed count and the
        // polygon an unsigned one.
        int64_t count;
        bool points;
        bool types;
        int32_t status;
    };
    const Case cases[] = {
        {"polyline, negative count", kObjectPolyline, -1, true, false, -13},
        {"polyline, no points", kObjectPolyline, 2, false, false, -13},
        {"bezier, more points than memory", kObjectBezier, (64 << 20) + 1, true, false, -1},
        {"polygon, more points than memory", kObjectPolygon, 0x80000000ll, true, false, -1},
        {"polygon, no points", kObjectPolygon, 1, false, false, -13},
        {"path, no types", kObjectPath, 2, true, false, -13},
        {"path, negative count", kObjectPath, -5, true, true, -13},
        {"unknown type", 15, 0, false, false, -13},
        {"type zero", 0, 0, false, false, -13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        ObjectDescriptor d;
        std::memset(&d, 0, sizeof(d));
        d.polygon.points = c.points ? some : nullptr;
        // Polylines, Bezier curves and paths share these two offsets with polygons. The cast turns
        // -1 into 0xFFFFFFFF, which a signed count reads as -1 again.
        d.polygon.count = static_cast<uint32_t>(c.count);
        if (c.type == kObjectPath) {
            d.path.types = c.types ? types : nullptr;
        }
        EXPECT_EQ(vecAddObject(&pair.compact->record, 0, c.type, &d, nullptr), c.status);
        EXPECT_EQ(vecAddObject(&pair.whole->record, 0, c.type, &d, nullptr), c.status);
        // A refused object must leave nothing behind, not even an empty entry.
        EXPECT_EQ(vecObjectCount(&pair.compact->record), 0);
        EXPECT_EQ(vecObjectCount(&pair.whole->record), 0);
    }
}

// Random drawings changed at random, with copies taken along the way and
// changed on either side: after every step both forms agree.
TEST(StoreEquivalence, RandomChangesAndCopiesAgreeInBothForms) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Maker maker(seed);
        std::vector<Pair> pairs(1);
        for (int step = 0; step < 400; ++step) {
            Pair& pair = pairs[maker.below(static_cast<uint32_t>(pairs.size()))];
            DrawingRecord* a = &pair.compact->record;
            DrawingRecord* b = &pair.whole->record;
            const int32_t count = vecObjectCount(a);
            // Of ten draws, 0 to 4 add an object, 5 and 6 rotate one, 7 and 8 replace one and 9
            // copies the drawing. An empty drawing can only be added to.
            const uint32_t action = maker.below(10);
            if (action < 5 || count == 0) {
                // Add, on either layer, mostly the loader's kinds.
                static const uint32_t kKinds[] = {2, 3, 6, 8, 9,  12, 2,  8,
                                                  1, 4, 5, 7, 10, 11, 13, 14};
                const uint32_t type = kKinds[maker.below(sizeof(kKinds) / sizeof(kKinds[0]))];
                Input input = maker.make(type);
                const int32_t layer = static_cast<int32_t>(maker.below(3));
                ObjectReference left, right;
                // Zeroed so that memcmp also agrees on bytes the call does not write.
                std::memset(&left, 0, sizeof(left));
                std::memset(&right, 0, sizeof(right));
                ASSERT_EQ(vecAddObject(a, layer, type, &input.descriptor, &left),
                          vecAddObject(b, layer, type, &input.descriptor, &right));
                ASSERT_EQ(std::memcmp(&left, &right, sizeof(left)), 0);
                continue;
            }
            // The object changed is most often the last one added.
            const uint32_t index = maker.below(2) == 0 ? static_cast<uint32_t>(count - 1)
                                                       : maker.below(static_cast<uint32_t>(count));
            const ObjectReference object = references(a)[index];
            if (action < 7) {
                static const double kAngles[] = {90.0, 30.0, -45.0, 180.0, 1e-3, 720.0};
                RotationRecord turn;
                std::memset(&turn, 0, sizeof(turn));
                turn.angle = kAngles[maker.below(6)];
                PointRecord centre;
                std::memset(&centre, 0, sizeof(centre));
                // The centre may be infinite or NaN. Whether such a rotation is accepted is left
                // open here; the two forms just have to return the same status.
                centre.x = maker.coordinate();
                centre.y = maker.coordinate();
                const bool own = maker.below(2) == 0;
                ASSERT_EQ(vecRotateObject(a, &turn, &object, own ? nullptr : &centre, 0),
                          vecRotateObject(b, &turn, &object, own ? nullptr : &centre, 0));
            } else if (action < 9) {
                // Replace by another descriptor of the object's kind (code 11
                // for chords now and then); outlines with or without a path.
                uint32_t type = object.type;
                Input input = maker.make(type);
                // The descriptor was made for a chord and is only passed under the pie's code,
                // which works because make builds both kinds in one layout.
                if (type == kObjectChord && maker.below(2) == 0) {
                    type = kObjectPie;
                }
                ASSERT_EQ(vecSetObject(a, &object, type, &input.descriptor),
                          vecSetObject(b, &object, type, &input.descriptor));
                PathRecord* pathA = vecGetObjectPath(a, &object);
                PathRecord* pathB = vecGetObjectPath(b, &object);
                ASSERT_EQ(pathA == nullptr, pathB == nullptr);
                if (pathA != nullptr && pathA->count > 0) {
                    ASSERT_EQ(pathA->count, pathB->count);
                    // Edits the stored path directly, without a set call. If copies of this
                    // drawing still shared the path, their later comparison with the other form
                    // would show it.
                    pathA->points[0].x += 1.0;
                    pathB->points[0].x += 1.0;
                }
            } else if (pairs.size() < 4) {
                Pair copy;
                ASSERT_EQ(vecCopy(&copy.compact->record, a, 0), 1);
                ASSERT_EQ(vecCopy(&copy.whole->record, b, 0), 1);
                // Growing the vector may move its elements, so the reference pair must not be used
                // after this line; the rest of the step does not touch it.
                pairs.push_back(std::move(copy));
            } else {
                // Copying over a drawing that holds objects replaces them.
                Pair& target = pairs[maker.below(static_cast<uint32_t>(pairs.size()))];
                // The target may be the very pair being copied, so copying a drawing onto itself
                // must succeed and keep its objects.
                ASSERT_EQ(vecCopy(&target.compact->record, a, 0), 1);
                ASSERT_EQ(vecCopy(&target.whole->record, b, 0), 1);
            }
            if (step % 50 == 49) {
                for (Pair& each : pairs) {
                    expectSame(each, false);
                }
            }
        }
        for (Pair& each : pairs) {
            expectSame(each, true);
        }
    }
}

// A template is reused when a descriptor differs from the one that made it only
// in its geometry: every byte of every kind flipped in turn, between adds of
// the unchanged descriptor, reads back as stored in both forms.
TEST(StoreEquivalence, EveryByteOfADescriptorTellsTemplatesApart) {
    Maker maker(5);
    for (uint32_t type = 1; type <= 14; ++type) {
        SCOPED_TRACE("type " + std::to_string(type));
        Pair pair;
        Input base = maker.make(type);
        const bool arrays =
            type == 4 || type == 5 || type == 6 || type == 10 || type == 13 || type == 14;
        for (uint32_t offset = 0; offset < kDescriptorSizes[type]; ++offset) {
            // Array pointers and counts must stay what the arrays are.
            if (arrays && (offset >= 32 && offset < (type == 13 ? 44u : 40u))) {
                // A flipped bit in a count or pointer would send the kernel outside the arrays.
                // The range is bytes 32 to 39, and up to 43 for a path, which has a second
                // pointer.
                continue;
            }
            Input changed = base;
            // Flips the highest and lowest bit, so the byte always changes: 0x00 becomes 0x81 and
            // 0xC8 becomes 0x49.
            changed.descriptor.bytes[offset] ^= 0x81;
            // The copy's array pointers are the base's arrays, which stay alive.
            for (Input* input : {&base, &changed, &base}) {
                for (Drawing* drawing : {pair.compact.get(), pair.whole.get()}) {
                    // The statuses are not compared here; an object that only one form accepted
                    // would show in the counts that expectSame checks.
                    vecAddObject(&drawing->record, 0, type, &input->descriptor, nullptr);
                }
            }
        }
        expectSame(pair, false);
    }
}

// A drawing of several megabytes, whose later chunks are mapped pages of their
// own: records on either side of every chunk boundary, polygons too large for
// what is left of a chunk, a copy that outlives its source and keeps appending.
TEST(StoreEquivalence, LargeDrawingsAgreeInBothFormsAndOutliveTheirSource) {
    Maker maker(11);
    Pair pair;
    // Kinds 5, 10 and 14 are left out. Lines and circles appear twice among the 13 entries, so
    // each makes up about 2 in 13 of the objects.
    static const uint32_t kKinds[] = {2, 3, 8, 9, 12, 2, 8, 6, 1, 7, 11, 13, 4};
    for (int i = 0; i < 90000; ++i) {
        const uint32_t type = kKinds[maker.below(sizeof(kKinds) / sizeof(kKinds[0]))];
        Input input = maker.make(type);
        ASSERT_EQ(vecAddObject(&pair.compact->record, 0, type, &input.descriptor, nullptr),
                  vecAddObject(&pair.whole->record, 0, type, &input.descriptor, nullptr));
    }
    Drawing copy(false);
    ASSERT_EQ(vecCopy(&copy.record, &pair.compact->record, 0), 1);
    // From here the copy is the last holder of the objects it shared. The whole drawing receives
    // the same further objects, so it remains the reference for the copy.
    pair.compact.reset();
    for (int i = 0; i < 20000; ++i) {
        const uint32_t type = kKinds[maker.below(sizeof(kKinds) / sizeof(kKinds[0]))];
        Input input = maker.make(type);
        ASSERT_EQ(vecAddObject(&copy.record, 0, type, &input.descriptor, nullptr),
                  vecAddObject(&pair.whole->record, 0, type, &input.descriptor, nullptr));
    }
    const std::vector<ObjectReference> left = references(&copy.record);
    const std::vector<ObjectReference> right = references(&pair.whole->record);
    ASSERT_EQ(left.size(), right.size());
    for (size_t i = 0; i < left.size(); ++i) {
        // Each object is read under its own code only, as there are up to 110000 of them, and
        // ASSERT stops at the first difference instead of reporting each one.
        ASSERT_EQ(readBack(&copy.record, left[i], left[i].type),
                  readBack(&pair.whole->record, right[i], right[i].type))
            << "object " << i;
    }
    EXPECT_EQ(extents(&copy.record), extents(&pair.whole->record));
}

}  // namespace

// vecFreeObject after a read of every kind, in both forms: 1, the arrays it
// released set to null and every other byte left as the read gave it; -13 for
// a code outside 1 to 14 or no descriptor, with the descriptor untouched.
TEST(StoreEquivalence, FreeingAReadReleasesExactlyItsArrays) {
    Maker maker(11);
    for (bool whole : {false, true}) {
        for (uint32_t type = 1; type <= 14; ++type) {
            SCOPED_TRACE("type " + std::to_string(type) + (whole ? " whole" : " compact"));
            Drawing drawing(whole);
            Input input = maker.make(type);
            ObjectReference object;
            ASSERT_EQ(vecAddObject(&drawing.record, 0, type, &input.descriptor, &object), 1);
            // A chord is read back under the pie's code, so the matching free has to accept that
            // code too.
            const uint32_t code = type == kObjectChord ? static_cast<uint32_t>(kObjectPie) : type;
            ObjectDescriptor d;
            std::memset(&d, 0xA5, sizeof(d));
            ASSERT_EQ(vecGetObject(&drawing.record, &object, code, &d), 1);
            for (uint32_t other : {0u, 15u, 16u, 0xFFFFFFFFu}) {
                // The refused calls come before the real one, while the arrays are still
                // allocated, so a call that wrongly released or cleared anything would alter the
                // descriptor.
                const ObjectDescriptor before = d;
                EXPECT_EQ(vecFreeObject(other, &d), -13) << other;
                EXPECT_EQ(std::memcmp(&before, &d, sizeof(d)), 0) << other;
            }
            EXPECT_EQ(vecFreeObject(code, nullptr), -13);
            ObjectDescriptor expected = d;
            const bool arrays = type == 4 || type == 5 || type == 6 || type == 13;
            if (arrays) {
                std::memset(expected.bytes + offsetof(PathObject, points), 0, 4);
            }
            if (type == 13) {
                std::memset(expected.bytes + offsetof(PathObject, types), 0, 4);
            }
            EXPECT_EQ(vecFreeObject(code, &d), 1);
            // Compares the full descriptor, including the 0xA5 filler past the kind's size, so the
            // free may change nothing but the pointers cleared in expected.
            EXPECT_EQ(std::memcmp(&expected, &d, sizeof(d)), 0);
        }
    }
}
