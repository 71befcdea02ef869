// Objects rasterised by the painter itself.
//
// Each object becomes closed contours in image pixels, and Mask lays the
// area they cover in each pixel over the bitmap in the object's colour,
// object after object in drawing order. A filled figure is widened by half
// its stroke: the loop at that distance outside it (its edges moved out, arcs
// about its corners) is its fill and its round-joined stroke at once, exact
// where the figure does not cross itself. A line's or an arc's stroke is the
// outline its round pen sweeps. A polygon that crosses itself is filled by
// the even-odd rule and its stroke joined to the fill; strokes whose joins
// fold over themselves are sampled (mask.h). Curves are flattened to within
// kFlatness pixels, and the points of a flattened arc stand out a little, so
// that it covers the true arc's area.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "geometry.h"
#include "layered.h"
#include "mask.h"
#include "numbers.h"
#include "paint.h"

using namespace vecstate;

namespace vecpaint {

namespace {

struct Vec {
    double x;
    double y;
};

constexpr double kFlatness = 0.06;
// Points of a stroke's polyline that may still be sampled.
constexpr size_t kMostSampledPoints = 4096;

// Where the points of a flattened circular arc lie: its first direction, the
// turn from each point to the next, and the factor on the radius that gives
// the flattened arc the area of the true one.
struct ArcSteps {
    Vec first;
    double cosStep;
    double sinStep;
    double stretch;
    int32_t count;  // segments
};

// The steps of the last few arcs: boards flash the same few (the half discs
// of obrounds) again and again.
class ArcCache {
public:
    // By value: a later look-up may take the entry over.
    ArcSteps get(double start, double sweep, int32_t count) {
        uint64_t startBits = 0, sweepBits = 0;
        std::memcpy(&startBits, &start, sizeof(start));
        std::memcpy(&sweepBits, &sweep, sizeof(sweep));
        for (uint32_t i = 0; i < filled_; ++i) {
            const Entry& entry = entries_[i];
            if (entry.start == startBits && entry.sweep == sweepBits &&
                entry.steps.count == count) {
                return entry.steps;
            }
        }
        Entry& entry = entries_[next_];
        next_ = (next_ + 1) % kEntries;
        filled_ = filled_ < kEntries ? filled_ + 1 : kEntries;
        entry.start = startBits;
        entry.sweep = sweepBits;
        const double step = sweep / count;
        entry.steps = {{std::cos(start), std::sin(start)},
                       std::cos(step),
                       std::sin(step),
                       std::sqrt(step / std::sin(step)),
                       count};
        return entry.steps;
    }

private:
    static constexpr uint32_t kEntries = 16;
    struct Entry {
        uint64_t start;
        uint64_t sweep;
        ArcSteps steps;
    };
    Entry entries_[kEntries];
    uint32_t filled_ = 0;
    uint32_t next_ = 0;
};

// Whole circles of 8 k segments, k from 1 to kCircleSizes: the turn of one
// segment and the radius factor. Larger circles take 8 kCircleSizes.
constexpr int32_t kCircleSizes = 256;
struct CircleSteps {
    double cosStep[kCircleSizes];
    double sinStep[kCircleSizes];
    double stretch[kCircleSizes];
};

CircleSteps makeCircleSteps() {
    CircleSteps steps;
    for (int32_t k = 0; k < kCircleSizes; ++k) {
        const double step = 2.0 * kPi / static_cast<double>(8 * (k + 1));
        steps.cosStep[k] = std::cos(step);
        steps.sinStep[k] = std::sin(step);
        steps.stretch[k] = std::sqrt(step / std::sin(step));
    }
    return steps;
}

const CircleSteps kCircleSteps = makeCircleSteps();

// Small pads, most of a board's objects at the sizes whole boards are
// looked at: the coverage of a disc, an upright rectangle or a half disc of
// an obround painted once for its size and the phase of its place within
// the pixel to 1/32 pixel, and laid again wherever the same pad falls at
// that phase. A stamp is painted from its key alone, at a place of its own,
// so that a pad's pixels never depend on where the same stamp was first
// needed: threads and tiles give the same pixels.
constexpr double kStampPhases = 32.0;
constexpr int32_t kStampSide = 16;
constexpr uint32_t kStampSlots = 16384;  // of the paint's table, at most

enum class StampKind : uint32_t { kNone, kDisc, kRectangle, kChord, kPie };

// What a stamp is painted from: its kind, up to four sizes (pixels and
// radians) and the phase of its anchor (64 x + y, in 1/32 pixel).
struct StampKey {
    StampKind kind;
    uint32_t phase;
    double size[4];

    bool operator==(const StampKey& other) const {
        return kind == other.kind && phase == other.phase &&
               std::memcmp(size, other.size, sizeof size) == 0;
    }
};

struct Stamp {
    StampKey key;
    uint8_t coverage[kStampSide * kStampSide];  // rows from the top
    int32_t left, top, right, bottom;           // what is not zero of it
};

uint64_t hashOf(const StampKey& key) {
    uint64_t mixed = static_cast<uint64_t>(key.kind) * 0x9E3779B97F4A7C15u + key.phase;
    for (const double size : key.size) {
        uint64_t bits = 0;
        std::memcpy(&bits, &size, sizeof size);
        mixed = (mixed ^ bits ^ (bits >> 29)) * 0xBF58476D1CE4E5B9u;
    }
    return mixed >> 32;
}

// One thread's stamps, where the shared table has no room: each slot the
// last stamp that fell into it.
class StampCache {
public:
    // The slot of the stamp of `key`; `fresh` when it held another stamp, or
    // none, and is to be painted.
    Stamp* slot(const StampKey& key, uint64_t hash, bool* fresh) {
        if (slots_.empty()) {
            slots_.resize(kOwnSlots);
            for (Stamp& slot : slots_) {
                slot.key.kind = StampKind::kNone;
            }
        }
        Stamp* slot = &slots_[static_cast<size_t>(hash) & (kOwnSlots - 1)];
        *fresh = !(slot->key == key);
        slot->key = key;
        return slot;
    }

