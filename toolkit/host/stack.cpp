// gerberhost render --stack: the layers of one board in one picture. Each file
// goes through the raster path (fltLoad, mode 0) into a bitmap of its own,
// sized and placed so that the module's fit of that file's extents lands them
// where one common pixel grid has them; the rows come back as coverage and are
// composited bottom to top, each layer in its colour and opacity.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "board.h"
#include "host.h"
#include "pngstream.h"
#include "sdk/status.h"
#include "vectorcore/vectorcore_ext.h"

namespace {

// The side of the box the board is fitted into when no size is asked for.
constexpr int32_t kDefaultBox = 1000;
// The canvas under the layers when --background gives none.
constexpr Colour kStackBackground = {0x1C, 0x1C, 0x1C, 0xFF};

// One file of the stack, from its measure to its coverage.
struct StackLayer {
    std::string input;
    LayerRole role;
    Colour colour;
    double unit;           // millimetres per drawing unit
    bool empty;            // parsed, but draws nothing: no coverage anywhere
    StackExtents extents;  // millimetres
    StackPlacement placement;
    std::vector<uint8_t> coverage;  // placement.width x placement.height, top row first
    int32_t rowsReceived;
    BitmapRecord hostBitmap;  // annotated by the module, never drawn into
    std::string reason;       // why the layer failed, if it did
    bool ok;
};

double gridX(const StackGrid& grid, double x) {
    return grid.width / 2.0 + (x - grid.centreX) * grid.scale;
}

double gridY(const StackGrid& grid, double y) {
    return grid.height / 2.0 - (y - grid.centreY) * grid.scale;
}

// One axis of a layer's bitmap on which the extents do not fill the bitmap:
// the module centres them, `extent` pixels long. The bitmap is a little
// longer than that (so that this axis never decides the scale), with the
// length's parity and the start chosen to put the centre nearest the grid's.
struct AxisFit {
    int32_t start;
    int32_t size;
    double error;
};

AxisFit centredAxis(double low, double high, double extent) {
    AxisFit best{0, 0, std::numeric_limits<double>::infinity()};
    if (!(extent >= 0 && extent < INT32_MAX / 4)) {
        return best;  // a scale no bitmap could have; never the best choice
    }
    const double centre = low / 2.0 + high / 2.0;
    const int32_t least = static_cast<int32_t>(std::ceil(extent)) + 2;
    for (int32_t size : {least, least + 1}) {
        const int32_t start = static_cast<int32_t>(std::floor(centre - size / 2.0 + 0.5));
        const double from = start + size / 2.0 - extent / 2.0;
        const double error = std::max(std::fabs(from - low), std::fabs(from + extent - high));
        if (error < best.error) {
            best = {start, size, error};
        }
    }
    return best;
}

// How much of the pixel the layer paints: its coverage, or for a solder mask
// what is not an opening; times the colour's opacity.
inline unsigned layerAlpha(uint8_t coverage, bool openings, unsigned opacity) {
    const unsigned amount = openings ? 255u - coverage : coverage;
    return (amount * opacity + 127u) / 255u;
}

inline uint8_t over(uint8_t below, uint8_t colour, unsigned alpha) {
    return static_cast<uint8_t>((below * (255u - alpha) + colour * alpha + 127u) / 255u);
}

// The layer over the image (B, G, R rows of the grid).
void compositeLayer(const StackGrid& grid, const StackLayer& layer, std::vector<uint8_t>* image) {
    const StackPlacement& p = layer.placement;
    const bool openings = layer.role.openings;
    const unsigned opacity = layer.colour.alpha;
    const uint8_t bgr[3] = {layer.colour.blue, layer.colour.green, layer.colour.red};
    // A mask covers the whole grid save its openings; other layers only
    // their own bitmap.
    const bool whole = openings;
    const int32_t x0 = whole || layer.empty ? 0 : std::max(0, p.left);
    const int32_t x1 = whole || layer.empty ? grid.width : std::min(grid.width, p.left + p.width);
    const int32_t y0 = whole || layer.empty ? 0 : std::max(0, p.top);
    const int32_t y1 = whole || layer.empty ? grid.height : std::min(grid.height, p.top + p.height);
    if (layer.empty && !openings) {
        return;
    }
    const size_t imageWidth = static_cast<size_t>(grid.width);
    const size_t layerWidth = static_cast<size_t>(p.width);
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* out =
            image->data() + (static_cast<size_t>(y) * imageWidth + static_cast<size_t>(x0)) * 3;
        const int32_t ly = y - p.top;
        const bool rowInside = !layer.empty && ly >= 0 && ly < p.height;
        const uint8_t* cover =
            rowInside ? layer.coverage.data() + static_cast<size_t>(ly) * layerWidth : nullptr;
        for (int32_t x = x0; x < x1; ++x, out += 3) {
            const int32_t lx = x - p.left;
            const uint8_t c = cover && lx >= 0 && lx < p.width ? cover[lx] : 0;
            const unsigned alpha = layerAlpha(c, openings, opacity);
            if (alpha == 0) {
                continue;
            }
            out[0] = over(out[0], bgr[0], alpha);
            out[1] = over(out[1], bgr[1], alpha);
            out[2] = over(out[2], bgr[2], alpha);
        }
    }
}

