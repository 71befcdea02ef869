// Painting a drawing into a bitmap: the fit of the extents, y up, colours over
// what lies beneath, fills against strokes, pen widths, tiles beyond one cairo
// surface, and geometry that cannot be painted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pixelcore/pixelcore_ext.h"
#include "sdk/pixelcore.h"
#include "sdk/vectorcore.h"
#include "support/records.h"
#include "vectorcore/vectorcore_ext.h"
#include "vectorcore/vectorcore_testing.h"

namespace {

using testsupport::blank;
using testsupport::brush;
using testsupport::pen;
using testsupport::point;

constexpr uint32_t kInk = 0x00336699;  // 0x00BBGGRR: red 0x99, green 0x66, blue 0x33
constexpr uint32_t kDim = 0x00101010;

struct Pixel {
    uint8_t b, g, r;
    bool operator==(const Pixel& other) const {
        return b == other.b && g == other.g && r == other.r;
    }
    bool operator!=(const Pixel& other) const { return !(*this == other); }
};

std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "(r=" << int(p.r) << " g=" << int(p.g) << " b=" << int(p.b) << ")";
}

Pixel colourPixel(uint32_t colour) {
    return {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
            static_cast<uint8_t>(colour)};
}

const Pixel kInkPixel = colourPixel(kInk);
const Pixel kBlack = {0, 0, 0};

ObjectDescriptor rectangle(double x1, double y1, double x2, double y2, uint32_t colour,
                           uint32_t style = kBrushSolid) {
    ObjectDescriptor d = blank(kObjectRectangle);
    d.rectangle.corner1 = point(x1, y1);
    d.rectangle.corner2 = point(x2, y2);
    d.rectangle.pen = pen(0, colour);
    d.rectangle.brush = brush(colour, style);
    return d;
}

ObjectDescriptor circle(double cx, double cy, double r, uint32_t colour) {
    ObjectDescriptor d = blank(kObjectCircle);
    d.circle.centre = point(cx, cy);
    d.circle.pen = pen(0, colour);
    d.circle.brush = brush(colour);
    d.circle.radius = r;
    return d;
}

ObjectDescriptor line(double x1, double y1, double x2, double y2, int32_t width, uint32_t colour) {
    ObjectDescriptor d = blank(kObjectLine);
    d.line.start = point(x1, y1);
    d.line.end = point(x2, y2);
    d.line.pen = pen(width, colour);
    return d;
}

ObjectDescriptor polygon(PointRecord* points, uint32_t count, uint32_t colour) {
    ObjectDescriptor d = blank(kObjectPolygon);
    d.polygon.points = points;
    d.polygon.count = count;
    d.polygon.pen = pen(0, colour);
    d.polygon.brush = brush(colour);
    d.polygon.closed = 1;
    return d;
}

ObjectDescriptor curved(uint32_t type, double cx, double cy, double r, double start, double sweep,
                        uint32_t colour) {
    ObjectDescriptor d = blank(type);
    if (type == kObjectArc) {
        d.arc.centre = point(cx, cy);
        d.arc.pen = pen(0, colour);
        d.arc.radius = r;
        d.arc.startAngle = start;
        d.arc.sweepAngle = sweep;
    } else {
        d.chord.centre = point(cx, cy);
        d.chord.pen = pen(0, colour);
        d.chord.brush = brush(colour);
        d.chord.radius = r;
        d.chord.startAngle = start;
        d.chord.sweepAngle = sweep;
    }
    return d;
}