    Mask mask;  // paints the stamps
    Stamp scratch;

private:
    static constexpr uint32_t kOwnSlots = 512;
    std::vector<Stamp> slots_;
};

}  // namespace

// The stamps of one paint, shared by its threads: a slot, once a thread has
// claimed it (state 0 to 1) and painted its stamp into it (1 to 2), keeps
// that stamp for the rest of the paint, so that others read it without a
// lock. The memory comes zeroed from the system and is touched slot by slot
// as the drawing needs them.
struct StampTable {
    Stamp* slots;
    uint32_t* states;
    uint32_t mask;  // slots - 1
};

StampTable* newStampTable(size_t objects) {
    // Slots for about as many stamps as the drawing has objects: a small
    // board's stamps then lie on few pages.
    uint32_t slots = 64;
    while (slots < kStampSlots && slots < objects) {
        slots *= 2;
    }
    StampTable* table = new StampTable;
    table->mask = slots - 1;
    table->slots = static_cast<Stamp*>(std::calloc(slots, sizeof(Stamp)));
    table->states = static_cast<uint32_t*>(std::calloc(slots, sizeof(uint32_t)));
    if (table->slots == nullptr || table->states == nullptr) {
        std::free(table->slots);
        std::free(table->states);
        delete table;
        throw std::bad_alloc();
    }
    return table;
}

void deleteStampTable(StampTable* table) {
    if (table != nullptr) {
        std::free(table->slots);
        std::free(table->states);
        delete table;
    }
}

namespace {}  // namespace

// What one thread keeps from object to object.
struct Painter {
    StampTable* shared;  // the paint's, or null
    StampCache stamps;
    Mask mask;
    ArcCache arcs;
    std::vector<Vec> given;    // a polygon's points
    std::vector<Vec> corners;  // the same without repeats, turning left
    std::vector<Vec> path;     // one subpath of a figure
    std::vector<uint32_t> order;
    std::vector<double> lows;
    // Whether the polygon being painted crosses itself, once found, for the
    // other tiles it touches (0 until then).
    std::atomic<uint8_t>* crossing;
    Figure figure;
    // The tile being painted front to back, when it is.
    Layered layers;
    bool layered = false;
};

static Vec turnLeft(Vec u) {
    return {-u.y, u.x};
}

// The unit normal on the right of the direction from a to b: outward, as the
// contours turn left (counterclockwise in image coordinates); null for points
// that coincide.
static Vec rightNormal(Vec a, Vec b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0.0)) {
        return {0.0, 0.0};
    }
    return {dy / length, -dx / length};
}

// Segments for an arc of `sweep` radians on a radius of r pixels: enough
// that no chord strays more than kFlatness from the arc, and none turns
// more than an eighth of a circle (the radius factor holds for small turns).
static int32_t arcSegments(double r, double sweep) {
    const double count =
        ceilOf(std::fabs(sweep) * greater(std::sqrt(r / (8.0 * kFlatness)), 4.0 / kPi));
    return count < 1.0 ? 1 : (count > 65536.0 ? 65536 : static_cast<int32_t>(count));
}

static Vec rotate(Vec u, double c, double s) {
    return {u.x * c - u.y * s, u.x * s + u.y * c};
}

// The points of an arc about c of radius r through the steps, from its start
// (or backwards from its end), each joined to the last; the direction after
// the last point in `end`.
static void arcPoints(Mask* mask, Vec c, double r, const ArcSteps& a, bool backwards, Vec* end) {
    const double radius = r * a.stretch;
    Vec u = a.first;
    if (!backwards) {
        mask->lineTo(c.x + radius * u.x, c.y + radius * u.y);
        for (int32_t i = 0; i < a.count; ++i) {
            u = rotate(u, a.cosStep, a.sinStep);
            mask->lineTo(c.x + radius * u.x, c.y + radius * u.y);
        }
        *end = u;
        return;
    }
    for (int32_t i = 0; i < a.count; ++i) {
        u = rotate(u, a.cosStep, a.sinStep);
    }
    *end = u;
    mask->lineTo(c.x + radius * u.x, c.y + radius * u.y);
    for (int32_t i = 0; i < a.count; ++i) {
        u = rotate(u, a.cosStep, -a.sinStep);
        mask->lineTo(c.x + radius * u.x, c.y + radius * u.y);
    }
}

// A whole circle about c of radius r as one contour.
static void disc(Mask* mask, Vec c, double r, bool backwards = false) {
    const double needed = 2.0 * kPi * std::sqrt(r / (8.0 * kFlatness)) / 8.0;
    const int32_t k =
        needed <= 1.0 ? 0
                      : (needed >= kCircleSizes ? kCircleSizes - 1 : static_cast<int32_t>(needed));
    const int32_t count = 8 * (k + 1);
    const double radius = r * kCircleSteps.stretch[k];
    const double sine = backwards ? -kCircleSteps.sinStep[k] : kCircleSteps.sinStep[k];
    Vec u = {1.0, 0.0};
    mask->moveTo(c.x + radius, c.y);
    for (int32_t i = 1; i < count; ++i) {
        u = rotate(u, kCircleSteps.cosStep[k], sine);
        mask->lineTo(c.x + radius * u.x, c.y + radius * u.y);
    }
}

// Halvings of a turn of at most half a circle (its cosine) until each part's
// chord keeps within kFlatness of the arc on a radius of r pixels; the
// cosine of a part's turn in `part`.
static int turnDepth(double cosine, double r, double* part) {
    const double half = 1.0 - kFlatness / r;  // the cosine of half a part's turn
    const double limit = r > 2.0 * kFlatness ? 2.0 * half * half - 1.0 : 0.0;
    int depth = 0;
    while (cosine < limit && depth < 12) {
        cosine = std::sqrt(0.5 * (1.0 + cosine));
        ++depth;
    }
    *part = cosine;
    return depth;
}

// The points strictly between p + r u and p + r v on the arc between them,
// halving the turn `depth` times, at `stretch` times the radius.
static void turnPoints(Mask* mask, Vec p, Vec u, Vec v, double r, int depth) {
    if (depth == 0) {
        return;
    }
    const Vec w = {u.x + v.x, u.y + v.y};
    const double length = std::sqrt(w.x * w.x + w.y * w.y);
    const Vec m = length > 1e-9 ? Vec{w.x / length, w.y / length} : turnLeft(u);
    turnPoints(mask, p, u, m, r, depth - 1);
    mask->lineTo(p.x + r * m.x, p.y + r * m.y);
    turnPoints(mask, p, m, v, r, depth - 1);
}

