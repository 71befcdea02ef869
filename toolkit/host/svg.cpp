// gerberhost svg: a vector load written as SVG for a browser, every object kind
// in drawing order over the background, with the y axis turned up.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board.h"
#include "host.h"
#include "sdk/status.h"
#include "vectorcore/vectorcore_ext.h"

// The longer side of the picture, in CSS pixels.
static const double kPictureSide = 1000.0;

struct SvgOutput {
    std::FILE* file;
    int32_t skipped;  // objects with geometry that is not finite
};

// Numbers as the kernel's descriptions print them.
static std::string num(double value) {
    // Ten significant digits keep whole coordinates up to 9999999999 exact and need far fewer than
    // 32 characters even with a sign and an exponent. Infinities and NaN would print as words that
    // SVG cannot parse, so element() tests its geometry before any of it gets here.
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

static std::string pt(double x, double y) {
    return num(x) + "," + num(y);
}

// Colours the picture is written in: the drawing's background and the dark
// colour the loader uses on it, each replaced when --background or
// --foreground asks; every other colour stays.
struct SvgPalette {
    uint32_t background;
    // Worked out in writeSvg from the low byte of the background, not read from the drawing.
    // colour() finds the strokes and fills to replace by comparing with it exactly.
    uint32_t dark;
    std::string backgroundText;  // "#rrggbb", or empty to keep the drawing's
    std::string foregroundText;
};

// 0x00BBGGRR to #rrggbb.
static std::string colour(uint32_t value) {
    // Seven characters and the terminator fill this exactly. Each byte is masked to two hex
    // digits, so the text cannot grow longer. As red is the low byte, 0x000000C7 becomes #c70000.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(value & 0xFF),
                  static_cast<unsigned>((value >> 8) & 0xFF),
                  static_cast<unsigned>((value >> 16) & 0xFF));
    return text;
}

static std::string colour(uint32_t value, const SvgPalette& palette) {
    // Objects drawn in the background colour follow the replacement as well as the backdrop, so
    // shapes that erase by painting over others still blend in.
    if (value == palette.background && !palette.backgroundText.empty()) {
        return palette.backgroundText;
    }
    if (value == palette.dark && !palette.foregroundText.empty()) {
        return palette.foregroundText;
    }
    return colour(value);
}

// Stroke attributes of a pen: a width in drawing units, or for width 0 a
// hairline of one screen pixel whatever the zoom.
static std::string stroke(const PenRecord& pen, const SvgPalette& palette) {
    int32_t width = pen.widthX;
    std::string text = " stroke=\"" + colour(pen.colour, palette) + "\"";
    if (width == 0) {
        // The non-scaling stroke takes its width in screen pixels, outside the scaling of the view
        // box. Without it, a width of 1 would mean one drawing unit.
        return text + " stroke-width=\"1\" vector-effect=\"non-scaling-stroke\"";
    }
    // Widening to double before taking the absolute value gives even the lowest int32_t a positive
    // result. A width of -5 is written as 5, since SVG does not accept a negative stroke width.
    return text + " stroke-width=\"" + num(std::fabs(static_cast<double>(width))) + "\"";
}

static std::string fill(const BrushRecord& brush, const SvgPalette& palette) {
    // A hollow brush has to say "none" outright, because SVG fills a shape with black when the
    // attribute is absent. The brush's colour is ignored here.
    if (brush.style == kBrushHollow) {
        return " fill=\"none\"";
    }
    return " fill=\"" + colour(brush.colour, palette) + "\"";
}

static bool finite(std::initializer_list<double> values) {
    for (double value : values) {
        if (!std::isfinite(value)) {
            return false;
        }
    }
    return true;
}

// One bad coordinate rejects the whole array, so an object is written complete or not at all. A
// count of zero passes, which is why callers test for an empty array themselves.
static bool finitePoints(const PointRecord* points, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (!finite({points[i].x, points[i].y})) {
            return false;
        }
    }
    return true;
}

static const double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

