// A minimal host for timing the filter module: loads it through dlopen like a
// toolkit does and runs one entry point on one file, with nothing else around it.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sdk/records.h"
#include "vectorcore_ext.h"

namespace {

// Runs one command against a filter library opened at run time and turns the module's status into
// an exit code. The library must be opened first, because that step fills the table of entry
// points that the command helpers call through. Each helper builds a zeroed request on its own
// stack, points it at local records and passes back a status, where 1 means success. The vector
// path keeps one drawing alive across load, count and save, while the raster path hands over a row
// callback instead of a drawing.
struct Module {
    int32_t (*info)(InfoRequest* request);
    int32_t (*load)(LoadRequest* request);
    int32_t (*save)(SaveRequest* request);
};

// The result is relative to the executable, not the working directory: /opt/b/bench_host gives
// /opt/b/../lib/libgerberfilter.so. If readlink fails, the placeholder "./x" makes it
// ./../lib/libgerberfilter.so.
std::string defaultModulePath() {
    char buffer[4096];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path = length > 0 ? std::string(buffer, static_cast<size_t>(length)) : "./x";
    return path.substr(0, path.rfind('/')) + "/../lib/libgerberfilter.so";
}

// An empty GERBERHOST_MODULE counts as unset. The library handle is never closed, since the
// pointers stored in the module are valid only while the library stays loaded.
bool openModule(Module* module) {
    const char* configured = std::getenv("GERBERHOST_MODULE");
    std::string path = configured && *configured ? configured : defaultModulePath();
    // RTLD_NOW binds the library's functions here, so an unresolved one fails at opening and no
    // lazy binding falls into the timed call.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "bench_host: %s\n", dlerror());
        return false;
    }
    module->info = reinterpret_cast<int32_t (*)(InfoRequest*)>(dlsym(library, "fltInfo"));
    module->load = reinterpret_cast<int32_t (*)(LoadRequest*)>(dlsym(library, "fltLoad"));
    module->save = reinterpret_cast<int32_t (*)(SaveRequest*)>(dlsym(library, "fltSave"));
    if (!module->info || !module->load || !module->save) {
        std::fprintf(stderr, "bench_host: %s lacks an entry point\n", path.c_str());
        return false;
    }
    return true;
}

// The user pointer must address an int32_t, here the objects counter in loadAndSave.
int32_t countObject(DrawingRecord*, ObjectReference*, void* user) {
    ++*static_cast<int32_t*>(user);
    return 1;
}

int32_t identify(const Module& module, const char* file) {
    int32_t handle = krnOpen(file, kOpenText | kOpenReadOnly, kPermitRead);
    if (handle < 0) {
        // The negative open result takes the place of a module status, so main prints it as one.
        return handle;
    }
    ImageInfo info{};
    InfoRequest request{};
    request.file = handle;
    request.info = &info;
    request.width = 1000;
    request.height = 1000;
    request.sizeMode = 2;
    int32_t status = module.info(&request);
    krnClose(handle);
    return status;
}

// Vector load into a fresh drawing; then, for a conversion, the save.
int32_t loadAndSave(const Module& module, const char* file, const char* output, bool count) {
    DrawingRecord drawing;
    std::memset(&drawing, 0, sizeof drawing);
    int32_t status = vecInit(&drawing);
    // Preparation runs only on a drawing whose initialisation returned 1.
    if (status == 1) {
        status = vecPrepareDrawing(&drawing);
    }
    if (status != 1) {
        return status;
    }
    LoadRequest request{};
    request.fileName = file;
    request.drawing = &drawing;
    request.mode = kLoadVector;
    status = module.load(&request);
    if (status == 1 && count) {
        int32_t objects = 0;
        vecEnumObjects(&drawing, countObject, &objects, 0);
        std::printf("%d objects\n", static_cast<int>(objects));
    }
    // A failed load skips the save and keeps its own status; otherwise the save's status replaces
    // the load's.
    if (status == 1 && output) {
        SaveRequest save{};
        save.fileName = output;
        save.drawing = &drawing;
        save.mode = 1;
        status = module.save(&save);
    }
    // The release comes after the save, which still reads the drawing through its request, and it
    // also runs when the load failed.
    vecFree(&drawing);
    return status;
}

// The rows are taken and dropped: what is timed is parsing and painting.
int32_t dropRow(uint32_t, BitmapRecord*, uint8_t*, int32_t, int32_t, int32_t, uint32_t) {
    return 1;
}

// Both sizes are at least 1 here, because main rejects smaller ones.
int32_t paint(const Module& module, const char* file, int32_t width, int32_t height) {
    BitmapRecord hostBitmap;
    std::memset(&hostBitmap, 0, sizeof hostBitmap);
    LoadRequest request{};
    request.fileName = file;
    request.bitmap = &hostBitmap;
    request.rowCallback = dropRow;
    request.width = width;
    request.height = height;
    request.mode = kLoadRaster;
    return module.load(&request);
}

// Returns 2 so that main can pass it straight on as the exit status, distinct from 1 for a failed
// command and 3 for a module that did not open.
int usage() {
    std::fprintf(stderr,
                 "usage: bench_host info FILE\n"
                 "       bench_host load FILE [--count]\n"
                 "       bench_host raster FILE WIDTHxHEIGHT [--threads N]\n"
                 "       bench_host convert FILE OUT.gbr\n"
                 "Runs one entry point of the filter module on FILE; exit status 0 when the\n"
                 "module returns 1, else 1 with the status on stderr.\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return usage();
    }
    std::string command = argv[1];
    const char* file = argv[2];
    Module module{};
    if (!openModule(&module)) {
        return 3;
    }
    // Left unset because each branch below either assigns it or returns.
    int32_t status;
    if (command == "info" && argc == 3) {
        status = identify(module, file);
    } else if (command == "load" &&
               (argc == 3 || (argc == 4 && !std::strcmp(argv[3], "--count")))) {
        // The condition has already matched argv[3], so four arguments can only mean --count.
        status = loadAndSave(module, file, nullptr, argc == 4);
    } else if (command == "convert" && argc == 4) {
        status = loadAndSave(module, file, argv[3], false);
    } else if (command == "raster" &&
               (argc == 4 || (argc == 6 && !std::strcmp(argv[4], "--threads")))) {
        if (argc == 6) {  // painting threads; the default is one per core
            vecSetPaintThreads(std::atoi(argv[5]));
        }
        int width = 0;
        int height = 0;
        char tail = 0;
        // The trailing %c detects leftover text: "800x600" converts two fields and passes,
        // "800x600px" converts three and "800" only one, so both are refused.
        if (std::sscanf(argv[3], "%dx%d%c", &width, &height, &tail) != 2 || width < 1 ||
            height < 1) {
            return usage();
        }
        status = paint(module, file, width, height);
    } else {
        return usage();
    }
    if (status != 1) {
        std::fprintf(stderr, "bench_host: %s %s: status %d\n", command.c_str(), file,
                     static_cast<int>(status));
        return 1;
    }
    return 0;
}
