/*
 * Builds the paths the suites use and reads and writes whole files. Source and build paths hang
 * below two directories fixed at compile time. Temporary paths hang below one directory made on
 * first use, which a static object deletes when the process ends.
 */
#include "support/support.h"

#if defined(_WIN32)
#include <windows.h>
#endif
#include <unistd.h>

#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

// The test process's own temporary directory goes when the process ends.
namespace {
// The error_code overload keeps a failed delete from throwing out of a destructor at exit. An
// object is made only for a directory created here, so a fallback directory is never deleted.
struct MadeDirectory {
    std::string path;
    ~MadeDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};
}  // namespace

std::string sourcePath(const std::string& relative) {
    return std::string(GERBER_SOURCE_DIR) + "/" + relative;
}

std::string binaryPath(const std::string& relative) {
    return std::string(GERBER_BINARY_DIR) + "/" + relative;
}

std::string fixturePath(const std::string& relative) {
    return sourcePath("tests/fixtures/" + relative);
}

std::vector<std::string> corpusFiles() {
    std::vector<std::string> files;
    const std::string dir = fixturePath("corpus");
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d)) {
            std::string name = entry->d_name;
            // The length test also keeps the substr below in range. Selection is by exclusion:
            // whatever is not hidden, very short or .md is taken.
            if (name.empty() || name[0] == '.' || name.size() < 4) {
                continue;
            }
            if (name.substr(name.size() - 3) == ".md") {
                continue;
            }
            files.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    // readdir promises no order; sorting gives the same sequence on each machine.
    std::sort(files.begin(), files.end());
    return files;
}

#if defined(_WIN32)
// Windows has no mkdtemp: a directory named after the process below the
// system's temporary directory, with a counter for names already taken.
static const std::string& tempDir() {
    static const std::string dir = [] {
        char base[MAX_PATH + 1];
        const DWORD length = GetTempPathA(sizeof base, base);
        // GetTempPathA returns the needed size when the buffer is too small, hence the upper
        // bound. Its path ends in a backslash, so names are appended directly.
        const std::string root =
            length > 0 && length < sizeof base ? std::string(base, length) : std::string(".\\");
        for (unsigned attempt = 0; attempt < 1000; ++attempt) {
            const std::string path = root + "gerbertest-" + std::to_string(GetCurrentProcessId()) +
                                     "-" + std::to_string(attempt);
            if (CreateDirectoryA(path.c_str(), nullptr)) {
                // Static, so the directory outlives this lambda and goes at exit.
                static const MadeDirectory made{path};
                return path;
            }
        }
        return root;
    }();
    return dir;
}
#else
static const std::string& tempDir() {
    static const std::string dir = [] {
        // An empty TMPDIR counts as unset.
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/gerbertest-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so it needs a writable, NUL-ended buffer.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        const char* made = mkdtemp(buffer.data());
        if (made == nullptr) {
            return std::string("/tmp");
        }
        static const MadeDirectory directory{made};
        return directory.path;
    }();
    return dir;
}
#endif

std::string tempPath(const std::string& name) {
    return tempDir() + "/" + name;
}

// Binary mode keeps line ends as given. The stream closes on return, so the caller finds the
// content on disk.
std::string writeTempFile(const std::string& name, const std::string& content) {
    const std::string path = tempPath(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
}

// An empty file and an unreadable one give the same result.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace testsupport