int32_t receiveLayerRow(uint32_t first, BitmapRecord*, uint8_t* row, int32_t, int32_t rowIndex,
                        int32_t rowCount, uint32_t) {
    StackLayer* layer = reinterpret_cast<StackLayer*>(static_cast<uintptr_t>(first));
    const int32_t width = layer->placement.width;
    if (!row || rowCount != 1 || rowIndex != layer->rowsReceived ||
        rowIndex >= layer->placement.height) {
        layer->reason = "row " + std::to_string(rowIndex) + " arrived out of order";
        return 0;
    }
    uint8_t* out =
        layer->coverage.data() + static_cast<size_t>(rowIndex) * static_cast<size_t>(width);
    for (int32_t x = 0; x < width; ++x) {
        out[x] = drawnCoverage(row + 3 * x);
    }
    ++layer->rowsReceived;
    return 1;
}

// A vector load for the layer's extents, in millimetres; a file that parses
// but draws nothing is an empty layer.
void measureLayer(const FilterModule& module, StackLayer* layer) {
    layer->reason = inputProblem(layer->input);
    if (!layer->reason.empty()) {
        return;
    }
    int32_t status = 0;
    DrawingHandle drawing = newDrawing(&status);
    if (!drawing) {
        layer->reason = "cannot make a drawing: " + statusMessage(status);
        return;
    }
    status = loadVector(module, layer->input, drawing.get());
    if (status == kStatusNothing) {
        layer->empty = true;
        layer->ok = true;
        return;
    }
    if (status != kStatusOk) {
        layer->reason = loadMessage(status, layer->input);
        return;
    }
    double minX = 0;
    double minY = 0;
    double maxX = 0;
    double maxY = 0;
    if (vecGetExtents(drawing.get(), &minX, &minY, &maxX, &maxY) != kStatusOk) {
        layer->empty = true;
        layer->ok = true;
        return;
    }
    layer->unit = fileUnitInMillimetres(layer->input);
    layer->extents = {minX * layer->unit, minY * layer->unit, maxX * layer->unit,
                      maxY * layer->unit};
    layer->ok = true;
}

// The raster load of one layer at its placement's size, rows kept as coverage.
void renderLayer(const FilterModule& module, int32_t dpi, StackLayer* layer) {
    layer->ok = false;
    const StackPlacement& p = layer->placement;
    if (static_cast<double>(p.width) * p.height > static_cast<double>(layer->coverage.max_size())) {
        layer->reason = "cannot render " + std::to_string(p.width) + " x " +
                        std::to_string(p.height) + " pixels: too large";
        return;
    }
    try {
        layer->coverage.assign(static_cast<size_t>(p.width) * static_cast<size_t>(p.height), 0);
    } catch (const std::bad_alloc&) {
        layer->reason = "cannot render " + std::to_string(p.width) + " x " +
                        std::to_string(p.height) + " pixels: " + statusMessage(kStatusNoMemory);
        return;
    }
    layer->rowsReceived = 0;
    std::memset(&layer->hostBitmap, 0, sizeof layer->hostBitmap);
    LoadRequest request{};
    request.fileName = layer->input.c_str();
    request.bitmap = &layer->hostBitmap;
    request.rowCallback = receiveLayerRow;
    request.callbackFirst = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(layer));
    request.width = p.width;
    request.height = p.height;
    request.mode = kLoadRaster;
    request.xResolution = dpi;
    request.yResolution = dpi;
    const int32_t status = module.load(&request);
    if (status == kStatusOk && layer->rowsReceived == p.height) {
        layer->ok = true;
        return;
    }
    std::vector<uint8_t>().swap(layer->coverage);
    if (!layer->reason.empty()) {
        return;
    }
    if (status == kStatusOk) {
        layer->reason = "the module delivered " + std::to_string(layer->rowsReceived) + " of " +
                        std::to_string(p.height) + " rows";
    } else if (status == kStatusNoMemory || status == kStatusInvalid) {
        layer->reason = "cannot render " + std::to_string(p.width) + " x " +
                        std::to_string(p.height) + " pixels: " + statusMessage(status);
    } else {
        layer->reason = loadMessage(status, layer->input);
    }
}