// A drawing with one active layer and a bitmap with its device context.
class PaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vecInit(&drawing), 1);
        LayerRecord record = {57, "Layer1", 1, 0, 0};
        LayerReference layer;
        ASSERT_EQ(vecAddLayer(&drawing, &record, &layer, 4), 1);
        ASSERT_EQ(vecSetActiveLayer(&drawing, &layer), 1);
        std::memset(&bitmap, 0, sizeof(bitmap));
    }
    void TearDown() override {
        release();
        // A test that failed half-way leaves no paint controls set for the next.
        vecTestSetPaintOrder(0);
        vecTestSetPaintSplit(0, 0);
        vecSetPaintThreads(0);
    }

    // An empty drawing and no bitmap again, as after SetUp.
    void fresh() {
        release();
        SetUp();
    }

    void release() {
        if (dc != nullptr) {
            krnDeleteBitmapDC(dc);
            dc = nullptr;
        }
        if (allocated) {
            krnFreeBitmap(&bitmap);
            allocated = false;
        }
        vecFree(&drawing);
    }

    void add(const ObjectDescriptor& d) {
        ASSERT_EQ(vecAddObject(&drawing, 0, d.header.type, &d, nullptr), 1);
    }

    // A black bitmap of width x height; the drawing's rectangle covers it.
    void makeBitmap(int32_t width, int32_t height, int32_t fill = 0) {
        ASSERT_EQ(krnInitBitmap(&bitmap, width, height, 24), 1);
        ASSERT_EQ(krnAllocBitmap(&bitmap, 1), 1);
        allocated = true;
        dc = krnCreateBitmapDC(&bitmap);
        ASSERT_NE(dc, nullptr);
        ASSERT_EQ(krnFillBitmap(&bitmap, fill), 1);
        const int32_t rect[4] = {0, 0, width, height};
        std::memcpy(drawing.rect, rect, sizeof(rect));
    }

    int32_t paint() { return vecPaint(dc, &drawing, 1); }

    // The pixel at column x of bitmap row `row` (row 0 is the bottom scan line).
    Pixel at(int32_t x, int32_t row) const {
        const uint8_t* p = bitmap.pixels + static_cast<size_t>(row * bitmap.bytesPerRow + 3 * x);
        return {p[0], p[1], p[2]};
    }
    // The same, counting image rows from the top.
    Pixel fromTop(int32_t x, int32_t y) const { return at(x, bitmap.height - 1 - y); }

    // Columns of bitmap row `row` whose pixel is `colour`.
    std::vector<int32_t> columnsOf(int32_t row, const Pixel& colour) const {
        std::vector<int32_t> columns;
        for (int32_t x = 0; x < bitmap.width; ++x) {
            if (at(x, row) == colour) {
                columns.push_back(x);
            }
        }
        return columns;
    }

    DrawingRecord drawing;
    BitmapRecord bitmap;
    DeviceContextHandle dc = nullptr;
    bool allocated = false;
};

TEST_F(PaintTest, FilledCircleLandsCentredWithTheBackgroundAround) {
    // A circle 4 wide in a 200 x 100 bitmap: scale 25, centred, 100 pixels across.
    add(circle(5, 5, 2, kInk));
    makeBitmap(200, 100);
    ASSERT_EQ(paint(), 1);
    EXPECT_EQ(fromTop(100, 50), kInkPixel);
    EXPECT_EQ(fromTop(75, 50), kInkPixel);
    EXPECT_EQ(fromTop(100, 10), kInkPixel);
    for (const auto& outside :
         {std::pair<int, int>{0, 0}, {199, 99}, {40, 50}, {160, 50}, {60, 10}, {140, 90}}) {
        EXPECT_EQ(fromTop(outside.first, outside.second), kBlack)
            << outside.first << "," << outside.second;
    }
    // The middle scan line is covered from about x = 50 to x = 150, symmetric.
    const std::vector<int32_t> covered = columnsOf(49, kInkPixel);
    ASSERT_FALSE(covered.empty());
    EXPECT_NEAR(covered.front(), 50, 2);
    EXPECT_NEAR(covered.back(), 149, 2);
    EXPECT_NEAR(covered.front() + covered.back(), 199, 1);
}

TEST_F(PaintTest, ObjectOfTheBackgroundColourCutsAHole) {
    add(rectangle(0, 0, 10, 10, kInk));
    add(circle(5, 5, 2, 0));  // clear: colour 0
    makeBitmap(100, 100);
    ASSERT_EQ(paint(), 1);
    EXPECT_EQ(fromTop(50, 50), kBlack);
    EXPECT_EQ(fromTop(50, 35), kBlack);
    EXPECT_EQ(fromTop(10, 10), kInkPixel);
    EXPECT_EQ(fromTop(50, 90), kInkPixel);
    EXPECT_EQ(fromTop(50, 25), kInkPixel);  // just outside the hole's radius of 20 pixels
}