// An arc from `start` through `sweep` degrees (counterclockwise when positive)
// as SVG path data; a full turn or more is drawn as two half circles, since one
// SVG arc cannot end where it starts. `join` is "M" to begin a figure, "L" to
// continue one.
static std::string arcPath(double cx, double cy, double r, double start, double sweep,
                           const char* join) {
    double a1 = start * kRadiansPerDegree;
    // The signed radius is used for the points, so a negative one starts on the opposite side of
    // the centre. The radii written to the path are absolute.
    double x1 = cx + r * std::cos(a1);
    double y1 = cy + r * std::sin(a1);
    std::string text = std::string(join) + pt(x1, y1);
    std::string radii = " A" + num(std::fabs(r)) + "," + num(std::fabs(r)) + " 0 ";
    // Flag 1 runs from the x axis towards the y axis, which looks counterclockwise once the
    // enclosing group has turned y up. Outside that group the same path would appear mirrored.
    const char* direction = sweep >= 0 ? " 1 " : " 0 ";
    if (std::fabs(sweep) >= 360.0) {
        // The halfway point is the start mirrored through the centre: centre 0,0 and start 10,0
        // give -10,0. Sweeps beyond a full turn, such as 450, also stop after one circle and end
        // at the start.
        double xm = cx - (x1 - cx);
        double ym = cy - (y1 - cy);
        return text + radii + "0" + direction + pt(xm, ym) + radii + "0" + direction + pt(x1, y1);
    }
    double a2 = (start + sweep) * kRadiansPerDegree;
    // Two arcs of the same radius and direction flag can join the end points only if this flag
    // picks one. With centre 0,0, radius 10 and start 0, a sweep of 90 ends near 0,10 with flag 0,
    // while 270 ends near 0,-10 with flag 1.
    const char* large = std::fabs(sweep) > 180.0 ? "1" : "0";
    return text + radii + large + direction + pt(cx + r * std::cos(a2), cy + r * std::sin(a2));
}

// Path data from points and type bytes: 6/7 move, 2/3 line, 4/5 a cubic curve
// through this point and the next two; bit 0 closes the figure.
static std::string pointPath(const PointRecord* points, const uint8_t* types, int32_t count) {
    std::string text;
    bool begun = false;
    for (int32_t i = 0; i < count; ++i) {
        int kind = types[i] & ~kPathClose;
        std::string at = pt(points[i].x, points[i].y);
        // Path data must open with a move, so the first point becomes one whatever its type says.
        if (kind == kPathMove || !begun) {
            text += " M" + at;
            begun = true;
        } else if (kind == kPathLine) {
            text += " L" + at;
        } else if (kind == kPathBezier && i + 2 < count) {
            text += " C" + at + " " + pt(points[i + 1].x, points[i + 1].y) + " " +
                    pt(points[i + 2].x, points[i + 2].y);
            // Skips the two points just used, so the close test below reads the type of the
            // curve's end point. Types 6, 4, 4, 5 give one move, one curve and a close, with i
            // going from 1 to 3.
            i += 2;
        } else {
            text += " L" + at;
        }
        if (types[i] & kPathClose) {
            text += " Z";
        }
    }
    return text;
}

static std::string pointList(const PointRecord* points, int32_t count) {
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        text += (i ? " " : "") + pt(points[i].x, points[i].y);
    }
    return text;
}

