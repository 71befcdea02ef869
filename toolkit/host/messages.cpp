// What the host tells its user: one plain message per module status, the
// single line on stderr that names the file a failure belongs to, and the
// results on stdout, every write of which is checked.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "host.h"
#include "sdk/status.h"

std::string statusMessage(int32_t status) {
    switch (status) {
        case kStatusNothing:
            return "nothing drawn";
        case kStatusNoMemory:
            return "out of memory";
        case kStatusWriteFailed:
            return "write failed";
        case kStatusNotGerber:
            return "not a Gerber file";
        case kStatusInvalid:
            return "record missing or invalid";
        case kStatusCannotOpen:
            return "cannot open file";
        default:
            return "failed with status " + std::to_string(status);
    }
}

std::string loadMessage(int32_t status, const std::string& input) {
    if (status == kStatusCannotOpen) {
        // The file passed the host's own checks and the module still refused it.
        std::string problem = inputProblem(input);
        if (!problem.empty()) {
            return problem;
        }
        return isRegularFile(input)
                   ? statusMessage(status)
                   : statusMessage(status) + ": the module reads only what it can seek in";
    }
    // The module refuses a few counts no real file reaches with the status of
    // a failed allocation; from the status alone the two cannot be told apart.
    if (status == kStatusNoMemory) {
        return "out of memory, or more than the module takes (a polygon aperture of over "
               "10000 vertices, over 10000 aperture macros)";
    }
    return statusMessage(status);
}

// Long texts (a compose mistake quotes what it read) are cut, and control
// characters shown as '?', so that a message stays one readable line.
static std::string oneLine(const std::string& text, size_t limit) {
    std::string line;
    const size_t shown = text.size() > limit ? limit : text.size();
    line.reserve(shown + 40);
    for (size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        line += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
    if (shown < text.size()) {
        line += "... (" + std::to_string(text.size() - shown) + " more characters)";
    }
    return line;
}

// The first failed write to stdout, kept for the message at the end, and
// whether a message has named standard output already.
static std::mutex resultLock;
static int resultError = 0;
static bool resultReported = false;

void reportFailure(const std::string& subject, const std::string& reason) {
    if (subject == outputName("-")) {
        std::lock_guard<std::mutex> guard(resultLock);
        resultReported = true;
    }
    std::fprintf(stderr, "gerberhost: %s: %s\n", oneLine(subject, 1024).c_str(),
                 oneLine(reason, 300).c_str());
}

static void noteResultError() {
    int reason = errno != 0 ? errno : EIO;
    std::lock_guard<std::mutex> guard(resultLock);
    if (resultError == 0) {
        resultError = reason;
    }
}

void printResult(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    errno = 0;
    int wrote = std::vfprintf(stdout, format, arguments);
    va_end(arguments);
    if (wrote < 0 || std::ferror(stdout)) {
        noteResultError();
    }
}

bool resultsFailed() {
    std::lock_guard<std::mutex> guard(resultLock);
    return resultError != 0 || std::ferror(stdout);
}

bool closeResults(std::string* error) {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        noteResultError();
    }
    errno = 0;
    if (std::fclose(stdout) != 0) {
        noteResultError();
    }
    std::lock_guard<std::mutex> guard(resultLock);
    if (resultError == 0 || resultReported) {
        return true;
    }
    *error = std::string("write failed: ") + std::strerror(resultError);
    return false;
}
