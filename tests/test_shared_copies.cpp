// Copies of a drawing share their objects with the source until one side changes
// one: every change, on either side, must stay out of the other drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sdk/vectorcore.h"
#include "support/records.h"
#include "vectorcore/vectorcore_ext.h"

namespace {

using testsupport::blank;
using testsupport::point;

ObjectDescriptor line(double x1, double y1, double x2, double y2) {
    ObjectDescriptor d = blank(kObjectLine);
    d.line.start = point(x1, y1);
    d.line.end = point(x2, y2);
    d.line.pen = {20, 0, 1, 1, 0xC8};
    return d;
}

// vecEnumObjects passes the user pointer through unchanged. The reference is copied into the
// vector, so the list stays usable after the enumeration ends, and returning 1 lets the
// enumeration go on.
int32_t collect(DrawingRecord*, ObjectReference* object, void* user) {
    static_cast<std::vector<ObjectReference>*>(user)->push_back(*object);
    return 1;
}

// The list follows the order in which fill adds the objects: index 0 is the line, 1 the triangle
// and 2 the flagged outline. The changes below find their targets by these positions.
std::vector<ObjectReference> objects(DrawingRecord* drawing) {
    std::vector<ObjectReference> all;
    EXPECT_EQ(vecEnumObjects(drawing, collect, &all, 0), 1);
    return all;
}

// Drawings are compared through the text of their objects. A negative result becomes an entry of
// its own, such as "<-13>", so the list still holds one entry per object.
std::vector<std::string> dump(DrawingRecord* drawing) {
    std::vector<std::string> lines;
    for (const ObjectReference& object : objects(drawing)) {
        char text[2048];
        const int32_t length = vecDescribeObject(drawing, &object, text, sizeof(text));
        lines.push_back(length < 0 ? "<" + std::to_string(length) + ">" : std::string(text));
    }
    return lines;
}

// A drawing of one layer: a line, a triangle and a flagged outline of two segments.
void fill(DrawingRecord* drawing) {
    // The ASSERT macros leave the function with a plain return, so they only compile in a function
    // returning void; fill therefore hands back nothing but the drawing.
    ASSERT_EQ(vecInit(drawing), 1);
    LayerRecord record;
    std::memset(&record, 0, sizeof(record));
    record.size = sizeof(record);
    std::strncpy(record.name, "copper", sizeof(record.name));
    record.visible = 1;
    LayerReference layer = {0, 0};
    // The call fills in the reference that vecSetActiveLayer needs next, so the layer has to be
    // added before it can be made active.
    ASSERT_EQ(vecAddLayer(drawing, &record, &layer, 4), 1);
    ASSERT_EQ(vecSetActiveLayer(drawing, &layer), 1);

    ObjectDescriptor d = line(0, 0, 1, 1);
    ASSERT_EQ(vecAddObject(drawing, 0, kObjectLine, &d, nullptr), 1);

    // This array, like the outline's path below, is gone when fill returns, yet the tests describe
    // the drawing afterwards. They rely on vecAddObject having taken its own copy of the points.
    PointRecord vertices[3] = {point(0, 0), point(2, 0), point(2, 4)};
    d = blank(kObjectPolygon);
    d.polygon.points = vertices;
    d.polygon.count = 3;
    d.polygon.pen = {20, 0, 0, 0, 0xC8};
    d.polygon.brush = {16, kBrushSolid, 0xC8, 0};
    d.polygon.closed = 1;
    ASSERT_EQ(vecAddObject(drawing, 0, kObjectPolygon, &d, nullptr), 1);

    PointRecord points[3] = {point(0, 0), point(3, 0), point(3, 3)};
    uint8_t types[3] = {kPathMove, kPathLine, kPathLine};
    PathRecord path = {3, points, types};
    d = blank(kObjectFlaggedOutline);
    d.flaggedOutline.path = &path;
    d.flaggedOutline.flags = 1;
    d.flaggedOutline.pen = {20, 0, 0, 0, 0xC8};
    ASSERT_EQ(vecAddObject(drawing, 0, kObjectFlaggedOutline, &d, nullptr), 1);
}

// The function receives the drawing as an argument and looks its object up there, so one change
// can be applied to the source and the copy alike.
struct Change {
    const char* name;
    std::function<void(DrawingRecord*)> apply;
};

// The order matters: CopiesOfCopiesOutliveTheirSourcesInAnyOrder picks entries 0 (replace the
// line) and 4 (move an outline point) by index, so new changes belong at the end.
const std::vector<Change>& changes() {
    static const std::vector<Change> all = {
        {"replace the line",
         [](DrawingRecord* d) {
             const ObjectDescriptor moved = line(5, 5, 6, 6);
             EXPECT_EQ(vecSetObject(d, &objects(d)[0], kObjectLine, &moved), 1);
         }},
        {"rotate the triangle about its centre",
         [](DrawingRecord* d) {
             RotationRecord turn;
             std::memset(&turn, 0, sizeof(turn));
             turn.angle = 90.0;
             EXPECT_EQ(vecRotateObject(d, &turn, &objects(d)[1], nullptr, 0), 1);
         }},
        {"rotate the line about the origin",
         [](DrawingRecord* d) {
             RotationRecord turn;
             std::memset(&turn, 0, sizeof(turn));
             turn.angle = 45.0;
             // The line runs from (0,0) to (1,1), so its start lies on the centre of rotation and
             // only its end moves.
             const PointRecord origin = point(0, 0);
             EXPECT_EQ(vecRotateObject(d, &turn, &objects(d)[0], &origin, 0), 1);
         }},
        {"widen the outline's pen and keep its path",
         [](DrawingRecord* d) {
             const ObjectReference outline = objects(d)[2];
             ObjectDescriptor stored;
             ASSERT_EQ(vecGetObject(d, &outline, kObjectFlaggedOutline, &stored), 1);
             stored.flaggedOutline.pen = {20, 0, 2, 2, 0xC8};
             // A null path tells vecSetObject to keep the stored one, so only the pen differs
             // afterwards.
             stored.flaggedOutline.path = nullptr;
             EXPECT_EQ(vecSetObject(d, &outline, kObjectFlaggedOutline, &stored), 1);
         }},
        {"move an outline point through its path",
         [](DrawingRecord* d) {
             // The pointer leads into the drawing's own storage and the write below passes through
             // no further kernel call. A shared path must therefore be separated by the time this
             // call returns it.
             PathRecord* path = vecGetObjectPath(d, &objects(d)[2]);
             ASSERT_NE(path, nullptr);
             ASSERT_EQ(path->count, 3);
             path->points[2].x = 9;
         }},
        {"add an object",
         [](DrawingRecord* d) {
             const ObjectDescriptor added = line(7, 7, 8, 8);
             EXPECT_EQ(vecAddObject(d, 0, kObjectLine, &added, nullptr), 1);
         }},
    };
    return all;
}

TEST(SharedCopies, AChangeOnEitherSideStaysOutOfTheOther) {
    for (const Change& change : changes()) {
        for (const bool onCopy : {false, true}) {
            SCOPED_TRACE(std::string(change.name) + (onCopy ? " in the copy" : " in the source"));
            DrawingRecord source;
            fill(&source);
            DrawingRecord copy;
            ASSERT_EQ(vecInit(&copy), 1);
            ASSERT_EQ(vecCopy(&copy, &source, 0), 1);
            const std::vector<std::string> before = dump(&source);
            ASSERT_EQ(dump(&copy), before);

            // Both directions are needed, since the drawing that made the objects and the one that
            // borrowed them must each be kept out of the other's changes.
            DrawingRecord* changed = onCopy ? &copy : &source;
            DrawingRecord* other = onCopy ? &source : &copy;
            change.apply(changed);
            // Without this check a change that did nothing would pass the next one trivially.
            EXPECT_NE(dump(changed), before);
            EXPECT_EQ(dump(other), before);

            // The same change on the other side gives the same drawing.
            change.apply(other);
            EXPECT_EQ(dump(other), dump(changed));
            vecFree(&copy);
            vecFree(&source);
        }
    }
}

TEST(SharedCopies, CopiesOfCopiesOutliveTheirSourcesInAnyOrder) {
    DrawingRecord source;
    fill(&source);
    const std::vector<std::string> original = dump(&source);
    DrawingRecord first;
    DrawingRecord second;
    ASSERT_EQ(vecInit(&first), 1);
    ASSERT_EQ(vecInit(&second), 1);
    ASSERT_EQ(vecCopy(&first, &source, 0), 1);
    ASSERT_EQ(vecCopy(&second, &first, 0), 1);
    // The middle of the chain goes first: second received its objects through first and must keep
    // them.
    ASSERT_EQ(vecFree(&first), 1);

    changes()[0].apply(&source);
    EXPECT_EQ(dump(&second), original);
    ASSERT_EQ(vecFree(&source), 1);
    EXPECT_EQ(dump(&second), original);

    // Copying over a drawing that shares objects with the source replaces them.
    ASSERT_EQ(vecInit(&first), 1);
    ASSERT_EQ(vecCopy(&first, &second, 0), 1);
    // The repeated copy replaces objects that first already shares with second, so letting go of
    // the old ones must not release what second still holds.
    ASSERT_EQ(vecCopy(&first, &second, 0), 1);
    changes()[4].apply(&first);
    EXPECT_EQ(dump(&second), original);
    EXPECT_NE(dump(&first), original);
    ASSERT_EQ(vecFree(&second), 1);
    ASSERT_EQ(vecFree(&first), 1);
}

}  // namespace
