// Objects of a vector drawing read from JSON: each JSON object is checked field
// by field and becomes a descriptor for vecAddObject, on the layer it names.
#include "objectjson.h"
#include "sdk/status.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

// Builds kernel objects out of JSON. addObjectFromJson leads: it settles the type, checks the
// field names against that kind's list, reads layer and rotation, then lets fillGeometry fill a
// descriptor from pen, brush and shape. Only when the JSON has passed these checks is the drawing
// touched, in a fixed order: make and activate the layer, add the object, rotate it. The
// descriptor points into vectors that addObjectFromJson owns, so they must not change until the
// add returns. Failures travel up as false with a message in `error`.
static bool fail(std::string* error, const std::string& where, const std::string& what) {
    *error = where + ": " + what;
    // The constant false lets a caller report and leave in one statement, `return fail(...)`.
    return false;
}

// The number 200 and the texts "0000c8", "c8" and "0xc8" all give the same colour. Messages from
// here name no place; readPen and readBrush put it in front. On failure `colour` is left as it
// was.
bool readColour(const Json& value, uint32_t* colour, std::string* error) {
    if (value.is_number_unsigned() || value.is_number_integer()) {
        // An unsigned number too large for int64_t turns negative here, so the test for less than
        // 0 refuses it too.
        int64_t number = value.get<int64_t>();
        if (number < 0 || number > 0xFFFFFFFFLL) {
            *error = "a colour is 0 to 0xffffffff";
            return false;
        }
        *colour = static_cast<uint32_t>(number);
        return true;
    }
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        // The prefix is cut only when something follows it: a bare "0x" stays whole and is refused
        // below for its x.
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            text = text.substr(2);
        }
        // These tests are what lets std::stoul run without throwing: there is at least one digit,
        // nothing but hex digits (no sign, no space), and at most eight of them, which fit 32
        // bits.
        if (text.empty() || text.size() > 8 ||
            text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            *error = "a colour is hex text of the 0x00BBGGRR value, like \"0000c8\"";
            return false;
        }
        *colour = static_cast<uint32_t>(std::stoul(text, nullptr, 16));
        return true;
    }
    *error = "a colour is a number or hex text like \"0000c8\"";
    return false;
}

// Reads a field that must be present, whole or fractional. Callers with an optional field test
// `contains` first and keep their own default.
static bool readNumber(const Json& object, const char* key, const std::string& where, double* value,
                       std::string* error) {
    auto found = object.find(key);
    if (found == object.end()) {
        return fail(error, where, std::string("missing \"") + key + "\"");
    }
    if (!found->is_number()) {
        return fail(error, where + "." + key, "expected a number");
    }
    *value = found->get<double>();
    return true;
}

// Accepts only numbers JSON holds as integers, so 2 passes and 2.0 does not. Both limits are
// inclusive, and `result` is written only on success, which lets callers preset a default.
static bool readInteger(const Json& value, const std::string& where, int64_t minimum,
                        int64_t maximum, int64_t* result, std::string* error) {
    if (!value.is_number_integer() && !value.is_number_unsigned()) {
        return fail(error, where, "expected a whole number");
    }
    int64_t number = value.is_number_unsigned() ? static_cast<int64_t>(value.get<uint64_t>())
                                                : value.get<int64_t>();
    // The last test matters when `minimum` is negative. The unsigned value 18446744073709551615
    // became -1 in the cast above, which lies within the limits of a pen width and would pass as a
    // width of -1 without it.
    if (number < minimum || number > maximum || (value.is_number_unsigned() && number < 0)) {
        return fail(error, where, "out of range");
    }
    *result = number;
    return true;
}

static void setPoint(PointRecord* point, double x, double y) {
    // Clearing the whole record first leaves no stray bytes beside x and y in what the kernel is
    // given.
    std::memset(point, 0, sizeof *point);
    point->x = x;
    point->y = y;
}

static bool pointFromJson(const Json& value, const std::string& where, PointRecord* point,
                          std::string* error) {
    // The size is tested before the elements are looked at, since indexing a const array past its
    // end is undefined. Exactly two numbers are wanted: [1, 2, 3] is refused.
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number()) {
        return fail(error, where, "expected [x, y]");
    }
    setPoint(point, value[0].get<double>(), value[1].get<double>());
    return true;
}