// The grid for the union of the layers' extents: the size asked for, or one
// that follows from the extents (by resolution, or fitted into the default
// box), with the scale the module would use to fit the union into it.
bool chooseGrid(const RenderOptions& options, const StackExtents& all, StackGrid* grid,
                std::string* error) {
    const double spanX = all.maxX - all.minX;
    const double spanY = all.maxY - all.minY;
    if (options.dpi > 0) {
        const double perMillimetre = options.dpi / 25.4;
        const double w = std::max(1.0, std::round(spanX * perMillimetre));
        const double h = std::max(1.0, std::round(spanY * perMillimetre));
        if (!(w <= INT32_MAX && h <= INT32_MAX)) {
            *error = "at " + std::to_string(options.dpi) + " dpi the image would be too large";
            return false;
        }
        grid->width = static_cast<int32_t>(w);
        grid->height = static_cast<int32_t>(h);
    } else if (options.width > 0 && options.height > 0) {
        grid->width = options.width;
        grid->height = options.height;
    } else {
        const double side = std::max(spanX, spanY);
        grid->width =
            side > 0 ? static_cast<int32_t>(std::max(1.0, std::round(kDefaultBox * spanX / side)))
                     : kDefaultBox;
        grid->height =
            side > 0 ? static_cast<int32_t>(std::max(1.0, std::round(kDefaultBox * spanY / side)))
                     : kDefaultBox;
    }
    double scale = 1.0;  // a board that is a single dot has no size to fit
    if (spanX > 0 && spanY > 0) {
        scale = std::min(grid->width / spanX, grid->height / spanY);
    } else if (spanX > 0) {
        scale = grid->width / spanX;
    } else if (spanY > 0) {
        scale = grid->height / spanY;
    }
    if (options.dpi > 0) {
        scale = options.dpi / 25.4;
    }
    if (!std::isfinite(scale) || scale <= 0) {
        *error = "the layers' extents cannot be fitted into a picture";
        return false;
    }
    grid->scale = scale;
    grid->centreX = all.minX / 2.0 + all.maxX / 2.0;
    grid->centreY = all.minY / 2.0 + all.maxY / 2.0;
    return true;
}

// --layer-colour FILE=#RRGGBB[AA]: FILE is a path as given, or a file name.
bool applyLayerColours(const RenderOptions& options, std::vector<StackLayer>* layers,
                       std::string* error) {
    for (const std::string& setting : options.layerColours) {
        const std::string::size_type equals = setting.rfind('=');
        Colour colour{};
        if (equals == std::string::npos || equals == 0 ||
            !parseColour(setting.substr(equals + 1), true, &colour)) {
            *error = "--layer-colour " + setting + ": expected FILE=#RRGGBB or FILE=#RRGGBBAA";
            return false;
        }
        const std::string file = setting.substr(0, equals);
        bool found = false;
        for (StackLayer& layer : *layers) {
            if (layer.input == file ||
                std::filesystem::path(layer.input).filename().string() == file) {
                layer.colour = colour;
                found = true;
            }
        }
        if (!found) {
            *error = "--layer-colour " + setting + ": " + file + " is not a file of the stack";
            return false;
        }
    }
    return true;
}

