// Raster kernel memory and file services over the C library and POSIX, with
// buffered output and read-ahead per handle and the fault injection that testing.h
// drives.
#define _FILE_OFFSET_BITS 64  // files of 2 GiB or more open; their offsets are refused

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "sdk/pixelcore.h"
#include "sdk/status.h"
#include "testing.h"

namespace {

// Loads run on several host threads at once: the only shared state is these
// counters and fault settings, all atomic.
std::atomic<int32_t> liveBlocks{0};
std::atomic<int32_t> allocationAttempts{0};
std::atomic<int32_t> allocationFailCountdown{0};  // 0: disarmed
// krnWrite calls that did not take the buffered path of a handle; those are
// counted by their handle (OutputBuffer::calls). The count reported is their
// sum less what it was at the last reset.
std::atomic<uint32_t> writeCalls{0};
std::atomic<uint32_t> writeCountAtReset{0};
std::atomic<int32_t> writeFailCountdown{0};  // 0: disarmed
std::atomic<int32_t> writeByteBudget{-1};    // negative: disarmed
// Whether either write injection may be armed: false lets krnWrite pass both
// by with one test. Set with them; a countdown that fires leaves it set.
std::atomic<bool> writeInjectionArmed{false};
std::atomic<int32_t> openFiles{0};

// Counts one step of an armed countdown; true for the step that fires it,
// which also leaves it disarmed.
bool countdownFires(std::atomic<int32_t>& countdown) {
    int32_t left = countdown.load();
    while (left > 0) {
        if (countdown.compare_exchange_weak(left, left - 1)) {
            return left == 1;
        }
    }
    return false;
}

// One allocation attempt: counted, and failed when the injection says so.
bool allocationAllowed() {
    allocationAttempts.fetch_add(1);
    return !countdownFires(allocationFailCountdown);
}

// Takes `count` bytes from an armed write budget. Once it is spent every write
// fails; a write that does not fit fails whole and spends it, as a full disk
// stays full.
bool writeFitsBudget(int32_t count) {
    int32_t budget = writeByteBudget.load();
    while (budget >= 0) {
        bool fits = budget > 0 && count <= budget;
        int32_t next = fits ? budget - count : 0;
        if (writeByteBudget.compare_exchange_weak(budget, next)) {
            return fits;
        }
    }
    return true;
}

int openFlagsOf(int32_t flags) {
    bool readWrite = (flags & kOpenReadWrite) != 0;
#if defined(_WIN32)
    // Always binary: the C runtime's text mode would turn the writer's CR LF into
    // CR CR LF and end a read at the first Ctrl-Z. O_NOINHERIT stands for O_CLOEXEC.
    int native = (readWrite ? O_RDWR : O_RDONLY) | O_BINARY | O_NOINHERIT;
#else
    int native = (readWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
#endif
    if ((flags & kOpenCreate) != 0) {
        native |= O_CREAT;
    }
    // Truncation needs write access; a read-only open never empties a file.
    if ((flags & kOpenTruncate) != 0 && readWrite) {
        native |= O_TRUNC;
    }
    // kOpenText: POSIX has no line-end translation, so the bit changes nothing.
    return native;
}

// ---- buffered output ------------------------------------------------------------
// The writer hands over one piece of text at a time, several per object; written
// through, each would be a system call. Handles opened for writing collect their
// output here and pass it on in large writes. No failure may get lost: a flush
// that fails fails the krnWrite that caused it, or the krnClose that ends the file,
// and what it held is dropped. Reads and seeks on the handle flush first, so they
// see the file as written.

constexpr size_t kOutputBufferBytes = 64 * 1024;
// Descriptors below this are buffered; any other is written through.
constexpr int kOutputSlots = 4096;

// The state of one descriptor number. Made at its first open for writing and
// kept for the life of the process (reused by the next file that gets the same
// number), so that no thread can ever hold a stale pointer to it.
struct OutputBuffer {
    std::atomic<bool> locked{false};  // one handle may be shared by threads
    bool active = false;               // the descriptor is open for writing through krnOpen
    char* data = nullptr;              // allocated at the first buffered write, freed at close
    size_t used = 0;
    // How far the short path of krnWrite may fill data: the whole buffer while
    // the handle is active and has one, else 0, so that one comparison admits it.
    size_t limit = 0;
    // krnWrite calls served by the short path, for the write count: changed
    // only with the lock held, so the count costs no atomic operation of its
    // own; read at any time by the count's reader. Kept across files.
    std::atomic<uint32_t> calls{0};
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
// ever held for a copy or one flush.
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

std::atomic<OutputBuffer*> outputSlots[kOutputSlots];

// The buffer in a descriptor's slot; made when there is none and `wanted`.
// Null for numbers beyond the slots, or without memory for one.
template <typename Buffer>
Buffer* slotBuffer(std::atomic<Buffer*>* slots, int file, bool wanted) {
    if (file < 0 || file >= kOutputSlots) {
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

OutputBuffer* outputSlot(int file) {
    if (file < 0 || file >= kOutputSlots) {
        return nullptr;
    }
    return outputSlots[file].load(std::memory_order_acquire);
}

// Sets a descriptor just opened up: buffered when it is open for writing, and
// without anything a file that had the number before left behind. Without
// memory for the slot the handle is simply written through.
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

// Flushes a handle's pending output before it is read or moved; false when that fails.
bool flushBeforeAccess(int file) {
    OutputBuffer* buffer = outputSlot(file);
    if (buffer == nullptr) {
        return true;
    }
    OutputLock guard(buffer);
    return !buffer->active || flushOutput(file, buffer);
}

// At the close: flushes, and leaves the descriptor number unbuffered.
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

// ---- buffered input -------------------------------------------------------------
// The reader asks for its input in small windows; passed through, each would be a
// system call. Regular files opened read-only are read ahead in large pieces and
// served from here, so that callers see exactly what unbuffered reads gave them:
// the same counts and bytes, positions as if nothing were read ahead (a seek first
// gives back what was not yet taken), and a file that grew since the last read
// shows its new bytes. Handles open for writing read through, so their reads and
// writes stay where they were.

constexpr size_t kInputBufferBytes = 64 * 1024;

// The read-ahead of one descriptor number; made and kept like an OutputBuffer.
// A read takes its lock once per window of the reader, not once per piece of
// text, so a plain mutex costs nothing that counts.
struct InputBuffer {
    std::mutex lock;
    bool active = false;   // a regular file open read-only through krnOpen
    char* data = nullptr;  // allocated at the first read, freed at close
    size_t next = 0;       // the first byte not yet handed out
    size_t end = 0;        // bytes held; the descriptor stands at their end
};

using InputLock = std::lock_guard<std::mutex>;

std::atomic<InputBuffer*> inputSlots[kOutputSlots];

InputBuffer* inputSlot(int file) {
    if (file < 0 || file >= kOutputSlots) {
        return nullptr;
    }
    return inputSlots[file].load(std::memory_order_acquire);
}

// As attachOutput, for reading ahead. Without memory for the slot the handle
// simply reads through.
void attachInput(int file, bool buffered) {
    InputBuffer* buffer = slotBuffer(inputSlots, file, buffered);
    if (buffer == nullptr) {
        return;
    }
    InputLock guard(buffer->lock);
    buffer->next = 0;
    buffer->end = 0;
    buffer->active = buffered;
}

// At the close: forgets the read-ahead and leaves the descriptor number unbuffered.
void detachInput(int file) {
    InputBuffer* buffer = inputSlot(file);
    if (buffer == nullptr) {
        return;
    }
    InputLock guard(buffer->lock);
    buffer->active = false;
    buffer->next = 0;
    buffer->end = 0;
    std::free(buffer->data);
    buffer->data = nullptr;
}

// One read system call: the bytes got, or a negative errno value.
ssize_t readOnce(int file, void* data, size_t count) {
    ssize_t got;
    do {
        got = read(file, data, count);
    } while (got < 0 && errno == EINTR);
    return got < 0 ? -errno : got;
}

int32_t readStatus(ssize_t failure) {
    return failure == -EBADF ? kStatusInvalid : kStatusCannotOpen;
}

// krnRead through the read-ahead of an active handle, with its lock held. What is
// held is handed out first; the rest of the request is then one read of the file,
// as an unbuffered krnRead would have been, taken into the buffer when it is small.
int32_t readBuffered(int file, InputBuffer* buffer, char* out, size_t count) {
    size_t taken = std::min(count, buffer->end - buffer->next);
    std::memcpy(out, buffer->data + buffer->next, taken);
    buffer->next += taken;
    if (taken == count) {
        return static_cast<int32_t>(taken);
    }
    size_t rest = count - taken;
    buffer->next = 0;
    buffer->end = 0;
    if (rest >= kInputBufferBytes) {
        ssize_t got = readOnce(file, out + taken, rest);
        if (got < 0) {
            return taken > 0 ? static_cast<int32_t>(taken) : readStatus(got);
        }
        return static_cast<int32_t>(taken + static_cast<size_t>(got));
    }
    ssize_t got = readOnce(file, buffer->data, kInputBufferBytes);
    if (got < 0) {
        return taken > 0 ? static_cast<int32_t>(taken) : readStatus(got);
    }
    size_t more = std::min(rest, static_cast<size_t>(got));
    std::memcpy(out + taken, buffer->data, more);
    buffer->next = more;
    buffer->end = static_cast<size_t>(got);
    return static_cast<int32_t>(taken + more);
}

// Before a seek: moves the descriptor back over what was read ahead and not
// handed out, so it stands where the caller believes, and drops the rest.
bool returnReadAhead(int file) {
    InputBuffer* buffer = inputSlot(file);
    if (buffer == nullptr) {
        return true;
    }
    InputLock guard(buffer->lock);
    size_t unread = buffer->end - buffer->next;
    buffer->next = 0;
    buffer->end = 0;
    return unread == 0 || lseek(file, -static_cast<off_t>(unread), SEEK_CUR) >= 0;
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

// An armed injection's decision on one write, in the order the controls apply.
PIXELCORE_COLD bool injectedWriteFails(int32_t count) {
    return countdownFires(writeFailCountdown) || !writeFitsBudget(count);
}

// krnWrite for every call the short path does not serve, in the order its
// checks apply.
PIXELCORE_COLD int32_t writeGeneral(int32_t file, const void* buffer, int32_t count) {
    writeCalls.fetch_add(1);
    if (count < 0 || (buffer == nullptr && count > 0)) {
        return kStatusWriteFailed;
    }
    // Injected failures stay per call: the failing call adds nothing to the file.
    if ((writeFailCountdown.load() > 0 || writeByteBudget.load() >= 0) &&
        injectedWriteFails(count)) {
        return kStatusWriteFailed;
    }
    if (count == 0) {
        return 0;
    }
    return writeChecked(file, static_cast<const char*>(buffer), static_cast<size_t>(count));
}

}  // namespace

extern "C" {

// ---- memory -------------------------------------------------------------------

PIXELCORE_API void* krnAlloc(int32_t size) {
    if (size < 0 || !allocationAllowed()) {
        return nullptr;
    }
    // Size 0 still gives a distinct block that krnFree accepts.
    const size_t bytes = size > 0 ? static_cast<size_t>(size) : 1u;
    void* block = std::malloc(bytes);
    if (block != nullptr) {
        liveBlocks.fetch_add(1);
    }
    return block;
}

PIXELCORE_API void* krnRealloc(void* block, int32_t size) {
    if (block == nullptr) {
        return krnAlloc(size);
    }
    if (size < 0 || !allocationAllowed()) {
        return nullptr;
    }
    // realloc to 0 bytes may free the block; keep a one-byte block instead.
    return std::realloc(block, size > 0 ? static_cast<size_t>(size) : 1u);
}

PIXELCORE_API void krnFree(void* block) {
    if (block == nullptr) {
        return;
    }
    std::free(block);
    liveBlocks.fetch_sub(1);
}

// ---- files --------------------------------------------------------------------

PIXELCORE_API int32_t krnOpen(const char* name, int32_t flags, int32_t) {
    if (name == nullptr) {
        return kStatusCannotOpen;
    }
    int file;
    do {
        file = open(name, openFlagsOf(flags), 0666);
    } while (file < 0 && errno == EINTR);
    if (file < 0) {
        return kStatusCannotOpen;
    }
    // A directory opens on POSIX but can be neither read nor written as a file.
    struct stat status;
    if (fstat(file, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(file);
        return kStatusCannotOpen;
    }
    bool writable = (flags & kOpenReadWrite) != 0;
    attachOutput(file, writable);
    attachInput(file, !writable && S_ISREG(status.st_mode));
    openFiles.fetch_add(1);
    return file;
}

PIXELCORE_API int32_t krnClose(int32_t file) {
    bool flushed = detachOutput(file);
    detachInput(file);
    if (close(file) != 0) {
        if (errno == EBADF) {
            return kStatusInvalid;
        }
        // Linux releases the descriptor even when close reports an error.
        openFiles.fetch_sub(1);
        return errno == EINTR && flushed ? 1 : kStatusWriteFailed;
    }
    openFiles.fetch_sub(1);
    return flushed ? 1 : kStatusWriteFailed;
}

PIXELCORE_API int32_t krnRead(int32_t file, void* buffer, int32_t count) {
    if (buffer == nullptr || count < 0) {
        return kStatusInvalid;
    }
    if (!flushBeforeAccess(file)) {
        return kStatusWriteFailed;
    }
    InputBuffer* input = inputSlot(file);
    if (input != nullptr) {
        InputLock guard(input->lock);
        if (input->active && input->data == nullptr) {
            input->data = static_cast<char*>(std::malloc(kInputBufferBytes));
        }
        if (input->active && input->data != nullptr) {
            return readBuffered(file, input, static_cast<char*>(buffer),
                                static_cast<size_t>(count));
        }
    }
    ssize_t got = readOnce(file, buffer, static_cast<size_t>(count));
    return got < 0 ? readStatus(got) : static_cast<int32_t>(got);
}

PIXELCORE_API int32_t krnSeek(int32_t file, int32_t offset, int32_t origin) {
    int whence;
    switch (origin) {
        case kSeekStart:
            whence = SEEK_SET;
            break;
        case kSeekCurrent:
            whence = SEEK_CUR;
            break;
        case kSeekEnd:
            whence = SEEK_END;
            break;
        default:
            return kStatusInvalid;
    }
    if (!flushBeforeAccess(file)) {
        return kStatusWriteFailed;
    }
    if (!returnReadAhead(file)) {
        return kStatusCannotOpen;
    }
    off_t before = lseek(file, 0, SEEK_CUR);
    if (before < 0) {
        return errno == EBADF ? kStatusInvalid : kStatusCannotOpen;
    }
    off_t position = lseek(file, offset, whence);
    if (position < 0) {
        return kStatusCannotOpen;
    }
    if (position > INT32_MAX) {
        // The position cannot be reported; leave the file where it was.
        lseek(file, before, SEEK_SET);
        return kStatusCannotOpen;
    }
    return static_cast<int32_t>(position);
}

PIXELCORE_API int32_t krnWrite(int32_t file, const void* buffer, int32_t count) {
    // The common case first: a few characters of text into a buffer with room,
    // no failure armed. It takes nothing but the handle's lock, and counts the
    // call under it.
    const uint32_t size = static_cast<uint32_t>(count);
    if (size - 1u < kInlineCopyBytes && buffer != nullptr &&
        static_cast<uint32_t>(file) < static_cast<uint32_t>(kOutputSlots) &&
        !writeInjectionArmed.load(std::memory_order_relaxed)) {
        OutputBuffer* output = outputSlots[file].load(std::memory_order_acquire);
        if (output != nullptr) {
            OutputLock guard(output);
            const size_t used = output->used;
            if (used + size <= output->limit) {
                copySmall(output->data + used, static_cast<const char*>(buffer), size);
                output->used = used + size;
                output->calls.store(output->calls.load(std::memory_order_relaxed) + 1,
                                    std::memory_order_relaxed);
                return count;
            }
        }
    }
    return writeGeneral(file, buffer, count);
}

// ---- test controls --------------------------------------------------------------

PIXELCORE_API void krnTestFailAllocation(int32_t nth) {
    allocationFailCountdown.store(nth > 0 ? nth : 0);
}

PIXELCORE_API void krnTestFailWrite(int32_t nth) {
    writeFailCountdown.store(nth > 0 ? nth : 0);
    writeInjectionArmed.store(writeFailCountdown.load() > 0 || writeByteBudget.load() >= 0);
}

PIXELCORE_API void krnTestFailWritesAfter(int32_t bytes) {
    writeByteBudget.store(bytes >= 0 ? bytes : -1);
    writeInjectionArmed.store(writeFailCountdown.load() > 0 || writeByteBudget.load() >= 0);
}

PIXELCORE_API int32_t krnTestLiveBlocks(void) {
    return liveBlocks.load();
}

PIXELCORE_API int32_t krnTestAllocationCount(void) {
    return allocationAttempts.load();
}

// Every write call there was: those of the general path and those each
// handle's short path counted.
static uint32_t totalWriteCalls() {
    uint32_t total = writeCalls.load();
    for (const std::atomic<OutputBuffer*>& slot : outputSlots) {
        const OutputBuffer* buffer = slot.load(std::memory_order_acquire);
        if (buffer != nullptr) {
            total += buffer->calls.load(std::memory_order_relaxed);
        }
    }
    return total;
}

PIXELCORE_API int32_t krnTestWriteCount(void) {
    return static_cast<int32_t>(totalWriteCalls() - writeCountAtReset.load());
}

PIXELCORE_API int32_t krnTestOpenFiles(void) {
    return openFiles.load();
}

PIXELCORE_API void krnTestReset(void) {
    allocationFailCountdown.store(0);
    writeFailCountdown.store(0);
    writeByteBudget.store(-1);
    writeInjectionArmed.store(false);
    allocationAttempts.store(0);
    writeCountAtReset.store(totalWriteCalls());
}

}  // extern "C"