static bool readPoint(const Json& object, const char* key, const std::string& where,
                      PointRecord* point, std::string* error) {
    auto found = object.find(key);
    if (found == object.end()) {
        return fail(error, where, std::string("missing \"") + key + "\"");
    }
    // The key joins the path, so a bad value is reported at, say, ".centre" while a missing one is
    // reported at the object itself.
    return pointFromJson(*found, where + "." + key, point, error);
}

// Fills `points` with the whole list or fails; after a failure the vector may be partly filled and
// is not to be used. `minimum` depends on the kind of object.
static bool readPoints(const Json& object, const std::string& where, size_t minimum,
                       std::vector<PointRecord>* points, std::string* error) {
    auto found = object.find("points");
    if (found == object.end()) {
        return fail(error, where, "missing \"points\"");
    }
    if (!found->is_array()) {
        return fail(error, where + ".points", "expected a list of [x, y]");
    }
    if (found->size() < minimum) {
        return fail(error, where + ".points",
                    "needs at least " + std::to_string(minimum) + " points");
    }
    // Besides bounding memory, this keeps the count far below INT32_MAX, so the casts to int32_t
    // in fillGeometry lose nothing.
    if (found->size() > 10000000) {
        return fail(error, where + ".points", "too many points");
    }
    // Sized once, before the pointers into it are taken: fillGeometry calls data() only after this
    // function has returned.
    points->resize(found->size());
    for (size_t i = 0; i < found->size(); ++i) {
        std::string at = where + ".points[" + std::to_string(i) + "]";
        if (!pointFromJson((*found)[i], at, &(*points)[i], error)) {
            return false;
        }
    }
    return true;
}

// Type bytes of a path; without "types" the points make one closed figure.
static bool readTypes(const Json& object, const std::string& where, size_t count,
                      std::vector<uint8_t>* types, std::string* error) {
    auto found = object.find("types");
    // Sets the length and the default together; given types overwrite each entry further down.
    types->assign(count, kPathLine);
    if (found == object.end()) {
        // Four points become move, line, line, line with close. With a single point the first
        // entry is also the last, so the close bit is added to the move instead of replacing it.
        // The guard keeps count - 1 from wrapping when there are no points.
        if (count > 0) {
            (*types)[0] = kPathMove;
            (*types)[count - 1] = static_cast<uint8_t>((*types)[count - 1] | kPathClose);
        }
        return true;
    }
    // One count serves both arrays in the path records, so a list of another length could not be
    // passed on.
    if (!found->is_array() || found->size() != count) {
        return fail(error, where + ".types", "expected one type byte per point");
    }
    // The limits 0 and 255 make the cast to a byte exact; a bad entry is reported with its index.
    for (size_t i = 0; i < count; ++i) {
        int64_t value = 0;
        if (!readInteger((*found)[i], where + ".types[" + std::to_string(i) + "]", 0, 255, &value,
                         error)) {
            return false;
        }
        (*types)[i] = static_cast<uint8_t>(value);
    }
    return true;
}

