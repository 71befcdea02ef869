// How close the painter comes to the true coverage of a drawing. Drawings of
// every kind, overlapping, clear over dark, thin and below a pixel, are painted
// three ways: by the painter; by the figure-by-figure painter it replaced
// (every object filled and stroked by cairo on its own); and, as the
// reference, without anti-aliasing at four times the size, each 4 x 4 block
// averaged. The painter may stray from the reference on average no more than
// the figure-by-figure painter does, and where no edge lies within a pixel it
// must give the reference's colour exactly, whether it paints in drawing
// order or front to back. Tiles and threads must not matter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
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

constexpr uint32_t kDark = 0x000000C8;  // the loader's dark colour
constexpr uint32_t kClear = 0;
constexpr uint32_t kOther = 0x00308040;
constexpr double kPi = 3.14159265358979323846;

// A random drawing in units of about a pixel: mostly small objects, some
// large, some below a pixel, in dark and clear (and now and then an object
// whose fill and outline differ in colour).
class Drawing {
public:
    // `pads`: small pads as boards flash them instead, discs, upright
    // rectangles and half discs of a few sizes at any place.
    Drawing(int32_t width, int32_t height, int32_t objects, uint32_t seed, bool pads = false)
        : random_(seed) {
        EXPECT_EQ(vecInit(&drawing_), 1);
        LayerRecord record = {57, "Layer1", 1, 0, 0};
        LayerReference layer;
        EXPECT_EQ(vecAddLayer(&drawing_, &record, &layer, 4), 1);
        EXPECT_EQ(vecSetActiveLayer(&drawing_, &layer), 1);
        // A hollow frame in the clear colour fixes the extents.
        ObjectDescriptor frame = blank(kObjectRectangle);
        frame.rectangle.corner1 = point(0, 0);
        frame.rectangle.corner2 = point(width, height);
        frame.rectangle.pen = pen(0, kClear);
        frame.rectangle.brush = brush(kClear, kBrushHollow);
        add(frame);
        points_.reserve(static_cast<size_t>(objects));
        std::memset(&ids_, 0, sizeof(ids_));
        for (int32_t i = 0; i < objects; ++i) {
            if (pads) {
                addPad(width, height);
            } else {
                addRandom(width, height);
            }
        }
    }
    ~Drawing() {
        vecFree(&drawing_);
        vecFree(&ids_);
    }

    DrawingRecord* get() { return &drawing_; }

