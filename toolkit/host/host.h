// gerberhost, the command-line host: the loaded filter module, the status
// messages, and the operations its commands are built from.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filter/records.h"

// Exit statuses of the program.
enum : int {
    kExitOk = 0,
    kExitFailed = 1,    // at least one file failed; each failure has its message
    kExitUsage = 2,     // bad arguments
    kExitNoModule = 3,  // the filter module could not be loaded
};

// The filter module as the host reaches it: a library handle and the three
// entry points resolved by name.
struct FilterModule {
    void* library;
    int32_t (*info)(InfoRequest* request);
    int32_t (*load)(LoadRequest* request);
    int32_t (*save)(SaveRequest* request);
};

// ---- module.cpp -----------------------------------------------------------------
// The module path: --module when given, else $GERBERHOST_MODULE, else
// <directory of the executable>/../lib/libgerberfilter.so (on Windows
// gerberfilter.dll in the directory of the executable).
std::string modulePath(const std::string& option);
// Loads the library and resolves the entry points; on failure `error` says why.
bool loadModule(const std::string& path, FilterModule* module, std::string* error);
void unloadModule(FilterModule* module);

// ---- messages.cpp ---------------------------------------------------------------
// The one place that turns a module status into words.
std::string statusMessage(int32_t status);
// "gerberhost: <subject>: <reason>" on stderr.
void reportFailure(const std::string& subject, const std::string& reason);

// ---- drawing.cpp ----------------------------------------------------------------
// A vectorcore drawing owned by the host; released with vecFree.
struct DrawingRelease {
    void operator()(DrawingRecord* drawing) const;
};
using DrawingHandle = std::unique_ptr<DrawingRecord, DrawingRelease>;

// A fresh drawing ready to be loaded into (vecInit, vecPrepareDrawing); null
// with `status` set when the kernel refuses.
DrawingHandle newDrawing(int32_t* status);
// fltLoad in vector mode: the file's objects land in `drawing`. The module's status.
int32_t loadVector(const FilterModule& module, const std::string& file, DrawingRecord* drawing);
// fltSave (vector mode) of `drawing` to `file`. The module's status.
int32_t saveGerber(const FilterModule& module, const std::string& file, DrawingRecord* drawing);
// References of every object, in drawing order.
std::vector<ObjectReference> listObjects(DrawingRecord* drawing);
// The code vecGetObject and vecFreeObject take for an object type (a chord is
// read with the pie's code, as both share one layout).
uint32_t readCode(uint32_t type);
// The kind name vecDescribeObject uses ("line", "flagged-outline", ...), or "" for none.
const char* kindName(uint32_t type);
// The type code of a kind name; 0 for an unknown name.
uint32_t kindCode(const std::string& name);

// ---- files.cpp ------------------------------------------------------------------
// Where an output is written until it is complete: beside the final path.
std::string partialPath(const std::string& path);
// Moves a finished output into place; false (and the partial file removed) on failure.
bool commitOutput(const std::string& partial, const std::string& path, std::string* error);
void discardOutput(const std::string& partial);
// The file name without directories and without its last extension.
std::string baseName(const std::string& path);
// Output paths for several inputs: `output` is a file for one input (or a
// directory that exists), a directory for several, each input's base name with
// `extension`. False with `error` set when two inputs would share one output or
// the directory cannot be made.
bool outputPaths(const std::vector<std::string>& inputs, const std::string& output,
                 const std::string& extension, std::vector<std::string>* paths, std::string* error);
// "WxH" with whole numbers of at least `minimum`.
bool parseSize(const std::string& text, int32_t minimum, int32_t* width, int32_t* height);

// ---- units.cpp ------------------------------------------------------------------
// Millimetres per drawing unit of a Gerber file: 25.4 when it declares inches
// (or declares nothing), 1 for millimetres; the first declaration counts.
double fileUnitInMillimetres(const std::string& file);

// ---- parallel.cpp ---------------------------------------------------------------
// Runs work(0) ... work(count - 1) on up to `jobs` threads; each index once.
void runParallel(int32_t count, int32_t jobs, const std::function<void(int32_t)>& work);

// ---- commands -------------------------------------------------------------------
struct InfoOptions {
    std::vector<std::string> files;
    int32_t width;
    int32_t height;
};

struct ObjectsOptions {
    std::string file;
    bool json;
};

struct SvgOptions {
    std::string file;
    std::string output;
};

struct ConvertOptions {
    std::vector<std::string> inputs;
    std::string output;
    int32_t jobs;
};

struct ComposeOptions {
    std::string drawing;  // the JSON description
    std::string output;
};

struct RenderOptions {
    std::vector<std::string> inputs;
    std::string output;
    int32_t width;  // 0: fit the drawing into a 1000 x 1000 box
    int32_t height;
    int32_t dpi;  // 0: none; otherwise the size follows from the extents
    int32_t jobs;
};

// A drawing built from a JSON description: a list of objects, or
// {"background": colour, "objects": [...]}. False with `error` saying why.
bool composeDrawing(const std::string& path, DrawingRecord* drawing, std::string* error);
// Whether a path names a JSON description rather than a Gerber file.
bool isDescription(const std::string& path);

// Each returns the program's exit status.
int runInfo(const FilterModule& module, const InfoOptions& options);
int runObjects(const FilterModule& module, const ObjectsOptions& options);
int runSvg(const FilterModule& module, const SvgOptions& options);
int runConvert(const FilterModule& module, const ConvertOptions& options);
int runCompose(const FilterModule& module, const ComposeOptions& options);
int runRender(const FilterModule& module, const RenderOptions& options);