// The radius of the points between the ends of an arc flattened into k
// parts of a turn whose cosine is `part`, so that the flattened arc has the
// area of the true one.
static double stretched(double r, double part, int32_t k) {
    return k < 2 ? r : r * (1.0 + k * (1.0 - part) / (6.0 * (k - 1)));
}

// The round corner of a widened figure: the arc of radius r about p from
// p + r u turning left to p + r v (at most half a turn).
static void corner(Mask* mask, Vec p, Vec u, Vec v, double r) {
    mask->lineTo(p.x + r * u.x, p.y + r * u.y);
    double part = 1.0;
    const int depth = turnDepth(u.x * v.x + u.y * v.y, r, &part);
    turnPoints(mask, p, u, v, stretched(r, part, 1 << depth), depth);
    mask->lineTo(p.x + r * v.x, p.y + r * v.y);
}

// The half disc at the end of a stroke: from p + h n round to p - h n.
static void roundEnd(Mask* mask, Vec p, Vec n, double h) {
    const Vec d = turnLeft(n);
    double part = 1.0;
    const int depth = turnDepth(0.0, h, &part);
    const double r = stretched(h, part, 2 << depth);
    mask->lineTo(p.x + h * n.x, p.y + h * n.y);
    turnPoints(mask, p, n, d, r, depth);
    mask->lineTo(p.x + r * d.x, p.y + r * d.y);
    turnPoints(mask, p, d, {-n.x, -n.y}, r, depth);
    mask->lineTo(p.x - h * n.x, p.y - h * n.y);
}

// Where a stroke's side turns at a vertex p, from the offset p + h u to the
// offset p + h v: round on the outer side (a turn to the left, or straight
// back). On the inner side the offsets cross: where the edges either side
// (`before` and `after` long) reach past the crossing, the side turns there;
// else it runs through the vertex itself, folding over.
static void join(Mask* mask, Vec p, Vec u, Vec v, double h, double before = 0.0,
                 double after = 0.0) {
    const double cross = u.x * v.y - u.y * v.x;
    const double dot = u.x * v.x + u.y * v.y;
    if (cross >= -1e-12 && dot < 0.0) {  // straight back: half a turn
        const Vec m = turnLeft(u);
        corner(mask, p, u, m, h);
        corner(mask, p, m, v, h);
    } else if (cross > 1e-12) {
        corner(mask, p, u, v, h);
    } else if (cross < -1e-12) {
        const double reach = h * -cross / (1.0 + dot);  // from the vertex along either edge
        if (reach < before && reach < after) {
            const double k = h / (1.0 + dot);
            mask->lineTo(p.x + k * (u.x + v.x), p.y + k * (u.y + v.y));
            return;
        }
        mask->lineTo(p.x + h * u.x, p.y + h * u.y);
        mask->lineTo(p.x, p.y);
        mask->lineTo(p.x + h * v.x, p.y + h * v.y);
    }
}

// The right side of a polyline (points without repeats, at least two) at
// distance h, forwards or backwards, from the offset of its first segment's
// start to that of its last segment's end, turning at the vertices between.
template <typename At>
static void side(Mask* mask, size_t n, const At& at, double h) {
    Vec normal = rightNormal(at(0), at(1));
    mask->lineTo(at(0).x + h * normal.x, at(0).y + h * normal.y);
    for (size_t i = 1; i + 1 < n; ++i) {
        const Vec next = rightNormal(at(i), at(i + 1));
        join(mask, at(i), normal, next, h);
        normal = next;
    }
    mask->lineTo(at(n - 1).x + h * normal.x, at(n - 1).y + h * normal.y);
}

// The closed loop at distance h on the right of a closed polygon (points
// without repeats, the closing one included, at least three): for a polygon
// that turns left and does not cross itself, the outline of its fill and its
// round-joined stroke together.
static void offsetLoop(Mask* mask, const Vec* p, size_t n, double h, bool backwards = false) {
    const auto at = [&](size_t i) { return backwards ? p[(n - i % n) % n] : p[i % n]; };
    const auto length = [](Vec a, Vec b) { return std::hypot(b.x - a.x, b.y - a.y); };
    Vec normal = rightNormal(at(n - 1), at(0));
    double before = length(at(n - 1), at(0));
    mask->moveTo(at(0).x + h * normal.x, at(0).y + h * normal.y);
    for (size_t i = 0; i < n; ++i) {
        const Vec next = rightNormal(at(i), at(i + 1));
        const double after = length(at(i), at(i + 1));
        join(mask, at(i), normal, next, h, before, after);
        mask->lineTo(at(i + 1).x + h * next.x, at(i + 1).y + h * next.y);
        normal = next;
        before = after;
    }
}

// The stroke of a polyline (points without repeats) with round joins and
// ends, as its own part: one contour round an open polyline, a loop on each
// side of a closed one; a disc for a single point.
static void strokePolyline(Mask* mask, const Vec* p, size_t n, bool closed, double h) {
    if (n == 0) {
        return;
    }
    // Joins fold a stroke over itself: then its inside is sampled (summed for
    // very long polylines, where sampling every edge could take long).
    mask->beginPart(FillRule::kNonZero, n > 2 && n <= kMostSampledPoints);
    if (n == 1) {
        disc(mask, p[0], h);
        return;
    }
    if (closed && n > 2) {
        offsetLoop(mask, p, n, h);
        offsetLoop(mask, p, n, h, true);
        return;
    }
    const Vec start = rightNormal(p[0], p[1]);
    const Vec end = rightNormal(p[n - 2], p[n - 1]);
    mask->moveTo(p[0].x + h * start.x, p[0].y + h * start.y);
    side(
        mask, n, [&](size_t i) { return p[i]; }, h);
    roundEnd(mask, p[n - 1], end, h);
    side(
        mask, n, [&](size_t i) { return p[n - 1 - i]; }, h);
    roundEnd(mask, p[0], {-start.x, -start.y}, h);
}

// The stroke of a segment with round ends; a disc where the ends coincide.
static void stadium(Mask* mask, Vec a, Vec b, double h) {
    const Vec ends[2] = {a, b};
    strokePolyline(mask, ends, a.x == b.x && a.y == b.y ? 1 : 2, false, h);
}

