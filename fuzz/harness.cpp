// Shared pieces of the fuzz targets: memfd inputs opened by path, balance and
// text checks that abort on a finding, and the structured-input reader.
#include "harness.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "pixelcore/testing.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"
#include "sdk/vectorcore.h"
#include "vectorcore/vectorcore_ext.h"

namespace fuzzharness {

// On failure the descriptor is already closed while file->fd keeps its number, so the caller must
// not pass the file to closeFile. With size 0 the data pointer is not used and may be null.
bool makeFile(MemoryFile* file, const uint8_t* data, size_t size) {
    file->fd = memfd_create("gerber-fuzz", 0);
    if (file->fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < size) {
        // write may accept fewer bytes than asked, so the loop continues from what was taken.
        ssize_t written = write(file->fd, data + done, size - done);
        if (written <= 0) {
            close(file->fd);
            return false;
        }
        done += static_cast<size_t>(written);
    }
    // Opening this path gives a new open file with its own position at 0, so the end position left
    // by the writes does not matter. The path works only while fd stays open.
    std::snprintf(file->path, sizeof(file->path), "/proc/self/fd/%d", file->fd);
    return true;
}

void closeFile(MemoryFile* file) {
    if (file->fd >= 0) {
        close(file->fd);
        // Makes a second closeFile on the same record do nothing, rather than close a descriptor
        // number that has since been reused.
        file->fd = -1;
    }
}

std::string readAll(const MemoryFile* file) {
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        // pread works from its own offset, so text saved through the path is read from the start
        // wherever fd stands. A read error ends the loop just as the end of the file does.
        ssize_t got = pread(file->fd, buffer, sizeof(buffer), offset);
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
        offset += got;
    }
    return text;
}

void fail(const char* what, const char* detail) {
    std::fprintf(stderr, "\n*** fuzz finding: %s: %s\n", what, detail);
    std::fflush(stderr);
    // Does not return, so callers carry on as if the condition held. The abort makes libFuzzer
    // report a crash and keep the input.
    std::abort();
}

Balance takeBalance() {
    return Balance{krnTestLiveBlocks(), krnTestOpenFiles()};
}

void checkBalance(const Balance& before, const char* what) {
    Balance after = takeBalance();
    char detail[128];
    // Any difference counts: a negative number means more blocks were released than were taken
    // since before. Blocks are compared first, so a file left open is reported only once the
    // blocks agree.
    if (after.liveBlocks != before.liveBlocks) {
        std::snprintf(detail, sizeof(detail), "%d blocks left behind",
                      after.liveBlocks - before.liveBlocks);
        fail(what, detail);
    }
    if (after.openFiles != before.openFiles) {
        std::snprintf(detail, sizeof(detail), "%d files left open",
                      after.openFiles - before.openFiles);
        fail(what, detail);
    }
}

bool isLoadStatus(int32_t status) {
    // A write failure is deliberately outside this set; the save targets test for it themselves.
    return status == kStatusOk || status == kStatusNothing || status == kStatusNoMemory ||
           status == kStatusNotGerber;
}

// Errs on the side of true: an "A" and an "M" with only blanks or line ends between them match, in
// either case and anywhere, so even "SAMPLE" does. A needless true merely relaxes a caller's
// check, whereas a wrong false would report a finding that is none.
bool mayDefineMacro(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != 'A' && data[i] != 'a') {
            continue;
        }
        size_t k = i + 1;
        while (k < size &&
               (data[k] == ' ' || data[k] == '\t' || data[k] == '\r' || data[k] == '\n')) {
            ++k;
        }
        if (k < size && (data[k] == 'M' || data[k] == 'm')) {
            return true;
        }
    }
    return false;
}

// A 32-bit FNV-1a hash; the unsigned product wraps, and an empty input returns the starting value.
// Changing it changes which allocation or write each stored input makes fail.
uint32_t hashOf(const uint8_t* data, size_t size) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 16777619u;
    }
    return hash;
}

static bool containsWord(const std::string& text, const char* word) {
    const size_t length = std::strlen(word);
    // Adding length on the left avoids the unsigned underflow that size() - length would have on a
    // text shorter than the word.
    for (size_t i = 0; i + length <= text.size(); ++i) {
        size_t k = 0;
        // Only the text is lowered, so word must be given in lower case. The match may lie inside
        // a longer word.
        while (k < length && std::tolower(static_cast<unsigned char>(text[i + k])) == word[k]) {
            ++k;
        }
        if (k == length) {
            return true;
        }
    }
    return false;
}