// The SVG element of one object; empty when it has nothing to show.
static std::string element(DrawingRecord* drawing, const ObjectReference& object,
                           const ObjectDescriptor& d, const SvgPalette& palette, bool* skipped) {
    *skipped = false;
    // Open shapes need this on each element, since SVG would otherwise fill the area they span
    // with black.
    const char* noFill = " fill=\"none\"";
    switch (object.type) {
        case kObjectPoint: {
            double x = d.point.position.x;
            double y = d.point.position.y;
            if (!finite({x, y})) {
                break;
            }
            // A zero-length stroke with round caps shows as a dot of the pen's width.
            return "<path d=\"M" + pt(x, y) + " l0,0\"" + noFill + stroke(d.point.pen, palette) +
                   "/>";
        }
        case kObjectLine: {
            const LineObject& o = d.line;
            if (!finite({o.start.x, o.start.y, o.end.x, o.end.y})) {
                break;
            }
            return "<line x1=\"" + num(o.start.x) + "\" y1=\"" + num(o.start.y) + "\" x2=\"" +
                   num(o.end.x) + "\" y2=\"" + num(o.end.y) + "\"" + stroke(o.pen, palette) + "/>";
        }
        case kObjectRectangle: {
            const RectangleObject& o = d.rectangle;
            if (!finite({o.corner1.x, o.corner1.y, o.corner2.x, o.corner2.y})) {
                break;
            }
            double x1 = o.corner1.x;
            double y1 = o.corner1.y;
            double x2 = o.corner2.x;
            double y2 = o.corner2.y;
            // SVG wants the lowest corner and sizes that are not negative, while the two corners
            // may come in any order. Corners 5,8 and 2,3 give x 2, y 3, width 3 and height 5.
            double x = std::min(x1, x2);
            double y = std::min(y1, y2);
            return "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" +
                   num(std::fabs(x2 - x1)) + "\" height=\"" + num(std::fabs(y2 - y1)) + "\"" +
                   fill(o.brush, palette) + stroke(o.pen, palette) + "/>";
        }
        case kObjectPolyline: {
            const PolylineObject& o = d.polyline;
            if (!o.points || o.count < 1 || !finitePoints(o.points, o.count)) {
                break;
            }
            return "<polyline points=\"" + pointList(o.points, o.count) + "\"" + noFill +
                   stroke(o.pen, palette) + "/>";
        }
        case kObjectBezier: {
            const PolylineObject& o = d.polyline;
            if (!o.points || o.count < 1 || !finitePoints(o.points, o.count)) {
                break;
            }
            // Groups of three points after the first make cubic segments; a
            // remainder too short for a curve is joined with straight lines.
            std::string path = "M" + pt(o.points[0].x, o.points[0].y);
            // With six points, points 1 to 3 make one curve, then i is 4 and 4 + 2 < 6 fails, so
            // points 4 and 5 are joined by lines.
            int32_t i = 1;
            for (; i + 2 < o.count; i += 3) {
                path += " C" + pt(o.points[i].x, o.points[i].y) + " " +
                        pt(o.points[i + 1].x, o.points[i + 1].y) + " " +
                        pt(o.points[i + 2].x, o.points[i + 2].y);
            }
            for (; i < o.count; ++i) {
                path += " L" + pt(o.points[i].x, o.points[i].y);
            }
            return "<path d=\"" + path + "\"" + noFill + stroke(o.pen, palette) + "/>";
        }
        case kObjectPolygon: {
            const PolygonObject& o = d.polygon;
            int32_t count = static_cast<int32_t>(o.count);
            if (!o.points || count < 1 || !finitePoints(o.points, count)) {
                break;
            }
            // An open polygon keeps its brush: SVG fills a polyline as though it were closed, but
            // leaves the edge from last point to first without a stroke.
            const char* tag = o.closed ? "polygon" : "polyline";
            return std::string("<") + tag + " points=\"" + pointList(o.points, count) + "\"" +
                   fill(o.brush, palette) + stroke(o.pen, palette) + "/>";
        }
        case kObjectEllipse: {
            const EllipseObject& o = d.ellipse;
            if (!finite({o.centre.x, o.centre.y, o.radiusX, o.radiusY})) {
                break;
            }
            // Radii may be negative in the record, but SVG treats a negative one as an error, so
            // the absolute value is written here and for circles.
            return "<ellipse cx=\"" + num(o.centre.x) + "\" cy=\"" + num(o.centre.y) + "\" rx=\"" +
                   num(std::fabs(o.radiusX)) + "\" ry=\"" + num(std::fabs(o.radiusY)) + "\"" +
                   fill(o.brush, palette) + stroke(o.pen, palette) + "/>";
        }
        case kObjectCircle: {
            const CircleObject& o = d.circle;
            if (!finite({o.centre.x, o.centre.y, o.radius})) {
                break;
            }
            return "<circle cx=\"" + num(o.centre.x) + "\" cy=\"" + num(o.centre.y) + "\" r=\"" +
                   num(std::fabs(o.radius)) + "\"" + fill(o.brush, palette) +
                   stroke(o.pen, palette) + "/>";
        }
        case kObjectArc: {
            const ArcObject& o = d.arc;
            if (!finite({o.centre.x, o.centre.y, o.radius, o.startAngle, o.sweepAngle})) {
                break;
            }
            return "<path d=\"" +
                   arcPath(o.centre.x, o.centre.y, o.radius, o.startAngle, o.sweepAngle, "M") +
                   "\"" + noFill + stroke(o.pen, palette) + "/>";
        }
        case kObjectPie:
        case kObjectChord: {
            const ChordObject& o = d.chord;
            if (!finite({o.centre.x, o.centre.y, o.radius, o.startAngle, o.sweepAngle})) {
                break;
            }
            std::string path;
            // The closing Z returns to the figure's first point. For a pie that is the centre,
            // giving two straight sides; for a chord it is the start of the arc, giving one.
            if (object.type == kObjectPie) {
                path = "M" + pt(o.centre.x, o.centre.y) + " " +
                       arcPath(o.centre.x, o.centre.y, o.radius, o.startAngle, o.sweepAngle, "L");
            } else {
                path = arcPath(o.centre.x, o.centre.y, o.radius, o.startAngle, o.sweepAngle, "M");
            }
            return "<path d=\"" + path + " Z\"" + fill(o.brush, palette) + stroke(o.pen, palette) +
                   "/>";
        }
        case kObjectPath: {
            const PathObject& o = d.path;
            if (!o.points || !o.types || o.count < 1 || !finitePoints(o.points, o.count)) {
                break;
            }
            return "<path d=\"" + pointPath(o.points, o.types, o.count) + "\"" + noFill +
                   stroke(o.pen, palette) + "/>";
        }
        case kObjectOutline:
        case kObjectFlaggedOutline: {
            // The points of an outline come from the drawing through its reference, not from the
            // descriptor, which supplies only the pen. Each of the two kinds keeps that pen in its
            // own member.
            const PathRecord* path = vecGetObjectPath(drawing, &object);
            if (!path || !path->points || !path->types || path->count < 1 ||
                !finitePoints(path->points, path->count)) {
                break;
            }
            PenRecord pen = object.type == kObjectOutline ? d.outline.pen : d.flaggedOutline.pen;
            return "<path d=\"" + pointPath(path->points, path->types, path->count) + "\"" +
                   noFill + stroke(pen, palette) + "/>";
        }
        default:
            // Kinds with no case here yield no element and, unlike the breaks above, are not
            // counted as skipped.
            return "";
    }
    *skipped = true;
    // Every break arrives here: geometry that is not finite, or point data that is missing or
    // empty. The caller needs the flag because an empty string alone could also mean a kind that
    // is not drawn.
    return "";
}