    // The same drawing with every object in a colour of its own, fill and
    // outline alike: where the colour changes between samples, an edge lies.
    DrawingRecord* ids() {
        EXPECT_EQ(vecInit(&ids_), 1);
        LayerRecord record = {57, "Layer1", 1, 0, 0};
        LayerReference layer;
        EXPECT_EQ(vecAddLayer(&ids_, &record, &layer, 4), 1);
        EXPECT_EQ(vecSetActiveLayer(&ids_, &layer), 1);
        uint32_t id = 1;
        for (ObjectDescriptor d : added_) {
            const uint32_t colour = (id * 2654435761u) >> 8;  // spread over 24 bits
            ++id;
            switch (d.header.type) {
                case kObjectPoint:
                    d.point.pen.colour = colour;
                    break;
                case kObjectLine:
                    d.line.pen.colour = colour;
                    break;
                case kObjectRectangle:
                    d.rectangle.pen.colour = d.rectangle.brush.colour = colour;
                    break;
                case kObjectPolyline:
                case kObjectBezier:
                    d.polyline.pen.colour = colour;
                    break;
                case kObjectPolygon:
                    d.polygon.pen.colour = d.polygon.brush.colour = colour;
                    break;
                case kObjectEllipse:
                    d.ellipse.pen.colour = d.ellipse.brush.colour = colour;
                    break;
                case kObjectCircle:
                    d.circle.pen.colour = d.circle.brush.colour = colour;
                    break;
                case kObjectArc:
                    d.arc.pen.colour = colour;
                    break;
                default:
                    d.chord.pen.colour = d.chord.brush.colour = colour;
                    break;
            }
            EXPECT_EQ(vecAddObject(&ids_, 0, d.header.type, &d, nullptr), 1);
        }
        return &ids_;
    }

private:
    double uniform(double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random_);
    }
    int32_t pick(int32_t count) { return static_cast<int32_t>(random_() % uint32_t(count)); }

    void add(const ObjectDescriptor& d) {
        ASSERT_EQ(vecAddObject(&drawing_, 0, d.header.type, &d, nullptr), 1);
        added_.push_back(d);
    }

    std::vector<PointRecord>* newPoints() {
        points_.emplace_back();
        return &points_.back();
    }

    void addRandom(double w, double h) {
        const uint32_t colour = pick(3) == 0 ? kClear : kDark;
        const double roll = uniform(0.0, 1.0);
        const double size = roll < 0.15 ? uniform(0.05, 0.6)
                                        : (roll < 0.9 ? uniform(0.6, 12.0) : uniform(12.0, 80.0));
        const double x = uniform(-5.0, w + 5.0), y = uniform(-5.0, h + 5.0);
        const int32_t width = pick(4) == 0 ? 1 + pick(4) : 0;
        const uint32_t style = pick(6) == 0 ? kBrushHollow : kBrushSolid;
        const uint32_t fill = pick(25) == 0 ? kOther : colour;
        ObjectDescriptor d;
        switch (pick(11)) {
            case 0:
                d = blank(kObjectRectangle);
                d.rectangle.corner1 = point(x, y);
                d.rectangle.corner2 = point(x + uniform(-size, size), y + uniform(-size, size));
                d.rectangle.pen = pen(width, colour);
                d.rectangle.brush = brush(fill, style);
                break;
            case 1:
            case 2:
                d = blank(kObjectCircle);
                d.circle.centre = point(x, y);
                d.circle.radius = size / 2;
                d.circle.pen = pen(width, colour);
                d.circle.brush = brush(fill, style);
                break;
            case 3:
            case 4: {
                d = blank(kObjectLine);
                d.line.start = point(x, y);
                const double angle = pick(3) == 0 ? 0.5 * kPi * pick(4) : uniform(0.0, 2 * kPi);
                const double length = size * uniform(0.0, 3.0);
                d.line.end = point(x + length * std::cos(angle), y + length * std::sin(angle));
                d.line.pen = pen(width, colour);
                break;
            }
            case 5: {
                // Convex (a regular polygon), concave (a random star) or crossing itself.
                std::vector<PointRecord>* shape = newPoints();
                const int32_t count = 3 + pick(10);
                const int32_t kind = pick(3);
                const double turn = uniform(0.0, 2 * kPi);
                for (int32_t k = 0; k < count; ++k) {
                    const double a = turn + 2 * kPi * k / count * (kind == 2 ? 3 : 1);
                    const double r = kind == 1 ? size * uniform(0.2, 1.0) : size;
                    shape->push_back(point(x + r * std::cos(a), y + r * std::sin(a)));
                }
                d = blank(kObjectPolygon);
                d.polygon.points = shape->data();
                d.polygon.count = static_cast<uint32_t>(count);
                d.polygon.pen = pen(width, colour);
                d.polygon.brush = brush(fill, style);
                d.polygon.closed = 1;
                break;
            }
            case 6:
                d = blank(kObjectEllipse);
                d.ellipse.centre = point(x, y);
                d.ellipse.radiusX = size / 2;
                d.ellipse.radiusY = uniform(0.05, size);
                d.ellipse.pen = pen(width, colour);
                d.ellipse.brush = brush(fill, style);
                break;
            case 7:
            case 8:
            case 9: {
                const uint32_t types[] = {kObjectArc, kObjectChord, kObjectPie};
                const uint32_t type = types[pick(3)];
                d = blank(type);
                const double start = pick(2) == 0 ? 90.0 * pick(4) : uniform(-400.0, 400.0);
                const double sweep =
                    pick(2) == 0 ? 180.0 * (pick(2) ? 1 : -1) : uniform(-400.0, 400.0);
                if (type == kObjectArc) {
                    d.arc.centre = point(x, y);
                    d.arc.radius = size / 2;
                    d.arc.startAngle = start;
                    d.arc.sweepAngle = sweep;
                    d.arc.pen = pen(width, colour);
                } else {
                    d.chord.centre = point(x, y);
                    d.chord.radius = size / 2;
                    d.chord.startAngle = start;
                    d.chord.sweepAngle = sweep;
                    d.chord.pen = pen(width, colour);
                    d.chord.brush = brush(fill, style);
                }
                break;
            }
            default: {
                std::vector<PointRecord>* shape = newPoints();
                const int32_t count = 1 + pick(6);
                for (int32_t k = 0; k < count; ++k) {
                    shape->push_back(point(x + uniform(-size, size), y + uniform(-size, size)));
                }
                d = blank(pick(3) == 0 ? kObjectBezier : kObjectPolyline);
                d.polyline.points = shape->data();
                d.polyline.count = count;
                d.polyline.pen = pen(width, colour);
                if (count == 1 && pick(2) == 0) {
                    d = blank(kObjectPoint);
                    d.point.position = (*shape)[0];
                    d.point.pen = pen(width, colour);
                }
                break;
            }
        }
        add(d);
    }

    // A pad of one of a few sizes from a tenth of a pixel to seven pixels,
    // mostly with a hairline outline, at any place.
    void addPad(double w, double h) {
        static const double kSizes[] = {0.1, 0.35, 0.8, 1.3, 2.0, 3.1, 4.4, 7.0};
        const double size = kSizes[pick(8)];
        const double other = kSizes[pick(8)];
        const uint32_t colour = pick(4) == 0 ? kClear : kDark;
        const double x = uniform(-2.0, w + 2.0), y = uniform(-2.0, h + 2.0);
        const int32_t width = pick(5) == 0 ? 1 + pick(2) : 0;
        ObjectDescriptor d;
        switch (pick(4)) {
            case 0:
                d = blank(kObjectRectangle);
                d.rectangle.corner1 = point(x, y);
                d.rectangle.corner2 = point(x + size, y + other);
                d.rectangle.pen = pen(width, colour);
                d.rectangle.brush = brush(colour, kBrushSolid);
                break;
            case 1:
            case 2:
                d = blank(kObjectCircle);
                d.circle.centre = point(x, y);
                d.circle.radius = size / 2;
                d.circle.pen = pen(width, colour);
                d.circle.brush = brush(colour, kBrushSolid);
                break;
            default: {
                const uint32_t type = pick(2) == 0 ? kObjectChord : kObjectPie;
                d = blank(type);
                d.chord.centre = point(x, y);
                d.chord.radius = size / 2;
                d.chord.startAngle = 90.0 * pick(4);
                d.chord.sweepAngle = pick(2) == 0 ? 180.0 : 90.0;
                d.chord.pen = pen(width, colour);
                d.chord.brush = brush(colour, kBrushSolid);
                break;
            }
        }
        add(d);
    }

    DrawingRecord drawing_;
    DrawingRecord ids_;
    std::mt19937 random_;
    std::vector<std::vector<PointRecord>> points_;  // the arrays the descriptors point to
    std::vector<ObjectDescriptor> added_;
};

