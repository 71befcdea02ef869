// gerberhost objects: a vector load into a drawing the host made, then one
// line per object as the vector kernel describes it, or a JSON array.
#include <cstdio>
#include <string>
#include <vector>

#include "objectjson.h"
#include "sdk/status.h"
#include "vectorcore/vectorcore_ext.h"

// The kernel's one-line description; a longer buffer when it was cut.
static std::string describe(DrawingRecord* drawing, const ObjectReference& object) {
    std::vector<char> text(4096);
    for (;;) {
        int32_t length =
            vecDescribeObject(drawing, &object, text.data(), static_cast<int32_t>(text.size()));
        if (length < 0) {
            return "unknown object: " + statusMessage(length);
        }
        if (static_cast<size_t>(length) + 1 < text.size() || text.size() >= (64u << 20)) {
            return std::string(text.data(), static_cast<size_t>(length));
        }
        text.resize(text.size() * 4);
    }
}

int runObjects(const FilterModule& module, const ObjectsOptions& options) {
    int32_t status = 0;
    DrawingHandle drawing = newDrawing(&status);
    if (!drawing) {
        reportFailure(options.file, "cannot make a drawing: " + statusMessage(status));
        return kExitFailed;
    }
    std::string problem = inputProblem(options.file);
    if (!problem.empty()) {
        reportFailure(options.file, problem);
        return kExitFailed;
    }
    status = loadVector(module, options.file, drawing.get());
    if (status != kStatusOk) {
        reportFailure(options.file, loadMessage(status, options.file));
        return kExitFailed;
    }
    std::vector<ObjectReference> objects = listObjects(drawing.get());
    if (!options.json) {
        // A listing that can no longer be written stops; the end of the run says why.
        for (size_t i = 0; i < objects.size() && !resultsFailed(); ++i) {
            printResult("%s\n", describe(drawing.get(), objects[i]).c_str());
        }
        return kExitOk;
    }
    // One object per line keeps large drawings readable and easy to filter.
    printResult("[");
    for (size_t i = 0; i < objects.size() && !resultsFailed(); ++i) {
        Json value;
        status = objectToJson(drawing.get(), objects[i], &value);
        if (status != kStatusOk) {
            printResult("\n]\n");
            reportFailure(options.file, "object " + std::to_string(i) +
                                            " cannot be read: " + statusMessage(status));
            return kExitFailed;
        }
        printResult("%s\n  %s", i == 0 ? "" : ",", value.dump().c_str());
    }
    printResult("\n]\n");
    return kExitOk;
}