TEST_F(PaintTest, LargerYLandsHigherInTheImage) {
    add(rectangle(0, 0, 10, 10, kDim));
    add(rectangle(0, 8, 10, 10, kInk));  // the top fifth of the drawing
    makeBitmap(100, 100);
    ASSERT_EQ(paint(), 1);
    // The top scan line is the highest bitmap row.
    EXPECT_EQ(at(50, 99), kInkPixel);
    EXPECT_EQ(at(50, 85), kInkPixel);
    EXPECT_EQ(at(50, 70), colourPixel(kDim));
    EXPECT_EQ(at(50, 0), colourPixel(kDim));
    EXPECT_EQ(fromTop(50, 0), kInkPixel);
}

TEST_F(PaintTest, PolygonFillsItsInsideOnly) {
    // An L shape: the notch at the upper right stays empty.
    std::vector<PointRecord> shape = {point(0, 0), point(10, 0), point(10, 4),
                                      point(4, 4), point(4, 10), point(0, 10)};
    add(polygon(shape.data(), static_cast<uint32_t>(shape.size()), kInk));
    makeBitmap(100, 100);
    ASSERT_EQ(paint(), 1);
    EXPECT_EQ(fromTop(20, 80), kInkPixel);  // lower left
    EXPECT_EQ(fromTop(80, 80), kInkPixel);  // lower right arm
    EXPECT_EQ(fromTop(20, 20), kInkPixel);  // upper arm
    EXPECT_EQ(fromTop(70, 30), kBlack);     // the notch
    EXPECT_EQ(fromTop(95, 5), kBlack);
}

TEST_F(PaintTest, ArcsAreOutlinesAndChordsAreFilled) {
    add(rectangle(0, 0, 20, 10, 0, kBrushHollow));  // invisible frame for the extents
    add(curved(kObjectArc, 5, 5, 4, 0, 360, kInk));
    add(curved(kObjectChord, 15, 5, 4, 0, 180, kInk));
    makeBitmap(200, 100);
    ASSERT_EQ(paint(), 1);
    EXPECT_EQ(fromTop(50, 50), kBlack);      // inside the arc: not filled
    EXPECT_NE(fromTop(90, 50), kBlack);      // on the arc, at angle 0
    EXPECT_EQ(fromTop(150, 30), kInkPixel);  // inside the upper half of the chord
    EXPECT_EQ(fromTop(150, 70), kBlack);     // below the chord's straight side
}

// The painter keeps the steps of the last arcs it flattened. An arc's band
// takes two (its outer and inner edge): an arc must come out the same
// whatever arcs came before it, also when its outer edge is the oldest step
// kept and its inner edge new.
TEST_F(PaintTest, AnArcIsPaintedTheSameWhateverArcsCameBeforeIt) {
    const auto arc = [](double cx, double r, double start, int32_t width) {
        ObjectDescriptor d = curved(kObjectArc, cx, 50, r, start, 90, kInk);
        d.arc.pen = pen(width, kInk);
        return d;
    };
    const auto paintArcs = [&](bool before) {
        fresh();
        add(rectangle(0, 0, 500, 100, 0, kBrushHollow));  // one unit to a pixel
        if (before) {
            add(arc(30, 20, 45, 2));  // outer edge 21 pixels out, inner 19
            for (int i = 0; i < 7; ++i) {
                add(arc(80 + 50 * i, 20, 10.0 * i, 2));
            }
        }
        add(arc(460, 15, 45, 12));  // outer edge 21 pixels out again, inner 9
        makeBitmap(500, 100);
        EXPECT_EQ(paint(), 1);
        std::vector<Pixel> last;
        for (int32_t y = 0; y < 100; ++y) {
            for (int32_t x = 430; x < 500; ++x) {
                last.push_back(fromTop(x, y));
            }
        }
        return last;
    };
    const std::vector<Pixel> alone = paintArcs(false);
    EXPECT_NE(std::count(alone.begin(), alone.end(), kInkPixel), 0);
    EXPECT_EQ(paintArcs(true), alone);
}

