// Output files of the host, written so that nothing else is ever destroyed: a
// file is made exclusively, under a name no one can guess, beside the output and
// renamed over it only when complete; devices, FIFOs and standard output are
// written straight into. A signal that ends the program removes the unfinished
// temporary files first.
#if defined(_WIN32)
#define _CRT_RAND_S  // rand_s, the system's random numbers
#endif
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "host.h"

namespace {

// ---- temporary files removed at a signal ------------------------------------------
// The signal handler may run on any thread at any moment, so the names live in
// fixed storage and each slot's state is one lock-free atomic: 0 free, 1 being
// filled in, 2 a name of ours to remove.

constexpr int kTemporarySlots = 320;  // -j runs up to 256 outputs at once
constexpr size_t kNameBytes = 4096;

char temporaryNames[kTemporarySlots][kNameBytes];
std::atomic<int> temporaryState[kTemporarySlots];

int armTemporary(const std::string& name) {
    if (name.size() >= kNameBytes) {
        return -1;  // still written and removed; only a signal would leave it
    }
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
        int expected = 0;
        if (temporaryState[slot].compare_exchange_strong(expected, 1)) {
            std::memcpy(temporaryNames[slot], name.c_str(), name.size() + 1);
            temporaryState[slot].store(2);
            return slot;
        }
    }
    return -1;
}

void disarmTemporary(int slot) {
    if (slot >= 0) {
        temporaryState[slot].store(0);
    }
}

void removeTemporaries() {
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
        if (temporaryState[slot].load() == 2) {
#if defined(_WIN32)
            _unlink(temporaryNames[slot]);
#else
            unlink(temporaryNames[slot]);
#endif
        }
    }
}

extern "C" void removeTemporariesAndDie(int signal) {
#if defined(_WIN32)
    std::signal(signal, SIG_DFL);
#endif
    // The default action is back (SA_RESETHAND) and the signal is not blocked
    // (SA_NODEFER): raised again, it ends the program with the usual status.
    removeTemporaries();
    std::raise(signal);
}

// ---- names no one can guess ----------------------------------------------------------

uint64_t mix(uint64_t value) {
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

uint64_t randomBits() {
    uint64_t bits = 0;
#if defined(_WIN32)
    unsigned int low = 0;
    unsigned int high = 0;
    if (rand_s(&low) == 0 && rand_s(&high) == 0) {
        return (uint64_t{high} << 32) | low;
    }
#else
    if (getentropy(&bits, sizeof bits) == 0) {
        return bits;
    }
#endif
    // No system randomness: the clock, the process and a counter, well mixed.
    static std::atomic<uint64_t> counter{0};
    bits = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#if !defined(_WIN32)
    bits ^= static_cast<uint64_t>(getpid()) << 40;
#endif
    return mix(bits ^ mix(++counter));
}

std::string randomSuffix() {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    uint64_t bits = randomBits();
    std::string text;
    for (int i = 0; i < 12; ++i) {
        text += kDigits[bits % 36];
        bits /= 36;
    }
    return text;
}

std::string systemReason() {
    return std::strerror(errno);
}

std::string directoryOf(const std::string& path) {
    std::string::size_type slash = path.find_last_of("/\\");
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string fileOf(const std::string& path) {
    std::string::size_type slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool writeAll(int descriptor, const char* data, size_t size) {
    while (size > 0) {
#if defined(_WIN32)
        int chunk = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
        int wrote = _write(descriptor, data, static_cast<unsigned>(chunk));
#else
        ssize_t wrote = write(descriptor, data, size);
#endif
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            if (wrote == 0) {
                errno = EIO;
            }
            return false;
        }
        data += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

int closeDescriptor(int descriptor) {
#if defined(_WIN32)
    return _close(descriptor);
#else
    return close(descriptor);
#endif
}

}  // namespace

void prepareOutputs() {
#if defined(_WIN32)
    for (int signal : {SIGINT, SIGTERM, SIGBREAK}) {
        // A signal the program was started to ignore stays ignored.
        if (std::signal(signal, removeTemporariesAndDie) == SIG_IGN) {
            std::signal(signal, SIG_IGN);
        }
    }
#else
    // SIGPIPE too: a reader that goes away must not leave a temporary file either.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction action;
        if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) {
            continue;  // a signal the program was started to ignore stays ignored
        }
        std::memset(&action, 0, sizeof action);
        action.sa_handler = removeTemporariesAndDie;
        action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
#endif
}

std::string outputName(const std::string& path) {
    return path == "-" ? "standard output" : path;
}

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::makeTemporary(const std::string& directory, const std::string& base, int mode,
                               std::string* error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = directory + "/" + base + ".partial-" + randomSuffix();
        // Armed before it exists: a signal at any moment after the file is made removes it.
        slot_ = armTemporary(name);
#if defined(_WIN32)
        descriptor_ =
            _open(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, mode);
#else
        // O_EXCL with O_NOFOLLOW: whatever stands at the name, a link above all,
        // is never opened; another name is tried.
        descriptor_ =
            ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                   static_cast<mode_t>(mode));
#endif
        if (descriptor_ >= 0) {
            temporary_ = name;
            return true;
        }
        int reason = errno;
        disarmTemporary(slot_);
        slot_ = -1;
        if (reason != EEXIST) {
            errno = reason;
            *error = "cannot open file: " + systemReason();
            return false;
        }
    }
    *error = "cannot open file: no free temporary name in " + directory;
    return false;
}

