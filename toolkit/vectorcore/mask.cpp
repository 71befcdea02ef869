// The painter's own rasteriser (mask.h). An edge's signed area goes into the
// cells of the rows it crosses the way outline font rasterisers accumulate
// it: a running sum along the row is then the covered share of each pixel.
// Windows larger than a strip of about a quarter million cells are done strip
// by strip, so the cells of one thread stay small whatever the object.
#include "mask.h"

#include "canvas.h"
#include "layered.h"
#include "numbers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace {

constexpr int32_t kStripCells = 1 << 18;

// One channel of an opaque colour laid over `under` by coverage a of 255:
// (colour a + under (255 - a)) / 255 rounded to the nearest level, the
// division as (t + t / 256) / 256, exact over the whole range.
inline uint8_t blendChannel(uint32_t colour, uint32_t a, uint32_t under) {
    const uint32_t t = colour * a + under * (255 - a) + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// Lays the colour (blue, green, red) over one pixel by coverage a.
inline void blendPixel(uint8_t* pixel, uint32_t a, const uint32_t* bgr) {
    if (a == 255) {
        pixel[0] = static_cast<uint8_t>(bgr[0]);
        pixel[1] = static_cast<uint8_t>(bgr[1]);
        pixel[2] = static_cast<uint8_t>(bgr[2]);
    } else if (a != 0) {
        pixel[0] = blendChannel(bgr[0], a, pixel[0]);
        pixel[1] = blendChannel(bgr[1], a, pixel[1]);
        pixel[2] = blendChannel(bgr[2], a, pixel[2]);
    }
}

// Lays the colour over `count` pixels `step` bytes apart by coverage a.
inline void blendRun(uint8_t* pixel, int32_t step, int32_t count, uint32_t a, const uint32_t* bgr) {
    if (a == 0) {
        return;
    }
    if (a == 255) {
        const uint8_t b = static_cast<uint8_t>(bgr[0]), g = static_cast<uint8_t>(bgr[1]),
                      r = static_cast<uint8_t>(bgr[2]);
        for (int32_t i = 0; i < count; ++i, pixel += step) {
            pixel[0] = b;
            pixel[1] = g;
            pixel[2] = r;
        }
        return;
    }
    for (int32_t i = 0; i < count; ++i, pixel += step) {
        blendPixel(pixel, a, bgr);
    }
}

inline uint8_t alphaOf(float sum, vecpaint::FillRule rule) {
    float share = sum < 0.0f ? -sum : sum;
    if (rule == vecpaint::FillRule::kEvenOdd && share > 1.0f) {
        share -= 2.0f * static_cast<float>(static_cast<int32_t>(share * 0.5f));
        share = share > 1.0f ? 2.0f - share : share;
    }
    return share >= 1.0f ? 255 : static_cast<uint8_t>(share * 255.0f + 0.5f);
}

}  // namespace

