// The records the host exchanges with the filter's entry points. Byte-packed;
// only the fields the filter reads or writes are named, the rest is the host's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixelcore.h"
#include "vectorcore.h"

#pragma pack(push, 1)

// The records' byte offsets stand in one column, record after record, as the
// host's own tables list them: kept as written.
// clang-format off
struct ImageInfo {
    int32_t formatCode;      // 0: 169
    uint8_t reserved0[16];   // 4
    int32_t width;           // 20
    int32_t height;          // 24
    int32_t bitsPerPixel;    // 28: 24
    uint8_t reserved1[4];    // 32
    int32_t imageSize;       // 36: padded row bytes times height
    char compression[20];    // 40: "None"
    int32_t field60;         // 60: always 0
    int32_t field64;         // 64: always 1
    uint8_t reserved2[8];    // 68
    int32_t horizontal;      // 76: from InfoRequest 256
    int32_t vertical;        // 80: from InfoRequest 260
};

struct InfoRequest {
    uint8_t reserved0[4];    // 0
    int32_t file;            // 4: open pixelcore file handle; rewound and read, not closed
    ImageInfo* info;         // 8
    uint8_t reserved1[52];   // 12
    int32_t width;           // 64: requested (and reported) width
    int32_t height;          // 68
    int32_t sizeMode;        // 72: anything but 1 asks vecComputeSize
    uint8_t reserved2[180];  // 76
    int32_t horizontal;      // 256
    int32_t vertical;        // 260
};

// Called once per delivered row; 1 means continue.
typedef int32_t (*RowCallback)(uint32_t hostFirst, BitmapRecord* hostBitmap, uint8_t* row,
                               int32_t flags, int32_t rowIndex, int32_t rowCount,
                               uint32_t hostLast);

enum : int32_t { kRowFlagAlways = 3, kRowFlagFirst = 4, kRowFlagLast = 8 };

enum : int32_t { kLoadRaster = 0, kLoadVector = 1 };

struct LoadRequest {
    const char* fileName;      // 0
    BitmapRecord* bitmap;      // 4: the host's bitmap (raster mode)
    RowCallback rowCallback;   // 8
    uint32_t callbackLast;     // 12: passed as the callback's last argument
    uint8_t reserved0[68];     // 16
    int32_t width;             // 84
    int32_t height;            // 88
    uint32_t callbackFirst;    // 92: passed as the callback's first argument
    uint8_t reserved1[24];     // 96
    int32_t setPaintFlag;      // 120
    DrawingRecord* drawing;    // 124: the caller's drawing (vector mode)
    uint8_t reserved2[1084];   // 128
    int32_t mode;              // 1212: 0 raster, 1 vector
    uint8_t reserved3[220];    // 1216
    int32_t xResolution;       // 1436: copied to the host bitmap's 68
    int32_t yResolution;       // 1440: copied to the host bitmap's 72
    uint8_t reserved4[4];      // 1444
};

struct SaveRequest {
    const char* fileName;      // 0
    uint8_t reserved0[1726];   // 4
    DrawingRecord* drawing;    // 1730
    uint8_t reserved1[4];      // 1734
    int32_t mode;              // 1738: must be 1
    uint8_t reserved2[6];      // 1742
};
// clang-format on

#pragma pack(pop)

static_assert(offsetof(ImageInfo, width) == 20, "ImageInfo width at 20");
static_assert(offsetof(ImageInfo, height) == 24, "ImageInfo height at 24");
static_assert(offsetof(ImageInfo, bitsPerPixel) == 28, "ImageInfo bits at 28");
static_assert(offsetof(ImageInfo, imageSize) == 36, "ImageInfo size at 36");
static_assert(offsetof(ImageInfo, compression) == 40, "ImageInfo compression at 40");
static_assert(offsetof(ImageInfo, field60) == 60, "ImageInfo 60");
static_assert(offsetof(ImageInfo, field64) == 64, "ImageInfo 64");
static_assert(offsetof(ImageInfo, horizontal) == 76, "ImageInfo 76");
static_assert(offsetof(ImageInfo, vertical) == 80, "ImageInfo 80");
static_assert(offsetof(InfoRequest, file) == 4, "InfoRequest file at 4");
static_assert(offsetof(InfoRequest, info) == 8, "InfoRequest info at 8");
static_assert(offsetof(InfoRequest, width) == 64, "InfoRequest width at 64");
static_assert(offsetof(InfoRequest, height) == 68, "InfoRequest height at 68");
static_assert(offsetof(InfoRequest, sizeMode) == 72, "InfoRequest size mode at 72");
static_assert(offsetof(InfoRequest, horizontal) == 256, "InfoRequest 256");
static_assert(offsetof(InfoRequest, vertical) == 260, "InfoRequest 260");
static_assert(offsetof(LoadRequest, bitmap) == 4, "LoadRequest bitmap at 4");
static_assert(offsetof(LoadRequest, rowCallback) == 8, "LoadRequest callback at 8");
static_assert(offsetof(LoadRequest, callbackLast) == 12, "LoadRequest 12");
static_assert(offsetof(LoadRequest, width) == 84, "LoadRequest width at 84");
static_assert(offsetof(LoadRequest, height) == 88, "LoadRequest height at 88");
static_assert(offsetof(LoadRequest, callbackFirst) == 92, "LoadRequest 92");
static_assert(offsetof(LoadRequest, setPaintFlag) == 120, "LoadRequest 120");
static_assert(offsetof(LoadRequest, drawing) == 124, "LoadRequest drawing at 124");
static_assert(offsetof(LoadRequest, mode) == 1212, "LoadRequest mode at 1212");
static_assert(offsetof(LoadRequest, xResolution) == 1436, "LoadRequest 1436");
static_assert(offsetof(LoadRequest, yResolution) == 1440, "LoadRequest 1440");
static_assert(offsetof(SaveRequest, drawing) == 1730, "SaveRequest drawing at 1730");
static_assert(offsetof(SaveRequest, mode) == 1738, "SaveRequest mode at 1738");

#if defined(_WIN32)
#define FILTER_API extern "C" __declspec(dllexport)
#else
#define FILTER_API extern "C" __attribute__((visibility("default")))
#endif

enum : int32_t { kFormatCode = 169 };

FILTER_API int32_t fltInfo(InfoRequest* request);
FILTER_API int32_t fltLoad(LoadRequest* request);
FILTER_API int32_t fltSave(SaveRequest* request);

#if !defined(_WIN32)
// The library entry point; reports success for every reason.
FILTER_API int32_t DllMain(void* module, uint32_t reason, void* reserved);
#else
// The library entry point as Windows calls it: BOOL WINAPI DllMain(HINSTANCE,
// DWORD, LPVOID), spelled without windows.h, whose macros would reach every user.
struct HINSTANCE__;
FILTER_API int __stdcall DllMain(HINSTANCE__* module, unsigned long reason, void* reserved);
#endif