TEST_F(PaintTest, HairlinesShowAndPenWidthsAreDrawingUnits) {
    add(rectangle(0, 0, 10, 10, 0, kBrushHollow));
    add(line(1, 7, 9, 7, 0, kInk));  // hairline
    add(line(1, 3, 9, 3, 2, kInk));  // two units = 20 pixels thick
    makeBitmap(100, 100);
    ASSERT_EQ(paint(), 1);
    int hairline = 0, thick = 0;
    for (int32_t y = 0; y < 100; ++y) {
        const Pixel p = fromTop(50, y);
        if (y < 50 && !(p == kBlack)) {
            ++hairline;
        }
        if (y >= 50 && p == kInkPixel) {
            ++thick;
        }
    }
    EXPECT_GE(hairline, 1);
    EXPECT_LE(hairline, 2);
    EXPECT_NEAR(thick, 20, 1);
    EXPECT_NE(fromTop(50, 30), kBlack);
    EXPECT_EQ(fromTop(50, 20), kBlack);
}

TEST_F(PaintTest, PaintingKeepsWhatTheBitmapHeld) {
    add(rectangle(0, 0, 10, 10, 0, kBrushHollow));
    add(circle(5, 5, 1, kInk));
    makeBitmap(100, 100, 0x40);
    ASSERT_EQ(paint(), 1);
    EXPECT_EQ(fromTop(50, 50), kInkPixel);
    const Pixel grey = {0x40, 0x40, 0x40};
    EXPECT_EQ(fromTop(20, 20), grey);
    EXPECT_EQ(fromTop(98, 50), grey);
}

TEST_F(PaintTest, WideBitmapsArePaintedAcrossTiles) {
    // 40000 x 8 pixels is beyond one cairo surface. The drawing is 5000 x 1
    // units, so the scale is 8 and the tile seam at 8192 pixels lies at 1024 units.
    add(rectangle(0, 0, 5000, 1, 0, kBrushHollow));
    add(rectangle(1000, 0.25, 1100, 0.75, kInk));  // pixels 8000 to 8800, across a seam
    add(circle(4900, 0.5, 0.25, kInk));            // near the far end, pixel 39200
    makeBitmap(40000, 8);
    ASSERT_EQ(paint(), 1);
    const int32_t row = 4;
    for (int32_t x = 8002; x < 8798; ++x) {
        ASSERT_EQ(at(x, row), kInkPixel) << "column " << x;
    }
    EXPECT_EQ(at(7990, row), kBlack);
    EXPECT_EQ(at(8810, row), kBlack);
    EXPECT_EQ(at(39200, row), kInkPixel);
    EXPECT_EQ(at(39190, row), kBlack);
    EXPECT_EQ(at(20000, row), kBlack);
}

