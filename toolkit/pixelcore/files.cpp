// Raster kernel files over POSIX descriptors: opening, closing and seeking.
// Writes are buffered (output.cpp) and reads read ahead (readahead.cpp) per
// descriptor; these operations set both up and settle them.
#define _FILE_OFFSET_BITS 64  // files of 2 GiB or more open; their offsets are refused

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "faults.h"
#include "handles.h"
#include "sdk/pixelcore.h"
#include "sdk/status.h"

using namespace pixelfiles;

namespace {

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

}  // namespace

extern "C" {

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
    pixelfaults::fileOpened();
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
        pixelfaults::fileClosed();
        return errno == EINTR && flushed ? kStatusOk : kStatusWriteFailed;
    }
    pixelfaults::fileClosed();
    return flushed ? kStatusOk : kStatusWriteFailed;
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

}  // extern "C"
