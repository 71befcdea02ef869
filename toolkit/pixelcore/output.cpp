// Buffered output of pixelcore's files. The writer hands over one piece of text
// at a time, several per object; written through, each would be a system call.
// Handles opened for writing collect their output here and pass it on in large
// writes. No failure may get lost: a flush that fails fails the krnWrite that
// caused it, or the krnClose that ends the file, and what it held is dropped.
// Reads and seeks on the handle flush first, so they see the file as written.
#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "faults.h"
#include "handles.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"

using namespace pixelfiles;

namespace {

constexpr size_t kOutputBufferBytes = 64 * 1024;

// The output state of one descriptor number, made at its first open for writing.
struct OutputBuffer {
    std::atomic<bool> locked{false};  // one handle may be shared by threads
    bool active = false;              // the descriptor is open for writing through krnOpen
    char* data = nullptr;             // allocated at the first buffered write, freed at close
    size_t used = 0;
    // How far the short path of krnWrite may fill data: the whole buffer while
    // the handle is active and has one, else 0, so that one comparison admits it.
    size_t limit = 0;
#if defined(PIXELCORE_TESTING)
    // krnWrite calls served by the short path, for the write count: changed
    // only with the lock held, so the count costs no atomic operation of its
    // own; read at any time by the count's reader. Kept across files.
    std::atomic<uint32_t> calls{0};
#endif
};

#if defined(__GNUC__)
#define PIXELCORE_COLD __attribute__((noinline, cold))
#else
#define PIXELCORE_COLD
#endif

// Waits for a handle's lock that another thread holds. Out of line, so that
// taking a free lock calls nothing and keeps krnWrite's registers free.
PIXELCORE_COLD void waitForOutput(std::atomic<bool>* locked) {
    do {
        std::this_thread::yield();
    } while (locked->exchange(true, std::memory_order_acquire));
}

// Different handles never wait for each other; a handle's own lock is only
// ever held for a copy or one flush. A spinning lock: the writer takes it
// once for every few characters, and a mutex's calls into the thread library
// cost a conversion 5 to 10 % more CPU time.
struct OutputLock {
    OutputBuffer* buffer;
    explicit OutputLock(OutputBuffer* b) : buffer(b) {
        if (buffer->locked.exchange(true, std::memory_order_acquire)) {
            waitForOutput(&buffer->locked);
        }
    }
    ~OutputLock() { buffer->locked.store(false, std::memory_order_release); }
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;
};

std::atomic<OutputBuffer*> outputSlots[kSlots];

OutputBuffer* outputSlot(int file) {
    if (file < 0 || file >= kSlots) {
        return nullptr;
    }
    return outputSlots[file].load(std::memory_order_acquire);
}

// The whole of `count` bytes, or false.
bool writeThrough(int file, const char* data, size_t count) {
    while (count > 0) {
        ssize_t done = write(file, data, count);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        data += done;
        count -= static_cast<size_t>(done);
    }
    return true;
}

// Passes the held output on; with the buffer's lock held. Emptied either way.
bool flushOutput(int file, OutputBuffer* buffer) {
    size_t used = buffer->used;
    buffer->used = 0;
    return used == 0 || writeThrough(file, buffer->data, used);
}

// Texts up to this size are copied into the buffer inline, without a library call.
constexpr size_t kInlineCopyBytes = 32;

// `size` bytes (1 to kInlineCopyBytes) as two copies of a fixed width that
// overlap in the middle: no loop, and no byte outside the text is read.
void copySmall(char* out, const char* data, size_t size) {
    if (size >= 16) {
        std::memcpy(out, data, 16);
        std::memcpy(out + size - 16, data + size - 16, 16);
    } else if (size >= 8) {
        std::memcpy(out, data, 8);
        std::memcpy(out + size - 8, data + size - 8, 8);
    } else if (size >= 4) {
        std::memcpy(out, data, 4);
        std::memcpy(out + size - 4, data + size - 4, 4);
    } else {
        out[0] = data[0];
        out[size / 2] = data[size / 2];
        out[size - 1] = data[size - 1];
    }
}

// One buffered krnWrite of `size` bytes (more than 0) on an active handle.
int32_t bufferOutput(int file, OutputBuffer* buffer, const char* data, size_t size) {
    if (buffer->used + size > kOutputBufferBytes && !flushOutput(file, buffer)) {
        return kStatusWriteFailed;
    }
    if (size >= kOutputBufferBytes) {
        return writeThrough(file, data, size) ? static_cast<int32_t>(size) : kStatusWriteFailed;
    }
    if (buffer->data == nullptr) {
        buffer->data = static_cast<char*>(std::malloc(kOutputBufferBytes));
        if (buffer->data == nullptr) {
            return writeThrough(file, data, size) ? static_cast<int32_t>(size) : kStatusWriteFailed;
        }
        buffer->limit = kOutputBufferBytes;
    }
    std::memcpy(buffer->data + buffer->used, data, size);
    buffer->used += size;
    return static_cast<int32_t>(size);
}

// krnWrite past its checks, for every case but a short text that fits the
// buffer: the out-of-line part, so the common one stays small.
PIXELCORE_COLD int32_t writeChecked(int file, const char* data, size_t size) {
    OutputBuffer* output = outputSlot(file);
    if (output != nullptr) {
        OutputLock guard(output);
        if (output->active) {
            return bufferOutput(file, output, data, size);
        }
    }
    return writeThrough(file, data, size) ? static_cast<int32_t>(size) : kStatusWriteFailed;
}

// krnWrite for every call the short path does not serve, in the order its
// checks apply.
PIXELCORE_COLD int32_t writeGeneral(int32_t file, const void* buffer, int32_t count) {
    pixelfaults::writeCalled();
    if (count < 0 || (buffer == nullptr && count > 0)) {
        return kStatusWriteFailed;
    }
    // Injected failures stay per call: the failing call adds nothing to the file.
    if (pixelfaults::injectedWriteFails(count)) {
        return kStatusWriteFailed;
    }
    if (count == 0) {
        return 0;
    }
    return writeChecked(file, static_cast<const char*>(buffer), static_cast<size_t>(count));
}

}  // namespace