// The drawing's extents with a small margin, so hairlines on the edge show whole.
static void viewBox(DrawingRecord* drawing, double box[4]) {
    double minX = 0;
    double minY = 0;
    double maxX = 1;
    double maxY = 1;
    if (vecGetExtents(drawing, &minX, &minY, &maxX, &maxY) != kStatusOk) {
        // Set again after a failure, so that nothing the call may have stored is used and the
        // picture falls back to a unit square.
        minX = minY = 0;
        maxX = maxY = 1;
    }
    double side = std::max(maxX - minX, maxY - minY);
    // Extents of 100 by 50 get a margin of 2 and a box of 104 by 54. A drawing of no size gets
    // 0.05 on each side, so the box is never zero and writeSvg can divide by its longer side.
    double margin = side > 0 ? side * 0.02 : 0.05;
    box[0] = minX - margin;
    box[1] = minY - margin;
    box[2] = maxX - minX + 2 * margin;
    box[3] = maxY - minY + 2 * margin;
}

static bool writeSvg(DrawingRecord* drawing, std::FILE* file, const SvgOptions& options,
                     int32_t* skipped) {
    const uint32_t background = vecGetBackground(drawing);
    // The dark colour has only a red byte: a white background gives (255 + 200) & 0xFF = 199, or
    // #c70000, and a black one gives 200, or #c80000.
    const SvgPalette palette{background, ((background & 0xFF) + 200) & 0xFF, options.background,
                             options.foreground};
    double box[4];
    viewBox(drawing, box);
    // Fits the longer side to kPictureSide and keeps the proportions: a box of 104 by 54 is
    // written as 1000 by 519 pixels.
    double scale = kPictureSide / std::max(box[2], box[3]);
    // In the group the y axis is turned up, so the view box covers -maxY to -minY.
    std::fprintf(file,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%s\" "
                 "height=\"%s\" viewBox=\"%s %s %s %s\">\n",
                 num(std::max(1.0, std::round(box[2] * scale))).c_str(),
                 num(std::max(1.0, std::round(box[3] * scale))).c_str(), num(box[0]).c_str(),
                 num(-(box[1] + box[3])).c_str(), num(box[2]).c_str(), num(box[3]).c_str());
    // The backdrop stands outside the turned group, so it repeats the view box's negated top. With
    // a lower edge of -2 and a height of 54, that is -52.
    std::fprintf(file, "<rect x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" fill=\"%s\"/>\n",
                 num(box[0]).c_str(), num(-(box[1] + box[3])).c_str(), num(box[2]).c_str(),
                 num(box[3]).c_str(), colour(background, palette).c_str());
    // Elements inherit the round caps from this group, and the dots that element() writes for
    // points depend on them.
    std::fprintf(file,
                 "<g transform=\"scale(1,-1)\" stroke-linecap=\"round\" "
                 "stroke-linejoin=\"round\">\n");
    *skipped = 0;
    // Later elements cover earlier ones in SVG, so the order of this list is what keeps the
    // drawing's stacking.
    for (const ObjectReference& object : listObjects(drawing)) {
        ObjectDescriptor d;
        std::memset(&d, 0, sizeof d);
        uint32_t code = readCode(object.type);
        // A descriptor that could not be read is counted as skipped and passes neither to
        // element() nor to vecFreeObject().
        if (vecGetObject(drawing, &object, code, &d) != kStatusOk) {
            ++*skipped;
            continue;
        }
        bool notFinite = false;
        std::string text = element(drawing, object, d, palette, &notFinite);
        // Must come after element(), which reads the points through d. The text is a separate
        // string and stays valid, and the code is the one the object was read with.
        vecFreeObject(code, &d);
        if (notFinite) {
            ++*skipped;
        }
        if (!text.empty()) {
            std::fprintf(file, "%s\n", text.c_str());
        }
    }
    std::fprintf(file, "</g>\n</svg>\n");
    // The stream's error flag stays set once a write has failed, so one test at the end covers all
    // the prints above.
    return !std::ferror(file);
}

