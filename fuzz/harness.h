// Shared pieces of the fuzz targets: inputs as in-memory files the kernel opens
// by name, the checks every call must pass, and a reader of structured input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sdk/records.h"

namespace fuzzharness {

// A file in memory (memfd) reachable by a path, so that krnOpen can open it.
struct MemoryFile {
    int fd;
    char path[64];
};

// A memory file holding `size` bytes of `data`; false when none can be made.
bool makeFile(MemoryFile* file, const uint8_t* data, size_t size);
void closeFile(MemoryFile* file);
// The whole current content of the file.
std::string readAll(const MemoryFile* file);

// Reports a broken property and aborts, so that libFuzzer keeps the input.
[[noreturn]] void fail(const char* what, const char* detail);

// Live blocks and open files of the raster kernel; every call must give back
// what it took.
struct Balance {
    int32_t liveBlocks;
    int32_t openFiles;
};
Balance takeBalance();
void checkBalance(const Balance& before, const char* what);

// A status a load may end with: anything else is a finding.
bool isLoadStatus(int32_t status);

// Whether the input may define an aperture macro: an "A" and an "M" with only
// white space between, in any case, anywhere (the driver's own rule). Macro
// evaluation is the one place where a failed allocation does not end a load.
bool mayDefineMacro(const uint8_t* data, size_t size);

// FNV-1a over the input: picks the fault injected into a second run, the same
// for the same input every time.
uint32_t hashOf(const uint8_t* data, size_t size);

// A saved Gerber text must be whole and plain: ends with the trailer, holds no
// "inf" or "nan" (of any case) and only printable ASCII with CR and LF.
void checkSavedText(const std::string& text, const char* what);

// Loads `path` in vector mode into a fresh drawing and returns the status; the
// drawing is released. `objects` receives the object count when not null.
int32_t loadVector(const char* path, int32_t* objects);

// Saves `drawing` as `file`, checks the text when the save succeeds, and
// returns the status.
int32_t saveAndCheck(DrawingRecord* drawing, MemoryFile* file, const char* what);

// Values taken one by one from the fuzz input; zeros once it is used up.
struct ByteReader {
    const uint8_t* data;
    size_t size;
    size_t position;
};
uint8_t takeByte(ByteReader* reader);
uint32_t takeWord(ByteReader* reader);
// A double that is often small and plain, sometimes a special value (zero of
// either sign, infinities, NaN, extremes) and sometimes any bit pattern.
double takeReal(ByteReader* reader);
bool exhausted(const ByteReader* reader);

}  // namespace fuzzharness
