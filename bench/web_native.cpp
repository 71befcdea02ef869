// Warm load and save times of the native module, for bench/web's table
// against the browser: loads the module through dlopen as the host does;
// for each file the least, over BATCHES batches of at least 50 ms, of the
// mean time of one vector load (one save) in the batch, in milliseconds, one
// JSON line per file. Drawings loaded in a batch are freed after its clock
// stops, as in the browser's measurement.
//
//   web_native MODULE.so BATCHES OUTDIR FILE...
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sdk/records.h"

namespace {

const double kBatchMs = 50.0;

double now() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int32_t (*load)(LoadRequest*) = nullptr;
int32_t (*save)(SaveRequest*) = nullptr;

std::unique_ptr<DrawingRecord> loaded(const char* file) {
    std::unique_ptr<DrawingRecord> drawing(new DrawingRecord());
    if (vecInit(drawing.get()) != 1 || vecPrepareDrawing(drawing.get()) != 1) {
        return nullptr;
    }
    LoadRequest request{};
    request.fileName = file;
    request.drawing = drawing.get();
    request.mode = kLoadVector;
    if (load(&request) != 1) {
        vecFree(drawing.get());
        return nullptr;
    }
    return drawing;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: web_native MODULE.so BATCHES OUTDIR FILE...\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "web_native: %s\n", dlerror());
        return 1;
    }
    load = reinterpret_cast<int32_t (*)(LoadRequest*)>(dlsym(library, "fltLoad"));
    save = reinterpret_cast<int32_t (*)(SaveRequest*)>(dlsym(library, "fltSave"));
    const int batches = std::max(1, std::atoi(argv[2]));
    const std::string out = std::string(argv[3]) + "/web_native_saved.gbr";
    for (int i = 4; i < argc; ++i) {
        std::unique_ptr<DrawingRecord> probe = loaded(argv[i]);
        if (!probe) {
            std::printf("{\"file\": \"%s\", \"failed\": true}\n", argv[i]);
            continue;
        }
        double loadMs = std::numeric_limits<double>::infinity();
        double saveMs = loadMs;
        for (int b = 0; b < batches; ++b) {
            std::vector<std::unique_ptr<DrawingRecord>> kept;
            const double start = now();
            double elapsed = 0;
            do {
                kept.push_back(loaded(argv[i]));
                elapsed = now() - start;
            } while (elapsed < kBatchMs);
            loadMs = std::min(loadMs, elapsed / static_cast<double>(kept.size()));
            for (auto& drawing : kept) {
                if (drawing) {
                    vecFree(drawing.get());
                }
            }
        }
        for (int b = 0; b < batches; ++b) {
            int runs = 0;
            const double start = now();
            double elapsed = 0;
            do {
                SaveRequest request{};
                request.fileName = out.c_str();
                request.drawing = probe.get();
                request.mode = 1;
                save(&request);
                ++runs;
                elapsed = now() - start;
            } while (elapsed < kBatchMs);
            saveMs = std::min(saveMs, elapsed / runs);
        }
        vecFree(probe.get());
        std::printf("{\"file\": \"%s\", \"loadMs\": %.4f, \"saveMs\": %.4f}\n", argv[i], loadMs,
                    saveMs);
    }
    std::remove(out.c_str());
    return 0;
}