void checkSavedText(const std::string& text, const char* what) {
    static const char kTrailer[] = "\r\n%M02*%\r\n";
    // Leaves out the terminating NUL, so 10 bytes are compared; the size test keeps the
    // subtraction below from wrapping.
    const size_t trailer = sizeof(kTrailer) - 1;
    if (text.size() < trailer || text.compare(text.size() - trailer, trailer, kTrailer) != 0) {
        fail(what, "a successful save without the trailer");
    }
    // The unsigned type matters: with a signed char, bytes above 0x7F would be negative. Tabs are
    // rejected too.
    for (unsigned char c : text) {
        if ((c < 0x20 || c > 0x7E) && c != '\r' && c != '\n') {
            fail(what, "a byte that is not plain text in the saved file");
        }
    }
    if (containsWord(text, "inf") || containsWord(text, "nan")) {
        fail(what, "a non-finite number in the saved file");
    }
}

int32_t loadVector(const char* path, int32_t* objects) {
    DrawingRecord drawing;
    std::memset(&drawing, 0, sizeof(drawing));
    vecInit(&drawing);
    LoadRequest request;
    std::memset(&request, 0, sizeof(request));
    request.fileName = path;
    request.drawing = &drawing;
    request.mode = kLoadVector;
    const int32_t status = fltLoad(&request);
    if (objects != nullptr) {
        *objects = vecObjectCount(&drawing);
    }
    // The count has to be taken before this, since the drawing belongs to this function and is
    // gone afterwards.
    vecFree(&drawing);
    return status;
}

int32_t saveAndCheck(DrawingRecord* drawing, MemoryFile* file, const char* what) {
    SaveRequest request;
    std::memset(&request, 0, sizeof(request));
    request.fileName = file->path;
    request.drawing = drawing;
    request.mode = kLoadVector;
    const int32_t status = fltSave(&request);
    // The text is examined only after a success; judging any other status is left to the caller.
    if (status == kStatusOk) {
        checkSavedText(readAll(file), what);
    }
    return status;
}

uint8_t takeByte(ByteReader* reader) {
    // Past the end the reader gives zeros and does not move, so decoders need no error path and a
    // short input still yields whole records.
    if (reader->position >= reader->size) {
        return 0;
    }
    return reader->data[reader->position++];
}

uint32_t takeWord(ByteReader* reader) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        // The lowest byte comes first: 01 02 00 00 reads as 0x201, which is 513.
        word |= static_cast<uint32_t>(takeByte(reader)) << (8 * i);
    }
    return word;
}

double takeReal(ByteReader* reader) {
    static const double kSpecial[] = {
        0.0,
        -0.0,
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
        DBL_MAX,
        -DBL_MAX,
        DBL_MIN,
        1e300,
        -1e300,
        4.9e-324,
        0.0005,
        -0.0005,
        2147483648.0,
        1e12,
        100000.0,
    };
    const uint8_t tag = takeByte(reader);
    // Tags with remainder 0 take eight raw bytes, so any bit pattern can occur, NaNs and
    // subnormals included. An exhausted reader also lands there and yields 0.0.
    switch (tag % 8) {
        case 0: {
            uint64_t bits = takeWord(reader);
            bits |= static_cast<uint64_t>(takeWord(reader)) << 32;
            double value;
            std::memcpy(&value, &bits, sizeof(value));
            return value;
        }
        case 1:
            // The divisor follows the table's length, so entries can be added, though that changes
            // which one a stored input selects.
            return kSpecial[takeByte(reader) % (sizeof(kSpecial) / sizeof(kSpecial[0]))];
        default: {
            // A small value with up to three decimals: most drawings look like this.
            const int16_t whole = static_cast<int16_t>(takeByte(reader) | (takeByte(reader) << 8));
            static const double kDivisors[4] = {1.0, 10.0, 100.0, 1000.0};
            // The tag also picks the scale: tag 6 has remainder 2 and divides by 100, so 1234
            // becomes 12.34.
            return whole / kDivisors[tag % 4];
        }
    }
}

bool exhausted(const ByteReader* reader) {
    return reader->position >= reader->size;
}

}  // namespace fuzzharness
