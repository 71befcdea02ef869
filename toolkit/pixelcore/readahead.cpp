// Read-ahead of pixelcore's files. The reader asks for its input in small
// windows; passed through, each would be a system call. Regular files opened
// read-only are read ahead in large pieces and served from here, so that
// callers see exactly what unbuffered reads gave them: the same counts and
// bytes, positions as if nothing were read ahead (a seek first gives back what
// was not yet taken), and a file that grew since the last read shows its new
// bytes. Handles open for writing read through, so their reads and writes stay
// where they were.
#define _FILE_OFFSET_BITS 64  // as files.cpp: the descriptor's offsets in 64 bits

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "handles.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"

using namespace pixelfiles;

namespace {

constexpr size_t kInputBufferBytes = 64 * 1024;

// The read-ahead of one descriptor number, made at its first read-only open
// of a regular file. A read takes its lock once per window of the reader, not
// once per piece of text, so a plain mutex costs nothing that counts.
struct InputBuffer {
    std::mutex lock;
    bool active = false;   // a regular file open read-only through krnOpen
    char* data = nullptr;  // allocated at the first read, freed at close
    size_t next = 0;       // the first byte not yet handed out
    size_t end = 0;        // bytes held; the descriptor stands at their end
};

using InputLock = std::lock_guard<std::mutex>;

std::atomic<InputBuffer*> inputSlots[kSlots];

InputBuffer* inputSlot(int file) {
    if (file < 0 || file >= kSlots) {
        return nullptr;
    }
    return inputSlots[file].load(std::memory_order_acquire);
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

}  // namespace

namespace pixelfiles {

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

}  // namespace pixelfiles

extern "C" {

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

}  // extern "C"
