// Failure paths of the writer: the output that cannot be opened or written,
// objects that cannot be read, and the caller's drawing left as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pixelcore/testing.h"
#include "sdk/status.h"
#include "test_writer_support.h"
#include "vectorcore/vectorcore_ext.h"

using namespace writertest;

namespace {

// A small drawing with a region in every object that can open one.
void buildMixedDrawing(Drawing& d) {
    addLine(d, at(0, 0), at(1, 0), pen(2));
    addRectangle(d, at(1, 1), at(2, 3), pen(0), solid());
    addCircle(d, at(3, 3), 0.5, pen(0, kClear), solid(kClear));
    addPieOrChord(d, kObjectChord, at(0, 0), 1, 0, 90, pen(0, kDark), solid(kClear));
    addEllipse(d, at(10, 20), 3, 1, pen(0, kDark), solid(kClear));
    addPolygon(d, {at(1, 0), at(2, 0), at(1, 1)}, pen(1), solid());
}

// A context writing to a fresh file, for operations called one by one.
struct OpenContext {
    WriterContext* context;
    std::string path;
    explicit OpenContext(const std::string& name) : context(new WriterContext()) {
        path = testsupport::tempPath(name);
        std::remove(path.c_str());
        vecInit(&context->drawingCopy);
        context->outputFile = krnOpen(path.c_str(), 0x4302, 0x80);
    }
    std::string close() {
        krnClose(context->outputFile);
        context->outputFile = -1;
        return testsupport::readFile(path);
    }
    ~OpenContext() {
        if (context->outputFile >= 0) {
            krnClose(context->outputFile);
        }
        vecFree(&context->drawingCopy);
        delete context;
    }
    OpenContext(const OpenContext&) = delete;
    OpenContext& operator=(const OpenContext&) = delete;
};

}  // namespace

TEST(WriterFailures, OutputThatCannotBeOpened) {
    Drawing drawing;
    buildMixedDrawing(drawing);
    const int32_t liveBlocks = krnTestLiveBlocks();
    const int32_t openFiles = krnTestOpenFiles();
    const std::string path = testsupport::tempPath("no-such-directory/out.gbr");
    EXPECT_EQ(writeGerber(&drawing.record, path.c_str()), kStatusCannotOpen);
    EXPECT_EQ(writeGerber(&drawing.record, testsupport::tempPath("").c_str()), kStatusCannotOpen);
    EXPECT_EQ(writeGerber(&drawing.record, nullptr), kStatusCannotOpen);
    EXPECT_EQ(writeGerber(nullptr, path.c_str()), kStatusInvalid);
    EXPECT_EQ(krnTestLiveBlocks(), liveBlocks);
    EXPECT_EQ(krnTestOpenFiles(), openFiles);
}

// Every write in turn fails once: the save reports -5, the file is closed
// without trailer and holds what came before the failure, plus the "G37*"
// that closes a region the failure interrupted.
TEST(WriterFailures, EachWriteFailingInTurn) {
    Drawing drawing;
    buildMixedDrawing(drawing);
    krnTestReset();
    const Saved complete = save(drawing, "complete.gbr");
    ASSERT_EQ(complete.status, kStatusOk);
    const int32_t writes = krnTestWriteCount();
    ASSERT_GT(writes, 40);
    const int32_t liveBlocks = krnTestLiveBlocks();
    const int32_t openFiles = krnTestOpenFiles();
    for (int32_t n = 1; n <= writes + 1; ++n) {
        SCOPED_TRACE("write " + std::to_string(n));
        krnTestReset();
        krnTestFailWrite(n);
        const Saved failed = save(drawing, "failing.gbr");
        krnTestReset();
        EXPECT_EQ(krnTestOpenFiles(), openFiles);
        EXPECT_EQ(krnTestLiveBlocks(), liveBlocks);
        if (n > writes) {
            EXPECT_EQ(failed.status, kStatusOk);
            EXPECT_EQ(failed.text, complete.text);
            break;
        }
        EXPECT_EQ(failed.status, kStatusWriteFailed);
        EXPECT_FALSE(endsWith(failed.text, "%M02*%\r\n"));
        const std::string& written = failed.text;
        if (complete.text.compare(0, written.size(), written) != 0) {
            // The failure interrupted a region, which was closed all the same.
            ASSERT_TRUE(endsWith(written, "\r\nG37*")) << written;
            const std::string before = written.substr(0, written.size() - 6);
            EXPECT_EQ(complete.text.compare(0, before.size(), before), 0) << written;
            EXPECT_EQ(occurrences(before, "G36*"), occurrences(before, "G37*") + 1) << written;
        } else if (occurrences(written, "G36*") > occurrences(written, "G37*")) {
            // A region stays open only when the lost piece was its closing.
            EXPECT_EQ(complete.text.compare(written.size(), 6, "\r\nG37*"), 0) << written;
        }
    }
}

