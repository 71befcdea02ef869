// Finding and loading the filter module on demand, the way a toolkit host does:
// open the library and resolve fltInfo, fltLoad and fltSave by name.
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include "host.h"

// Gives the directory without a trailing slash, or "." when the path has no slash or, outside
// Windows, cannot be read.
static std::string executableDirectory() {
#if defined(_WIN32)
    char buffer[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    std::string path(buffer, length);
    std::string::size_type slash = path.find_last_of("\\/");
#else
    char buffer[4096];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        return ".";
    }
    // readlink writes no terminating zero, so the string is built from the returned length.
    std::string path(buffer, static_cast<size_t>(length));
    std::string::size_type slash = path.rfind('/');
#endif
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The option wins over the environment variable, and that over the place relative to the program.
// An empty variable counts as unset. Outside Windows, a program in /opt/x/bin leads to
// /opt/x/bin/../lib/libgerberfilter.so.
std::string modulePath(const std::string& option) {
    if (!option.empty()) {
        return option;
    }
    const char* environment = std::getenv("GERBERHOST_MODULE");
    if (environment && *environment) {
        return environment;
    }
#if defined(_WIN32)
    // Windows finds a DLL's own imports (the kernels) beside the program.
    return executableDirectory() + "/gerberfilter.dll";
#else
    return executableDirectory() + "/../lib/libgerberfilter.so";
#endif
}

#if defined(_WIN32)
static void* openLibrary(const std::string& path) {
    return reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
}
static void* findSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
static void closeLibrary(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}
static std::string libraryError() {
    return "error " + std::to_string(GetLastError());
}
#else
static void* openLibrary(const std::string& path) {
    // RTLD_LOCAL keeps the module's symbols to itself; the kernels it needs are
    // already loaded by the host and are shared with it.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}
static void* findSymbol(void* library, const char* name) {
    return dlsym(library, name);
}
static void closeLibrary(void* library) {
    dlclose(library);
}
static std::string libraryError() {
    // dlerror returns null when no error is pending, and a std::string must not be built from
    // null.
    const char* text = dlerror();
    return text ? text : "unknown error";
}
#endif

// Fills *module only when the library and all three functions are found. It is cleared first, so
// after a failure its library is null and unloadModule does nothing.
bool loadModule(const std::string& path, FilterModule* module, std::string* error) {
    *module = FilterModule{};
    void* library = openLibrary(path);
    if (!library) {
        *error = libraryError();
        return false;
    }
    void* info = findSymbol(library, "fltInfo");
    void* load = findSymbol(library, "fltLoad");
    void* save = findSymbol(library, "fltSave");
    if (!info || !load || !save) {
        *error = "it does not export fltInfo, fltLoad and fltSave";
        // The library is not yet stored in *module, so it has to be closed here or its handle
        // would be lost.
        closeLibrary(library);
        return false;
    }
    module->library = library;
    // The loader knows no types: these signatures must agree with the module's exports, as nothing
    // checks them.
    module->info = reinterpret_cast<int32_t (*)(InfoRequest*)>(info);
    module->load = reinterpret_cast<int32_t (*)(LoadRequest*)>(load);
    module->save = reinterpret_cast<int32_t (*)(SaveRequest*)>(save);
    return true;
}

// Clearing the structure drops pointers into the unloaded library and makes a second call do
// nothing.
void unloadModule(FilterModule* module) {
    if (module->library) {
        closeLibrary(module->library);
    }
    *module = FilterModule{};
}
