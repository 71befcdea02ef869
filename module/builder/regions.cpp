// Regions: collects the vertices of a G36/G37 contour in an array that grows in
// 560-byte steps and emits it as one filled polygon when the contour closes.
#include <climits>
#include <cstring>

#include "builder/builder.h"
#include "reader/reader.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"

namespace {

enum : int32_t { kPointBytes = static_cast<int32_t>(sizeof(PointRecord)) };

}  // namespace

static void storePoint(RegionContour* region, int32_t index, double x, double y) {
    PointRecord* point = &region->points[index];
    point->x = x;
    point->y = y;
    point->z = 0.0;
    point->reserved = 0;
}

void releaseContour(RegionContour* region) {
    if (region->points != nullptr) {
        krnFree(region->points);
        region->points = nullptr;
    }
}

// One more stretch of 560 bytes, zero-filled from index `pointCount` on. A
// failed growth (or one whose size would not fit the 32-bit byte count) gives
// the array up.
static int32_t growContour(RegionContour* region) {
    if (region->capacityBytes > INT32_MAX - kContourStepBytes) {
        releaseContour(region);
        return kStatusNoMemory;
    }
    const int32_t newCapacity = region->capacityBytes + kContourStepBytes;
    void* grown = krnRealloc(region->points, newCapacity);
    if (grown == nullptr) {
        releaseContour(region);
        return kStatusNoMemory;
    }
    region->points = static_cast<PointRecord*>(grown);
    region->capacityBytes = newCapacity;

    const int64_t used = static_cast<int64_t>(region->pointCount) * kPointBytes;
    if (used < newCapacity) {
        int64_t length = newCapacity - used;
        if (length > kContourStepBytes) {
            length = kContourStepBytes;
        }
        std::memset(reinterpret_cast<char*>(region->points) + used, 0, static_cast<size_t>(length));
    }
    return kStatusOk;
}

// A region is an exposure: dark unless the layer or image polarity makes it clear.
static int32_t regionDarkness(const GraphicsState* state) {
    return isDarkObject(kDraw, state->layerClear, state->imageNegative);
}

int32_t beginContour(RegionContour* region, GraphicsState* state) {
    releaseContour(region);  // never leak a stale array
    region->capacityBytes = kContourStepBytes;
    region->pointCount = 0;
    region->points = static_cast<PointRecord*>(krnAlloc(kContourStepBytes));
    if (region->points == nullptr) {
        return kStatusNoMemory;
    }
    std::memset(region->points, 0, kContourStepBytes);
    if (state->operation == kDraw) {
        // The contour starts where its first draw starts.
        storePoint(region, 0, state->previousX, state->previousY);
        storePoint(region, 1, state->currentX, state->currentY);
        region->pointCount = 2;
    }
    return kStatusOk;
}

int32_t continueContour(DrawingRecord* drawing, RegionContour* region, GraphicsState* state) {
    if (state->operation == kDraw && region->inProgress == 1) {
        // After a failed growth the array is gone; never store without one.
        if (region->points == nullptr || region->pointCount < 0 ||
            region->pointCount >= region->capacityBytes / kPointBytes) {
            return kStatusNoMemory;
        }
        storePoint(region, region->pointCount, state->currentX, state->currentY);
        region->pointCount += 1;
        if (region->pointCount >= region->capacityBytes / kPointBytes) {
            return growContour(region);
        }
        return kStatusOk;
    }

    // Closing: the contour was exposed by its draws, whatever code closes it.
    state->drewSomething = 1;
    const int32_t dark = regionDarkness(state);
    int32_t status = kStatusOk;
    if (region->points == nullptr) {
        status = kStatusNoMemory;  // the contour was lost by a failed growth
    } else if (state->emitObjects == 1) {
        status = emitPolygon(drawing, region->points, region->pointCount, 0.0, dark);
    }
    releaseContour(region);
    region->inProgress = 0;
    return status;
}

int32_t endRegion(DrawingRecord* drawing, RegionContour* region, GraphicsState* state) {
    state->regionMode = 0;
    if (region->inProgress != 1) {
        return kStatusOk;
    }
    // The operation in force may be the bare D02 that ends the last contour
    // before G37, or a D03: the contour still takes the colour of its draws.
    const int32_t dark = regionDarkness(state);
    if (state->emitObjects == 1 && region->points != nullptr) {
        // A failed emission here does not stop the parse.
        emitPolygon(drawing, region->points, region->pointCount, 0.0, dark);
    }
    releaseContour(region);
    region->inProgress = 0;
    state->drewSomething = 1;
    return kStatusOk;
}