// Starts from a complete default (widths and style 0, colour `dark`) and lets the JSON override
// single fields, so an object without "pen" still gets a usable record.
static bool readPen(const Json& object, const std::string& where, uint32_t dark, PenRecord* pen,
                    std::string* error) {
    std::memset(pen, 0, sizeof *pen);
    pen->size = sizeof(PenRecord);
    pen->colour = dark;
    auto found = object.find("pen");
    if (found == object.end()) {
        return true;
    }
    const std::string at = where + ".pen";
    if (!found->is_object()) {
        return fail(error, at, "expected {\"widthX\": .., \"widthY\": .., \"colour\": ..}");
    }
    // The widths wait here until the loop ends, because "widthY" may come before or after "widthX"
    // and its default depends on the other.
    int64_t widthX = 0;
    int64_t widthY = 0;
    for (auto field = found->begin(); field != found->end(); ++field) {
        const std::string& key = field.key();
        int64_t number = 0;
        if (key == "widthX" || key == "widthY") {
            // The 32-bit limits make the later casts exact; negative widths are let through to the
            // kernel.
            if (!readInteger(field.value(), at + "." + key, INT32_MIN, INT32_MAX, &number, error)) {
                return false;
            }
            (key == "widthX" ? widthX : widthY) = number;
        } else if (key == "style") {
            if (!readInteger(field.value(), at + ".style", 0, UINT32_MAX, &number, error)) {
                return false;
            }
            pen->style = static_cast<uint32_t>(number);
        } else if (key == "colour") {
            uint32_t colour = 0;
            if (!readColour(field.value(), &colour, error)) {
                // `*error` is both the input and the target here. This works because fail joins
                // the new text completely before assigning it.
                return fail(error, at + ".colour", *error);
            }
            pen->colour = colour;
        } else {
            // checkFields looks only at the object's own keys, so the names inside "pen" are
            // checked here.
            return fail(error, at, "unknown field \"" + key + "\"");
        }
    }
    // A pen given one width is round: widthY follows widthX.
    pen->widthX = static_cast<int32_t>(widthX);
    // Asks whether the field is there, not whether it is zero: widthX 5 alone gives 5 and 5,
    // widthX 5 with widthY 0 keeps 5 and 0, and widthY 3 alone gives 0 and 3.
    pen->widthY = static_cast<int32_t>(found->contains("widthY") ? widthY : widthX);
    return true;
}

// Works like readPen: an object without "brush" is filled solid in `dark`, and a brush that gives
// only a colour stays solid.
static bool readBrush(const Json& object, const std::string& where, uint32_t dark,
                      BrushRecord* brush, std::string* error) {
    std::memset(brush, 0, sizeof *brush);
    brush->size = sizeof(BrushRecord);
    brush->style = kBrushSolid;
    brush->colour = dark;
    auto found = object.find("brush");
    if (found == object.end()) {
        return true;
    }
    const std::string at = where + ".brush";
    if (!found->is_object()) {
        return fail(error, at, "expected {\"style\": \"solid\" or \"hollow\", \"colour\": ..}");
    }
    for (auto field = found->begin(); field != found->end(); ++field) {
        const std::string& key = field.key();
        const Json& value = field.value();
        if (key == "style") {
            int64_t number = 0;
            // Comparing JSON with a string is simply false for a number, so no type test is needed
            // before the numeric branch.
            if (value == "solid") {
                brush->style = kBrushSolid;
            } else if (value == "hollow") {
                brush->style = kBrushHollow;
            } else if (readInteger(value, at + ".style", 0, UINT32_MAX, &number, error)) {
                brush->style = static_cast<uint32_t>(number);
            } else {
                // Replaces the message readInteger has just written, which would speak only of a
                // whole number and not of the two names.
                return fail(error, at + ".style", "expected \"solid\", \"hollow\" or a number");
            }
        } else if (key == "colour") {
            uint32_t colour = 0;
            if (!readColour(value, &colour, error)) {
                return fail(error, at + ".colour", *error);
            }
            brush->colour = colour;
        } else {
            return fail(error, at, "unknown field \"" + key + "\"");
        }
    }
    return true;
}

// The fields each kind takes besides type, layer, rotation and pen.
static const char* const* kindFields(uint32_t type) {
    // Each list ends in nullptr, which is how checkFields finds its end. They are static because
    // the function returns a pointer to them. A field that fillGeometry starts to read must be
    // added here too, or checkFields refuses it first.
    static const char* const point[] = {"at", nullptr};
    static const char* const line[] = {"start", "end", nullptr};
    static const char* const rectangle[] = {"corner1", "corner2", "brush", nullptr};
    static const char* const polyline[] = {"points", nullptr};
    static const char* const polygon[] = {"points", "closed", "brush", nullptr};
    static const char* const ellipse[] = {"centre", "radiusX", "radiusY", "brush", nullptr};
    static const char* const circle[] = {"centre", "radius", "brush", nullptr};
    static const char* const arc[] = {"centre", "radius", "start", "sweep", nullptr};
    static const char* const chord[] = {"centre", "radius", "start", "sweep", "brush", nullptr};
    static const char* const outline[] = {"points", "types", nullptr};
    static const char* const flagged[] = {"points", "types", "flags", "value", nullptr};
    switch (type) {
        case kObjectPoint:
            return point;
        case kObjectLine:
            return line;
        case kObjectRectangle:
            return rectangle;
        case kObjectPolyline:
        case kObjectBezier:
            return polyline;
        case kObjectPolygon:
            return polygon;
        case kObjectEllipse:
            return ellipse;
        case kObjectCircle:
            return circle;
        case kObjectArc:
            return arc;
        case kObjectPie:
        case kObjectChord:
            return chord;
        case kObjectOutline:
        case kObjectPath:
            return outline;
        case kObjectFlaggedOutline:
            return flagged;
        default:
            // checkFields takes null as an empty list, so such a type is left with the common
            // fields only.
            return nullptr;
    }
}

