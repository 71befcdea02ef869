// The browser's host: the page's worker hands a Gerber file over as bytes,
// and these calls load it through the module (fltLoad, vector and raster
// mode), list and measure what it holds, save it again as RS-274X (fltSave)
// and render it into an RGBA buffer. Files live in the runtime's in-memory
// file system, since the module reads and writes by file name.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "host/board.h"
#include "host/host.h"
#include "sdk/records.h"
#include "sdk/status.h"
#include "vectorcore/vectorcore_ext.h"

namespace {

struct Document {
    std::string path;  // the file's bytes, in the in-memory file system
    DrawingRecord* drawing;
    std::vector<ObjectReference> objects;  // in drawing order, once listed
    bool listed;
};

std::map<int32_t, Document> documents;
int32_t nextId = 1;
// What the last save or render produced, for the page to copy out.
std::vector<uint8_t> output;

void releaseDrawing(DrawingRecord* drawing) {
    if (drawing != nullptr) {
        vecFree(drawing);
        delete drawing;
    }
}

Document* find(int32_t id) {
    auto it = documents.find(id);
    return it == documents.end() ? nullptr : &it->second;
}

bool writeFile(const std::string& path, const uint8_t* bytes, int32_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = size == 0 ||
              std::fwrite(bytes, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
    return std::fclose(file) == 0 && ok;
}

bool readFile(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    bytes->clear();
    uint8_t buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes->insert(bytes->end(), buffer, buffer + got);
    }
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// One raster load's destination: rows arrive top first, B, G, R.
struct RenderTarget {
    int32_t width;
    int32_t height;
    int32_t rows;
    Colour colour;  // what drawn pixels become; the rest is left transparent
    bool module;    // the module's own colours, opaque, as the native host writes them
    bool openings;  // a solder mask: drawn pixels are holes, the rest is mask
};

int32_t receiveRow(uint32_t first, BitmapRecord*, uint8_t* row, int32_t, int32_t rowIndex,
                   int32_t rowCount, uint32_t) {
    RenderTarget* target = reinterpret_cast<RenderTarget*>(static_cast<uintptr_t>(first));
    if (row == nullptr || rowCount != 1 || rowIndex != target->rows || rowIndex >= target->height) {
        return 0;
    }
    uint8_t* out = output.data() + static_cast<size_t>(rowIndex) * target->width * 4;
    for (int32_t x = 0; x < target->width; ++x, row += 3, out += 4) {
        if (target->module) {
            out[0] = row[2];
            out[1] = row[1];
            out[2] = row[0];
            out[3] = 0xFF;
            continue;
        }
        unsigned coverage = drawnCoverage(row);
        if (target->openings) {
            coverage = 255u - coverage;
        }
        out[0] = target->colour.red;
        out[1] = target->colour.green;
        out[2] = target->colour.blue;
        out[3] = static_cast<uint8_t>((coverage * target->colour.alpha + 127u) / 255u);
    }
    ++target->rows;
    return 1;
}

}  // namespace

extern "C" {

// Loads `size` bytes as a vector drawing. A document id (> 0), or the
// module's status (<= 0; kStatusNothing for any other success than 1) when
// the file does not load.
EMSCRIPTEN_KEEPALIVE int32_t gwOpen(const uint8_t* bytes, int32_t size) {
    // The worker has no cores to share: the painter runs on this thread.
    vecSetPaintThreads(1);
    if (bytes == nullptr && size != 0) {
        return kStatusInvalid;
    }
    const int32_t id = nextId++;
    const std::string path = "/tmp/layer" + std::to_string(id) + ".gbr";
    if (!writeFile(path, bytes, size)) {
        return kStatusNoMemory;
    }
    DrawingRecord* drawing = new (std::nothrow) DrawingRecord();
    if (drawing == nullptr) {
        std::remove(path.c_str());
        return kStatusNoMemory;
    }
    int32_t status = vecInit(drawing);
    if (status == 1) {
        status = vecPrepareDrawing(drawing);
    }
    if (status == 1) {
        LoadRequest request{};
        request.fileName = path.c_str();
        request.drawing = drawing;
        request.mode = kLoadVector;
        status = fltLoad(&request);
    }
    if (status != 1) {
        releaseDrawing(drawing);
        std::remove(path.c_str());
        return status > 0 ? kStatusNothing : status;
    }
    documents[id] = {path, drawing, {}, false};
    return id;
}

EMSCRIPTEN_KEEPALIVE void gwClose(int32_t id) {
    Document* document = find(id);
    if (document != nullptr) {
        releaseDrawing(document->drawing);
        std::remove(document->path.c_str());
        documents.erase(id);
    }
}

EMSCRIPTEN_KEEPALIVE int32_t gwObjectCount(int32_t id) {
    Document* document = find(id);
    return document == nullptr ? kStatusInvalid : vecObjectCount(document->drawing);
}

// Extents in the file's units into out[0..3] (minX, minY, maxX, maxY) and
// millimetres per unit into out[4]; 1, or 0 for a drawing without geometry.
EMSCRIPTEN_KEEPALIVE int32_t gwExtents(int32_t id, double* out) {
    Document* document = find(id);
    if (document == nullptr || out == nullptr) {
        return kStatusInvalid;
    }
    out[4] = fileUnitInMillimetres(document->path);
    return vecGetExtents(document->drawing, &out[0], &out[1], &out[2], &out[3]);
}

// The kernel's one-line description of object `index` in drawing order,
// copied into `text` (NUL-terminated, cut to `size`); its length, or a status.
EMSCRIPTEN_KEEPALIVE int32_t gwDescribe(int32_t id, int32_t index, char* text, int32_t size) {
    Document* document = find(id);
    if (document == nullptr) {
        return kStatusInvalid;
    }
    // Listed once: the page asks for the objects one after the other. An
    // allocation that fails stops the walk in the callback, not in the kernel.
    if (!document->listed) {
        struct Listing {
            std::vector<ObjectReference>* objects;
            bool failed;
        } listing{&document->objects, false};
        vecEnumObjects(
            document->drawing,
            [](DrawingRecord*, ObjectReference* object, void* user) -> int32_t {
                Listing* l = static_cast<Listing*>(user);
                try {
                    l->objects->push_back(*object);
                } catch (const std::bad_alloc&) {
                    l->failed = true;
                    return 0;
                }
                return 1;
            },
            &listing, 0);
        if (listing.failed) {
            document->objects.clear();
            return kStatusNoMemory;
        }
        document->listed = true;
    }
    if (index < 0 || static_cast<size_t>(index) >= document->objects.size()) {
        return kStatusInvalid;
    }
    return vecDescribeObject(document->drawing, &document->objects[static_cast<size_t>(index)],
                             text, size);
}

// Saves the drawing as RS-274X (fltSave); the file's bytes are the output.
EMSCRIPTEN_KEEPALIVE int32_t gwSave(int32_t id) {
    Document* document = find(id);
    if (document == nullptr) {
        return kStatusInvalid;
    }
    const std::string path = "/tmp/saved" + std::to_string(id) + ".gbr";
    SaveRequest request{};
    request.fileName = path.c_str();
    request.drawing = document->drawing;
    request.mode = 1;
    int32_t status = fltSave(&request);
    if (status == 1 && !readFile(path, &output)) {
        status = kStatusWriteFailed;
    }
    std::remove(path.c_str());
    return status;
}

// A raster load of the file (fltLoad, raster mode) into width x height RGBA
// pixels, top row first. `colour` is 0xRRGGBBAA: drawn pixels take it, with
// their coverage as opacity (inverted when `openings`); 0 keeps the module's
// own black and red, opaque, as the native host's PNGs have them.
EMSCRIPTEN_KEEPALIVE int32_t gwRender(int32_t id, int32_t width, int32_t height, uint32_t colour,
                                      int32_t openings) {
    Document* document = find(id);
    if (document == nullptr || width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        return kStatusInvalid;
    }
    try {
        output.assign(static_cast<size_t>(width) * height * 4, 0);
    } catch (const std::bad_alloc&) {
        return kStatusNoMemory;
    }
    RenderTarget target{width,
                        height,
                        0,
                        {static_cast<uint8_t>(colour >> 24), static_cast<uint8_t>(colour >> 16),
                         static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour)},
                        colour == 0,
                        openings != 0};
    BitmapRecord hostBitmap;
    std::memset(&hostBitmap, 0, sizeof hostBitmap);
    LoadRequest request{};
    request.fileName = document->path.c_str();
    request.bitmap = &hostBitmap;
    request.rowCallback = receiveRow;
    request.callbackFirst = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&target));
    request.width = width;
    request.height = height;
    request.mode = kLoadRaster;
    int32_t status = fltLoad(&request);
    if (status == 1 && target.rows != height) {
        status = kStatusNothing;
    }
    return status;
}