// On several threads the tiles of the bitmap are painted side by side; the
// pixels must be those one thread gives, for objects of every kind and size,
// across the bitmap's edges and the seams between tiles, in any colour over
// any other. Tiles are small here and the threads forced, so that these
// small drawings are split at all.
TEST_F(PaintTest, ThreadsPaintExactlyWhatOneSurfacePaints) {
    const struct {
        int32_t width;
        int32_t height;
        int32_t objects;
    } cases[] = {{400, 300, 3000}, {9000, 40, 2000}, {300, 9000, 2000}, {37, 23, 300}};
    std::mt19937 random(2024);
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    const auto pick = [&](int32_t count) {
        return static_cast<int32_t>(random() % static_cast<uint32_t>(count));
    };
    const uint32_t colours[] = {kInk, kDim, 0x00000000, 0x00FFFFFF, 0x0000FF80, 0x00808001};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        fresh();
        // Drawing units are pixels here, give or take the fit; a frame fixes the extents.
        const double w = c.width, h = c.height;
        add(rectangle(0, 0, w, h, 0, kBrushHollow));
        std::vector<std::vector<PointRecord>> shapes;
        shapes.reserve(static_cast<size_t>(c.objects));
        for (int32_t i = 0; i < c.objects; ++i) {
            const uint32_t colour = colours[pick(6)];
            // Mostly small objects, some of hundreds of pixels, some across the edges.
            const double size = pick(10) == 0 ? uniform(100.0, 900.0) : uniform(0.05, 12.0);
            const double x = uniform(-20.0, w + 20.0), y = uniform(-20.0, h + 20.0);
            const int32_t width = pick(3) == 0 ? pick(12) : 0;
            ObjectDescriptor d;
            switch (pick(7)) {
                case 0:
                    d = rectangle(x, y, x + uniform(-size, size), y + uniform(-size, size), colour,
                                  pick(4) == 0 ? kBrushHollow : kBrushSolid);
                    d.rectangle.pen.widthX = width;
                    break;
                case 1:
                    d = circle(x, y, size / 2, colour);
                    d.circle.pen.widthX = width;
                    break;
                case 2:
                    d = line(x, y, x + uniform(-size, size), y + uniform(-size, size), width,
                             colour);
                    break;
                case 3: {
                    shapes.emplace_back();
                    const int32_t count = 3 + pick(20);
                    for (int32_t k = 0; k < count; ++k) {
                        shapes.back().push_back(
                            point(x + uniform(-size, size), y + uniform(-size, size)));
                    }
                    d = polygon(shapes.back().data(), static_cast<uint32_t>(count), colour);
                    d.polygon.pen.widthX = width;
                    break;
                }
                case 4:
                    d = blank(kObjectEllipse);
                    d.ellipse.centre = point(x, y);
                    d.ellipse.pen = pen(width, colour);
                    d.ellipse.brush = brush(colour);
                    d.ellipse.radiusX = size / 2;
                    d.ellipse.radiusY = uniform(0.05, size);
                    break;
                default: {
                    const uint32_t types[] = {kObjectArc, kObjectChord, kObjectPie};
                    d = curved(types[pick(3)], x, y, size / 2, uniform(-400.0, 400.0),
                               uniform(-400.0, 400.0), colour);
                    d.arc.pen.widthX = width;
                    break;
                }
            }
            add(d);
        }
        makeBitmap(c.width, c.height, 0x55);
        // Part of the drawing's rectangle lies outside the bitmap, so objects
        // cross its edges.
        const int32_t rect[4] = {-15, -10, c.width + 12, c.height + 9};
        std::memcpy(drawing.rect, rect, sizeof(rect));
        vecTestSetPaintSplit(61, 1);
        for (int32_t order : {0, 2}) {  // as chosen, and every tile front to back
            vecTestSetPaintOrder(order);
            ASSERT_EQ(krnFillBitmap(&bitmap, 0x55), 1);
            vecSetPaintThreads(1);
            ASSERT_EQ(paint(), 1);
            const std::vector<uint8_t> whole(bitmap.pixels, bitmap.pixels + bitmap.imageSize);
            for (int32_t threads : {2, 7}) {
                ASSERT_EQ(krnFillBitmap(&bitmap, 0x55), 1);
                vecSetPaintThreads(threads);
                ASSERT_EQ(paint(), 1);
                vecSetPaintThreads(0);
                for (int32_t row = 0; row < c.height; ++row) {
                    const int32_t start = row * bitmap.bytesPerRow;
                    ASSERT_TRUE(std::equal(whole.begin() + start,
                                           whole.begin() + start + 3 * c.width,
                                           bitmap.pixels + start))
                        << threads << " threads, order " << order << ", bitmap row " << row;
                }
            }
        }
        vecTestSetPaintOrder(0);
        vecTestSetPaintSplit(0, 0);
    }
}