// Refuses names the kind does not take, so a misspelt optional field is reported instead of
// silently falling back to its default. A "brush" on a line fails here as well. Missing fields are
// not noticed here but when fillGeometry reads them.
static bool checkFields(const Json& value, uint32_t type, const std::string& where,
                        std::string* error) {
    std::set<std::string> allowed = {"type", "layer", "rotation", "pen"};
    for (const char* const* field = kindFields(type); field && *field; ++field) {
        allowed.insert(*field);
    }
    for (auto field = value.begin(); field != value.end(); ++field) {
        if (!allowed.count(field.key())) {
            return fail(error, where,
                        "unknown field \"" + field.key() + "\" for a " + kindName(type));
        }
    }
    return true;
}

// Makes layers up to `index`, then makes that one active. `index` must not be negative, which
// addObjectFromJson ensures with its range of 0 to 999.
static bool selectLayer(DrawingRecord* drawing, int32_t index, const std::string& where,
                        ComposeLayers* layers, std::string* error) {
    // Gaps are filled: index 2 on an empty list adds Layer1, Layer2 and Layer3, so position in the
    // list and JSON index stay equal.
    while (static_cast<int32_t>(layers->layers.size()) <= index) {
        LayerRecord record;
        std::memset(&record, 0, sizeof record);
        record.size = sizeof(LayerRecord);
        std::snprintf(record.name, sizeof record.name, "Layer%d",
                      static_cast<int>(layers->layers.size()) + 1);
        record.visible = 1;
        LayerReference reference{};
        int32_t status = vecAddLayer(drawing, &record, &reference, 4);
        if (status != kStatusOk) {
            return fail(error, where, "cannot add a layer: " + statusMessage(status));
        }
        // Recorded only after the kernel accepted it. If a later one fails, the layers already
        // added stay in both the drawing and the list.
        layers->layers.push_back(reference);
        // Forgets the active layer, so that the test below calls vecSetActiveLayer whatever the
        // add did to the kernel's choice.
        layers->active = -1;
    }
    // A run of objects on the same layer skips the kernel call.
    if (layers->active != index) {
        vecSetActiveLayer(drawing, &layers->layers[static_cast<size_t>(index)]);
        layers->active = index;
    }
    return true;
}