// The module opens its output by name. On Linux it gets the descriptor's own
// name in /proc, which reaches the very file made here whatever happens to the
// name in the directory meanwhile; elsewhere the temporary name itself.
void OutputFile::nameForModule() {
    moduleName_ = temporary_;
#if defined(__linux__)
    std::string own = "/proc/self/fd/" + std::to_string(descriptor_);
    struct stat mine;
    struct stat seen;
    if (fstat(descriptor_, &mine) == 0 && stat(own.c_str(), &seen) == 0 &&
        mine.st_dev == seen.st_dev && mine.st_ino == seen.st_ino) {
        moduleName_ = own;
    }
#endif
}

bool OutputFile::open(const std::string& path, bool forModule, std::string* error) {
    discard();
    path_ = path;
    target_ = path;
    if (path == "-") {
        kind_ = kStandardOutput;
#if defined(_WIN32)
        _setmode(_fileno(stdout), _O_BINARY);
#endif
    } else if (!openTarget(error)) {
        return false;
    }
    if (kind_ == kReplace) {
        // Beside the target, so that the rename stays on its file system.
        if (!makeTemporary(directoryOf(target_), fileOf(target_), mode_, error)) {
            return false;
        }
    } else if (forModule) {
        // The module writes into a private file; the commit copies it into the stream.
        std::error_code code;
        std::string directory = std::filesystem::temp_directory_path(code).string();
        if (code || directory.empty()) {
            directory = ".";
        }
        if (!makeTemporary(directory, "gerberhost", 0600, error)) {
            return false;
        }
    }
    if (forModule) {
        nameForModule();
        if (kind_ != kReplace && moduleName_ != temporary_) {
            // A private copy reached through /proc needs no name at all: even a
            // kill that no handler sees leaves nothing.
            std::remove(temporary_.c_str());
            temporary_.clear();
            disarmTemporary(slot_);
            slot_ = -1;
        }
        return true;
    }
    if (kind_ == kStandardOutput) {
        stream_ = stdout;
        return true;
    }
    stream_ = fdopen(kind_ == kReplace ? descriptor_ : straight_, "wb");
    if (!stream_) {
        *error = "cannot open file: " + systemReason();
        discard();
        return false;
    }
    return true;
}

// Follows links to the file the bytes are for and decides how it is written:
// replaced when it is a regular file or missing, written straight into otherwise.
bool OutputFile::openTarget(std::string* error) {
    kind_ = kReplace;
    mode_ = 0666;  // less the umask, as the file is made
    keepOwner_ = false;
#if defined(_WIN32)
    // Device names (NUL, CON, COM1) have no file status to look at: the open
    // handle tells a device or pipe from a file on disk. Opening a file
    // without truncation changes nothing in it.
    int file = _open(target_.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (file >= 0) {
        DWORD type = GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(file)));
        if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
            straight_ = file;
            kind_ = kStraight;
            return true;
        }
        _close(file);
    }
    (void)error;  // a file that cannot be opened here is reported when it is made
    return true;
#else
    for (int hops = 0;; ++hops) {
        struct stat info;
        if (lstat(target_.c_str(), &info) != 0) {
            if (errno == ENOENT) {
                return true;  // a new file (its directory may yet be missing)
            }
            *error = "cannot open file: " + systemReason();
            return false;
        }
        if (S_ISLNK(info.st_mode)) {
            if (hops >= 40) {
                errno = ELOOP;
                *error = "cannot open file: " + systemReason();
                return false;
            }
            std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
            ssize_t length = readlink(target_.c_str(), &link[0], link.size());
            if (length < 0 || static_cast<size_t>(length) >= link.size()) {
                *error = "cannot open file: cannot read the link " + target_;
                return false;
            }
            link.resize(static_cast<size_t>(length));
            target_ = link[0] == '/' ? link : directoryOf(target_) + "/" + link;
            continue;
        }
        if (S_ISREG(info.st_mode)) {
            // The new file keeps the permissions (and, where allowed, the owner) of the old.
            mode_ = static_cast<int>(info.st_mode & 0777);
            owner_ = info.st_uid;
            group_ = info.st_gid;
            keepOwner_ = true;
            return true;
        }
        if (S_ISDIR(info.st_mode)) {
            *error = "cannot open file: " + target_ + " is a directory";
            return false;
        }
        // A device, a FIFO or a terminal: written into, never replaced. (A FIFO
        // waits here for its reader, as a shell's redirection does.)
        do {
            straight_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        } while (straight_ < 0 && errno == EINTR);
        if (straight_ < 0) {
            *error = "cannot open file: " + systemReason();
            return false;
        }
        kind_ = kStraight;
        return true;
    }