namespace vecpaint {

void Mask::begin(int32_t x, int32_t y, int32_t width, int32_t height) {
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    finite_ = true;
    points_.clear();
    contours_.clear();
    parts_.clear();
}

void Mask::beginPart(FillRule rule, bool sampled) {
    parts_.push_back({static_cast<uint32_t>(contours_.size()), rule, sampled, HUGE_VAL, -HUGE_VAL});
}

void Mask::moveTo(double x, double y) {
    if (parts_.empty()) {
        beginPart(FillRule::kNonZero);
    }
    contours_.push_back(static_cast<uint32_t>(points_.size() / 2));
    lineTo(x, y);
}

// One edge in strip coordinates (x from the window's left, y from the
// strip's top): cut to the strip's rows; left of the window it still adds
// its winding to every pixel of the rows it spans, as an edge along the
// window's left side; right of the window it adds nothing.
void Mask::edge(double x0, double y0, double x1, double y1, float dir) {
    const double rows = stripRows_;
    if (!(y1 > 0.0) || !(y0 < rows)) {
        return;
    }
    const double w = width_;
    if (x0 >= w && x1 >= w) {
        return;
    }
    const double dxdy = (x1 - x0) / (y1 - y0);
    if (!std::isfinite(dxdy)) {
        return;  // points too far apart to subtract: nothing of it is near
    }
    if (y0 < 0.0) {
        x0 -= y0 * dxdy;
        y0 = 0.0;
    }
    if (y1 > rows) {
        x1 -= (y1 - rows) * dxdy;
        y1 = rows;
    }
    if (!(y1 > y0)) {
        return;
    }
    const bool inside0 = x0 >= 0.0 && x0 <= w;
    const bool inside1 = x1 >= 0.0 && x1 <= w;
    if (inside0 && inside1) {
        line(x0, y0, x1, y1, dir);
        return;
    }
    if (x0 <= 0.0 && x1 <= 0.0) {
        line(0.0, y0, 0.0, y1, dir);
        return;
    }
    // The edge crosses a side of the window: in pieces between the crossings.
    double ys[4] = {y0, 0.0, 0.0, y1};
    int32_t count = 1;
    for (const double side : {0.0, w}) {
        if ((x0 - side) * (x1 - side) < 0.0) {
            ys[count++] = y0 + (side - x0) / (x1 - x0) * (y1 - y0);
        }
    }
    if (count == 3 && ys[2] < ys[1]) {
        std::swap(ys[1], ys[2]);
    }
    ys[count++] = y1;
    const auto xAt = [&](double y) { return x0 + (y - y0) * dxdy; };
    for (int32_t i = 0; i + 1 < count; ++i) {
        const double top = greater(y0, lesser(y1, ys[i]));
        const double bottom = greater(y0, lesser(y1, ys[i + 1]));
        if (!(bottom > top)) {
            continue;
        }
        const double middle = xAt(0.5 * (top + bottom));
        if (middle < 0.0) {
            line(0.0, top, 0.0, bottom, dir);
        } else if (middle <= w) {
            line(greater(0.0, lesser(w, xAt(top))), top, greater(0.0, lesser(w, xAt(bottom))),
                 bottom, dir);
        }
    }
}

// The integer below or above a number that is not negative.
inline int32_t below(double x) {
    return static_cast<int32_t>(x);
}
inline int32_t above(double x) {
    const int32_t i = static_cast<int32_t>(x);
    return i < x ? i + 1 : i;
}

// An edge within the strip, top to bottom, x within [0, width]: its signed
// area in each row's cells.
void Mask::line(double x0, double y0, double x1, double y1, float dir) {
    const double w = width_;
    if (!(x0 >= 0.0 && x0 <= w && x1 >= 0.0 && x1 <= w) || !(y1 - y0 >= 1e-9)) {
        return;  // off the window by rounding (or not a number); or too short to
                 // cover anything that rounds to a level
    }
    const double dxdy = (x1 - x0) / (y1 - y0);
    const double right = width_;
    const int32_t stride = width_ + 2;
    const int32_t first = below(y0);
    const int32_t end = std::min(stripRows_, above(y1));
    double x = x0;
    for (int32_t y = first; y < end; ++y) {
        const double dy = lesser(y + 1.0, y1) - greater(static_cast<double>(y), y0);
        const double next = y + 1 >= end ? x1 : greater(0.0, lesser(right, x + dxdy * dy));
        const double d = dy * dir;
        const double low = lesser(x, next);
        const double high = greater(x, next);
        const int32_t lowCell = below(low);
        const int32_t highCell = above(high);
        const double lowFloor = lowCell;
        float* row = cells_.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
        if (highCell <= lowCell + 1) {
            const double within = 0.5 * (x + next) - lowFloor;
            row[lowCell] += static_cast<float>(d - d * within);
            row[lowCell + 1] += static_cast<float>(d * within);
        } else {
            const double s = 1.0 / (high - low);
            const double lowPart = low - lowFloor;
            const double a0 = 0.5 * s * (1.0 - lowPart) * (1.0 - lowPart);
            const double highPart = high - highCell + 1.0;
            const double am = 0.5 * s * highPart * highPart;
            row[lowCell] += static_cast<float>(d * a0);
            if (highCell == lowCell + 2) {
                row[lowCell + 1] += static_cast<float>(d * (1.0 - a0 - am));
            } else {
                const double a1 = s * (1.5 - lowPart);
                row[lowCell + 1] += static_cast<float>(d * (a1 - a0));
                const float middle = static_cast<float>(d * s);
                for (int32_t cell = lowCell + 2; cell < highCell - 1; ++cell) {
                    row[cell] += middle;
                }
                const double a2 = a1 + (highCell - lowCell - 3) * s;
                row[highCell - 1] += static_cast<float>(d * (1.0 - a2 - am));
            }
            row[highCell] += static_cast<float>(d * am);
        }
        int32_t& firstCell = cellsFirst_[static_cast<size_t>(y)];
        int32_t& lastCell = cellsLast_[static_cast<size_t>(y)];
        firstCell = lowCell < firstCell ? lowCell : firstCell;
        lastCell = highCell + 1 > lastCell ? highCell + 1 : lastCell;
        x = next;
    }
}

// Adds a stretch [a, b] of one sampling line of a row to the row's cells,
// each pixel getting the length of it that lies in the pixel, times weight.
void Mask::span(int32_t row, double a, double b, float weight) {
    a = greater(0.0, a);
    b = lesser(static_cast<double>(width_), b);
    if (!(b > a)) {
        return;
    }
    float* cells = cells_.data() + static_cast<size_t>(row) * static_cast<size_t>(width_ + 2);
    const int32_t ia = below(a), ib = below(b);
    const double fa = a - ia, fb = b - ib;
    cells[ia] += static_cast<float>(weight * (1.0 - fa));
    cells[ia + 1] += static_cast<float>(weight * fa);
    cells[ib] -= static_cast<float>(weight * (1.0 - fb));
    cells[ib + 1] -= static_cast<float>(weight * fb);
    int32_t& first = cellsFirst_[static_cast<size_t>(row)];
    int32_t& last = cellsLast_[static_cast<size_t>(row)];
    first = ia < first ? ia : first;
    last = ib + 1 > last ? ib + 1 : last;
}

// The sampled parts of the strip: on each sampling line, what lies inside
// any of them by its rule, added to the cells.
void Mask::sample() {
    constexpr int32_t kLines = 16;
    std::sort(edges_.begin(), edges_.end(),
              [](const Edge& a, const Edge& b) { return a.top < b.top; });
    active_.clear();
    size_t next = 0;
    int32_t firstRow = stripRows_, lastRow = -1;
    for (int32_t row = 0; row < stripRows_; ++row) {
        for (int32_t line = 0; line < kLines; ++line) {
            const double y = row + (line + 0.5) / kLines;
            while (next < edges_.size() && edges_[next].top <= y) {
                active_.push_back(static_cast<uint32_t>(next++));
            }
            active_.erase(std::remove_if(active_.begin(), active_.end(),
                                         [&](uint32_t e) { return edges_[e].bottom <= y; }),
                          active_.end());
            if (active_.empty()) {
                if (next == edges_.size()) {
                    row = stripRows_;  // nothing further down
                    break;
                }
                continue;
            }
            // Each part's crossings of the line in order, and the stretches
            // inside it by its rule.
            crossings_.clear();
            for (const uint32_t e : active_) {
                const Edge& edge = edges_[e];
                crossings_.push_back({edge.part, edge.x + (y - edge.top) * edge.dxdy, edge.dir});
            }
            std::sort(crossings_.begin(), crossings_.end(),
                      [](const Crossing& a, const Crossing& b) {
                          return a.part != b.part ? a.part < b.part : a.x < b.x;
                      });
            inside_.clear();
            for (size_t i = 0; i < crossings_.size();) {
                const uint32_t part = crossings_[i].part;
                const bool evenOdd = parts_[part].rule == FillRule::kEvenOdd;
                int32_t winding = 0;
                double start = 0.0;
                for (; i < crossings_.size() && crossings_[i].part == part; ++i) {
                    const bool was = evenOdd ? (winding & 1) != 0 : winding != 0;
                    winding += crossings_[i].dir;
                    const bool is = evenOdd ? (winding & 1) != 0 : winding != 0;
                    if (!was && is) {
                        start = crossings_[i].x;
                    } else if (was && !is) {
                        inside_.emplace_back(start, crossings_[i].x);
                    }
                }
            }
            std::sort(inside_.begin(), inside_.end());
            double a = 0.0, b = -HUGE_VAL;
            for (const auto& stretch : inside_) {
                if (stretch.first > b) {
                    if (b > a) {
                        span(row, a, b, 1.0f / kLines);
                    }
                    a = stretch.first;
                }
                b = greater(b, stretch.second);
            }
            if (b > a) {
                span(row, a, b, 1.0f / kLines);
            }
            firstRow = row < firstRow ? row : firstRow;
            lastRow = row > lastRow ? row : lastRow;
        }
    }
    if (lastRow >= 0) {
        resolve(FillRule::kNonZero, firstRow, lastRow);
    }
    edges_.clear();
}

// Walks a row of cells from the first one an edge touched, summing them
// into coverage: between the cells edges touched the coverage stays the
// same, so `lay(x, count, alpha)` gets each stretch of one coverage, out to
// the window's right side. The cells are left zero.
template <typename Lay>
void Mask::layRow(float* row, int32_t first, int32_t lastPixel, FillRule rule,
                  const Lay& lay) const {
    float sum = 0.0f;
    uint8_t alpha = 0;
    int32_t x = first;
    while (x <= lastPixel) {
        const float cell = row[x];
        if (cell != 0.0f) {
            sum += cell;
            row[x] = 0.0f;
            alpha = alphaOf(sum, rule);
            lay(x, 1, alpha);
            ++x;
            continue;
        }
        int32_t end = x + 1;
        while (end <= lastPixel && row[end] == 0.0f) {
            ++end;
        }
        lay(x, end - x, alpha);
        x = end;
    }
    lay(lastPixel + 1, width_ - 1 - lastPixel, alpha);
}

// The part's coverage of rows [firstRow, lastRow] of the strip, joined into
// the strip's coverage, or laid straight over the bitmap in the colour when
// the object has no other part; the cells are left zero.
void Mask::resolve(FillRule rule, int32_t firstRow, int32_t lastRow) {
    const int32_t stride = width_ + 2;
    const bool direct = direct_ != nullptr;
    const int32_t step = direct ? direct_->bitsPerPixel / 8 : 0;
    for (int32_t y = firstRow; y <= lastRow; ++y) {
        const size_t r = static_cast<size_t>(y);
        const int32_t first = cellsFirst_[r];
        const int32_t last = cellsLast_[r];
        if (first > last) {
            continue;
        }
        float* row = cells_.data() + r * static_cast<size_t>(stride);
        const int32_t lastPixel = std::min(last, width_ - 1);
        if (direct && layered_ != nullptr) {
            const int32_t imageRow = y_ + stripTop_ + y;
            layRow(row, first, lastPixel, rule, [&](int32_t x, int32_t count, uint8_t a) {
                layered_->layRun(x_ + x, imageRow, count, a, layColour_);
            });
        } else if (direct) {
            uint8_t* pixels = pixelAt(y, 0);
            layRow(row, first, lastPixel, rule, [&](int32_t x, int32_t count, uint8_t a) {
                blendRun(pixels + static_cast<size_t>(x) * static_cast<size_t>(step), step, count,
                         a, bgr_);
            });
        } else {
            uint8_t* coverage = coverage_.data() + r * static_cast<size_t>(width_);
            float sum = 0.0f;
            uint8_t alpha = 0;
            for (int32_t x = first; x <= lastPixel; ++x) {
                const float cell = row[x];
                if (cell != 0.0f) {
                    sum += cell;
                    row[x] = 0.0f;
                    alpha = alphaOf(sum, rule);
                }
                coverage[x] = std::max(coverage[x], alpha);
            }
            int32_t covered = lastPixel;
            if (alpha != 0 && lastPixel + 1 < width_) {
                for (int32_t x = lastPixel + 1; x < width_; ++x) {
                    coverage[x] = std::max(coverage[x], alpha);
                }
                covered = width_ - 1;
            }
            coverageFirst_[r] = std::min(coverageFirst_[r], first);
            coverageLast_[r] = std::max(coverageLast_[r], covered);
        }
        for (int32_t x = std::max(first, lastPixel + 1); x <= last; ++x) {
            row[x] = 0.0f;
        }
        cellsFirst_[r] = INT32_MAX;
        cellsLast_[r] = -1;
    }
}

// The bitmap pixel at column x of strip row y (rows are stored bottom-up).
uint8_t* Mask::pixelAt(int32_t y, int32_t x) const {
    return bitmapRow(direct_, y_ + stripTop_ + y) +
           static_cast<size_t>(x_ + x) * static_cast<size_t>(direct_->bitsPerPixel / 8);
}

void Mask::blendStrip(BitmapRecord* bitmap) {
    const int32_t step = bitmap->bitsPerPixel / 8;
    const BitmapRecord* saved = direct_;
    direct_ = bitmap;
    for (int32_t y = 0; y < stripRows_; ++y) {
        const size_t r = static_cast<size_t>(y);
        const int32_t first = coverageFirst_[r];
        const int32_t last = coverageLast_[r];
        if (first > last) {
            continue;
        }
        uint8_t* coverage = coverage_.data() + r * static_cast<size_t>(width_);
        if (layered_ != nullptr) {
            const int32_t imageRow = y_ + stripTop_ + y;
            for (int32_t x = first; x <= last; ++x) {
                layered_->layRun(x_ + x, imageRow, 1, coverage[x], layColour_);
                coverage[x] = 0;
            }
            coverageFirst_[r] = INT32_MAX;
            coverageLast_[r] = -1;
            continue;
        }
        uint8_t* pixel = pixelAt(y, first);
        for (int32_t x = first; x <= last; ++x, pixel += step) {
            blendPixel(pixel, coverage[x], bgr_);
            coverage[x] = 0;
        }
        coverageFirst_[r] = INT32_MAX;
        coverageLast_[r] = -1;
    }
    direct_ = saved;
}

void Mask::blendCoverage(BitmapRecord* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                         const uint8_t* coverage, int32_t stride, uint32_t colour) const {
    const uint32_t bgr[3] = {(colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF};
    const int32_t left = std::max(x, x_), right = std::min(x + width, x_ + width_);
    const int32_t top = std::max(y, y_), bottom = std::min(y + height, y_ + height_);
    if (layered_ != nullptr) {
        const float levels[3] = {static_cast<float>(bgr[0]), static_cast<float>(bgr[1]),
                                 static_cast<float>(bgr[2])};
        for (int32_t row = top; row < bottom; ++row) {
            const uint8_t* level = coverage + static_cast<size_t>((row - y) * stride + (left - x));
            for (int32_t column = left; column < right; ++column, ++level) {
                layered_->layRun(column, row, 1, *level, levels);
            }
        }
        return;
    }
    const size_t step = static_cast<size_t>(bitmap->bitsPerPixel / 8);
    for (int32_t row = top; row < bottom; ++row) {
        const uint8_t* levels = coverage + static_cast<size_t>((row - y) * stride + (left - x));
        uint8_t* pixel = bitmapRow(bitmap, row) + static_cast<size_t>(left) * step;
        for (int32_t column = left; column < right; ++column, ++levels, pixel += step) {
            blendPixel(pixel, *levels, bgr);
        }
    }
}

void Mask::blend(BitmapRecord* bitmap, uint32_t colour) {
    if (contours_.empty() || width_ <= 0 || height_ <= 0) {
        points_.clear();
        contours_.clear();
        parts_.clear();
        return;
    }
    const int32_t rows = std::max(1, std::min(height_, kStripCells / (width_ + 2)));
    const size_t cells = static_cast<size_t>(width_ + 2) * static_cast<size_t>(rows);
    if (cells_.size() < cells) {
        cells_.resize(cells, 0.0f);
    }
    if (coverage_.size() < static_cast<size_t>(width_) * static_cast<size_t>(rows)) {
        coverage_.resize(static_cast<size_t>(width_) * static_cast<size_t>(rows), 0);
    }
    if (cellsFirst_.size() < static_cast<size_t>(rows)) {
        cellsFirst_.resize(static_cast<size_t>(rows), INT32_MAX);
        cellsLast_.resize(static_cast<size_t>(rows), -1);
        coverageFirst_.resize(static_cast<size_t>(rows), INT32_MAX);
        coverageLast_.resize(static_cast<size_t>(rows), -1);
    }
    bgr_[0] = (colour >> 16) & 0xFF;  // the colour is 0x00BBGGRR
    bgr_[1] = (colour >> 8) & 0xFF;
    bgr_[2] = colour & 0xFF;
    for (int channel = 0; channel < 3; ++channel) {
        layColour_[channel] = static_cast<float>(bgr_[channel]);
    }
    // One part, or only sampled parts (which are sampled together): laid
    // straight over the bitmap.
    bool alone = true;
    for (size_t p = 1; p < parts_.size() && alone; ++p) {
        alone = parts_[p].sampled && parts_[0].sampled;
    }
    direct_ = alone ? bitmap : nullptr;
    const size_t pointCount = points_.size() / 2;
    for (stripTop_ = 0; stripTop_ < height_; stripTop_ += rows) {
        stripRows_ = std::min(rows, height_ - stripTop_);
        const double top = static_cast<double>(y_) + stripTop_;
        for (size_t p = 0; p < parts_.size(); ++p) {
            const Part& part = parts_[p];
            const double partTop = part.top - top;
            const double partBottom = part.bottom - top;
            if (!(partBottom > 0.0) || !(partTop < stripRows_)) {
                continue;
            }
            const uint32_t lastContour = p + 1 < parts_.size()
                                             ? parts_[p + 1].firstContour
                                             : static_cast<uint32_t>(contours_.size());
            for (uint32_t c = part.firstContour; c < lastContour; ++c) {
                const size_t begin = contours_[c];
                const size_t end = c + 1 < contours_.size() ? contours_[c + 1] : pointCount;
                for (size_t i = begin; i < end; ++i) {
                    const size_t j = i + 1 < end ? i + 1 : begin;
                    double ax = points_[2 * i] - x_, ay = points_[2 * i + 1] - top;
                    double bx = points_[2 * j] - x_, by = points_[2 * j + 1] - top;
                    if (ay == by) {
                        continue;
                    }
                    float dir = 1.0f;
                    if (ay > by) {
                        std::swap(ax, bx);
                        std::swap(ay, by);
                        dir = -1.0f;
                    }
                    if (part.sampled) {
                        const double dxdy = (bx - ax) / (by - ay);
                        if (by > 0.0 && ay < stripRows_ && std::isfinite(dxdy)) {
                            edges_.push_back({ax, ay, by, dxdy, static_cast<int32_t>(dir),
                                              static_cast<uint32_t>(p)});
                        }
                    } else {
                        edge(ax, ay, bx, by, dir);
                    }
                }
            }
            if (part.sampled) {
                continue;
            }
            const int32_t firstRow = static_cast<int32_t>(greater(0.0, floorOf(partTop)));
            const int32_t lastRow =
                static_cast<int32_t>(lesser(stripRows_ - 1.0, ceilOf(partBottom)));
            resolve(part.rule, firstRow, lastRow);
        }
        if (!edges_.empty()) {
            sample();
        }
        if (direct_ == nullptr) {
            blendStrip(bitmap);
        }
    }
    direct_ = nullptr;
    points_.clear();
    contours_.clear();
    parts_.clear();
}

}  // namespace vecpaint