// The geometry of one object into its descriptor; arrays it points to live in
// `points`, `types` and `path` until the object is added.
static bool fillGeometry(const Json& value, uint32_t type, const std::string& where, uint32_t dark,
                         ObjectDescriptor* d, std::vector<PointRecord>* points,
                         std::vector<uint8_t>* types, PathRecord* path, std::string* error) {
    PenRecord pen;
    BrushRecord brush;
    // Both are read for every kind. Where a kind has no brush, checkFields has already refused the
    // field, so readBrush only sets a default that goes unused.
    if (!readPen(value, where, dark, &pen, error) ||
        !readBrush(value, where, dark, &brush, error)) {
        return false;
    }
    // readNumber writes through a pointer to double, so values land in these locals and are then
    // assigned to the packed descriptor fields.
    double a = 0;
    double b = 0;
    double c = 0;
    switch (type) {
        case kObjectPoint:
            d->point.pen = pen;
            return readPoint(value, "at", where, &d->point.position, error);
        case kObjectLine:
            d->line.pen = pen;
            return readPoint(value, "start", where, &d->line.start, error) &&
                   readPoint(value, "end", where, &d->line.end, error);
        case kObjectRectangle:
            d->rectangle.pen = pen;
            d->rectangle.brush = brush;
            return readPoint(value, "corner1", where, &d->rectangle.corner1, error) &&
                   readPoint(value, "corner2", where, &d->rectangle.corner2, error);
        case kObjectPolyline:
        case kObjectBezier:
            // Four points are what one cubic curve takes: start, two controls and end. A polyline
            // gets by with one.
            if (!readPoints(value, where, type == kObjectBezier ? 4 : 1, points, error)) {
                return false;
            }
            // Only the address is stored. `points` must be neither resized nor destroyed before
            // vecAddObject has returned.
            d->polyline.points = points->data();
            d->polyline.count = static_cast<int32_t>(points->size());
            d->polyline.pen = pen;
            return true;
        case kObjectPolygon: {
            if (!readPoints(value, where, 3, points, error)) {
                return false;
            }
            // A polygon is closed unless the JSON says otherwise; an explicit 0 is kept.
            int64_t closed = 1;
            // `contains` has to come first, since operator[] on a const object must not be given a
            // missing key.
            if (value.contains("closed") &&
                !readInteger(value["closed"], where + ".closed", 0, UINT32_MAX, &closed, error)) {
                return false;
            }
            d->polygon.points = points->data();
            d->polygon.count = static_cast<uint32_t>(points->size());
            d->polygon.pen = pen;
            d->polygon.brush = brush;
            d->polygon.closed = static_cast<uint32_t>(closed);
            return true;
        }
        case kObjectEllipse:
            if (!readPoint(value, "centre", where, &d->ellipse.centre, error) ||
                !readNumber(value, "radiusX", where, &a, error) ||
                !readNumber(value, "radiusY", where, &b, error)) {
                return false;
            }
            d->ellipse.pen = pen;
            d->ellipse.brush = brush;
            d->ellipse.radiusX = a;
            d->ellipse.radiusY = b;
            return true;
        case kObjectCircle:
            if (!readPoint(value, "centre", where, &d->circle.centre, error) ||
                !readNumber(value, "radius", where, &a, error)) {
                return false;
            }
            d->circle.pen = pen;
            d->circle.brush = brush;
            d->circle.radius = a;
            return true;
        // Angles pass through unchanged, as they do in addArcFields, so both directions use the
        // kernel's own unit.
        case kObjectArc:
            if (!readPoint(value, "centre", where, &d->arc.centre, error) ||
                !readNumber(value, "radius", where, &a, error) ||
                !readNumber(value, "start", where, &b, error) ||
                !readNumber(value, "sweep", where, &c, error)) {
                return false;
            }
            d->arc.pen = pen;
            d->arc.radius = a;
            d->arc.startAngle = b;
            d->arc.sweepAngle = c;
            return true;
        case kObjectPie:
        case kObjectChord:
            if (!readPoint(value, "centre", where, &d->chord.centre, error) ||
                !readNumber(value, "radius", where, &a, error) ||
                !readNumber(value, "start", where, &b, error) ||
                !readNumber(value, "sweep", where, &c, error)) {
                return false;
            }
            d->chord.pen = pen;
            d->chord.brush = brush;
            d->chord.radius = a;
            d->chord.startAngle = b;
            d->chord.sweepAngle = c;
            return true;
        // These three kinds take the same JSON but differ in the descriptor: a path holds the two
        // arrays itself, while the outlines hold a pointer to a PathRecord that in turn points to
        // them.
        case kObjectOutline:
        case kObjectPath:
        case kObjectFlaggedOutline: {
            if (!readPoints(value, where, 1, points, error) ||
                !readTypes(value, where, points->size(), types, error)) {
                return false;
            }
            path->count = static_cast<int32_t>(points->size());
            path->points = points->data();
            path->types = types->data();
            if (type == kObjectPath) {
                d->path.points = points->data();
                d->path.count = static_cast<int32_t>(points->size());
                d->path.types = types->data();
                d->path.pen = pen;
            } else if (type == kObjectOutline) {
                // This points to the caller's record, which therefore has to live as long as the
                // vectors behind it.
                d->outline.path = path;
                d->outline.pen = pen;
            } else {
                int64_t flags = 0;
                if (value.contains("flags") &&
                    !readInteger(value["flags"], where + ".flags", 0, UINT32_MAX, &flags, error)) {
                    return false;
                }
                // Both extras are optional: without "value", `a` still holds its initial 0, and
                // `flags` likewise.
                if (value.contains("value") && !readNumber(value, "value", where, &a, error)) {
                    return false;
                }
                d->flaggedOutline.path = path;
                d->flaggedOutline.flags = static_cast<uint32_t>(flags);
                d->flaggedOutline.value = a;
                d->flaggedOutline.pen = pen;
            }
            return true;
        }
        // Reached by a numeric type that lies within the accepted range but has no case above.
        default:
            return fail(error, where, "unknown object type");
    }
}