// Front to back, the last objects are laid first and what they cover is not
// painted again: the result is the drawing order's, the bitmap showing
// where nothing covers it, a clear object cutting what lies under it, an
// outline of its own colour over its fill, and objects piled under an
// opaque one hidden whatever they are.
TEST_F(PaintTest, FrontToBackShowsWhatDrawingOrderShows) {
    std::vector<PointRecord> square = {point(12, 2), point(18, 2), point(18, 8), point(12, 8)};
    const auto build = [&]() {
        add(rectangle(0, 0, 20, 10, 0, kBrushHollow));
        add(rectangle(0, 0, 10, 10, kDim));
        std::mt19937 random(5);
        for (int i = 0; i < 400; ++i) {  // under the ink rectangle below
            const double x = 0.5 + (random() % 80) / 10.0, y = 0.5 + (random() % 80) / 10.0;
            add(i % 3 == 0 ? line(x, y, y, x, 1, 0x00FFFFFF)
                           : circle(x, y, 0.1 + (random() % 10) / 20.0, i % 2 ? kInk : 0));
        }
        add(rectangle(0, 0, 9, 9, kInk));
        add(circle(4.5, 4.5, 2, 0));  // clear: a hole in the ink
        ObjectDescriptor framed = polygon(square.data(), 4, kDim);
        framed.polygon.pen = pen(1, kInk);  // an ink outline one unit wide over a dim fill
        add(framed);
    };
    std::vector<std::vector<uint8_t>> painted;
    for (int32_t order : {1, 2}) {
        fresh();
        build();
        makeBitmap(200, 100, 0x40);
        vecTestSetPaintOrder(order);
        ASSERT_EQ(paint(), 1);
        vecTestSetPaintOrder(0);
        SCOPED_TRACE(order == 1 ? "in drawing order" : "front to back");
        EXPECT_EQ(fromTop(20, 20), kInkPixel);
        EXPECT_EQ(fromTop(85, 85), kInkPixel);
        EXPECT_EQ(fromTop(45, 55), kBlack);              // the hole
        EXPECT_EQ(fromTop(95, 50), colourPixel(kDim));   // beside the ink rectangle
        EXPECT_EQ(fromTop(150, 50), colourPixel(kDim));  // the polygon's fill
        EXPECT_EQ(fromTop(120, 50), kInkPixel);          // its outline
        EXPECT_EQ(fromTop(150, 80), kInkPixel);
        const Pixel grey = {0x40, 0x40, 0x40};
        EXPECT_EQ(fromTop(150, 5), grey);  // nothing here
        EXPECT_EQ(fromTop(170, 95), grey);
        const uint8_t* pixels = bitmap.pixels;  // by value: the record is packed
        painted.emplace_back(pixels, pixels + bitmap.imageSize);
    }
    int32_t most = 0;
    for (size_t i = 0; i < painted[0].size(); ++i) {
        most = std::max(most, std::abs(int32_t{painted[0][i]} - int32_t{painted[1][i]}));
    }
    EXPECT_LE(most, 1);  // edges blended in another order round to a level apart
}

// Large drawings are measured on several threads, chunk by chunk. The result
// must be the one a fold over the objects one by one gives, signs of zeros
// included: of equal extremes the fold keeps one by its place, and the
// painter's fit follows from it.
TEST_F(PaintTest, ExtentsOfLargeDrawingsAreThoseOfOneFoldInOrder) {
    std::mt19937 random(7);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        fresh();
        // Lines from zeros of either sign to (0.5, 0.5): the lower bounds are
        // zeros whose sign depends on which one the fold keeps (upper bounds
        // are widened by the half pen, which makes every zero positive). In
        // some rounds the first zero comes in a later chunk.
        const double starts[] = {0.5, -0.0, 0.0};
        const int32_t firstZero = round < 3 ? 20000 + 5000 * round : 0;
        for (int32_t i = 0; i < 70000; ++i) {
            const auto start = [&]() { return i < firstZero ? starts[0] : starts[random() % 3]; };
            const double x = start(), y = start();
            if (i % 1000 == 999) {
                add(circle(x + 0.25, y + 0.25, 0.25, kInk));
            } else {
                add(line(x, y, 0.5, 0.5, 0, kInk));
            }
        }
        double got[4] = {1, 1, 1, 1};
        double want[4] = {2, 2, 2, 2};
        ASSERT_EQ(vecGetExtents(&drawing, &got[0], &got[1], &got[2], &got[3]), 1);
        ASSERT_EQ(vecTestExtentsOneByOne(&drawing, &want[0], &want[1], &want[2], &want[3]), 1);
        EXPECT_EQ(std::memcmp(got, want, sizeof got), 0)
            << got[0] << " " << got[1] << " " << got[2] << " " << got[3] << " against " << want[0]
            << " " << want[1] << " " << want[2] << " " << want[3];
    }
}

