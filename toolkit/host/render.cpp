// gerberhost render: raster loads through fltLoad, the rows the module hands
// back through the row callback streamed straight into PNG files.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "host.h"
#include "pngstream.h"
#include "sdk/status.h"
#include "vectorcore/vectorcore_ext.h"

// The side of the box a drawing is fitted into when no size is asked for.
static const int32_t kDefaultBox = 1000;

// One file being rendered; the row callback finds it through its first argument.
struct RenderJob {
    std::string input;
    std::string output;
    int32_t width;
    int32_t height;
    int32_t dpi;
    OutputFile file;
    PngStream png;
    BitmapRecord hostBitmap;  // the host's bitmap: annotated by the module, never drawn into
    Recolour recolour;        // --background / --foreground, applied to each row
    std::vector<uint8_t> recoloured;
    std::string reason;   // why the host itself refused the rows, if it did
    std::string subject;  // what the failure is about when not the input: the output
    bool ok;
};

// A PNG step failed: the output could not take the bytes, or libpng refused.
static int32_t pngFailed(RenderJob* job) {
    if (std::ferror(job->file.stream())) {
        job->subject = outputName(job->output);
        job->reason = std::string("write failed: ") + std::strerror(errno);
    } else {
        job->reason = "cannot write the PNG: " + job->png.error;
    }
    return kStatusWriteFailed;
}

static int32_t receiveRow(uint32_t first, BitmapRecord* hostBitmap, uint8_t* row, int32_t flags,
                          int32_t rowIndex, int32_t rowCount, uint32_t) {
    RenderJob* job = reinterpret_cast<RenderJob*>(static_cast<uintptr_t>(first));
    if (!row || rowCount != 1 || rowIndex != job->png.rowsWritten || rowIndex >= job->height) {
        job->reason = "row " + std::to_string(rowIndex) + " arrived out of order";
        return 0;
    }
    if (rowIndex == 0) {
        // The module has put the request's resolution into the host's bitmap by now.
        int32_t dpi = hostBitmap ? hostBitmap->xResolution : 0;
        if (!pngBegin(&job->png, job->file.stream(), job->width, job->height,
                      pixelsPerMetre(dpi))) {
            return pngFailed(job);
        }
    }
    const uint8_t* pixels = row;
    if (job->recolour.active) {
        job->recoloured.resize(static_cast<size_t>(job->width) * 3);
        recolourRow(job->recolour, row, job->recoloured.data(), job->width);
        pixels = job->recoloured.data();
    }
    if (!pngWriteRowBgr(&job->png, pixels)) {
        return pngFailed(job);
    }
    if ((flags & kRowFlagLast) || job->png.rowsWritten == job->height) {
        if (!pngFinish(&job->png)) {
            return pngFailed(job);
        }
    }
    return 1;
}

// The image size: the one asked for, or one that follows from the drawing's
// extents (by resolution, or fitted into the default box). Needs a vector load.
static bool chooseSize(const FilterModule& module, const RenderOptions& options, RenderJob* job) {
    if (options.width > 0 && options.height > 0) {
        job->width = options.width;
        job->height = options.height;
        return true;
    }
    int32_t status = 0;
    DrawingHandle drawing = newDrawing(&status);
    if (!drawing) {
        job->reason = "cannot make a drawing: " + statusMessage(status);
        return false;
    }
    status = loadVector(module, job->input, drawing.get());
    if (status != 1) {
        job->reason = loadMessage(status, job->input);
        return false;
    }
    double minX = 0;
    double minY = 0;
    double maxX = 0;
    double maxY = 0;
    bool extents = vecGetExtents(drawing.get(), &minX, &minY, &maxX, &maxY) == 1;
    double w = extents ? maxX - minX : 0;
    double h = extents ? maxY - minY : 0;
    if (options.dpi > 0) {
        if (!extents) {
            job->reason = "the drawing has no extents to size it by";
            return false;
        }
        double inches = fileUnitInMillimetres(job->input) / 25.4;
        double pixelsX = std::max(1.0, std::round(w * inches * options.dpi));
        double pixelsY = std::max(1.0, std::round(h * inches * options.dpi));
        if (!(pixelsX <= INT32_MAX && pixelsY <= INT32_MAX)) {
            job->reason = "at " + std::to_string(options.dpi) + " dpi the image would be " +
                          std::to_string(pixelsX) + " x " + std::to_string(pixelsY) +
                          " pixels, too large";
            return false;
        }
        job->width = static_cast<int32_t>(pixelsX);
        job->height = static_cast<int32_t>(pixelsY);
        return true;
    }
    double side = std::max(w, h);
    if (!(side > 0) || !std::isfinite(side)) {
        job->width = kDefaultBox;
        job->height = kDefaultBox;
        return true;
    }
    job->width = static_cast<int32_t>(std::max(1.0, std::round(kDefaultBox * w / side)));
    job->height = static_cast<int32_t>(std::max(1.0, std::round(kDefaultBox * h / side)));
    return true;
}