namespace pixelfiles {

void attachOutput(int file, bool writable) {
    OutputBuffer* buffer = slotBuffer(outputSlots, file, writable);
    if (buffer == nullptr) {
        return;
    }
    OutputLock guard(buffer);
    buffer->used = 0;
    buffer->active = writable;
    buffer->limit = writable && buffer->data != nullptr ? kOutputBufferBytes : 0;
}

bool flushBeforeAccess(int file) {
    OutputBuffer* buffer = outputSlot(file);
    if (buffer == nullptr) {
        return true;
    }
    OutputLock guard(buffer);
    return !buffer->active || flushOutput(file, buffer);
}

bool detachOutput(int file) {
    OutputBuffer* buffer = outputSlot(file);
    if (buffer == nullptr) {
        return true;
    }
    OutputLock guard(buffer);
    bool flushed = !buffer->active || flushOutput(file, buffer);
    buffer->active = false;
    buffer->limit = 0;
    std::free(buffer->data);
    buffer->data = nullptr;
    return flushed;
}

}  // namespace pixelfiles

#if defined(PIXELCORE_TESTING)
uint32_t pixelfaults::shortPathWrites() {
    uint32_t total = 0;
    for (const std::atomic<OutputBuffer*>& slot : outputSlots) {
        const OutputBuffer* buffer = slot.load(std::memory_order_acquire);
        if (buffer != nullptr) {
            total += buffer->calls.load(std::memory_order_relaxed);
        }
    }
    return total;
}
#endif

extern "C" {

PIXELCORE_API int32_t krnWrite(int32_t file, const void* buffer, int32_t count) {
    // The common case first: a few characters of text into a buffer with room,
    // no failure armed. It takes nothing but the handle's lock (and counts the
    // call under it for the test controls).
    const uint32_t size = static_cast<uint32_t>(count);
    if (size - 1u < kInlineCopyBytes && buffer != nullptr &&
        static_cast<uint32_t>(file) < static_cast<uint32_t>(kSlots) &&
        !pixelfaults::writeMayFail()) {
        OutputBuffer* output = outputSlots[file].load(std::memory_order_acquire);
        if (output != nullptr) {
            OutputLock guard(output);
            const size_t used = output->used;
            if (used + size <= output->limit) {
                copySmall(output->data + used, static_cast<const char*>(buffer), size);
                output->used = used + size;
#if defined(PIXELCORE_TESTING)
                output->calls.store(output->calls.load(std::memory_order_relaxed) + 1,
                                    std::memory_order_relaxed);
#endif
                return count;
            }
        }
    }
    return writeGeneral(file, buffer, count);
}

}  // extern "C"