// The points without repeats in `out` (the closing one left out when the
// polyline is closed).
static void withoutRepeats(const Vec* in, size_t count, bool closed, std::vector<Vec>* out) {
    out->clear();
    for (size_t i = 0; i < count; ++i) {
        if (out->empty() || in[i].x != out->back().x || in[i].y != out->back().y) {
            out->push_back(in[i]);
        }
    }
    while (closed && out->size() > 1 && out->back().x == out->front().x &&
           out->back().y == out->front().y) {
        out->pop_back();
    }
}

// Twice the signed area of a closed polygon: positive when it turns left.
// Taken about its first point, so that a polygon far smaller than its
// distance from the origin keeps the sign of its area.
static double twiceArea(const Vec* p, size_t n) {
    double area = 0.0;
    for (size_t i = 1; i + 1 < n; ++i) {
        const double ax = p[i].x - p[0].x, ay = p[i].y - p[0].y;
        const double bx = p[i + 1].x - p[0].x, by = p[i + 1].y - p[0].y;
        area += ax * by - bx * ay;
    }
    return area;
}

// Whether a closed polygon turning left is convex: never turning right, and
// going round once (a star turns one way too, but goes round more than once:
// the signs of its edges' x and y change more than twice).
static bool isConvex(const Vec* p, size_t n) {
    int changesX = 0, changesY = 0;
    double lastX = 0.0, lastY = 0.0;
    for (size_t i = 0; i <= n; ++i) {
        const Vec& a = p[i % n];
        const Vec& b = p[(i + 1) % n];
        const Vec& c = p[(i + 2) % n];
        const double ex = b.x - a.x, ey = b.y - a.y;
        const double fx = c.x - b.x, fy = c.y - b.y;
        if (ex * fy - ey * fx <
            -1e-12 * (std::fabs(ex) + std::fabs(ey)) * (std::fabs(fx) + std::fabs(fy))) {
            return false;
        }
        if (ex != 0.0) {
            changesX += i > 0 && lastX != 0.0 && (ex > 0.0) != (lastX > 0.0) ? 1 : 0;
            lastX = ex;
        }
        if (ey != 0.0) {
            changesY += i > 0 && lastY != 0.0 && (ey > 0.0) != (lastY > 0.0) ? 1 : 0;
            lastY = ey;
        }
    }
    return changesX <= 2 && changesY <= 2;
}

enum class Crossing { kNone, kSome, kUnknown };

// Whether two edges of a closed polygon cross each other (touching, or
// running along each other as the cut of a region into its hole does, is no
// crossing). Edges are swept by their lowest y; unknown when that takes more
// than a few dozen tests an edge, as for many edges side by side.
static Crossing crossesItself(const Vec* p, size_t n, std::vector<uint32_t>* order,
                              std::vector<double>* lows) {
    lows->resize(2 * n);
    double* low = lows->data();
    double* high = low + n;
    order->resize(n);
    for (size_t i = 0; i < n; ++i) {
        const double a = p[i].y, b = p[(i + 1) % n].y;
        low[i] = a < b ? a : b;
        high[i] = a < b ? b : a;
        (*order)[i] = static_cast<uint32_t>(i);
    }
    std::sort(order->begin(), order->end(),
              [&](uint32_t a, uint32_t b) { return low[a] < low[b]; });
    const auto side = [](Vec a, Vec b, Vec c) {
        const double t = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        return t > 0.0 ? 1 : (t < 0.0 ? -1 : 0);
    };
    std::vector<uint32_t> active;
    double budget = 64.0 * static_cast<double>(n) + 65536.0;
    for (const uint32_t e : *order) {
        const double top = low[e];
        size_t kept = 0;
        for (const uint32_t a : active) {
            if (high[a] >= top) {
                active[kept++] = a;
            }
        }
        active.resize(kept);
        const Vec a0 = p[e], a1 = p[(e + 1) % n];
        const double aLeft = a0.x < a1.x ? a0.x : a1.x, aRight = a0.x < a1.x ? a1.x : a0.x;
        budget -= static_cast<double>(active.size());
        if (budget < 0.0) {
            return Crossing::kUnknown;
        }
        for (const uint32_t f : active) {
            if ((f + 1) % n == e || (e + 1) % n == f) {
                continue;  // neighbours share a vertex
            }
            const Vec b0 = p[f], b1 = p[(f + 1) % n];
            if ((b0.x < aLeft && b1.x < aLeft) || (b0.x > aRight && b1.x > aRight)) {
                continue;
            }
            if (side(a0, a1, b0) * side(a0, a1, b1) < 0 &&
                side(b0, b1, a0) * side(b0, b1, a1) < 0) {
                return Crossing::kSome;
            }
        }
        active.push_back(e);
    }
    return Crossing::kNone;
}

// A filled polygon and its stroke, in one colour: the loop outside it at
// distance h when it does not cross itself; else its fill by the even-odd
// rule and its stroke, joined.
static void filledPolygon(Mask* mask, const Vec* in, size_t count, double h,
                          std::vector<Vec>* points, std::vector<uint32_t>* scratch,
                          std::vector<double>* lows, std::atomic<uint8_t>* known) {
    withoutRepeats(in, count, true, points);
    Vec* p = points->data();
    const size_t n = points->size();
    if (n <= 2) {
        strokePolyline(mask, p, n, false, h);
        return;
    }
    const double area = twiceArea(p, n);
    if (area < 0.0) {
        std::reverse(p, p + n);
    }
    if (area != 0.0 && isConvex(p, n)) {
        mask->beginPart(FillRule::kNonZero);
        offsetLoop(mask, p, n, h);
        return;
    }
    Crossing crossing = Crossing::kSome;
    if (area != 0.0) {
        const uint8_t found = known != nullptr ? known->load(std::memory_order_relaxed) : 0;
        crossing =
            found != 0 ? static_cast<Crossing>(found - 1) : crossesItself(p, n, scratch, lows);
        if (known != nullptr && found == 0) {
            known->store(static_cast<uint8_t>(static_cast<uint8_t>(crossing) + 1),
                         std::memory_order_relaxed);
        }
    }
    if (crossing == Crossing::kNone) {
        mask->beginPart(FillRule::kNonZero);
        offsetLoop(mask, p, n, h);
        return;
    }
    // Sampled, as fill and stroke join exactly so; summed when the polygon is
    // too large to tell, where sampling could take long.
    mask->beginPart(FillRule::kEvenOdd, crossing == Crossing::kSome);
    mask->moveTo(p[0].x, p[0].y);
    for (size_t i = 1; i < n; ++i) {
        mask->lineTo(p[i].x, p[i].y);
    }
    strokePolyline(mask, p, n, true, h);
}