// The image as a PNG, through an output that leaves nothing behind unless
// it is complete.
bool writeImage(const std::string& output, const StackGrid& grid, int32_t dpi, int32_t compression,
                const std::vector<uint8_t>& image, std::string* error) {
    OutputFile file;
    if (!file.open(output, false, error)) {
        return false;
    }
    PngStream png{};
    png.compression = compression;
    bool written = pngBegin(&png, file.stream(), grid.width, grid.height, pixelsPerMetre(dpi));
    const size_t stride = static_cast<size_t>(grid.width) * 3;
    for (int32_t y = 0; written && y < grid.height; ++y) {
        written = pngWriteRowBgr(&png, image.data() + static_cast<size_t>(y) * stride);
    }
    written = written && pngFinish(&png);
    const std::string reason = png.error;
    pngRelease(&png);
    if (!written) {
        *error = std::ferror(file.stream()) ? std::string("write failed: ") + std::strerror(errno)
                                            : "cannot write the PNG: " + reason;
        file.discard();
        return false;
    }
    return file.commit(error);
}

}  // namespace

StackPlacement placeLayer(const StackGrid& grid, const StackExtents& extents) {
    const double x[2] = {gridX(grid, extents.minX), gridX(grid, extents.maxX)};
    const double y[2] = {gridY(grid, extents.maxY), gridY(grid, extents.minY)};  // top, bottom
    const double span[2] = {extents.maxX - extents.minX, extents.maxY - extents.minY};
    StackPlacement best{0, 0, 0, 0, std::numeric_limits<double>::infinity()};
    // The module's scale is the smaller of width / span and height / span: the
    // axis that decides it has the extents fill the bitmap from edge to edge,
    // so its two edges go to whole pixels near the grid's; the other axis has
    // the extents centred, at that scale.
    for (int axis = 0; axis < 2; ++axis) {
        if (!(span[axis] > 0)) {
            continue;
        }
        const double* edges = axis == 0 ? x : y;
        const double* other = axis == 0 ? y : x;
        const double otherSpan = span[1 - axis] > 0 ? span[1 - axis] : 0.0;
        for (double start : {std::floor(edges[0]), std::ceil(edges[0])}) {
            for (double end : {std::floor(edges[1]), std::ceil(edges[1])}) {
                if (end - start < 1 || !(end - start <= INT32_MAX / 2)) {
                    continue;
                }
                const double perMillimetre = (end - start) / span[axis];
                const double fitError =
                    std::max(std::fabs(start - edges[0]), std::fabs(end - edges[1]));
                const AxisFit fit = centredAxis(other[0], other[1], otherSpan * perMillimetre);
                const double error = std::max(fitError, fit.error);
                if (error >= best.error) {
                    continue;
                }
                const int32_t from = static_cast<int32_t>(start);
                const int32_t size = static_cast<int32_t>(end - start);
                best = axis == 0 ? StackPlacement{from, fit.start, size, fit.size, error}
                                 : StackPlacement{fit.start, from, fit.size, size, error};
            }
        }
    }
    if (best.width == 0) {
        // A single dot: the module paints it at the centre of any bitmap.
        const AxisFit fitX = centredAxis(x[0], x[1], 0.0);
        const AxisFit fitY = centredAxis(y[0], y[1], 0.0);
        best = {fitX.start, fitY.start, fitX.size, fitY.size, std::max(fitX.error, fitY.error)};
    }
    return best;
}