// A 24-bit bitmap's rows are padded to four bytes, and the whole image must
// fit the kernel's 32-bit sizes; beyond that no memory would help.
static bool sizeCanBeHad(RenderJob* job) {
    // Both sides are at most 2^31 - 1: the product stays below 2^64.
    const uint64_t row = (uint64_t(job->width) * 24 + 31) / 32 * 4;
    const uint64_t bytes = row * uint64_t(job->height);
    if (bytes <= uint64_t{INT32_MAX}) {
        return true;
    }
    job->reason = "cannot render " + std::to_string(job->width) + " x " +
                  std::to_string(job->height) + " pixels: the image would take " +
                  std::to_string(bytes) + " bytes, more than a bitmap holds (2 GiB)";
    return false;
}

static void renderOne(const FilterModule& module, const RenderOptions& options, RenderJob* job) {
    job->ok = false;
    job->reason = inputProblem(job->input);
    if (!job->reason.empty() || !chooseSize(module, options, job) || !sizeCanBeHad(job)) {
        return;
    }
    if (!job->file.open(job->output, false, &job->reason)) {
        job->subject = outputName(job->output);
        return;
    }
    std::memset(&job->hostBitmap, 0, sizeof job->hostBitmap);
    job->png.compression = options.compression;
    LoadRequest request{};
    request.fileName = job->input.c_str();
    request.bitmap = &job->hostBitmap;
    request.rowCallback = receiveRow;
    request.callbackFirst = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(job));
    request.width = job->width;
    request.height = job->height;
    request.mode = kLoadRaster;
    request.xResolution = options.dpi;
    request.yResolution = options.dpi;
    int32_t status = module.load(&request);
    bool complete = status == 1 && job->png.finished;
    pngRelease(&job->png);
    std::string error;
    bool committed = complete && job->file.commit(&error);
    if (!committed) {
        job->file.discard();
        if (!job->reason.empty()) {
            return;
        }
        if (complete) {
            job->subject = outputName(job->output);
            job->reason = error;
        } else if (status == 1) {
            job->reason = "the module delivered " + std::to_string(job->png.rowsWritten) + " of " +
                          std::to_string(job->height) + " rows";
        } else if (status == kStatusNoMemory || status == kStatusInvalid) {
            // In raster mode these come from the bitmap: a size that cannot be had.
            job->reason = "cannot render " + std::to_string(job->width) + " x " +
                          std::to_string(job->height) + " pixels: " + statusMessage(status);
        } else {
            job->reason = loadMessage(status, job->input);
        }
        return;
    }
    job->ok = true;
}

int runRender(const FilterModule& module, const RenderOptions& options) {
    std::vector<std::string> outputs;
    std::string error;
    if (!outputPaths(options.inputs, options.output, ".png", &outputs, &error)) {
        reportFailure("render", error);
        return kExitFailed;
    }
    std::string replaced;
    std::string reason = overwrittenInput(options.inputs, outputs, &replaced);
    if (!reason.empty()) {
        reportFailure(replaced, reason + "; the PNG would replace it");
        return kExitFailed;
    }
    // The module's own colours, black and red 200, unless others are asked for.
    Recolour recolour{!options.background.empty() || !options.foreground.empty(),
                      {0, 0, 0, 0xFF},
                      {200, 0, 0, 0xFF}};
    if ((!options.background.empty() &&
         !parseColour(options.background, false, &recolour.background)) ||
        (!options.foreground.empty() &&
         !parseColour(options.foreground, false, &recolour.foreground))) {
        reportFailure("render", "expected #RRGGBB colours");
        return kExitUsage;
    }
    std::vector<RenderJob> jobs(options.inputs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].input = options.inputs[i];
        jobs[i].output = outputs[i];
        jobs[i].recolour = recolour;
    }
    // Each render paints on one thread per core; files rendered side by side
    // share the cores instead of each taking them all.
    const int32_t files = std::max(1, std::min(options.jobs, static_cast<int32_t>(jobs.size())));
    const int32_t cores = static_cast<int32_t>(std::thread::hardware_concurrency());
    if (files > 1) {
        vecSetPaintThreads(std::max(1, cores / files));
    }
    Progress progress("render", static_cast<int32_t>(jobs.size()),
                      jobs.size() > 1 && progressWanted(options.quiet));
    runParallel(static_cast<int32_t>(jobs.size()), options.jobs, [&](int32_t i) {
        RenderJob* job = &jobs[static_cast<size_t>(i)];
        progress.started(job->input);
        renderOne(module, options, job);
        progress.finished(job->input);
    });
    progress.finish();
    int exitStatus = kExitOk;
    for (const RenderJob& job : jobs) {
        if (job.ok && options.quiet) {
            continue;
        }
        if (job.ok) {
            // Standard output carries the image itself.
            if (job.output != "-") {
                printResult("wrote %s (%d x %d pixels)\n", job.output.c_str(),
                            static_cast<int>(job.width), static_cast<int>(job.height));
            }
        } else {
            reportFailure(job.subject.empty() ? job.input : job.subject, job.reason);
            exitStatus = kExitFailed;
        }
    }
    return exitStatus;
}
