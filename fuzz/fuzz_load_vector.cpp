// Fuzz target: fltLoad in vector mode on any input, then a save of what it
// loaded, a load of that text, and the same load with one allocation failing.
#include <cstdio>
#include <cstring>

#include "harness.h"
#include "pixelcore/testing.h"
#include "sdk/records.h"
#include "sdk/status.h"
#include "sdk/vectorcore.h"
#include "vectorcore/vectorcore_ext.h"

using namespace fuzzharness;

// Identification parses exactly as the load does, without adding objects.
static int32_t identify(const char* path) {
    int32_t file = krnOpen(path, kOpenText, kPermitRead);
    if (file < 0) {
        fail("identification", "the input cannot be opened again");
    }
    ImageInfo info;
    InfoRequest request;
    std::memset(&info, 0, sizeof(info));
    std::memset(&request, 0, sizeof(request));
    request.file = file;
    request.info = &info;
    request.width = 64;
    request.height = 48;
    request.sizeMode = 1;
    const int32_t status = fltInfo(&request);
    krnClose(file);
    return status;
}

// The loaded drawing goes out as RS-274X; that text must load again.
static void saveAndReload(DrawingRecord* drawing) {
    MemoryFile saved;
    if (!makeFile(&saved, nullptr, 0)) {
        return;
    }
    const int32_t status = saveAndCheck(drawing, &saved, "save of a loaded drawing");
    // -5 is a full aperture table or a number that does not fit its text.
    if (status != kStatusOk && status != kStatusWriteFailed) {
        fail("save of a loaded drawing", "unexpected status");
    }
    if (status == kStatusOk) {
        const int32_t reloaded = loadVector(saved.path, nullptr);
        if (reloaded != kStatusOk && reloaded != kStatusNothing) {
            fail("load of a saved drawing", "the writer's text does not load");
        }
    }
    closeFile(&saved);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryFile input;
    if (!makeFile(&input, data, size)) {
        return 0;
    }
    const Balance before = takeBalance();

    DrawingRecord drawing;
    std::memset(&drawing, 0, sizeof(drawing));
    vecInit(&drawing);
    drawing.flags = 0x00C0FFEE;
    LoadRequest request;
    std::memset(&request, 0, sizeof(request));
    request.fileName = input.path;
    request.drawing = &drawing;
    request.mode = kLoadVector;
    krnTestReset();
    const int32_t status = fltLoad(&request);
    const int32_t allocations = krnTestAllocationCount();
    checkBalance(before, "vector load");
    if (!isLoadStatus(status)) {
        fail("vector load", "a status no load may end with");
    }
    uint32_t flags;
    std::memcpy(&flags, reinterpret_cast<const uint8_t*>(&drawing) + 749, sizeof(flags));
    if (flags != 0x00C0FFEE) {
        fail("vector load", "the caller's flags word was not given back");
    }
    // Thermal and moire primitives count as drawn only when they are emitted,
    // so a file whose only shapes they are identifies as drawing nothing.
    const int32_t identified = identify(input.path);
    const bool onlyEmittedPrimitives =
        identified == kStatusNothing && status == kStatusOk && mayDefineMacro(data, size);
    if (identified != status && !onlyEmittedPrimitives) {
        fail("identification", "identification and vector load disagree");
    }
    // Whatever identification counts as drawn adds an object when loaded. A
    // thermal counts as drawn once emitted even when all four of its arcs
    // collapse onto its centre and none is added, so only a load that drew
    // nothing identification can see may succeed without an object.
    if (status == kStatusOk && vecObjectCount(&drawing) <= 0 && !onlyEmittedPrimitives) {
        fail("vector load", "success without an object");
    }
    if (status == kStatusOk) {
        saveAndReload(&drawing);
    }
    vecFree(&drawing);
    checkBalance(before, "vector load and save");

    // The same load with one of its allocations failing must still end with a
    // plain status and give everything back.
    if (allocations > 0) {
        const int32_t nth = 1 + static_cast<int32_t>(hashOf(data, size) % allocations);
        krnTestReset();
        krnTestFailAllocation(nth);
        const int32_t failed = loadVector(input.path, nullptr);
        const bool fired = krnTestAllocationCount() >= nth;
        krnTestFailAllocation(0);
        checkBalance(before, "vector load with a failed allocation");
        if (!isLoadStatus(failed)) {
            fail("vector load with a failed allocation", "a status no load may end with");
        }
        if (fired && failed != kStatusNoMemory && !mayDefineMacro(data, size)) {
            fail("vector load with a failed allocation", "the failure was not reported");
        }
    }
    closeFile(&input);
    return 0;
}
