// The host's side of vector drawings: making one, loading a file into it and
// saving it through the module, and walking its objects.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host.h"
#include "sdk/status.h"

// Called when a DrawingHandle gives up its record. vecFree must come first, while the record still
// exists; the delete then matches the new in newDrawing.
void DrawingRelease::operator()(DrawingRecord* drawing) const {
    vecFree(drawing);
    delete drawing;
}

DrawingHandle newDrawing(int32_t* status) {
    DrawingHandle drawing(new (std::nothrow) DrawingRecord());
    if (!drawing) {
        *status = kStatusNoMemory;
        return nullptr;
    }
    int32_t result = vecInit(drawing.get());
    if (result == kStatusOk) {
        result = vecPrepareDrawing(drawing.get());
    }
    // Returning null destroys the handle, so the record of a failed step still goes through
    // vecFree and delete.
    if (result != kStatusOk) {
        *status = result;
        return nullptr;
    }
    *status = kStatusOk;
    return drawing;
}

int32_t loadVector(const FilterModule& module, const std::string& file, DrawingRecord* drawing) {
    // Zeroed first, so that fields not set here reach the module as null or 0. The request only
    // borrows the characters of `file`, which outlive the call.
    LoadRequest request{};
    request.fileName = file.c_str();
    request.drawing = drawing;
    request.mode = kLoadVector;
    return module.load(&request);
}

int32_t saveGerber(const FilterModule& module, const std::string& file, DrawingRecord* drawing) {
    SaveRequest request{};
    request.fileName = file.c_str();
    request.drawing = drawing;
    request.mode = 1;
    return module.save(&request);
}

// Callback for vecEnumObjects: `user` is the address of the vector in listObjects, and each
// reference is copied into it.
static int32_t collectObject(DrawingRecord*, ObjectReference* object, void* user) {
    static_cast<std::vector<ObjectReference>*>(user)->push_back(*object);
    return 1;
}

std::vector<ObjectReference> listObjects(DrawingRecord* drawing) {
    std::vector<ObjectReference> objects;
    vecEnumObjects(drawing, collectObject, &objects, 0);
    return objects;
}

uint32_t readCode(uint32_t type) {
    return type == kObjectChord ? static_cast<uint32_t>(kObjectPie) : type;
}

uint32_t kindCode(const std::string& name) {
    // Starts at 1 because 0 is the answer for an unknown name. The match is exact, case included.
    for (uint32_t type = 1; type < kKindCount; ++type) {
        if (name == kKindNames[type]) {
            return type;
        }
    }
    return 0;
}