// Output reaches the file in buffered blocks, so a small save can fail only at
// its close (here a device that is always full): that is a failed save.
TEST(WriterFailures, AFailingCloseFailsTheSave) {
    if (std::FILE* full = std::fopen("/dev/full", "w")) {
        std::fclose(full);
    } else {
        GTEST_SKIP() << "no /dev/full on this system";
    }
    Drawing drawing;
    buildMixedDrawing(drawing);
    const int32_t liveBlocks = krnTestLiveBlocks();
    const int32_t openFiles = krnTestOpenFiles();
    EXPECT_EQ(writeGerber(&drawing.record, "/dev/full"), kStatusWriteFailed);
    EXPECT_EQ(krnTestLiveBlocks(), liveBlocks);
    EXPECT_EQ(krnTestOpenFiles(), openFiles);
}

// The writer works on a copy: saving changes nothing in the caller's drawing,
// not even the mark a flagged outline gets as it is written.
TEST(WriterFailures, CallersDrawingIsNeverChanged) {
    Drawing drawing;
    buildMixedDrawing(drawing);
    ObjectReference flagged;
    ASSERT_EQ(
        addOutline(drawing, kObjectFlaggedOutline, {at(2, 2), at(3, 2)}, {6, 2}, pen(0), &flagged),
        kStatusOk);
    vecSetBackground(&drawing.record, 0);
    drawing.record.flags = 0x1234;
    const std::vector<std::string> before = testsupport::describeObjects(&drawing.record);
    DrawingRecord record = drawing.record;
    for (int pass = 0; pass < 2; ++pass) {
        const Saved saved = save(drawing);
        EXPECT_EQ(saved.status, kStatusOk);
        EXPECT_EQ(std::memcmp(&record, &drawing.record, sizeof(record)), 0);
        EXPECT_EQ(testsupport::describeObjects(&drawing.record), before);
        ObjectDescriptor descriptor = blank();
        ASSERT_EQ(vecGetObject(&drawing.record, &flagged, kObjectFlaggedOutline, &descriptor),
                  kStatusOk);
        EXPECT_EQ(descriptor.flaggedOutline.flags & 0x20u, 0u);
        EXPECT_EQ(descriptor.flaggedOutline.value, -2.5);
        vecFreeObject(kObjectFlaggedOutline, &descriptor);
    }
}

// Objects the dispatcher cannot use: unknown types are passed over without a
// kernel call, an object the kernel cannot read ends with the kernel's status,
// and an object without an outline path gives 0. None writes anything.
TEST(WriterFailures, ObjectsThatCannotBeRead) {
    OpenContext open("objects.gbr");
    ASSERT_GE(open.context->outputFile, 0);
    open.context->drawingPass = 1;
    DrawingRecord* copy = &open.context->drawingCopy;
    LayerRecord layer;
    std::memset(&layer, 0, sizeof(layer));
    layer.size = sizeof(layer);
    LayerReference layerReference;
    ASSERT_EQ(vecAddLayer(copy, &layer, &layerReference, 4), kStatusOk);
    vecSetActiveLayer(copy, &layerReference);
    ObjectDescriptor line = blank();
    line.header.size = 108;
    line.header.type = kObjectLine;
    line.line.end = at(1, 0);
    line.line.pen = pen(0);
    ObjectReference lineReference;
    ASSERT_EQ(vecAddObject(copy, 0, kObjectLine, &line, &lineReference), kStatusOk);

    ObjectReference reference;
    std::memset(&reference, 0, sizeof(reference));
    for (uint32_t type : {0u, 15u, 0xFFFFFFFFu}) {
        reference.type = type;
        EXPECT_EQ(writeObject(open.context, &reference), kStatusOk) << type;
        EXPECT_EQ(objectCallback(nullptr, &reference, open.context), kStatusOk) << type;
    }
    reference.objectId = lineReference.objectId + 4242;  // no such object in the copy
    for (uint32_t type = 1; type <= 14; ++type) {
        reference.type = type;
        EXPECT_EQ(writeObject(open.context, &reference), -13) << type;
    }
    // The line presented as an outline: unreadable as one, and without a path.
    ObjectReference wrong = lineReference;
    wrong.type = kObjectOutline;
    EXPECT_EQ(writeObject(open.context, &wrong), -13);
    EXPECT_EQ(writeKernelPath(open.context, &lineReference), kStatusNothing);
    EXPECT_EQ(open.context->apertureCount, 0);
    EXPECT_EQ(open.close(), "");
}
