// gerberhost, the command-line host: the loaded filter module, the status
// messages, and the operations its commands are built from.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/records.h"
#include "vectorcore/kinds.h"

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
// A failed load or identification of `input` in words. The refusals of counts
// beyond the module's limits share the out-of-memory status, so that message
// names both.
std::string loadMessage(int32_t status, const std::string& input);
// "gerberhost: <subject>: <reason>" on stderr, one line however long the texts.
void reportFailure(const std::string& subject, const std::string& reason);
// Results on stdout: a failed write is noted, and reported by closeResults.
void printResult(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// Whether a write to stdout has failed already (a long listing stops early).
bool resultsFailed();
// Flushes and closes stdout at the end of the run; false with `error` saying
// why when anything written there was lost and no message has said so yet.
bool closeResults(std::string* error);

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
// The type code of a kind name (vectorcore/kinds.h's kindName gives the
// name of a code); 0 for an unknown name.
uint32_t kindCode(const std::string& name);

// ---- outputs.cpp ----------------------------------------------------------------
// Before any thread starts: SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the
// temporary files of unfinished outputs, then end the program as the signal does.
void prepareOutputs();
// How messages name an output: "standard output" for "-".
std::string outputName(const std::string& path);

// One output being written. A regular file, or a name not yet taken, is written
// into a temporary file made exclusively beside it under a name no one can
// guess, then renamed over it; the new file keeps the old one's permissions. A
// device, a FIFO or a terminal is written straight into, never replaced; "-" is
// standard output. A symbolic link is followed and its target replaced.
// Destroyed uncommitted, it leaves nothing behind but what went straight out.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // `forModule`: the module writes the bytes, through moduleName(); else the
    // host does, through stream(). False with `error` saying why.
    bool open(const std::string& path, bool forModule, std::string* error);
    std::FILE* stream() const { return stream_; }
    // A name under which the module's krnOpen reaches the file to write.
    const std::string& moduleName() const { return moduleName_; }
    bool toStandardOutput() const { return kind_ == kStandardOutput; }
    // Puts the finished output in place; false with `error` when it could not be.
    bool commit(std::string* error);
    // Drops an unfinished output: its temporary file is removed.
    void discard();

private:
    enum Kind { kReplace, kStraight, kStandardOutput };
    bool openTarget(std::string* error);
    bool makeTemporary(const std::string& directory, const std::string& base, int mode,
                       std::string* error);
    void nameForModule();
    bool copyInto(std::FILE* stream, int descriptor, std::string* error);

    std::string path_;        // as given
    std::string target_;      // the file the bytes are for: links followed
    std::string temporary_;   // ours to remove unless committed
    std::string moduleName_;  // for forModule outputs
    Kind kind_ = kReplace;
    int descriptor_ = -1;  // the temporary file
    int straight_ = -1;    // a device or FIFO written straight into
    std::FILE* stream_ = nullptr;
    int slot_ = -1;  // where a signal finds the temporary name
    int mode_ = 0666;
    bool keepOwner_ = false;
    uint32_t owner_ = 0;
    uint32_t group_ = 0;
};

// ---- files.cpp ------------------------------------------------------------------
// Why `path` cannot serve as an input, or "" when it can be tried: a missing or
// unreadable file gets the system's reason, a directory or a FIFO its own words.
std::string inputProblem(const std::string& path);
bool isRegularFile(const std::string& path);
// Whether an output is the same regular file as one of the inputs (links and
// hard links included): "" when none is, else the reason, with `output` set.
std::string overwrittenInput(const std::vector<std::string>& inputs,
                             const std::vector<std::string>& outputs, std::string* output);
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
    std::vector<std::string> files;
    std::string output;
    int32_t jobs = 1;
    std::string background;  // #RRGGBB for the drawing's background, or empty
    std::string foreground;  // #RRGGBB for what the loader draws dark, or empty
    bool quiet = false;      // no progress line, no "wrote" lines
};

struct ConvertOptions {
    std::vector<std::string> inputs;
    std::string output;
    int32_t jobs;
    bool force;  // an output may replace an input
    bool quiet = false;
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
    bool stack = false;                       // all files composited into one PNG
    std::vector<std::string> layerColours{};  // FILE=#RRGGBB[AA], stacked layers only
    std::string background{};                 // #RRGGBB, or empty for the module's black
    std::string foreground{};                 // #RRGGBB, or empty for the module's red 200
    bool quiet = false;                       // no progress line, no "wrote" lines
    int32_t compression = 4;                  // zlib level of the PNG data: 0 stored to 9 smallest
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
// render --stack: every file through the raster path into one pixel grid,
// composited bottom to top in its layer's colour (stack.cpp).
int runStack(const FilterModule& module, const RenderOptions& options);
