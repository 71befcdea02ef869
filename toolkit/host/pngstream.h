// Streaming PNG output: rows go out as they arrive, deflated in bands of
// rows on several threads, so the host holds a few bands of the image at most.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#if defined(_WIN32)
// Windows builds have no libpng: windows/storedpng.cpp writes the image in
// stored deflate blocks, behind the same operations.
struct PngStream {
    std::FILE* file;
    int32_t width;
    int32_t height;
    int32_t rowsWritten;
    bool finished;             // every row and the end of the image are written
    std::string error;         // the reason when a step failed
    std::vector<uint8_t> rgb;  // one row in PNG order, after its filter byte
    uint32_t adler;            // Adler-32 of the image data so far
    int32_t compression = 4;   // asked for, but these builds always store
};
#else
struct PngEncoder;

struct PngStream {
    std::FILE* file = nullptr;
    PngEncoder* encoder = nullptr;  // the bands on their way, from pngBegin to pngRelease
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowsWritten = 0;
    bool finished = false;    // every row and the end of the image are written
    std::string error;        // the reason when a step failed
    int32_t compression = 4;  // zlib level, set before pngBegin: 0 stores, 9 is smallest
};
#endif

// Starts an 8-bit RGB image on `file`; a resolution of 0 writes no pHYs chunk.
bool pngBegin(PngStream* stream, std::FILE* file, int32_t width, int32_t height,
              uint32_t pixelsPerMetre);
// Writes the next row from bitmap pixels in B, G, R order.
bool pngWriteRowBgr(PngStream* stream, const uint8_t* bgr);
// Ends the image after its last row.
bool pngFinish(PngStream* stream);
// Releases the encoder's state; safe to call at any point, and again.
void pngRelease(PngStream* stream);

// Dots per inch as PNG's pixels per metre.
uint32_t pixelsPerMetre(int32_t dotsPerInch);
