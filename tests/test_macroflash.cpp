// Macro aperture flashing: the objects each primitive emits, exposure against
// layer and image polarity, the walk over the value list, and D01 pen widths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "builder/builder.h"
#include "pixelcore/testing.h"
#include "reader/reader.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"
#include "vectorcore/vectorcore_ext.h"

namespace {

constexpr double M = kPrimitiveEnd;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Values = std::vector<double>;
using Lines = std::vector<std::string>;

const char* const kDark = "0000c8";  // the dark colour on the default background 0
const char* const kClear = "000000";

int32_t collectObject(DrawingRecord*, ObjectReference* object, void* user) {
    static_cast<std::vector<ObjectReference>*>(user)->push_back(*object);
    return 1;
}

// Numbers of a description rounded to 6 significant digits, with rounding
// noise such as -4.4e-08 shown as 0, so that rotated geometry reads plainly.
std::string tidy(const std::string& line) {
    std::string out;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        const bool afterOpening = !out.empty() && (out.back() == '(' || out.back() == ',');
        const bool afterEquals = out.size() >= 2 && out.back() == '=' &&
                                 (out.compare(out.size() - 2, 2, "r=") == 0 ||
                                  out.compare(out.size() - 2, 2, "t=") == 0 ||
                                  out.compare(out.size() - 2, 2, "p=") == 0);
        if ((afterOpening || afterEquals) &&
            (c == '-' || (c >= '0' && c <= '9') || c == 'i' || c == 'n')) {
            char* end = nullptr;
            double value = std::strtod(line.c_str() + i, &end);
            if (end != line.c_str() + i) {
                if (std::fabs(value) < 1e-6) {
                    value = 0.0;
                }
                char text[40];
                std::snprintf(text, sizeof(text), "%.6g", value);
                out += text;
                i = static_cast<size_t>(end - line.c_str());
                continue;
            }
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

// The graphics state as a fresh parse starts it, drawing into the drawing.
GraphicsState freshState() {
    GraphicsState state;
    resetGraphicsState(&state, 1);
    return state;
}

// One object's geometry: line ends, rectangle corners, polygon vertices, or
// the centre of a circle or arc with its radius and angles.
struct Shape {
    uint32_t type = 0;
    std::vector<std::pair<double, double>> points;
    double radius = 0.0;
    double start = 0.0;
    double sweep = 0.0;
};

// The shapes turned by `degrees` about (px, py): rectangles become polygons of
// their corners, arcs start later by the angle.
std::vector<Shape> turned(std::vector<Shape> shapes, double px, double py, double degrees) {
    const double radians = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    for (Shape& shape : shapes) {
        for (std::pair<double, double>& point : shape.points) {
            const double x = point.first - px;
            const double y = point.second - py;
            point = {px + x * c - y * s, py + x * s + y * c};
        }
        if (degrees != 0.0 && shape.type == kObjectRectangle) {
            shape.type = kObjectPolygon;
        }
        if (shape.type == kObjectArc) {
            shape.start += degrees;
        }
    }
    return shapes;
}

// Differences beyond `tolerance` between two lists of shapes, one per line.
std::string shapeDifferences(const std::vector<Shape>& got, const std::vector<Shape>& want,
                             double tolerance) {
    if (got.size() != want.size()) {
        return "object count " + std::to_string(got.size()) + ", wanted " +
               std::to_string(want.size());
    }
    const auto near = [tolerance](double a, double b) { return std::fabs(a - b) <= tolerance; };
    std::string text;
    char line[200];
    for (size_t i = 0; i < got.size(); ++i) {
        const Shape& g = got[i];
        const Shape& w = want[i];
        const unsigned index = static_cast<unsigned>(i);
        if (g.type != w.type || g.points.size() != w.points.size()) {
            std::snprintf(line, sizeof(line),
                          "object %u: type %u with %u points, wanted %u with %u\n", index, g.type,
                          static_cast<unsigned>(g.points.size()), w.type,
                          static_cast<unsigned>(w.points.size()));
            text += line;
            continue;
        }
        for (size_t k = 0; k < g.points.size(); ++k) {
            const std::pair<double, double>& p = g.points[k];
            const std::pair<double, double>& q = w.points[k];
            if (!near(p.first, q.first) || !near(p.second, q.second)) {
                std::snprintf(line, sizeof(line),
                              "object %u point %u: (%.12g,%.12g), wanted (%.12g,%.12g)\n", index,
                              static_cast<unsigned>(k), p.first, p.second, q.first, q.second);
                text += line;
            }
        }
        if (!near(g.radius, w.radius) || !near(g.start, w.start) || !near(g.sweep, w.sweep)) {
            std::snprintf(line, sizeof(line),
                          "object %u: r %.12g start %.12g sweep %.12g, wanted %.12g %.12g %.12g\n",
                          index, g.radius, g.start, g.sweep, w.radius, w.start, w.sweep);
            text += line;
        }
    }
    return text;
}

class MacroFlashTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&drawing, 0, sizeof(drawing));
        std::memset(&aperture, 0, sizeof(aperture));
        ASSERT_EQ(vecInit(&drawing), 1);
        ASSERT_EQ(vecPrepareDrawing(&drawing), 1);
        state = freshState();
        aperture.dCode = 10;
    }
    void TearDown() override {
        vecFree(&drawing);
        krnTestReset();
    }

