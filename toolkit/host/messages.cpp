// What the host tells its user: one plain message per module status, and the
// single line on stderr that names the file a failure belongs to.
#include <cstdio>
#include <string>

#include "filter/status.h"
#include "host.h"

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
        case kStatusNoDrawing:
            return "record missing or invalid";
        case kStatusCannotOpen:
            return "cannot open file";
        default:
            return "failed with status " + std::to_string(status);
    }
}

void reportFailure(const std::string& subject, const std::string& reason) {
    std::fprintf(stderr, "gerberhost: %s: %s\n", subject.c_str(), reason.c_str());
}