static Vec toPixel(const Mapping& m, double x, double y) {
    return {toPixelX(m, x), toPixelY(m, y)};
}

// An arc of the drawing (degrees, counterclockwise with y up) as image
// angles: from `start` through `sweep` radians, turning left in the image's
// coordinates; the sweep clamped to a whole turn. False for no sweep.
static bool imageArc(double startDegrees, double sweepDegrees, double* start, double* sweep) {
    sweepDegrees = std::fmax(-360.0, std::fmin(360.0, sweepDegrees));
    if (!(sweepDegrees != 0.0)) {
        return false;
    }
    startDegrees = std::fmod(startDegrees, 360.0);
    // y points down in the image: the drawing's angle a lies at -a there.
    const double low = sweepDegrees > 0.0 ? startDegrees + sweepDegrees : startDegrees;
    *start = -low * (kPi / 180.0);
    *sweep = std::fabs(sweepDegrees) * (kPi / 180.0);
    return true;
}

// The stroke of an arc of radius r > h with round ends: the outer arc, the
// end's half disc, the inner arc back and the start's half disc.
static void arcBand(Painter* p, Vec c, double r, double h, double start, double sweep) {
    Mask* mask = &p->mask;
    const ArcSteps outer = p->arcs.get(start, sweep, arcSegments(r + h, sweep));
    const ArcSteps inner = p->arcs.get(start, sweep, arcSegments(r - h, sweep));
    mask->beginPart(FillRule::kNonZero);
    const Vec first = outer.first;
    mask->moveTo(c.x + (r + h) * outer.stretch * first.x, c.y + (r + h) * outer.stretch * first.y);
    Vec end = first;
    arcPoints(mask, c, r + h, outer, false, &end);
    roundEnd(mask, {c.x + r * end.x, c.y + r * end.y}, end, h);
    Vec ignored = end;
    arcPoints(mask, c, r - h, inner, true, &ignored);
    roundEnd(mask, {c.x + r * first.x, c.y + r * first.y}, {-first.x, -first.y}, h);
}

static void ring(Mask* mask, Vec c, double r, double h) {
    mask->beginPart(FillRule::kNonZero);
    disc(mask, c, r + h);
    if (r > h) {
        disc(mask, c, r - h, true);
    }
}

// A flattened arc's points, its ends included, in `points`.
static void arcPolyline(Painter* p, Vec c, double r, double start, double sweep) {
    const ArcSteps a = p->arcs.get(start, sweep, arcSegments(r, sweep));
    p->path.clear();
    Vec u = a.first;
    const double radius = r * a.stretch;
    p->path.push_back({c.x + radius * u.x, c.y + radius * u.y});
    for (int32_t i = 0; i < a.count; ++i) {
        u = rotate(u, a.cosStep, a.sinStep);
        p->path.push_back({c.x + radius * u.x, c.y + radius * u.y});
    }
}

// A chord's circular segment, or a pie's sector of at most half a turn,
// widened by h: both are convex.
static void roundedChordOrPie(Mask* mask, ArcCache* arcs, Vec c, double r, double h, double start,
                              double sweep, bool pie) {
    const ArcSteps a = arcs->get(start, sweep, arcSegments(r + h, sweep));
    Vec end = a.first;
    for (int32_t i = 0; i < a.count; ++i) {
        end = rotate(end, a.cosStep, a.sinStep);
    }
    const Vec first = a.first;
    const Vec atStart = {c.x + r * first.x, c.y + r * first.y};
    const Vec atEnd = {c.x + r * end.x, c.y + r * end.y};
    mask->beginPart(FillRule::kNonZero);
    if (!pie) {
        const Vec across = rightNormal(atEnd, atStart);
        if (across.x == 0.0 && across.y == 0.0) {
            disc(mask, c, r + h);
            return;
        }
        mask->moveTo(atStart.x + h * first.x, atStart.y + h * first.y);
        arcPoints(mask, c, r + h, a, false, &end);
        corner(mask, atEnd, end, across, h);
        mask->lineTo(atStart.x + h * across.x, atStart.y + h * across.y);
        corner(mask, atStart, across, first, h);
        return;
    }
    const Vec out = {first.y, -first.x};  // right of the edge from the centre out
    const Vec in = {-end.y, end.x};       // right of the edge back to the centre
    mask->moveTo(c.x + h * out.x, c.y + h * out.y);
    mask->lineTo(atStart.x + h * out.x, atStart.y + h * out.y);
    corner(mask, atStart, out, first, h);
    arcPoints(mask, c, r + h, a, false, &end);
    corner(mask, atEnd, end, in, h);
    mask->lineTo(c.x + h * in.x, c.y + h * in.y);
    corner(mask, c, in, out, h);
}

// Whether the object is painted in one colour: its fill, when it has one,
// in its pen's. `filled` tells whether it has a fill.
static bool inOneColour(const KernelObject& object, bool* filled) {
    const BrushRecord* brush = brushOf(object);
    *filled = brush != nullptr && brush->style != kBrushHollow;
    return !*filled || (brush->colour & 0x00FFFFFFu) == (penOf(object).colour & 0x00FFFFFFu);
}