// Paints the drawing into a black bitmap of width x height, its rectangle the
// bitmap; rows top down, three bytes (B, G, R) a pixel.
std::vector<uint8_t> paint(DrawingRecord* drawing, int32_t width, int32_t height) {
    BitmapRecord bitmap;
    std::memset(&bitmap, 0, sizeof(bitmap));
    EXPECT_EQ(krnInitBitmap(&bitmap, width, height, 24), 1);
    EXPECT_EQ(krnAllocBitmap(&bitmap, 1), 1);
    DeviceContextHandle dc = krnCreateBitmapDC(&bitmap);
    EXPECT_EQ(krnFillBitmap(&bitmap, 0), 1);
    const int32_t rect[4] = {0, 0, width, height};
    std::memcpy(drawing->rect, rect, sizeof(rect));
    EXPECT_EQ(vecPaint(dc, drawing, 1), 1);
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 3));
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(&pixels[static_cast<size_t>(y * width * 3)],
                    bitmap.pixels + static_cast<size_t>((height - 1 - y) * bitmap.bytesPerRow),
                    static_cast<size_t>(width) * 3);
    }
    krnDeleteBitmapDC(dc);
    krnFreeBitmap(&bitmap);
    return pixels;
}

struct Reference {
    std::vector<uint8_t> pixels;  // the averages, as the painted pixels
    std::vector<uint8_t> plain;   // 1 where no edge comes within a pixel
};

// The drawing without anti-aliasing at `times` the size, strokes at least
// `times` pixels wide: one pixel at the size asked.
std::vector<uint8_t> sampled(DrawingRecord* drawing, int32_t width, int32_t height, int times) {
    vecTestSetPaintMode(2, times);
    std::vector<uint8_t> big = paint(drawing, times * width, times * height);
    vecTestSetPaintMode(0, 1.0);
    return big;
}