TEST_F(PaintTest, NonFiniteGeometryIsSkipped) {
    add(rectangle(0, 0, 10, 10, kDim));
    add(circle(NAN, 5, 1, kInk));
    add(circle(5, 5, INFINITY, kInk));
    add(line(0, 0, INFINITY, 5, 0, kInk));
    std::vector<PointRecord> broken = {point(1, 1), point(NAN, 2), point(3, 1)};
    add(polygon(broken.data(), 3, kInk));
    add(curved(kObjectArc, 5, 5, 2, NAN, 90, kInk));
    add(curved(kObjectChord, 5, 5, 2, 0, INFINITY, kInk));
    makeBitmap(50, 50);
    ASSERT_EQ(paint(), 1);
    for (int32_t row = 0; row < 50; row += 7) {
        for (int32_t x = 0; x < 50; x += 7) {
            ASSERT_EQ(at(x, row), colourPixel(kDim)) << x << "," << row;
        }
    }
}

// Figures far smaller than a pixel, far from the drawing's origin, paint
// the dot of their hairline all the same (the sign of such a figure's area
// is lost when it is summed from its points' distances to the origin).
TEST_F(PaintTest, TinyFiguresFarFromTheOriginShowAsDots) {
    const double at = 4.1234567e8, unit = 1e6;  // drawing units of a pixel
    add(rectangle(at, at, at + 200 * unit, at + 100 * unit, 0, kBrushHollow));
    const double tiny = 0.0123;  // about 1e-8 pixel
    std::vector<std::vector<PointRecord>> shapes;
    shapes.reserve(6);
    for (int32_t k = 0; k < 18; ++k) {
        const double x = at + (10.5 + 10.0 * k + 0.37 * k) * unit;
        const double y = at + (50.5 + 0.21 * k) * unit;
        if (k % 3 == 0) {
            add(rectangle(x, y, x + (4 + k) * tiny, y + tiny, kInk));
        } else if (k % 3 == 1) {
            shapes.push_back({point(x, y), point(x + tiny, y), point(x + tiny, y + 3 * tiny),
                              point(x + tiny / 2, y + tiny)});
            add(polygon(shapes.back().data(), 4, kInk));
        } else {
            add(curved(kObjectChord, x, y, tiny, 30.0 * k, 200, kInk));
        }
    }
    makeBitmap(200, 100);
    ASSERT_EQ(paint(), 1);
    for (int32_t k = 0; k < 18; ++k) {
        SCOPED_TRACE(k);
        // A dot one pixel across, within the four pixels about it.
        const int32_t x = static_cast<int32_t>(10.5 + 10.37 * k);
        const int32_t y = 100 - 1 - static_cast<int32_t>(50.5 + 0.21 * k);
        int32_t ink = 0;
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                ink += fromTop(x + dx, y + dy).r;
            }
        }
#ifdef _WIN32
        EXPECT_NEAR(ink, 0x99, 0x99 * 0.1);  // GDI paints the dot as one whole pixel
#else
        EXPECT_NEAR(ink, 0x99 * 0.785, 0x99 * 0.1);  // the dot's area, pi / 4
#endif
    }
}

// Figures smaller than a pixel with a hairline outline (the dot of an i in
// outlined text, a pad seen from far off) show: the outline covers about a
// pixel and a half around them; GDI, which strokes nothing of a figure
// inside one pixel with its one-pixel pen, paints the pixel.
TEST_F(PaintTest, HairlineFiguresWithinAPixelShow) {
    add(rectangle(0, 0, 200, 100, 0, kBrushHollow));  // one unit to a pixel
    std::vector<std::vector<PointRecord>> shapes;
    shapes.reserve(8);
    for (int32_t k = 0; k < 8; ++k) {
        const double x = 10.5 + 20 * k + 0.02 * k, y = 50.5 - 0.01 * k;
        const double r = 0.1 + 0.03 * k;  // all of it within one pixel
        if (k % 2 == 0) {
            shapes.emplace_back();
            for (int32_t i = 0; i < 16; ++i) {
                const double angle = i * 3.14159265358979 / 8;
                shapes.back().push_back(point(x + r * std::cos(angle), y + r * std::sin(angle)));
            }
            add(polygon(shapes.back().data(), 16, kInk));
        } else {
            add(rectangle(x - r, y - r / 2, x + r, y + r / 2, kInk));
        }
    }
    makeBitmap(200, 100);
    ASSERT_EQ(paint(), 1);
    for (int32_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        const int32_t x = 10 + 20 * k, y = 49;
        int32_t ink = 0;
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                ink += fromTop(x + dx, y + dy).r;
            }
        }
        EXPECT_GE(fromTop(x, y).r, 0x99 * 3 / 4);
        EXPECT_GE(ink, 0x99 * 9 / 10);
        EXPECT_LE(ink, 0x99 * 5 / 2);
    }
}