// Adds the contours of the object's fill and stroke to the mask when it is
// of a kind drawn here in one colour; false for the others.
static bool addShapes(const KernelObject& object, const Mapping& mapping, Painter* p) {
    bool filled = false;
    if (!inOneColour(object, &filled)) {
        return false;
    }
    const double h = strokePixels(object, mapping) / 2.0;
    const double scale = mapping.scale;
    const ObjectDescriptor& d = object.descriptor;
    Mask* mask = &p->mask;
    switch (object.type) {
        case kObjectPoint:
            mask->beginPart(FillRule::kNonZero);
            disc(mask, toPixel(mapping, d.point.position.x, d.point.position.y), h);
            return true;
        case kObjectLine:
            stadium(mask, toPixel(mapping, d.line.start.x, d.line.start.y),
                    toPixel(mapping, d.line.end.x, d.line.end.y), h);
            return true;
        case kObjectRectangle: {
            const Vec a = toPixel(mapping, d.rectangle.corner1.x, d.rectangle.corner1.y);
            const Vec b = toPixel(mapping, d.rectangle.corner2.x, d.rectangle.corner2.y);
            const Vec corners[4] = {a, {b.x, a.y}, b, {a.x, b.y}};
            if (filled) {
                filledPolygon(mask, corners, 4, h, &p->corners, &p->order, &p->lows, p->crossing);
            } else {
                withoutRepeats(corners, 4, true, &p->corners);
                strokePolyline(mask, p->corners.data(), p->corners.size(), true, h);
            }
            return true;
        }
        case kObjectPolygon: {
            p->given.resize(object.points.size());
            for (size_t i = 0; i < object.points.size(); ++i) {
                p->given[i] = toPixel(mapping, object.points[i].x, object.points[i].y);
            }
            if (filled) {
                filledPolygon(mask, p->given.data(), p->given.size(), h, &p->corners, &p->order,
                              &p->lows, p->crossing);
            } else {
                withoutRepeats(p->given.data(), p->given.size(), true, &p->corners);
                strokePolyline(mask, p->corners.data(), p->corners.size(), true, h);
            }
            return true;
        }
        case kObjectCircle: {
            const Vec c = toPixel(mapping, d.circle.centre.x, d.circle.centre.y);
            const double r = std::fabs(d.circle.radius) * scale;
            if (filled) {
                mask->beginPart(FillRule::kNonZero);
                disc(mask, c, r + h);
            } else {
                ring(mask, c, r, h);
            }
            return true;
        }
        case kObjectArc: {
            const Vec c = toPixel(mapping, d.arc.centre.x, d.arc.centre.y);
            const double r = std::fabs(d.arc.radius) * scale;
            double start = 0.0, sweep = 0.0;
            if (!imageArc(d.arc.startAngle, d.arc.sweepAngle, &start, &sweep)) {
                return false;
            }
            if (sweep >= 2.0 * kPi) {
                ring(mask, c, r, h);
                return true;
            }
            // Its ends apart by more than the pen, so that the outline does not
            // cross itself; else the union of its segments' strokes.
            const double gap = 2.0 * r * std::sin(std::fmin(kPi, 2.0 * kPi - sweep) / 2.0);
            if (r > h && (sweep <= kPi || gap > 2.0 * h + 2.0)) {
                arcBand(p, c, r, h, start, sweep);
            } else {
                arcPolyline(p, c, r, start, sweep);
                withoutRepeats(p->path.data(), p->path.size(), false, &p->corners);
                strokePolyline(mask, p->corners.data(), p->corners.size(), false, h);
            }
            return true;
        }
        case kObjectPie:
        case kObjectChord: {
            if (!filled) {
                return false;
            }
            const bool pie = object.type == kObjectPie;
            const Vec c = toPixel(mapping, d.chord.centre.x, d.chord.centre.y);
            const double r = std::fabs(d.chord.radius) * scale;
            double start = 0.0, sweep = 0.0;
            if (!imageArc(d.chord.startAngle, d.chord.sweepAngle, &start, &sweep) ||
                (pie && sweep > kPi)) {
                return false;
            }
            if (sweep >= 2.0 * kPi || r == 0.0) {
                mask->beginPart(FillRule::kNonZero);
                disc(mask, c, r + h);
                return true;
            }
            roundedChordOrPie(mask, &p->arcs, c, r, h, start, sweep, pie);
            return true;
        }
        default:
            return false;
    }
}

// A figure flattened: its subpaths' points in `path`, where each subpath
// begins, and whether it is closed.
struct Flattened {
    std::vector<uint32_t> starts;
    std::vector<uint8_t> closed;
};

static void flatten(const Figure& figure, std::vector<Vec>* path, Flattened* flat) {
    path->clear();
    flat->starts.clear();
    flat->closed.clear();
    Vec start = {0.0, 0.0};
    bool open = false;  // a subpath has points
    const auto begin = [&](Vec at) {
        flat->starts.push_back(static_cast<uint32_t>(path->size()));
        flat->closed.push_back(0);
        path->push_back(at);
        open = true;
    };
    for (const FigureStep& step : figure.steps) {
        switch (step.op) {
            case kFigureMove:
                start = {step.v[0], step.v[1]};
                begin(start);
                break;
            case kFigureLine:
                if (!open) {
                    begin(start);  // after a close, from the subpath's start
                }
                path->push_back({step.v[0], step.v[1]});
                break;
            case kFigureCurve: {
                if (!open) {
                    begin(start);
                }
                const Vec a = path->back();
                const Vec b = {step.v[0], step.v[1]};
                const Vec c = {step.v[2], step.v[3]};
                const Vec e = {step.v[4], step.v[5]};
                // In n even steps a cubic strays from its chords by at most
                // 3/4 of its control polygon's largest second difference / n^2.
                const double bend = std::fmax(std::hypot(a.x - 2 * b.x + c.x, a.y - 2 * b.y + c.y),
                                              std::hypot(b.x - 2 * c.x + e.x, b.y - 2 * c.y + e.y));
                const double wanted = std::ceil(std::sqrt(0.75 * bend / kFlatness));
                const int32_t count =
                    wanted < 1.0 ? 1 : (wanted > 4096.0 ? 4096 : static_cast<int32_t>(wanted));
                for (int32_t i = 1; i <= count; ++i) {
                    const double t = static_cast<double>(i) / count, u = 1.0 - t;
                    const double w0 = u * u * u, w1 = 3.0 * u * u * t, w2 = 3.0 * u * t * t,
                                 w3 = t * t * t;
                    path->push_back({w0 * a.x + w1 * b.x + w2 * c.x + w3 * e.x,
                                     w0 * a.y + w1 * b.y + w2 * c.y + w3 * e.y});
                }
                break;
            }
            case kFigureClose:
                if (open) {
                    flat->closed.back() = 1;
                    open = false;
                }
                break;
        }
    }
}