    // A fresh drawing and state, for each case of a table.
    void reset() {
        TearDown();
        SetUp();
    }

    void setValues(const Values& list) {
        values = list;
        aperture.macroValues = values.empty() ? nullptr : values.data();
        aperture.macroValueCount = static_cast<int32_t>(values.size());
    }

    // D03 of the aperture at (x, y).
    int32_t flash(const Values& list, double x, double y) {
        setValues(list);
        state.currentX = x;
        state.currentY = y;
        state.operation = 3;
        Aperture* slot = &aperture;
        return flashMacroAperture(&drawing, &slot, &state, 0);
    }

    // D01 of the aperture from (x1, y1) to (x2, y2).
    int32_t draw(const Values& list, double x1, double y1, double x2, double y2) {
        setValues(list);
        state.previousX = x1;
        state.previousY = y1;
        state.currentX = x2;
        state.currentY = y2;
        state.operation = 1;
        Aperture* slot = &aperture;
        return flashMacroAperture(&drawing, &slot, &state, 1);
    }

    Lines dump() {
        std::vector<ObjectReference> found;
        vecEnumObjects(&drawing, collectObject, &found, 0);
        Lines lines;
        for (const ObjectReference& object : found) {
            char text[4096];
            const int32_t length = vecDescribeObject(&drawing, &object, text, sizeof(text));
            lines.push_back(length < 0 ? "<undescribed>" : tidy(text));
        }
        return lines;
    }

    // The geometry of every object, in order, read back from the kernel.
    std::vector<Shape> shapes() {
        std::vector<ObjectReference> found;
        vecEnumObjects(&drawing, collectObject, &found, 0);
        std::vector<Shape> result;
        for (const ObjectReference& object : found) {
            ObjectDescriptor d;
            std::memset(&d, 0, sizeof(d));
            Shape shape;
            shape.type = object.type;
            if (vecGetObject(&drawing, &object, object.type, &d) != 1) {
                shape.type = 0;
                result.push_back(shape);
                continue;
            }
            switch (object.type) {
                case kObjectLine:
                    shape.points = {{d.line.start.x, d.line.start.y}, {d.line.end.x, d.line.end.y}};
                    break;
                case kObjectRectangle: {
                    // The corners in the order a turned rectangle keeps them.
                    const double x1 = d.rectangle.corner1.x, y1 = d.rectangle.corner1.y;
                    const double x2 = d.rectangle.corner2.x, y2 = d.rectangle.corner2.y;
                    shape.points = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
                    break;
                }
                case kObjectPolygon:
                    for (uint32_t k = 0; k < d.polygon.count; ++k) {
                        shape.points.push_back({d.polygon.points[k].x, d.polygon.points[k].y});
                    }
                    break;
                case kObjectCircle:
                    shape.points = {{d.circle.centre.x, d.circle.centre.y}};
                    shape.radius = d.circle.radius;
                    break;
                case kObjectArc:
                    shape.points = {{d.arc.centre.x, d.arc.centre.y}};
                    shape.radius = d.arc.radius;
                    shape.start = d.arc.startAngle;
                    shape.sweep = d.arc.sweepAngle;
                    break;
                default:
                    break;
            }
            vecFreeObject(object.type, &d);
            result.push_back(shape);
        }
        return result;
    }

    // The colour of every object's pen, in order.
    std::vector<std::string> colours() {
        std::vector<std::string> result;
        for (const std::string& line : dump()) {
            const size_t pen = line.find(" pen=");
            const size_t colour = line.find('/', line.find('/', pen) + 1);
            result.push_back(line.substr(colour + 1, 6));
        }
        return result;
    }

    DrawingRecord drawing;
    GraphicsState state;
    Aperture aperture;
    Values values;
};

std::string joined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

}  // namespace

// ---- the objects of each primitive ----------------------------------------------------