// The outcome of one file, reported in input order once all are done.
struct SvgResult {
    bool ok;
    // The input when loading failed, the output when writing failed or succeeded, so that a
    // message names the file concerned.
    std::string subject;
    std::string reason;
    int32_t skipped;  // objects left out (geometry not finite)
};

static SvgResult svgOne(const FilterModule& module, const SvgOptions& options,
                        const std::string& input, const std::string& output) {
    int32_t status = 0;
    DrawingHandle drawing = newDrawing(&status);
    if (!drawing) {
        return {false, input, "cannot make a drawing: " + statusMessage(status), 0};
    }
    // A JSON description shows a drawing the host builds itself, with every
    // object kind; a Gerber file goes through the module.
    std::string error;
    if (isDescription(input)) {
        if (!composeDrawing(input, drawing.get(), &error)) {
            return {false, input, error, 0};
        }
    } else {
        const std::string problem = inputProblem(input);
        if (!problem.empty()) {
            return {false, input, problem, 0};
        }
        if ((status = loadVector(module, input, drawing.get())) != kStatusOk) {
            return {false, input, loadMessage(status, input), 0};
        }
    }
    // Opened only after the input has loaded, so an unreadable input never gets as far as touching
    // the output.
    OutputFile file;
    if (!file.open(output, false, &error)) {
        return {false, outputName(output), error, 0};
    }
    int32_t skipped = 0;
    if (!writeSvg(drawing.get(), file.stream(), options, &skipped)) {
        return {false, outputName(output),
                statusMessage(kStatusWriteFailed) + ": " + std::strerror(errno), 0};
    }
    // Reached only when the whole SVG was written without a stream error. A failure here still
    // makes the result a failure.
    if (!file.commit(&error)) {
        return {false, outputName(output), error, 0};
    }
    return {true, output, "", skipped};
}

int runSvg(const FilterModule& module, const SvgOptions& options) {
    std::vector<std::string> outputs;
    std::string error;
    if (!outputPaths(options.files, options.output, ".svg", &outputs, &error)) {
        reportFailure("svg", error);
        return kExitFailed;
    }
    std::string replaced;
    // Checked for all files before any work starts, because one job's output could otherwise
    // destroy an input that another has yet to read.
    std::string reason = overwrittenInput(options.files, outputs, &replaced);
    if (!reason.empty()) {
        reportFailure(replaced, reason + "; the SVG would replace it");
        return kExitFailed;
    }
    // Sized in full beforehand, so each job assigns only its own element and the vector never
    // moves while jobs run. That is why the results need no lock.
    std::vector<SvgResult> results(options.files.size());
    Progress progress("svg", static_cast<int32_t>(results.size()),
                      results.size() > 1 && progressWanted(options.quiet));
    runParallel(static_cast<int32_t>(results.size()), options.jobs, [&](int32_t i) {
        const size_t index = static_cast<size_t>(i);
        progress.started(options.files[index]);
        results[index] = svgOne(module, options, options.files[index], outputs[index]);
        progress.finished(options.files[index]);
    });
    progress.finish();
    int exitStatus = kExitOk;
    // Reporting waits until all jobs are done, so messages follow input order whichever finished
    // first. One failure sets the exit status, but the other files are still reported.
    for (size_t i = 0; i < results.size(); ++i) {
        const SvgResult& result = results[i];
        if (!result.ok) {
            reportFailure(result.subject, result.reason);
            exitStatus = kExitFailed;
            continue;
        }
        if (result.skipped > 0) {
            std::fprintf(stderr, "gerberhost: %s: %d objects left out (geometry not finite)\n",
                         options.files[i].c_str(), static_cast<int>(result.skipped));
        }
        // Standard output carries the SVG itself.
        if (!options.quiet && outputs[i] != "-") {
            printResult("wrote %s\n", result.subject.c_str());
        }
    }
    return exitStatus;
}