int runStack(const FilterModule& module, const RenderOptions& options) {
    std::error_code code;
    if (std::filesystem::is_directory(options.output, code)) {
        reportFailure(options.output, "is a directory (--stack writes one PNG)");
        return kExitFailed;
    }
    std::string replaced;
    const std::string overwritten = overwrittenInput(options.inputs, {options.output}, &replaced);
    if (!overwritten.empty()) {
        reportFailure(replaced, overwritten + "; the PNG would replace it");
        return kExitFailed;
    }
    Colour background = kStackBackground;
    if (!options.background.empty() && !parseColour(options.background, false, &background)) {
        reportFailure("--background", "expected #RRGGBB, got \"" + options.background + "\"");
        return kExitUsage;
    }
    std::vector<StackLayer> layers(options.inputs.size());
    int32_t unknown = 0;
    for (size_t i = 0; i < layers.size(); ++i) {
        StackLayer& layer = layers[i];
        layer.input = options.inputs[i];
        layer.role = layerRole(layer.input, unknown);
        if (std::strcmp(layer.role.name, "unknown") == 0) {
            ++unknown;
        }
        layer.colour = layer.role.colour;
        layer.unit = 25.4;
        layer.empty = false;
        layer.extents = {0, 0, 0, 0};
        layer.placement = {0, 0, 0, 0, 0};
        layer.rowsReceived = 0;
        layer.ok = false;
    }
    std::string error;
    if (!applyLayerColours(options, &layers, &error)) {
        std::fprintf(stderr, "gerberhost: %s (see gerberhost --help)\n", error.c_str());
        return kExitUsage;
    }
    const int32_t count = static_cast<int32_t>(layers.size());
    const int32_t files = std::max(1, std::min(options.jobs, count));
    const int32_t cores = static_cast<int32_t>(std::thread::hardware_concurrency());
    if (files > 1) {
        vecSetPaintThreads(std::max(1, cores / files));
    }
    Progress progress("stack", count, count > 1 && progressWanted(options.quiet));
    // Failures are reported once the progress line is gone.
    auto reportLayers = [&]() {
        const bool failed = std::any_of(layers.begin(), layers.end(),
                                        [](const StackLayer& layer) { return !layer.ok; });
        if (failed) {
            progress.finish();
        }
        for (const StackLayer& layer : layers) {
            if (!layer.ok) {
                reportFailure(layer.input, layer.reason);
            }
        }
        return failed;
    };
    auto fail = [&](const std::string& reason) {
        progress.finish();
        reportFailure(outputName(options.output), reason);
        return kExitFailed;
    };

    // First every layer's extents, then their union and the grid.
    runParallel(count, options.jobs, [&](int32_t i) {
        StackLayer* layer = &layers[static_cast<size_t>(i)];
        progress.started(layer->input);
        measureLayer(module, layer);
        progress.finished(layer->input, false);
    });
    if (reportLayers()) {
        return kExitFailed;
    }
    StackExtents all{0, 0, 0, 0};
    bool any = false;
    for (const StackLayer& layer : layers) {
        if (layer.empty) {
            continue;
        }
        const StackExtents& e = layer.extents;
        all = any ? StackExtents{std::min(all.minX, e.minX), std::min(all.minY, e.minY),
                                 std::max(all.maxX, e.maxX), std::max(all.maxY, e.maxY)}
                  : e;
        any = true;
    }
    if (!any) {
        return fail("no layer of the stack draws anything");
    }
    StackGrid grid{};
    if (!chooseGrid(options, all, &grid, &error)) {
        return fail(error);
    }
    const std::string pixels =
        std::to_string(grid.width) + " x " + std::to_string(grid.height) + " pixels";
    std::vector<uint8_t> image;
    if (static_cast<double>(grid.width) * grid.height * 3 > static_cast<double>(image.max_size())) {
        return fail("cannot render " + pixels + ": too large");
    }
    try {
        image.assign(static_cast<size_t>(grid.width) * static_cast<size_t>(grid.height) * 3, 0);
    } catch (const std::exception&) {
        return fail("cannot render " + pixels + ": " + statusMessage(kStatusNoMemory));
    }
    for (size_t i = 0; i < image.size(); i += 3) {
        image[i] = background.blue;
        image[i + 1] = background.green;
        image[i + 2] = background.red;
    }

    // Then each layer's raster; layers are composited in the order given as
    // soon as every layer below them is, and their coverage let go.
    std::mutex compositing;
    std::vector<uint8_t> rendered(layers.size(), 0);
    size_t next = 0;
    auto compositeReady = [&]() {
        while (next < layers.size() && rendered[next] && layers[next].ok) {
            compositeLayer(grid, layers[next], &image);
            std::vector<uint8_t>().swap(layers[next].coverage);
            ++next;
        }
    };
    runParallel(count, options.jobs, [&](int32_t i) {
        StackLayer* layer = &layers[static_cast<size_t>(i)];
        progress.started(layer->input);
        if (!layer->empty) {
            layer->placement = placeLayer(grid, layer->extents);
            renderLayer(module, options.dpi, layer);
        }
        progress.finished(layer->input);
        std::lock_guard<std::mutex> lock(compositing);
        rendered[static_cast<size_t>(i)] = 1;
        compositeReady();
    });
    if (reportLayers()) {
        return kExitFailed;
    }
    // Writing a large picture takes a while: the line names it meanwhile.
    progress.started(options.output);
    if (!writeImage(options.output, grid, options.dpi, options.compression, image, &error)) {
        return fail(error);
    }
    progress.finish();
    // Standard output carries the image itself.
    if (!options.quiet && options.output != "-") {
        printResult("wrote %s (%d x %d pixels, %d layers)\n", options.output.c_str(),
                    static_cast<int>(grid.width), static_cast<int>(grid.height),
                    static_cast<int>(count));
    }
    return kExitOk;
}