bool addObjectFromJson(DrawingRecord* drawing, const Json& value, const std::string& where,
                       uint32_t dark, ComposeLayers* layers, std::string* error) {
    if (!value.is_object()) {
        return fail(error, where, "expected an object");
    }
    if (!value.contains("type")) {
        return fail(error, where, "missing \"type\"");
    }
    const Json& typeField = value.at("type");
    // Zero stands for unknown throughout. A type that is neither text nor a whole number, such as
    // null or 2.5, leaves it so and ends in the same message.
    uint32_t type = 0;
    if (typeField.is_string()) {
        type = kindCode(typeField.get<std::string>());
    } else if (typeField.is_number_unsigned() || typeField.is_number_integer()) {
        int64_t code = typeField.get<int64_t>();
        type =
            code >= kObjectPoint && code <= kObjectFlaggedOutline ? static_cast<uint32_t>(code) : 0;
    }
    // dump() shows the value as JSON, so text appears in quotes and the number 7 can be told from
    // "7".
    if (type == 0) {
        return fail(error, where + ".type",
                    "unknown type " + typeField.dump() +
                        " (point, line, rectangle, polyline, "
                        "bezier, polygon, ellipse, circle, arc, outline, pie, chord, path, "
                        "flagged-outline)");
    }
    // From here on messages name the kind as well: a `where` of "x" becomes "x (circle)", and a
    // bad pen colour is then reported at "x (circle).pen.colour".
    const std::string at = where + " (" + kindName(type) + ")";
    if (!checkFields(value, type, at, error)) {
        return false;
    }
    // Objects without a layer go to the first one. The upper limit also bounds how many layers
    // selectLayer can be made to add for one object.
    int64_t layer = 0;
    if (value.contains("layer") &&
        !readInteger(value["layer"], at + ".layer", 0, 999, &layer, error)) {
        return false;
    }
    double rotation = 0;
    if (value.contains("rotation") && !readNumber(value, "rotation", at, &rotation, error)) {
        return false;
    }

    ObjectDescriptor d;
    std::memset(&d, 0, sizeof d);
    // Size and type are set after this call so that nothing it writes can replace them; it is not
    // told the kind.
    vecInitObject(&d);
    d.header.size = descriptorSize(type);
    d.header.type = type;
    // Declared in this function, not in fillGeometry, because the descriptor refers to all three
    // until the add is done.
    std::vector<PointRecord> points;
    std::vector<uint8_t> types;
    PathRecord path{};
    if (!fillGeometry(value, type, at, dark, &d, &points, &types, &path, error)) {
        return false;
    }
    // Has to precede the add, because vecAddObject is not passed the layer and relies on the
    // active one. It comes after fillGeometry so that bad geometry creates no layers.
    if (!selectLayer(drawing, static_cast<int32_t>(layer), at, layers, error)) {
        return false;
    }
    ObjectReference reference{};
    int32_t status = vecAddObject(drawing, 0, type, &d, &reference);
    if (status != kStatusOk) {
        return fail(error, at, "the drawing refused it: " + statusMessage(status));
    }
    // The rotation needs the reference the add returned, so it is a second step, skipped for 0. If
    // it fails, the function returns false although the object is already in the drawing.
    if (rotation != 0.0) {
        RotationRecord turn{};
        turn.angle = rotation;
        status = vecRotateObject(drawing, &turn, &reference, nullptr, 1);
        if (status != kStatusOk) {
            return fail(error, at, "cannot rotate it: " + statusMessage(status));
        }
    }
    return true;
}
