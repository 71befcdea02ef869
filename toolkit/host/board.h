// gerberhost's whole-board pictures: colours and layer roles, the recolouring
// of the module's bitmap, layers placed in one pixel grid and composited, and
// the progress line of long batches.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// ---- layercolours.cpp -----------------------------------------------------------
// A colour with its opacity, 0 transparent to 255 opaque.
struct Colour {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t alpha;
};

// "#RRGGBB" (opaque) or, when `withAlpha`, also "#RRGGBBAA"; hex digits in
// either case.
bool parseColour(const std::string& text, bool withAlpha, Colour* colour);
// "#rrggbb", with "aa" added when the colour is not opaque.
std::string colourText(const Colour& colour);

// What a Gerber file of a board is, as its name tells.
struct LayerRole {
    const char* name;  // "top copper", "top solder mask", ..., "unknown"
    Colour colour;     // its colour in a stacked picture
    bool openings;     // a solder mask: the file's dark areas are holes in it
};

// The role of a file by the usual naming conventions (KiCad's *-F_Cu.gbr,
// the *.gtl family, ...); files of no known role take "unknown" with a colour
// that depends on `unknownIndex`, so that several such layers differ.
LayerRole layerRole(const std::string& path, int32_t unknownIndex);

// The module's raster: black where nothing is drawn, red 200 where a dark
// object is, anti-aliased edges in between. How much of a pixel is drawn,
// 0 to 255, from its pixel in B, G, R order.
inline uint8_t drawnCoverage(const uint8_t* bgr) {
    unsigned red = bgr[2];
    return static_cast<uint8_t>(red >= 200 ? 255 : (red * 255 + 100) / 200);
}

// The module's two colours turned into others: what is drawn becomes
// `foreground`, the rest `background`, edges blended between them.
struct Recolour {
    bool active;
    Colour background;
    Colour foreground;
};
// One row of `width` pixels, B, G, R order in and out.
void recolourRow(const Recolour& recolour, const uint8_t* in, uint8_t* out, int32_t width);

// ---- stack.cpp ------------------------------------------------------------------
// The pixel grid of a stacked picture: drawing millimetres to pixels with one
// scale, the centre of the union of the layers' extents at the grid's centre,
// y up, the way the module maps one drawing into its bitmap.
struct StackGrid {
    int32_t width;
    int32_t height;
    double scale;    // pixels per millimetre
    double centreX;  // millimetres
    double centreY;
};

// Extents in millimetres.
struct StackExtents {
    double minX;
    double minY;
    double maxX;
    double maxY;
};

// Where a layer's own bitmap goes in the grid, and the size to ask the module
// for, so that the module's fit of the layer's extents into that bitmap puts
// them where the grid has them. `error` is the largest distance, in pixels,
// between where an edge of the extents lands and where the grid has it.
struct StackPlacement {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    double error;
};

StackPlacement placeLayer(const StackGrid& grid, const StackExtents& extents);

// ---- progress.cpp ---------------------------------------------------------------
// Whether a progress line is wanted: standard error is a terminal and the
// user did not ask for quiet.
bool progressWanted(bool quiet);

// One line on standard error, rewritten in place with a carriage return:
// files done of the total, the file being worked on, the time since the start.
// Safe to call from several threads; the line is cleared by finish() and on
// destruction. Does nothing when not enabled.
class Progress {
public:
    Progress(const std::string& verb, int32_t total, bool enabled);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void started(const std::string& file);
    // The file is no longer at work; `counts` says whether it is one of the
    // files done (a first pass over the files does not count).
    void finished(const std::string& file, bool counts = true);
    // Clears the line and stops; further calls do nothing.
    void finish();

private:
    void drawLocked();
    void tick();

    std::string verb_;
    int32_t total_;
    int32_t done_;
    bool enabled_;
    bool stopping_;
    std::vector<std::string> current_;  // files in progress, oldest first
    size_t shown_;                      // characters of the line on the terminal
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread ticker_;
};
