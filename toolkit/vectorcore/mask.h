// The painter's own rasteriser: the exact area of closed contours within each
// pixel of a window of the bitmap, laid over the bitmap in one colour.
//
// Each edge adds its signed area to the cells it crosses, row by row; a
// running sum along a row then gives every pixel's winding weighted by the
// share of it the contours cover: exact for contours that do not overlap
// themselves or each other. Parts whose contours may (the stroke of a
// polyline folds over itself at its joins) are sampled instead: on sixteen
// lines a pixel row, the stretches inside the part by its rule are found
// exactly, all such parts of the object joined, and their lengths added up.
// Parts are joined by each pixel taking the largest coverage one gives it.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/pixelcore.h"

namespace vecpaint {

class Layered;

enum class FillRule : uint8_t { kNonZero, kEvenOdd };

class Mask {
public:
    // Starts an object over the window [x, x + width) x [y, y + height) of
    // image pixels (rows from the top); nothing outside it is touched.
    void begin(int32_t x, int32_t y, int32_t width, int32_t height);

    // Starts a part: contours filled together by the rule, their area summed
    // or, when `sampled`, their inside sampled line by line.
    void beginPart(FillRule rule, bool sampled = false);
    // Starts a contour of the part at (x, y), image pixels; contours close by
    // themselves.
    void moveTo(double x, double y);
    void lineTo(double x, double y) {
        if (!(x - x == 0.0 && y - y == 0.0)) {  // infinite or not a number
            finite_ = false;
            return;
        }
        points_.push_back(x);
        points_.push_back(y);
        Part& part = parts_.back();
        part.top = y < part.top ? y : part.top;
        part.bottom = y > part.bottom ? y : part.bottom;
    }

    // Whether every point so far was finite.
    bool finite() const { return finite_; }
    // Whether the object has a part with a contour.
    bool empty() const { return contours_.empty(); }

    // Lays the coverage of the parts over the bitmap in `colour` (0x00BBGGRR)
    // and forgets them; the window stays for the next parts.
    void blend(BitmapRecord* bitmap, uint32_t colour);

    // Lays what follows under what a front-to-back tile holds instead of
    // over the bitmap (null: over the bitmap again).
    void layUnder(Layered* layered) { layered_ = layered; }

    // Lays width x height coverage levels (0 to 255, rows from the top,
    // `stride` apart) whose first is image pixel (x, y) over the bitmap in
    // `colour`, as far as they lie in the window.
    void blendCoverage(BitmapRecord* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                       const uint8_t* coverage, int32_t stride, uint32_t colour) const;

private:
    struct Part {
        uint32_t firstContour;
        FillRule rule;
        bool sampled;
        double top;  // image rows the part's points span
        double bottom;
    };

    // An edge of a sampled part in strip coordinates, top to bottom.
    struct Edge {
        double x;  // at the top
        double top;
        double bottom;
        double dxdy;
        int32_t dir;
        uint32_t part;
    };

    void edge(double x0, double y0, double x1, double y1, float dir);
    void line(double x0, double y0, double x1, double y1, float dir);
    void span(int32_t row, double a, double b, float weight);
    void sample();
    void resolve(FillRule rule, int32_t firstRow, int32_t lastRow);
    template <typename Lay>
    void layRow(float* row, int32_t first, int32_t lastPixel, FillRule rule, const Lay& lay) const;
    uint8_t* pixelAt(int32_t y, int32_t x) const;
    void blendStrip(BitmapRecord* bitmap);

    int32_t x_ = 0;  // window
    int32_t y_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool finite_ = true;
    const BitmapRecord* direct_ = nullptr;  // resolved straight into this bitmap
    uint32_t bgr_[3] = {0, 0, 0};           // the colour being laid
    float layColour_[3] = {0.0f, 0.0f, 0.0f};
    Layered* layered_ = nullptr;
    std::vector<double> points_;      // x, y pairs
    std::vector<uint32_t> contours_;  // first point (pair index) of each contour
    std::vector<Part> parts_;

    // One strip of rows of the window at a time: its top row, its rows.
    int32_t stripTop_ = 0;
    int32_t stripRows_ = 0;
    std::vector<float> cells_;         // (width + 2) per row, zero between uses
    std::vector<int32_t> cellsFirst_;  // per row: first and last cell touched
    std::vector<int32_t> cellsLast_;
    std::vector<uint8_t> coverage_;       // width per row, zero between uses
    std::vector<int32_t> coverageFirst_;  // per row: first and last pixel covered
    std::vector<int32_t> coverageLast_;
    std::vector<Edge> edges_;  // of the sampled parts, in the strip
    std::vector<uint32_t> active_;
    struct Crossing {
        uint32_t part;
        double x;
        int32_t dir;
    };
    std::vector<Crossing> crossings_;
    std::vector<std::pair<double, double>> inside_;  // stretches of one line
};

}  // namespace vecpaint