EMSCRIPTEN_KEEPALIVE uint8_t* gwOutputData() {
    return output.data();
}

EMSCRIPTEN_KEEPALIVE int32_t gwOutputSize() {
    return static_cast<int32_t>(output.size());
}

// The role of a file by its name, and the colour a layer stack draws it in:
// the host's own table (layercolours.cpp). Writes the role's name into
// `text` and returns 0xRRGGBBAA, with bit 0 of `flags` set for a solder mask.
EMSCRIPTEN_KEEPALIVE uint32_t gwLayerRole(const char* fileName, int32_t unknownIndex, char* text,
                                          int32_t size, int32_t* flags) {
    LayerRole role = layerRole(fileName != nullptr ? fileName : "", unknownIndex);
    if (text != nullptr && size > 0) {
        std::snprintf(text, static_cast<size_t>(size), "%s", role.name);
    }
    if (flags != nullptr) {
        *flags = role.openings ? 1 : 0;
    }
    return (uint32_t{role.colour.red} << 24) | (uint32_t{role.colour.green} << 16) |
           (uint32_t{role.colour.blue} << 8) | role.colour.alpha;
}

EMSCRIPTEN_KEEPALIVE void* gwAlloc(int32_t size) {
    return std::malloc(size > 0 ? static_cast<size_t>(size) : 1);
}

EMSCRIPTEN_KEEPALIVE void gwFree(void* pointer) {
    std::free(pointer);
}

}  // extern "C"