// The bitmap as a 40 x 30 window into a drawing painted four billion pixels
// wide: objects hundreds of millions of pixels long, a disc of 800 million
// pixels' radius, arcs of no size and a region of 100,000 teeth (its edges
// side by side across the same rows) are painted into the window without
// reaching outside it.
TEST_F(PaintTest, HugeGeometryIsPaintedWithinTheBitmap) {
    const double unit = 1e-8;  // drawing units of 4 pixels near the centre (5, 5)
    add(rectangle(0, 0, 10, 10, kDim));
    add(line(5 + 20 * unit / 4, 4, 5 + 20 * unit / 4, 6, 0, kInk));  // upright, at pixel 20
    add(circle(3, 5, 2 + 10 * unit / 4, kInk));                      // its right edge at pixel 10
    add(curved(kObjectArc, 5 + 30 * unit / 4, 5 - 25 * unit / 4, 1e-300, 0, 180, kInk));
    add(curved(kObjectChord, 5, 5, 0, 10, 1e-300, kInk));
    std::vector<PointRecord> comb;
    for (int32_t i = 0; i < 100000; ++i) {
        comb.push_back(
            point(5 + (25 + 10.0 * i / 100000) * unit / 4, 5 + (i % 2 == 0 ? -10 : 10) * unit / 4));
    }
    add(polygon(comb.data(), static_cast<uint32_t>(comb.size()), kInk));
    makeBitmap(40, 30);
    const int32_t rect[4] = {-2000000000, -2000000000, 2000000000, 2000000000};
    std::memcpy(drawing.rect, rect, sizeof(rect));
    ASSERT_EQ(paint(), 1);
    EXPECT_EQ(fromTop(5, 20), kInkPixel);           // inside the disc
    EXPECT_EQ(fromTop(15, 20), colourPixel(kDim));  // beyond it
    EXPECT_NE(fromTop(20, 20), colourPixel(kDim));  // on the upright line
    EXPECT_EQ(fromTop(30, 5), kInkPixel);           // among the teeth
    EXPECT_EQ(fromTop(30, 20), colourPixel(kDim));  // below them
}

TEST_F(PaintTest, RefusalsAndEmptyDrawings) {
    makeBitmap(16, 16, 0x11);
    EXPECT_EQ(vecPaint(nullptr, &drawing, 1), -13);
    EXPECT_EQ(vecPaint(dc, nullptr, 1), -13);
    DrawingRecord uninitialised;
    std::memset(&uninitialised, 0, sizeof(uninitialised));
    EXPECT_EQ(vecPaint(dc, &uninitialised, 1), -13);

    // An empty drawing paints nothing and succeeds.
    EXPECT_EQ(paint(), 1);
    const Pixel fill = {0x11, 0x11, 0x11};
    for (int32_t row = 0; row < 16; ++row) {
        for (int32_t x = 0; x < 16; ++x) {
            ASSERT_EQ(at(x, row), fill);
        }
    }
    // So does a drawing whose rectangle is empty.
    add(circle(0, 0, 1, kInk));
    const int32_t empty[4] = {0, 0, 0, 0};
    std::memcpy(drawing.rect, empty, sizeof(empty));
    EXPECT_EQ(paint(), 1);
    EXPECT_EQ(at(8, 8), fill);
}

}  // namespace