// The drawing at four times the size, each 4 x 4 block averaged; a pixel is
// plain when all 8 x 8 samples of it and of its eight neighbours at eight
// times the size are of one object (or of none): an edge that no two samples
// lie across can only keep to the outer sixteenth of a pixel of that block.
Reference reference(Drawing* drawing, int32_t width, int32_t height) {
    const std::vector<uint8_t> big = sampled(drawing->get(), width, height, 4);
    const std::vector<uint8_t> ids = sampled(drawing->ids(), width, height, 8);
    Reference r;
    r.pixels.resize(static_cast<size_t>(width * height * 3));
    r.plain.assign(static_cast<size_t>(width * height), 0);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                uint32_t sum = 0;
                for (int32_t j = 0; j < 4; ++j) {
                    for (int32_t i = 0; i < 4; ++i) {
                        sum +=
                            big[static_cast<size_t>(((4 * y + j) * 4 * width + 4 * x + i) * 3 + c)];
                    }
                }
                r.pixels[static_cast<size_t>((y * width + x) * 3 + c)] =
                    static_cast<uint8_t>((sum + 8) / 16);
            }
        }
    }
    const auto id = [&](int32_t x, int32_t y) {
        const uint8_t* p = &ids[static_cast<size_t>((y * 8 * width + x) * 3)];
        return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    };
    for (int32_t y = 1; y + 1 < height; ++y) {
        for (int32_t x = 1; x + 1 < width; ++x) {
            const uint32_t first = id(8 * x - 8, 8 * y - 8);
            bool plain = true;
            for (int32_t j = 8 * y - 8; j < 8 * y + 16 && plain; ++j) {
                for (int32_t i = 8 * x - 8; i < 8 * x + 16 && plain; ++i) {
                    plain = id(i, j) == first;
                }
            }
            r.plain[static_cast<size_t>(y * width + x)] = plain ? 1 : 0;
        }
    }
    return r;
}

double meanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(int(a[i]) - int(b[i]));
    }
    return sum / static_cast<double>(a.size());
}

class PaintAccuracy : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "the Windows painter draws figure by figure through GDI; "
                        "scripts/compare-renders compares it";
#endif
    }
    void TearDown() override {
        vecTestSetPaintMode(0, 1.0);
        vecTestSetPaintSplit(0, 0);
        vecTestSetPaintOrder(0);
        vecSetPaintThreads(0);
    }
};

TEST_F(PaintAccuracy, CloserToTrueCoverageThanFigureByFigureAndExactAwayFromEdges) {
    const struct {
        int32_t width;
        int32_t height;
        int32_t objects;
        bool pads;
    } cases[] = {{97, 61, 150, false},
                 {200, 150, 700, false},
                 {331, 128, 1500, false},
                 {173, 119, 1200, true}};
    uint32_t seed = 11;
    for (const auto& c : cases) {
        for (int round = 0; round < 2; ++round, ++seed) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " seed " << seed);
            Drawing drawing(c.width, c.height, c.objects, seed, c.pads);
            const Reference truth = reference(&drawing, c.width, c.height);
            vecTestSetPaintMode(1, 1.0);
            const std::vector<uint8_t> figures = paint(drawing.get(), c.width, c.height);
            vecTestSetPaintMode(0, 1.0);
            const double baseline = meanDifference(figures, truth.pixels);
            const auto check = [&](const std::vector<uint8_t>& painted, const char* how) {
                const double mean = meanDifference(painted, truth.pixels);
                std::printf("  %dx%d, %d %s, seed %u, %s: painter %.3f, figure by figure %.3f\n",
                            c.width, c.height, c.objects, c.pads ? "pads" : "objects", seed, how,
                            mean, baseline);
                EXPECT_LE(mean, baseline);
                int32_t plain = 0;
                for (int32_t y = 0; y < c.height; ++y) {
                    for (int32_t x = 0; x < c.width; ++x) {
                        const size_t at = static_cast<size_t>(y * c.width + x);
                        if (truth.plain[at] == 0) {
                            continue;
                        }
                        ++plain;
                        ASSERT_EQ(std::memcmp(&painted[at * 3], &truth.pixels[at * 3], 3), 0)
                            << "pixel " << x << "," << y << " away from every edge";
                    }
                }
                EXPECT_GT(plain, c.width * c.height / 10);  // the check has pixels to check
            };
            // In drawing order and front to back: as close, whole and in
            // small tiles whose edges cut many objects, and the same pixels
            // on one thread and on five.
            for (const auto& order :
                 {std::make_pair(1, "in order"), std::make_pair(2, "front to back")}) {
                SCOPED_TRACE(order.second);
                vecTestSetPaintOrder(order.first);
                check(paint(drawing.get(), c.width, c.height),
                      order.first == 1 ? "whole, in order" : "whole, front to back");
                vecTestSetPaintSplit(23, 1);
                vecSetPaintThreads(1);
                const std::vector<uint8_t> tiled = paint(drawing.get(), c.width, c.height);
                check(tiled, order.first == 1 ? "23-pixel tiles, in order"
                                              : "23-pixel tiles, front to back");
                vecSetPaintThreads(5);
                EXPECT_EQ(paint(drawing.get(), c.width, c.height), tiled);
                vecTestSetPaintSplit(0, 0);
                vecSetPaintThreads(0);
            }
            vecTestSetPaintOrder(0);
        }
    }
}

}  // namespace