// Paints a figure the canvas painter would fill and stroke: its fill by the
// even-odd rule (with its stroke, when it is one closed subpath that does not
// cross itself, as the loop outside it), then its stroke, each subpath's
// stroke with round joins and ends. Front to back, a stroke of its own
// colour is laid before the fill it lies over.
static void paintFigureCoverage(BitmapRecord* bitmap, const Figure& figure, Painter* p) {
    Mask* mask = &p->mask;
    Flattened flat;
    flatten(figure, &p->path, &flat);
    const size_t subpaths = flat.starts.size();
    const auto subpath = [&](size_t i, bool closed) {
        const size_t first = flat.starts[i];
        const size_t end = i + 1 < subpaths ? flat.starts[i + 1] : p->path.size();
        withoutRepeats(p->path.data() + first, end - first, closed, &p->corners);
    };
    const double h = figure.strokeWidth / 2.0;
    const auto evenOddFill = [&]() {
        mask->beginPart(FillRule::kEvenOdd);
        for (size_t i = 0; i < subpaths; ++i) {
            subpath(i, true);
            for (size_t k = 0; k < p->corners.size(); ++k) {
                if (k == 0) {
                    mask->moveTo(p->corners[k].x, p->corners[k].y);
                } else {
                    mask->lineTo(p->corners[k].x, p->corners[k].y);
                }
            }
        }
    };
    const auto strokes = [&]() {
        for (size_t i = 0; i < subpaths; ++i) {
            const bool closed = flat.closed[i] != 0;
            subpath(i, closed);
            strokePolyline(mask, p->corners.data(), p->corners.size(), closed, h);
        }
    };
    const auto lay = [&](uint32_t colour) {
        if (mask->finite()) {
            mask->blend(bitmap, colour);
        }
    };
    if (figure.fill && figure.stroke && figure.fillColour != figure.strokeColour) {
        if (p->layered) {
            strokes();
            lay(figure.strokeColour);
            evenOddFill();
            lay(figure.fillColour);
        } else {
            evenOddFill();
            lay(figure.fillColour);
            strokes();
            lay(figure.strokeColour);
        }
        return;
    }
    if (figure.fill && figure.stroke && subpaths == 1) {
        filledPolygon(mask, p->path.data(), p->path.size(), h, &p->given, &p->order, &p->lows,
                      p->crossing);
    } else {
        if (figure.fill) {
            evenOddFill();
        }
        if (figure.stroke) {
            strokes();
        }
    }
    lay(figure.stroke ? figure.strokeColour : figure.fillColour);
}

// Where a stamp's anchor lies in it: a disc's or a half disc's centre, a
// rectangle's corner of least x and y.
static double stampAnchor(StampKind kind) {
    return kind == StampKind::kRectangle ? 2.0 : kStampSide / 2.0;
}

// The stamp of a small pad: what vecPaint lays for it, and where (image
// pixels, the anchor's). False for objects that are no such pad.
static bool stampOf(const KernelObject& object, const Mapping& mapping, StampKey* key, Vec* at) {
    bool filled = false;
    if (!inOneColour(object, &filled)) {
        return false;
    }
    const double h = strokePixels(object, mapping) / 2.0;
    const double scale = mapping.scale;
    const ObjectDescriptor& d = object.descriptor;
    std::memset(key, 0, sizeof *key);
    const double reach = kStampSide / 2.0 - 2.0;  // of a disc or a half disc
    switch (object.type) {
        case kObjectPoint:
            *key = {StampKind::kDisc, 0, {h, 0.0, 0.0, 0.0}};
            *at = toPixel(mapping, d.point.position.x, d.point.position.y);
            return h <= reach;
        case kObjectCircle: {
            const double r = std::fabs(d.circle.radius) * scale + h;
            *key = {StampKind::kDisc, 0, {r, 0.0, 0.0, 0.0}};
            *at = toPixel(mapping, d.circle.centre.x, d.circle.centre.y);
            return filled && r <= reach;
        }
        case kObjectRectangle: {
            const double x1 = d.rectangle.corner1.x, x2 = d.rectangle.corner2.x;
            const double y1 = d.rectangle.corner1.y, y2 = d.rectangle.corner2.y;
            const double w = std::fabs(x2 - x1) * scale, t = std::fabs(y2 - y1) * scale;
            *key = {StampKind::kRectangle, 0, {w, t, h, 0.0}};
            // y goes down in the image: the top edge is the one of greater y.
            *at = toPixel(mapping, lesser(x1, x2), greater(y1, y2));
            const double room = kStampSide - 2.0 * stampAnchor(StampKind::kRectangle);
            return filled && w > 0.0 && t > 0.0 && h <= 1.5 && w + 2.0 * h <= room &&
                   t + 2.0 * h <= room;
        }
        case kObjectPie:
        case kObjectChord: {
            const bool pie = object.type == kObjectPie;
            const double r = std::fabs(d.chord.radius) * scale;
            double start = 0.0, sweep = 0.0;
            if (!filled || !imageArc(d.chord.startAngle, d.chord.sweepAngle, &start, &sweep) ||
                (pie && sweep > kPi) || sweep >= 2.0 * kPi || r == 0.0) {
                return false;
            }
            *key = {pie ? StampKind::kPie : StampKind::kChord, 0, {r, h, start, sweep}};
            *at = toPixel(mapping, d.chord.centre.x, d.chord.centre.y);
            return r + h <= reach;
        }
        default:
            return false;
    }
}

// Paints the stamp of `key` from its key alone, its anchor at the phase's
// place.
static void paintStamp(Stamp* stamp, Painter* p) {
    const StampKey& key = stamp->key;
    const double anchor = stampAnchor(key.kind);
    const Vec at = {anchor + (key.phase / 64) / kStampPhases,
                    anchor + (key.phase % 64) / kStampPhases};
    // Painted white over black in a bitmap of its own: each channel is then
    // the coverage level.
    constexpr int32_t kRowBytes = kStampSide * 3;
    uint8_t pixels[kRowBytes * kStampSide];
    std::memset(pixels, 0, sizeof pixels);
    BitmapRecord own;
    std::memset(&own, 0, sizeof own);
    own.width = kStampSide;
    own.height = kStampSide;
    own.bitsPerPixel = 24;
    own.bytesPerRow = kRowBytes;
    own.pixels = pixels;
    own.imageSize = sizeof pixels;
    Mask* mask = &p->stamps.mask;
    mask->begin(0, 0, kStampSide, kStampSide);
    switch (key.kind) {
        case StampKind::kDisc:
            mask->beginPart(FillRule::kNonZero);
            disc(mask, at, key.size[0]);
            break;
        case StampKind::kRectangle: {
            const double w = key.size[0], t = key.size[1];
            const Vec corners[4] = {at, {at.x + w, at.y}, {at.x + w, at.y + t}, {at.x, at.y + t}};
            filledPolygon(mask, corners, 4, key.size[2], &p->corners, &p->order, &p->lows, nullptr);
            break;
        }
        case StampKind::kChord:
        case StampKind::kPie:
            roundedChordOrPie(mask, &p->arcs, at, key.size[0], key.size[1], key.size[2],
                              key.size[3], key.kind == StampKind::kPie);
            break;
        case StampKind::kNone:
            break;
    }
    mask->blend(&own, 0xFFFFFFu);
    stamp->left = stamp->top = kStampSide;
    stamp->right = stamp->bottom = 0;
    for (int32_t row = 0; row < kStampSide; ++row) {
        const uint8_t* from = pixels + static_cast<size_t>((kStampSide - 1 - row) * kRowBytes);
        for (int32_t column = 0; column < kStampSide; ++column) {
            const uint8_t level = from[3 * column];
            stamp->coverage[row * kStampSide + column] = level;
            if (level != 0) {
                stamp->left = std::min(stamp->left, column);
                stamp->right = std::max(stamp->right, column + 1);
                stamp->top = std::min(stamp->top, row);
                stamp->bottom = std::max(stamp->bottom, row + 1);
            }
        }
    }
}