TEST_F(MacroFlashTest, EachPrimitiveEmitsItsObjects) {
    struct Case {
        const char* what;
        Values list;
        double x, y;
        Lines expected;
    };
    // clang-format off
    const Case cases[] = {
        {"circle", {1, 1, 0.5, 0, 0, M}, 1, 2,
         {"circle layer=0 centre=(1,2) r=0.25 pen=0/0/0000c8 brush=0000c8"}},
        {"circle with a centre offset", {1, 1, 1, 0.5, -0.5, M}, 1, 2,
         {"circle layer=0 centre=(1.5,1.5) r=0.5 pen=0/0/0000c8 brush=0000c8"}},
        // A vector line's width is a whole number of drawing units: 0.05 gives
        // the width argument 1, 144 gives 144 (pen width 2).
        {"vector line", {2, 1, 0.05, 0, 0, 1, 0, 0, M}, 1, 2,
         {"line layer=0 (1,2)->(2,2) pen=0/0/0000c8"}},
        {"vector line, code 20", {20, 1, 144, -1, 0, 1, 0, 0, M}, 0, 0,
         {"line layer=0 (-1,0)->(1,0) pen=2/2/0000c8"}},
        {"centre line", {21, 1, 2, 1, 0, 0, 0, M}, 10, 10,
         {"rectangle layer=0 (9,9.5)-(11,10.5) pen=0/0/0000c8 brush=0000c8"}},
        {"lower-left line", {22, 1, 2, 1, 0.5, 0.5, 0, M}, 10, 10,
         {"rectangle layer=0 (10.5,10.5)-(12.5,11.5) pen=0/0/0000c8 brush=0000c8"}},
        // An outline that starts on the y axis (x offset 0) is an ordinary
        // outline; its closing point is kept, so a triangle has 4 vertices.
        {"outline", {4, 1, 3, 0, 0, 1, 0, 1, 1, 0, 0, 0, M}, 1, 2,
         {"polygon layer=0 n=4 (1,2) (2,2) (2,3) (1,2) pen=0/0/0000c8 brush=0000c8"}},
        {"outline a few values short", {4, 1, 3, 0.5, 0, 1, 0, 1, 1, M}, 1, 2,
         {"polygon layer=0 n=4 (1.5,2) (2,2) (2,3) (1,2) pen=0/0/0000c8 brush=0000c8"}},
        {"polygon", {5, 1, 4, 0, 0, 2, 0, M}, 0, 0,
         {"polygon layer=0 n=4 (1,0) (0,1) (-1,0) (0,-1) pen=0/0/0000c8 brush=0000c8"}},
        {"polygon with a centre offset", {5, 1, 3, 1, 1, 2, 0, M}, 1, 0,
         {"polygon layer=0 n=3 (3,1) (1.5,1.86603) (1.5,0.133975) pen=0/0/0000c8 "
          "brush=0000c8"}},
        // Rings at the centre-line radius: 0.45, then 0.2; the next would be
        // below 0. The cross-hair is 1.2 long.
        {"moire", {6, 0, 0, 1, 0.1, 0.15, 3, 0.01, 1.2, 0, M}, 0, 0,
         {"circle layer=0 centre=(0,0) r=0.45 pen=0/0/0000c8 brush=0000c8",
          "circle layer=0 centre=(0,0) r=0.2 pen=0/0/0000c8 brush=0000c8",
          "line layer=0 (-0.6,0)->(0.6,0) pen=0/0/0000c8",
          "line layer=0 (0,-0.6)->(0,0.6) pen=0/0/0000c8"}},
        // Four quarter arcs at the mid radius, leaving a gap of 0.2 along both
        // axes; each arc's radius is measured to its end point.
        {"thermal", {7, 0, 0, 1, 0.6, 0.2, 0, M}, 0, 0,
         {"arc layer=0 centre=(0,0) r=0.412311 start=14.0362 sweep=61.9275 pen=0/0/0000c8",
          "arc layer=0 centre=(0,0) r=0.412311 start=104.036 sweep=61.9275 pen=0/0/0000c8",
          "arc layer=0 centre=(0,0) r=0.412311 start=284.036 sweep=61.9275 pen=0/0/0000c8",
          "arc layer=0 centre=(0,0) r=0.412311 start=194.036 sweep=61.9275 pen=0/0/0000c8"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        reset();
        EXPECT_EQ(flash(c.list, c.x, c.y), kStatusOk) << c.what;
        EXPECT_EQ(joined(dump()), joined(c.expected)) << c.what;
        EXPECT_EQ(state.drewSomething, 1) << c.what;
    }
}

TEST_F(MacroFlashTest, RotatedPrimitivesTurnAboutTheFlashPoint) {
    // Every kind set off from the flash point, flashed unrotated and then at
    // each angle: the turned flash is the unrotated one turned about the flash
    // point (2, -1).
    struct Case {
        const char* what;
        Values list;  // with its rotation 0
    };
    // clang-format off
    const Case cases[] = {
        {"circle", {1, 1, 0.5, 0.6, 0.2, 0, M}},
        {"vector line", {20, 1, 0.05, 0.5, 0.1, 1.2, 0.4, 0, M}},
        {"vector line, code 2", {2, 1, 0.05, -0.3, 0.8, 0.1, 0.8, 0, M}},
        {"centre line", {21, 1, 0.4, 0.2, 0.7, 0.3, 0, M}},
        {"lower-left line", {22, 1, 0.4, 0.2, 0.3, 0.1, 0, M}},
        {"lower-left line at the flash point", {22, 1, 0.4, 0.2, 0, 0, 0, M}},
        {"outline", {4, 1, 3, 0.5, 0.1, 0.9, 0.1, 0.7, 0.6, 0.5, 0.1, 0, M}},
        {"outline, last point not the first", {4, 1, 3, 0.5, 0.1, 0.9, 0.1, 0.7, 0.6, 0.8, 0.9, 0, M}},
        {"polygon", {5, 1, 6, 0.8, 0.3, 0.4, 0, M}},
        {"moire", {6, 0.6, 0.4, 0.5, 0.05, 0.05, 2, 0.01, 0.6, 0, M}},
        {"thermal", {7, 0.6, 0.4, 0.5, 0.3, 0.05, 0, M}},
    };
    // clang-format on
    const double x0 = 2.0;
    const double y0 = -1.0;
    for (const Case& c : cases) {
        reset();
        ASSERT_EQ(flash(c.list, x0, y0), kStatusOk) << c.what;
        const std::vector<Shape> unrotated = shapes();
        ASSERT_FALSE(unrotated.empty()) << c.what;
        for (double angle : {0.0, 30.0, 90.0, 180.0, -135.0}) {
            reset();
            Values list = c.list;
            list[list.size() - 2] = angle;  // the value before the marker
            ASSERT_EQ(flash(list, x0, y0), kStatusOk) << c.what << " at " << angle;
            EXPECT_EQ(shapeDifferences(shapes(), turned(unrotated, x0, y0, angle), 1e-9), "")
                << c.what << " at " << angle;
        }
    }
}

TEST_F(MacroFlashTest, PrimitivesCentredOnTheFlashPointTurnAsTheKernelTurnsThem) {
    // Centred primitives are handed to the kernel as they always were: the
    // objects are those of a direct emission with the rotation, bit for bit.
    struct Case {
        const char* what;
        Values list;
        int32_t (*direct)(DrawingRecord* drawing);
    };
    // clang-format off
    const Case cases[] = {
        {"vector line", {20, 1, 144, -1, 0.5, 1, -0.5, 30, M},
         [](DrawingRecord* d) { return emitLine(d, 1, -0.5, 3, -1.5, 144, 144, 30, 1); }},
        {"centre line", {21, 1, 0.3, 0.1, 0, 0, 30, M},
         [](DrawingRecord* d) {
             return emitRectangle(d, 2 - 0.15, -1 - 0.05, 2 + 0.15, -1 + 0.05, 30, 1); }},
        {"lower-left line", {22, 1, 0.4, 0.2, -0.2, -0.1, 30, M},
         [](DrawingRecord* d) {
             const double x = 2 + -0.2, y = -1 + -0.1;
             return emitRectangle(d, x, y, x + 0.4, y + 0.2, 30, 1); }},
        {"moire cross-hair", {6, 0, 0, 0.5, 0.05, 0.05, 1, 0.01, 0.6, 30, M},
         [](DrawingRecord* d) {
             int32_t status = emitCircle(d, 2, -1, 0.225, 1);
             if (status == 1) status = emitLine(d, 2 - 0.3, -1, 2 + 0.3, -1, 0, 0, 30, 1);
             return status == 1 ? emitLine(d, 2, -1 - 0.3, 2, -1 + 0.3, 0, 0, 30, 1) : status; }},
    };
    // clang-format on
    for (const Case& c : cases) {
        reset();
        ASSERT_EQ(flash(c.list, 2, -1), kStatusOk) << c.what;
        const std::vector<Shape> flashed = shapes();
        reset();
        ASSERT_EQ(c.direct(&drawing), kStatusOk) << c.what;
        EXPECT_EQ(shapeDifferences(flashed, shapes(), 0.0), "") << c.what;
    }
    // Centred outlines and polygons, and a circle at the flash point, too.
    struct ListCase {
        const char* what;
        Values list;
        Lines expected;
    };
    // clang-format off
    const ListCase lists[] = {
        {"outline about its centre", {4, 1, 4, -1, -0.5, 1, -0.5, 1, 0.5, -1, 0.5, -1, -0.5, 90, M},
         {"polygon layer=0 n=5 (0.5,-1) (0.5,1) (-0.5,1) (-0.5,-1) (0.5,-1) pen=0/0/0000c8 "
          "brush=0000c8"}},
        {"polygon", {5, 1, 4, 0, 0, 2, 45, M},
         {"polygon layer=0 n=4 (0.707107,0.707107) (-0.707107,0.707107) "
          "(-0.707107,-0.707107) (0.707107,-0.707107) pen=0/0/0000c8 brush=0000c8"}},
        {"circle", {1, 1, 1, 0, 0, 45, M},
         {"circle layer=0 centre=(0,0) r=0.5 pen=0/0/0000c8 brush=0000c8"}},
    };
    // clang-format on
    for (const ListCase& c : lists) {
        reset();
        EXPECT_EQ(flash(c.list, 0, 0), kStatusOk) << c.what;
        EXPECT_EQ(joined(dump()), joined(c.expected)) << c.what;
    }
}

TEST_F(MacroFlashTest, TheCircleTakesItsRotationAndTheWalkGoesOn) {
    struct Case {
        const char* what;
        Values list;
        double x, y;
        Lines expected;
    };
    // clang-format off
    const Case cases[] = {
        {"a rotation about the flash point", {1, 1, 0.5, 1, 0, 90, M}, 0, 0,
         {"circle layer=0 centre=(0,1) r=0.25 pen=0/0/0000c8 brush=0000c8"}},
        {"rotated at a flash point", {1, 1, 0.5, 1, 0, 180, M}, 3, 4,
         {"circle layer=0 centre=(2,4) r=0.25 pen=0/0/0000c8 brush=0000c8"}},
        {"a centred circle with a rotation, then another",
         {1, 1, 0.5, 0, 0, 45, M, 1, 1, 0.25, 0, 0, M}, 0, 0,
         {"circle layer=0 centre=(0,0) r=0.25 pen=0/0/0000c8 brush=0000c8",
          "circle layer=0 centre=(0,0) r=0.125 pen=0/0/0000c8 brush=0000c8"}},
        // A KiCad rounded rectangle: its body, four corner circles and four
        // edge bars, every rotation 0.
        {"rounded rectangle",
         {4, 1, 4, -1, -0.5, 1, -0.5, 1, 0.5, -1, 0.5, -1, -0.5, 0, M,
          1, 1, 0.5, -1, -0.5, 0, M, 1, 1, 0.5, 1, -0.5, 0, M,
          1, 1, 0.5, 1, 0.5, 0, M, 1, 1, 0.5, -1, 0.5, 0, M,
          20, 1, 0.5, -1, -0.5, 1, -0.5, 0, M, 20, 1, 0.5, 1, -0.5, 1, 0.5, 0, M,
          20, 1, 0.5, 1, 0.5, -1, 0.5, 0, M, 20, 1, 0.5, -1, 0.5, -1, -0.5, 0, M}, 0, 0,
         {"polygon layer=0 n=5 (-1,-0.5) (1,-0.5) (1,0.5) (-1,0.5) (-1,-0.5) pen=0/0/0000c8 "
          "brush=0000c8",
          "circle layer=0 centre=(-1,-0.5) r=0.25 pen=0/0/0000c8 brush=0000c8",
          "circle layer=0 centre=(1,-0.5) r=0.25 pen=0/0/0000c8 brush=0000c8",
          "circle layer=0 centre=(1,0.5) r=0.25 pen=0/0/0000c8 brush=0000c8",
          "circle layer=0 centre=(-1,0.5) r=0.25 pen=0/0/0000c8 brush=0000c8",
          "line layer=0 (-1,-0.5)->(1,-0.5) pen=0/0/0000c8",
          "line layer=0 (1,-0.5)->(1,0.5) pen=0/0/0000c8",
          "line layer=0 (1,0.5)->(-1,0.5) pen=0/0/0000c8",
          "line layer=0 (-1,0.5)->(-1,-0.5) pen=0/0/0000c8"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        reset();
        EXPECT_EQ(flash(c.list, c.x, c.y), kStatusOk) << c.what;
        EXPECT_EQ(joined(dump()), joined(c.expected)) << c.what;
    }
    // The rotation is no pen of a draw: the circle's pen is its diameter.
    reset();
    ASSERT_EQ(draw({1, 1, 0.1, 1, 0, 90, M, 1, 1, 0.05, 0, 0, M}, 0, 0, 1, 0), kStatusOk);
    EXPECT_EQ(vecObjectCount(&drawing), 2);
    EXPECT_EQ(state.penWidth, 3);
}

// ---- exposure and polarity ---------------------------------------------------------------

TEST_F(MacroFlashTest, ExposureAgainstLayerAndImagePolarity) {
    struct Case {
        double exposure;
        int32_t layerClear;
        int32_t imageNegative;
        const char* colour;
    };
    // clang-format off
    const Case cases[] = {
        {1, 0, 0, kDark},  {0, 0, 0, kClear}, {1, 1, 0, kClear}, {0, 1, 0, kDark},
        {1, 0, 1, kClear}, {0, 0, 1, kDark},  {1, 1, 1, kClear}, {0, 1, 1, kDark},
        // 2 reverses the exposure in force, which is the flash (on) at first.
        {2, 0, 0, kClear}, {2, 1, 0, kDark},
        // Any other value is taken as the exposure's integer part.
        {1.7, 0, 0, kDark}, {3, 0, 0, kDark}, {5, 0, 0, kClear},
    };
    // clang-format on
    for (const Case& c : cases) {
        reset();
        state.layerClear = c.layerClear;
        state.imageNegative = c.imageNegative;
        ASSERT_EQ(flash({1, c.exposure, 0.5, 0, 0, M}, 0, 0), kStatusOk);
        EXPECT_EQ(colours(), std::vector<std::string>{c.colour})
            << "exposure " << c.exposure << " LP " << c.layerClear << " IP " << c.imageNegative;
    }
}

TEST_F(MacroFlashTest, ExposureCarriesFromPrimitiveToPrimitive) {
    // 2 then 2: off, then on again. A moiré or thermal has no exposure of its
    // own and takes the one before it, or the flash's when it comes first.
    ASSERT_EQ(flash({1, 2, 0.5, 0, 0, M, 1, 2, 0.25, 0, 0, M}, 0, 0), kStatusOk);
    EXPECT_EQ(colours(), (std::vector<std::string>{kClear, kDark}));

    reset();
    ASSERT_EQ(flash({1, 0, 0.5, 0, 0, M, 6, 0, 0, 1, 0.1, 0.1, 1, 0.01, 1, 0, M}, 0, 0), kStatusOk);
    EXPECT_EQ(colours(), (std::vector<std::string>{kClear, kClear, kClear, kClear}));

    reset();
    ASSERT_EQ(flash({7, 0, 0, 1, 0.6, 0.2, 0, M}, 0, 0), kStatusOk);
    EXPECT_EQ(colours(), (std::vector<std::string>{kDark, kDark, kDark, kDark}));
}

TEST_F(MacroFlashTest, TheOperationCodeIsGivenBackAfterTheWalk) {
    // A later coordinate block without a D code must repeat the flash, not
    // run the last exposure (0) as an operation.
    ASSERT_EQ(flash({1, 1, 0.5, 0, 0, M, 1, 0, 0.25, 0, 0, M}, 0, 0), kStatusOk);
    EXPECT_EQ(state.operation, 3);
    ASSERT_EQ(draw({1, 0, 0.5, 0, 0, M}, 0, 0, 1, 0), kStatusOk);
    EXPECT_EQ(state.operation, 1);
    krnTestFailAllocation(1);
    EXPECT_EQ(flash({1, 0, 0.5, 0, 0, M}, 0, 0), kStatusNoMemory);
    EXPECT_EQ(state.operation, 3) << "also after a failure";
}

// ---- the walk --------------------------------------------------------------------------------

TEST_F(MacroFlashTest, TheWalkStopsAtCodesOutsideTheTable) {
    struct Case {
        const char* what;
        Values list;
        size_t objects;
    };
    // clang-format off
    const Case cases[] = {
        {"two circles", {1, 1, 0.5, 0, 0, M, 1, 1, 0.25, 0, 0, M}, 2},
        // A circle's fifth value is its rotation; a sixth is skipped as if it
        // were the marker, and the marker is then read as a code.
        {"circle with a rotation", {1, 1, 0.5, 0, 0, 45, M, 1, 1, 0.25, 0, 0, M}, 2},
        {"circle with one value too many", {1, 1, 0.5, 0, 0, 45, 7, M, 1, 1, 0.25, 0, 0, M}, 1},
        {"missing values read as 0", {1, 1, 0.5, M, 1, 1, 0.25, 0, 0, M}, 2},
        {"a code with a fraction", {1.9, 1, 0.5, 0, 0, M}, 1},
        {"unknown code first", {3, 1, 2, M, 1, 1, 0.25, 0, 0, M}, 0},
        {"unknown code between", {1, 1, 0.5, 0, 0, M, 9, 1, M, 1, 1, 0.25, 0, 0, M}, 1},
        {"comment code 0", {0, M, 1, 1, 0.25, 0, 0, M}, 0},
        {"a marker first", {M, 1, 1, 0.25, 0, 0, M}, 0},
        {"no values", {}, 0},
        {"a list without its last marker", {1, 1, 0.5, 0}, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        reset();
        EXPECT_EQ(flash(c.list, 0, 0), kStatusOk) << c.what;
        EXPECT_EQ(dump().size(), c.objects) << c.what;
    }
}

TEST_F(MacroFlashTest, PrimitivesThatDrawNothingLetTheWalkGoOn) {
    const Values circle = {1, 1, 0.25, 0, 0, M};
    struct Case {
        const char* what;
        Values first;
    };
    // clang-format off
    const Case cases[] = {
        // Outer diameter equal to the ring thickness: no ring, no cross-hair.
        {"moire without rings", {6, 0, 0, 0.1, 0.1, 0.1, 3, 0.01, 0.2, 0, M}},
        {"moire of non-numbers", {6, 0, 0, kNaN, 0.1, 0.1, 3, 0.01, 0.2, 0, M}},
        // The first arc would start at its centre.
        {"thermal of size 0", {7, 0, 0, 0, 0, 0, 0, M}},
        {"outline without points", {4, 1, 0, 0, 0, 0, M}},
        {"outline with a negative count", {4, 1, -3, 0, 0, 1, 1, 0, M}},
        {"polygon without vertices", {5, 1, 0, 0, 0, 1, 0, M}},
        {"polygon with a negative count", {5, 1, -4, 0, 0, 1, 0, M}},
    };
    // clang-format on
    for (const Case& c : cases) {
        reset();
        Values list = c.first;
        list.insert(list.end(), circle.begin(), circle.end());
        EXPECT_EQ(flash(list, 0, 0), kStatusOk) << c.what;
        EXPECT_EQ(joined(dump()),
                  joined({"circle layer=0 centre=(0,0) r=0.125 pen=0/0/0000c8 brush=0000c8"}))
            << c.what;
    }
}

TEST_F(MacroFlashTest, AbsurdCountsAreRefusedWithoutAllocatingForThem) {
    const Values circle = {1, 1, 0.25, 0, 0, M};
    struct Case {
        const char* what;
        Values first;
    };
    // clang-format off
    const Case cases[] = {
        {"outline of a billion points", {4, 1, 1e9, 0, 0, 1, 1, 0, M}},
        {"outline of INT32_MAX points", {4, 1, 2147483647.0, 0, 0, 1, 1, 0, M}},
        {"outline of 1e300 points", {4, 1, 1e300, 0, 0, 1, 1, 0, M}},
        {"outline of infinitely many points", {4, 1, kInf, 0, 0, 1, 1, 0, M}},
        {"outline of 100 points with 3 given", {4, 1, 100, 0, 0, 1, 1, 2, 2, 0, 0, 0, M}},
        {"polygon of a billion vertices", {5, 1, 1e9, 0, 0, 1, 0, M}},
        {"polygon of infinitely many vertices", {5, 1, kInf, 0, 0, 1, 0, M}},
    };
    // clang-format on
    for (const Case& c : cases) {
        reset();
        Values list = c.first;
        list.insert(list.end(), circle.begin(), circle.end());
        krnTestReset();
        EXPECT_EQ(flash(list, 0, 0), kStatusOk) << c.what;
        EXPECT_EQ(dump().size(), 1u) << c.what << ": only the circle after it";
        EXPECT_LT(krnTestAllocationCount(), 10) << c.what;
    }
}

TEST_F(MacroFlashTest, MoireRingsAreBounded) {
    // Without thickness and gap the radius never shrinks; with a negative
    // step it grows. Either way the ring count is capped at 1000.
    for (const Values& list : {Values{6, 0, 0, 1, 0, 0, 1e9, 0.01, 1, 0, M},
                               Values{6, 0, 0, 1, -0.1, 0, 2147483647.0, 0.01, 1, 0, M},
                               Values{6, 0, 0, kInf, 0.1, 0.1, kInf, 0.01, 1, 0, M}}) {
        reset();
        EXPECT_EQ(flash(list, 0, 0), kStatusOk);
        EXPECT_EQ(vecObjectCount(&drawing), 1000 + 2);
    }
    // A small count is kept exactly.
    reset();
    EXPECT_EQ(flash({6, 0, 0, 1, 0, 0, 3, 0.01, 1, 0, M}, 0, 0), kStatusOk);
    EXPECT_EQ(vecObjectCount(&drawing), 3 + 2);
}

TEST_F(MacroFlashTest, NonFiniteValuesNeverCrash) {
    const Values lists[] = {
        {1, 1, kInf, kNaN, 0, M},
        {2, 1, kNaN, kInf, 0, -kInf, 0, kNaN, M},
        {21, 1, kInf, kNaN, 0, 0, kNaN, M},
        {22, 1, kNaN, kInf, 0, 0, kInf, M},
        {4, 1, kNaN, 0, 0, 1, 1, 0, M},
        {4, 1, 2, kNaN, kInf, 1, 1, 0, 0, kNaN, M},
        {5, 1, kNaN, 0, 0, 1, 0, M},
        {5, 1, 6, kInf, 0, kNaN, kInf, M},
        {6, kNaN, 0, 1, 0.1, 0.1, kNaN, kInf, kNaN, kNaN, M},
        {7, kNaN, kInf, 1, 0.6, kNaN, kInf, M},
        {kNaN, 1, 1, 0, 0, M},
        {kInf, 1, 1, 0, 0, M},
        {1, kNaN, 1, 0, 0, M},
    };
    for (const Values& list : lists) {
        reset();
        EXPECT_GE(flash(list, 0, 0), 0);
        EXPECT_GE(draw(list, 0, 0, 1, 1), 0);
    }
}

TEST_F(MacroFlashTest, NothingIsEmittedWhenOnlyIdentifying) {
    struct Case {
        const char* what;
        Values list;
        int32_t drewSomething;
    };
    // clang-format off
    const Case cases[] = {
        {"circle", {1, 1, 0.5, 0, 0, M}, 1},
        {"outline", {4, 1, 1, 0, 0, 1, 1, 0, M}, 1},
        {"polygon", {5, 1, 4, 0, 0, 1, 0, M}, 1},
        // The moiré and the thermal return before they note anything drawn.
        {"moire", {6, 0, 0, 1, 0.1, 0.1, 2, 0.01, 1, 0, M}, 0},
        {"thermal", {7, 0, 0, 1, 0.6, 0.2, 0, M}, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        reset();
        state.emitObjects = 0;
        EXPECT_EQ(flash(c.list, 0, 0), kStatusOk) << c.what;
        EXPECT_EQ(state.drewSomething, c.drewSomething) << c.what;
        EXPECT_EQ(vecObjectCount(&drawing), 0) << c.what;
    }
}

TEST_F(MacroFlashTest, NoMemoryEndsTheWalk) {
    const int32_t before = krnTestLiveBlocks();
    // The value array of the first primitive.
    krnTestFailAllocation(1);
    EXPECT_EQ(flash({1, 1, 0.5, 0, 0, M}, 0, 0), kStatusNoMemory);
    EXPECT_EQ(vecObjectCount(&drawing), 0);
    // The vertex array of an outline (after its value array).
    krnTestFailAllocation(2);
    EXPECT_EQ(flash({4, 1, 2, 0, 0, 1, 0, 0, 0, 0, M, 1, 1, 0.5, 0, 0, M}, 0, 0), kStatusNoMemory);
    EXPECT_EQ(vecObjectCount(&drawing), 0) << "the circle after it is not drawn";
    krnTestReset();
    EXPECT_EQ(krnTestLiveBlocks(), before);
}

TEST_F(MacroFlashTest, NoMacroValuesDrawNothing) {
    Aperture* slot = &aperture;
    state.operation = 3;
    EXPECT_EQ(flashMacroAperture(&drawing, &slot, &state, 0), kStatusOk);
    slot = nullptr;
    EXPECT_EQ(flashMacroAperture(&drawing, &slot, &state, 0), kStatusOk);
    EXPECT_EQ(flashMacroAperture(&drawing, nullptr, &state, 0), kStatusOk);
    EXPECT_EQ(vecObjectCount(&drawing), 0);
}

// ---- D01 with a macro aperture -----------------------------------------------------------------

TEST_F(MacroFlashTest, ADrawStrokesOncePerPrimitiveWithItsPen) {
    // Diameters of 0.1 and 0.05 inch give the width arguments 7 and 3 points.
    ASSERT_EQ(draw({1, 1, 0.1, 0, 0, M, 1, 1, 0.05, 0, 0, M}, 0, 0, 1, 0), kStatusOk);
    EXPECT_EQ(joined(dump()), joined({"line layer=0 (0,0)->(1,0) pen=0/0/0000c8",
                                      "line layer=0 (0,0)->(1,0) pen=0/0/0000c8"}));
    EXPECT_EQ(state.penWidth, 3);
    EXPECT_EQ(state.penHeight, 3);

    // Sizes of whole inches show in the pens themselves (72 points a unit).
    reset();
    ASSERT_EQ(draw({1, 1, 2, 0, 0, M, 21, 0, 3, 1, 0, 0, 0, M}, 0, 0, 1, 1), kStatusOk);
    EXPECT_EQ(joined(dump()), joined({"line layer=0 (0,0)->(1,1) pen=2/2/0000c8",
                                      "line layer=0 (0,0)->(1,1) pen=3/1/000000"}));
}

TEST_F(MacroFlashTest, DrawPenOfEachPrimitive) {
    struct Case {
        const char* what;
        Values list;
        int32_t width;
        int32_t height;
    };
    // clang-format off
    const Case cases[] = {
        {"circle", {1, 1, 0.1, 5, 5, M}, 7, 7},
        {"vector line", {2, 1, 0.1, 0, 0, 1, 1, 0, M}, 7, 7},
        {"vector line 20", {20, 1, 0.2, 0, 0, 1, 1, 0, M}, 14, 14},
        {"centre line", {21, 1, 0.1, 0.2, 0, 0, 0, M}, 7, 14},
        {"lower-left line", {22, 1, 0.2, 0.1, 0, 0, 0, M}, 14, 7},
        {"outline", {4, 1, 2, 0, 0, 1, 0, 0, 0, 0, M}, 1, 1},
        {"polygon", {5, 1, 6, 0, 0, 0.5, 0, M}, 36, 36},
        {"moire", {6, 0, 0, 0.25, 0.01, 0.01, 3, 0.01, 0.3, 0, M}, 18, 18},
        {"thermal", {7, 0, 0, 0.3, 0.2, 0.05, 0, M}, 21, 21},
    };
    // clang-format on
    for (const Case& c : cases) {
        reset();
        ASSERT_EQ(draw(c.list, 0, 0, 1, 0), kStatusOk) << c.what;
        EXPECT_EQ(state.penWidth, c.width) << c.what;
        EXPECT_EQ(state.penHeight, c.height) << c.what;
        EXPECT_EQ(vecObjectCount(&drawing), 1) << c.what << ": one stroke, no flash";
    }
    // In millimetres the unit scale is 72/25.4 points per unit.
    reset();
    state.unitScale = 72.0 / 25.4;
    ASSERT_EQ(draw({1, 1, 2.54, 0, 0, M}, 0, 0, 1, 0), kStatusOk);
    EXPECT_EQ(state.penWidth, 7);
}

TEST_F(MacroFlashTest, InAnArcBlockTheDrawOnlyFixesThePen) {
    state.arcInProgress = 1;
    ASSERT_EQ(draw({1, 1, 0.1, 0, 0, M, 21, 1, 0.2, 0.3, 0, 0, 0, M}, 0, 0, 1, 0), kStatusOk);
    EXPECT_EQ(vecObjectCount(&drawing), 0);
    EXPECT_EQ(state.penWidth, 14);
    EXPECT_EQ(state.penHeight, 21);
}
