// Inputs and output names of the host: what can be read, where each output
// goes, and which output would replace an input; sizes on the command line.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>

#include "host.h"

namespace fs = std::filesystem;

// Tests an input by opening and closing it without reading a byte. The file is opened anew for the
// real work, so a later load can still fail and needs its own check.
std::string inputProblem(const std::string& path) {
#if defined(_WIN32)
    // Device names (NUL, CON) have no status; they are judged by the open alone.
    struct _stat64 info;
    if (_stat64(path.c_str(), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFDIR) {
        return "is a directory";
    }
    int file = _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (file < 0) {
        return std::string("cannot open file: ") + std::strerror(errno);
    }
    _close(file);
    return "";
#else
    struct stat info;
    // stat follows symbolic links, so a link to a directory or FIFO is judged by what it points
    // to.
    if (stat(path.c_str(), &info) != 0) {
        return std::string("cannot open file: ") + std::strerror(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return "is a directory";
    }
    // A FIFO would hold the load in open(2) until a writer comes, and the host
    // reads some inputs more than once, which a pipe cannot give.
    if (S_ISFIFO(info.st_mode)) {
        return "is a FIFO (named pipe); gerberhost reads files and devices";
    }
    if (S_ISSOCK(info.st_mode)) {
        return "is a socket; gerberhost reads files and devices";
    }
    // Readable? Without blocking, so that a device that would wait is asked nothing yet.
    int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        return std::string("cannot open file: ") + std::strerror(errno);
    }
    close(file);
    return "";
#endif
}

// With an error code passed in, a path that is missing or cannot be examined gives false instead
// of throwing.
bool isRegularFile(const std::string& path) {
    std::error_code code;
    return fs::is_regular_file(path, code);
}

// Goes through the outputs in order and stops at the first clash; `output` is set only then and
// otherwise keeps its old value.
std::string overwrittenInput(const std::vector<std::string>& inputs,
                             const std::vector<std::string>& outputs, std::string* output) {
    for (const std::string& path : outputs) {
        std::error_code code;
        // Writing into a device or a FIFO destroys no file; replacing a regular one does.
        if (path == "-" || !fs::is_regular_file(path, code)) {
            continue;
        }
        for (const std::string& input : inputs) {
            // Compares the files, not the spellings, so "a.gbr" and "./a.gbr" match. An input that
            // cannot be examined sets `code` and counts as no match.
            if (fs::equivalent(input, path, code) && !code) {
                *output = path;
                return input == path ? "is also an input" : "is the input " + input;
            }
        }
    }
    return "";
}

// Only the last extension decides, in either case: "board.JSON" is a description, "board.json.gbr"
// is not.
bool isDescription(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    for (char& c : extension) {
        // tolower accepts no negative values other than EOF, so bytes above 127 must go through
        // unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension == ".json";
}

// Only the last extension goes: "in/board.top.gbr" gives "board.top".
std::string baseName(const std::string& path) {
    return fs::path(path).stem().string();
}

// Paths are added in input order, so paths[i] belongs to inputs[i]; runConvert pairs them by
// index. After false the list may be empty or partly filled.
bool outputPaths(const std::vector<std::string>& inputs, const std::string& output,
                 const std::string& extension, std::vector<std::string>* paths,
                 std::string* error) {
    paths->clear();
    if (output == "-") {
        if (inputs.size() != 1) {
            *error = "standard output (-o -) takes one input, not " + std::to_string(inputs.size());
            return false;
        }
        paths->push_back(output);
        return true;
    }
    std::error_code code;
    bool isDirectory = fs::is_directory(output, code);
    // A single input takes `output` as its file name exactly as typed, without adding `extension`;
    // an existing directory sends it on to the naming below.
    if (inputs.size() == 1 && !isDirectory) {
        paths->push_back(output);
        return true;
    }
    if (!isDirectory) {
        if (fs::exists(output, code)) {
            *error = output + " is not a directory (several inputs need one)";
            return false;
        }
        // Missing parent directories are made too. The directory stays even if the loop below then
        // finds a clash.
        fs::create_directories(output, code);
        if (code) {
            *error = "cannot make the directory " + output + ": " + code.message();
            return false;
        }
    }
    // Remembers which input claimed each output path. With ".gbr", "board.gtl" and "board.gbl"
    // both lead to "board.gbr", and the message names the two inputs.
    std::map<std::string, std::string> taken;
    for (const std::string& input : inputs) {
        std::string path = (fs::path(output) / (baseName(input) + extension)).string();
        auto found = taken.find(path);
        if (found != taken.end()) {
            *error = found->second + " and " + input + " would both be written to " + path;
            return false;
        }
        taken[path] = input;
        paths->push_back(path);
    }
    return true;
}

static bool parseWhole(const std::string& text, int32_t* value) {
    // INT32_MAX has ten digits, so longer texts are refused, leading zeros included; the limit
    // also keeps the 64-bit sum below from overflowing.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    int64_t number = 0;
    for (char c : text) {
        // Signs, blanks and decimal points fail here as well, so no negative number gets through.
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + (c - '0');
    }
    // Ten digits can still be too large: 2147483647 passes, 2147483648 does not.
    if (number > INT32_MAX) {
        return false;
    }
    *value = static_cast<int32_t>(number);
    return true;
}

// Splits at the first x of either case: "800x600" gives 800 and 600. "x600" fails on its empty
// width and "800x600x2" on the x left in its height. The results are written only once both
// numbers have passed.
bool parseSize(const std::string& text, int32_t minimum, int32_t* width, int32_t* height) {
    std::string::size_type x = text.find_first_of("xX");
    if (x == std::string::npos) {
        return false;
    }
    int32_t w = 0;
    int32_t h = 0;
    if (!parseWhole(text.substr(0, x), &w) || !parseWhole(text.substr(x + 1), &h)) {
        return false;
    }
    if (w < minimum || h < minimum) {
        return false;
    }
    *width = w;
    *height = h;
    return true;
}