// Lays a small pad from the stamps; false for every other object.
static bool stampedPad(BitmapRecord* bitmap, const KernelObject& object, const Mapping& mapping,
                       Painter* p) {
    StampKey key;
    Vec at = {0.0, 0.0};
    if (!stampOf(object, mapping, &key, &at) || !(std::fabs(at.x) < 1e9 && std::fabs(at.y) < 1e9)) {
        return false;
    }
    double x = floorOf(at.x), y = floorOf(at.y);
    int32_t px = static_cast<int32_t>(floorOf((at.x - x) * kStampPhases + 0.5));
    int32_t py = static_cast<int32_t>(floorOf((at.y - y) * kStampPhases + 0.5));
    if (px == static_cast<int32_t>(kStampPhases)) {
        px = 0;
        x += 1.0;
    }
    if (py == static_cast<int32_t>(kStampPhases)) {
        py = 0;
        y += 1.0;
    }
    key.phase = static_cast<uint32_t>(px * 64 + py);
    const uint64_t hash = hashOf(key);
    const Stamp* stamp = nullptr;
    if (p->shared != nullptr) {
        const size_t index = static_cast<size_t>(hash) & p->shared->mask;
        Stamp* slot = &p->shared->slots[index];
        uint32_t* state = &p->shared->states[index];
        uint32_t seen = __atomic_load_n(state, __ATOMIC_ACQUIRE);
        if (seen == 0 && __atomic_compare_exchange_n(state, &seen, 1u, false, __ATOMIC_ACQUIRE,
                                                     __ATOMIC_ACQUIRE)) {
            slot->key = key;
            paintStamp(slot, p);
            __atomic_store_n(state, 2u, __ATOMIC_RELEASE);
            seen = 2;
        }
        if (seen == 2 && slot->key == key) {
            stamp = slot;
        }
    }
    if (stamp == nullptr) {
        bool fresh = false;
        Stamp* own = p->stamps.slot(key, hash, &fresh);
        if (fresh) {
            paintStamp(own, p);
        }
        stamp = own;
    }
    const int32_t offset = static_cast<int32_t>(stampAnchor(key.kind));
    if (stamp->right > stamp->left) {
        p->mask.blendCoverage(bitmap, static_cast<int32_t>(x) - offset + stamp->left,
                              static_cast<int32_t>(y) - offset + stamp->top,
                              stamp->right - stamp->left, stamp->bottom - stamp->top,
                              stamp->coverage + stamp->top * kStampSide + stamp->left, kStampSide,
                              penOf(object).colour);
    }
    return true;
}

// The pixels the object may touch in the tile: its box, out to whole pixels,
// cut to the tile; false when nothing of it lies there.
static bool windowIn(const PixelBox& box, const Tile& tile, int32_t* left, int32_t* top,
                     int32_t* right, int32_t* bottom) {
    const double l = greater(floorOf(box.left), static_cast<double>(tile.x));
    const double t = greater(floorOf(box.top), static_cast<double>(tile.y));
    const double r = lesser(ceilOf(box.right), static_cast<double>(tile.x) + tile.width);
    const double b = lesser(ceilOf(box.bottom), static_cast<double>(tile.y) + tile.height);
    if (!(r > l) || !(b > t)) {
        return false;
    }
    *left = static_cast<int32_t>(l);
    *top = static_cast<int32_t>(t);
    *right = static_cast<int32_t>(r);
    *bottom = static_cast<int32_t>(b);
    return true;
}

void paintObject(BitmapRecord* bitmap, const KernelObject& object, const Mapping& mapping,
                 const PixelBox& box, const Tile& tile, std::atomic<uint8_t>* crossing,
                 Painter* p) {
    p->crossing = crossing;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    if (!windowIn(box, tile, &left, &top, &right, &bottom)) {
        return;
    }
    Mask* mask = &p->mask;
    mask->begin(left, top, right - left, bottom - top);
    if (stampedPad(bitmap, object, mapping, p)) {
        return;
    }
    if (addShapes(object, mapping, p)) {
        if (mask->finite()) {
            mask->blend(bitmap, penOf(object).colour);
        }
        return;
    }
    buildFigure(object, mapping, &p->figure);
    if (figureIsFinite(p->figure)) {
        paintFigureCoverage(bitmap, p->figure, p);
    }
}

void beginFrontToBack(Painter* p, const Tile& tile) {
    p->layers.begin(tile.x, tile.y, tile.width, tile.height);
    p->layered = true;
    p->mask.layUnder(&p->layers);
}

bool hiddenInTile(const Painter* p, const PixelBox& box, const Tile& tile) {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    return !windowIn(box, tile, &left, &top, &right, &bottom) ||
           p->layers.hidden(left, top, right, bottom);
}

void finishFrontToBack(Painter* p, BitmapRecord* bitmap) {
    if (bitmap != nullptr) {
        p->layers.finish(bitmap);
    }
    p->layered = false;
    p->mask.layUnder(nullptr);
}

Painter* newPainter(StampTable* stamps) {
    Painter* painter = new Painter;
    painter->shared = stamps;
    painter->crossing = nullptr;
    return painter;
}

void deletePainter(Painter* painter) {
    delete painter;
}

}  // namespace vecpaint