#endif
}

bool OutputFile::copyInto(std::FILE* stream, int descriptor, std::string* error) {
#if defined(_WIN32)
    _lseeki64(descriptor_, 0, SEEK_SET);
#else
    lseek(descriptor_, 0, SEEK_SET);
#endif
    char buffer[1 << 16];
    for (;;) {
#if defined(_WIN32)
        int got = _read(descriptor_, buffer, sizeof buffer);
#else
        ssize_t got = read(descriptor_, buffer, sizeof buffer);
#endif
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *error = "cannot read back the output: " + systemReason();
            return false;
        }
        if (got == 0) {
            return true;
        }
        bool wrote = stream ? std::fwrite(buffer, 1, static_cast<size_t>(got), stream) ==
                                  static_cast<size_t>(got)
                            : writeAll(descriptor, buffer, static_cast<size_t>(got));
        if (!wrote) {
            *error = "write failed: " + systemReason();
            return false;
        }
    }
}

bool OutputFile::commit(std::string* error) {
    bool ok = true;
    if (kind_ == kStandardOutput || kind_ == kStraight) {
        if (descriptor_ >= 0) {
            ok = copyInto(kind_ == kStandardOutput ? stdout : nullptr, straight_, error);
        }
        if (ok && kind_ == kStandardOutput && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
            *error = "write failed: " + systemReason();
            ok = false;
        }
        if (ok && stream_ && stream_ != stdout) {
            bool flushed = std::fflush(stream_) == 0 && !std::ferror(stream_);
            if (!flushed) {
                *error = "write failed: " + systemReason();
            }
            ok = flushed;
        }
        if (kind_ == kStraight) {
            int closed = stream_ ? std::fclose(stream_) : closeDescriptor(straight_);
            stream_ = nullptr;
            straight_ = -1;
            if (ok && closed != 0) {
                *error = "write failed: " + systemReason();
                ok = false;
            }
        }
        stream_ = nullptr;
        discard();  // the private copy, if the module wrote one
        return ok;
    }
    if (stream_ && (std::fflush(stream_) != 0 || std::ferror(stream_))) {
        *error = "write failed: " + systemReason();
        discard();
        return false;
    }
#if defined(_WIN32)
    if (_commit(descriptor_) != 0) {
#else
    if (fsync(descriptor_) != 0) {
#endif
        *error = "write failed: " + systemReason();
        discard();
        return false;
    }
#if !defined(_WIN32)
    if (keepOwner_) {
        // Best effort: only root may give a file away, a user only to their groups.
        if (fchown(descriptor_, owner_, group_) != 0 &&
            fchown(descriptor_, static_cast<uid_t>(-1), group_) != 0) {
            errno = 0;
        }
        if (fchmod(descriptor_, static_cast<mode_t>(mode_)) != 0) {
            *error = "cannot give the output its permissions: " + systemReason();
            discard();
            return false;
        }
    }
#endif
    int closed = stream_ ? std::fclose(stream_) : closeDescriptor(descriptor_);
    stream_ = nullptr;
    descriptor_ = -1;
    if (closed != 0) {
        *error = "write failed: " + systemReason();
        discard();
        return false;
    }
#if defined(_WIN32)
    bool moved = MoveFileExA(temporary_.c_str(), target_.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!moved) {
        *error = "cannot move the output into place: error " + std::to_string(GetLastError());
    }
#else
    bool moved = std::rename(temporary_.c_str(), target_.c_str()) == 0;
    if (!moved) {
        *error = "cannot move the output into place: " + systemReason();
    } else {
        // The rename itself reaches the disk with the directory.
        int directory = ::open(directoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory >= 0) {
            fsync(directory);
            close(directory);
        }
    }
#endif
    if (moved) {
        temporary_.clear();
    }
    discard();
    return moved;
}

void OutputFile::discard() {
    if (stream_ && stream_ != stdout) {
        std::fclose(stream_);  // the descriptor it was made from goes with it
        if (kind_ == kReplace) {
            descriptor_ = -1;
        } else {
            straight_ = -1;
        }
    }
    stream_ = nullptr;
    if (descriptor_ >= 0) {
        closeDescriptor(descriptor_);
        descriptor_ = -1;
    }
    if (straight_ >= 0) {
        closeDescriptor(straight_);
        straight_ = -1;
    }
    if (!temporary_.empty()) {
        std::remove(temporary_.c_str());
        temporary_.clear();
    }
    disarmTemporary(slot_);
    slot_ = -1;
    moduleName_.clear();
}
