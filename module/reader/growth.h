// The growth of the reader's krnAlloc'd arrays: template and macro texts, so
// that a NUL always follows the text, and modifier, value and index lists, so
// that a slot not yet written reads as 0 or null.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

#include "sdk/pixelcore.h"
#include "sdk/status.h"

// Adds `step` zeroed elements to the array of `*capacity` elements (a null
// array is allocated). 1; or -1 without memory, or for a size past the 32-bit
// byte count, with the array released and null.
template <typename T>
int32_t growZeroed(T** array, int32_t* capacity, int32_t step) {
    constexpr int32_t kElementBytes = static_cast<int32_t>(sizeof(T));
    T* grown = nullptr;
    if (*capacity <= INT32_MAX / kElementBytes - step) {
        const int32_t bytes = (*capacity + step) * kElementBytes;
        grown = static_cast<T*>(*array == nullptr ? krnAlloc(bytes) : krnRealloc(*array, bytes));
    }
    if (grown == nullptr) {
        if (*array != nullptr) {
            krnFree(*array);
            *array = nullptr;
        }
        return kStatusNoMemory;
    }
    std::memset(grown + *capacity, 0, static_cast<size_t>(step) * sizeof(T));
    *array = grown;
    *capacity += step;
    return kStatusOk;
}
