// pixelcore's state per descriptor number, shared by its file operations:
// buffered output (output.cpp) and read-ahead (readahead.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace pixelfiles {

// Descriptors below this are buffered; any other is written and read through.
constexpr int kSlots = 4096;

// The buffer in a descriptor's slot; made when there is none and `wanted`.
// Null for numbers beyond the slots, or without memory for one. Buffers are
// kept for the life of the process (reused by the next file that gets the
// same number), so that no thread can ever hold a stale pointer to one.
template <typename Buffer>
Buffer* slotBuffer(std::atomic<Buffer*>* slots, int file, bool wanted) {
    if (file < 0 || file >= kSlots) {
        return nullptr;
    }
    Buffer* buffer = slots[file].load(std::memory_order_acquire);
    if (buffer != nullptr || !wanted) {
        return buffer;
    }
    Buffer* made = new (std::nothrow) Buffer;
    if (made == nullptr) {
        return nullptr;
    }
    if (slots[file].compare_exchange_strong(buffer, made)) {
        return made;
    }
    delete made;  // another thread's open made it first
    return buffer;
}

// ---- output.cpp
// Sets a descriptor just opened up: buffered when it is open for writing, and
// without anything a file that had the number before left behind. Without
// memory for the slot the handle is simply written through.
void attachOutput(int file, bool writable);
// Flushes a handle's pending output before it is read or moved; false when that fails.
bool flushBeforeAccess(int file);
// At the close: flushes, and leaves the descriptor number unbuffered; false
// when the flush failed.
bool detachOutput(int file);

// ---- readahead.cpp
// As attachOutput, for reading ahead a regular file open read-only. Without
// memory for the slot the handle simply reads through.
void attachInput(int file, bool buffered);
// At the close: forgets the read-ahead and leaves the descriptor number unbuffered.
void detachInput(int file);
// Before a seek: moves the descriptor back over what was read ahead and not
// handed out, so it stands where the caller believes, and drops the rest.
bool returnReadAhead(int file);

}  // namespace pixelfiles
