// Fuzz target: fltInfo on any input through a handle the host opened, with
// requested sizes taken from the input, and the image information checked.
#include <cstring>

#include "harness.h"
#include "pixelcore/testing.h"
#include "sdk/records.h"
#include "sdk/status.h"

using namespace fuzzharness;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryFile input;
    if (!makeFile(&input, data, size)) {
        return 0;
    }
    const Balance before = takeBalance();
    const int32_t file = krnOpen(input.path, kOpenText, kPermitRead);
    if (file < 0) {
        fail("identification", "the input cannot be opened");
    }
    // The size request varies with the input: as asked, computed, or not positive.
    const uint32_t hash = hashOf(data, size);
    static const int32_t kSizes[4] = {0, -7, 64, 40000};
    ImageInfo info;
    std::memset(&info, 0xEE, sizeof(info));
    InfoRequest request;
    std::memset(&request, 0, sizeof(request));
    request.file = file;
    request.info = &info;
    request.width = kSizes[hash & 3u];
    request.height = kSizes[(hash >> 2) & 3u];
    request.sizeMode = (hash & 16u) != 0 ? 1 : 2;
    request.horizontal = 300;
    request.vertical = 600;
    const int32_t status = fltInfo(&request);
    if (!isLoadStatus(status)) {
        fail("identification", "a status no identification may end with");
    }
    // The record is written exactly when the parse drew something.
    const bool written = info.formatCode == kFormatCode;
    if (written != (status == kStatusOk)) {
        fail("identification", "image information written on failure or missing on success");
    }
    if (written && (info.width != request.width || info.height != request.height ||
                    info.bitsPerPixel != 24 || std::strcmp(info.compression, "None") != 0 ||
                    info.horizontal != 300 || info.vertical != 600)) {
        fail("identification", "image information does not follow the request");
    }
    // The host's handle stays open and usable.
    if (krnSeek(file, 0, kSeekStart) != 0) {
        fail("identification", "the host's handle was closed");
    }
    krnClose(file);
    checkBalance(before, "identification");
    closeFile(&input);
    return 0;
}
