// Output files of the host: written under a partial name and moved into place
// only when complete, so a failed file leaves nothing behind; output naming.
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
#include <process.h>
#define currentProcess _getpid
#else
#include <unistd.h>
#define currentProcess getpid
#endif

#include "host.h"

namespace fs = std::filesystem;

std::string partialPath(const std::string& path) {
    return path + ".partial-" + std::to_string(static_cast<long>(currentProcess()));
}

bool commitOutput(const std::string& partial, const std::string& path, std::string* error) {
    std::error_code code;
    fs::rename(partial, path, code);
    if (code) {
        *error = "cannot move the output into place: " + code.message();
        discardOutput(partial);
        return false;
    }
    return true;
}

void discardOutput(const std::string& partial) {
    std::error_code code;
    fs::remove(partial, code);
}

bool isDescription(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension == ".json";
}

std::string baseName(const std::string& path) {
    return fs::path(path).stem().string();
}

bool outputPaths(const std::vector<std::string>& inputs, const std::string& output,
                 const std::string& extension, std::vector<std::string>* paths,
                 std::string* error) {
    paths->clear();
    std::error_code code;
    bool isDirectory = fs::is_directory(output, code);
    if (inputs.size() == 1 && !isDirectory) {
        paths->push_back(output);
        return true;
    }
    if (!isDirectory) {
        if (fs::exists(output, code)) {
            *error = output + " is not a directory (several inputs need one)";
            return false;
        }
        fs::create_directories(output, code);
        if (code) {
            *error = "cannot make the directory " + output + ": " + code.message();
            return false;
        }
    }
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
    if (text.empty() || text.size() > 10) {
        return false;
    }
    int64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + (c - '0');
    }
    if (number > INT32_MAX) {
        return false;
    }
    *value = static_cast<int32_t>(number);
    return true;
}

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
