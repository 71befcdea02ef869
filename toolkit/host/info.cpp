// gerberhost info: identification through fltInfo, as a toolkit does before it
// loads a file; prints the image information the module fills in.
#include <cstdio>
#include <string>

#include "host.h"
#include "sdk/status.h"

// One file through fltInfo; prints its line, or reports its failure.
static bool identify(const FilterModule& module, const std::string& file,
                     const InfoOptions& options) {
    std::string problem = inputProblem(file);
    if (!problem.empty()) {
        reportFailure(file, problem);
        return false;
    }
    int32_t handle = krnOpen(file.c_str(), kOpenText | kOpenReadOnly, kPermitRead);
    if (handle < 0) {
        reportFailure(file, statusMessage(kStatusCannotOpen));
        return false;
    }
    ImageInfo info{};
    InfoRequest request{};
    request.file = handle;
    request.info = &info;
    request.width = options.width;
    request.height = options.height;
    request.sizeMode = 2;  // ask the vector kernel for the size
    int32_t status = module.info(&request);
    krnClose(handle);
    if (status != kStatusOk) {
        reportFailure(file, loadMessage(status, file));
        return false;
    }
    char compression[sizeof info.compression + 1] = {};
    for (size_t i = 0; i < sizeof info.compression && info.compression[i]; ++i) {
        compression[i] = info.compression[i];
    }
    printResult(
        "%s: format %d, %d x %d pixels, %d bits per pixel, image size %d bytes, "
        "compression %s\n",
        file.c_str(), static_cast<int>(info.formatCode), static_cast<int>(info.width),
        static_cast<int>(info.height), static_cast<int>(info.bitsPerPixel),
        static_cast<int>(info.imageSize), compression);
    return true;
}

int runInfo(const FilterModule& module, const InfoOptions& options) {
    int exitStatus = kExitOk;
    for (const std::string& file : options.files) {
        if (!identify(module, file, options)) {
            exitStatus = kExitFailed;
        }
    }
    return exitStatus;
}
