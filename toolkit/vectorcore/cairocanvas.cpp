// The painter's canvas on cairo: a bounded image surface per tile, loaded from
// and stored back to the 24- or 32-bit bottom-up bitmap.
#include <cairo.h>
#include <emmintrin.h>

#include <cstring>
#include <new>

#include "canvas.h"

namespace vecpaint {

struct Canvas {
    BitmapRecord* bitmap;
    int32_t x;  // tile origin in image pixels, y from the top
    int32_t y;
    int32_t width;
    int32_t height;
    cairo_surface_t* surface;
    cairo_t* cairo;
};

// Each thread's surfaces for coverage: one for fills, one for strokes, kept
// clear between figures.
struct CoverageCanvas {
    uint8_t* rows[2];
    cairo_surface_t* surface[2];
    cairo_t* cairo[2];
};

}  // namespace vecpaint

using namespace vecpaint;

// Sides of a thread's coverage surfaces: figures within them (and away from
// every tile edge) are rasterised there, larger ones on surfaces of their own.
constexpr int32_t kCoverageSide = 256;

// The bitmap row that holds image row `imageRow` (rows are stored bottom-up).
static uint8_t* bitmapRow(const BitmapRecord* bitmap, int32_t imageRow) {
    const int32_t row = bitmap->height - 1 - imageRow;
    return bitmap->pixels + static_cast<size_t>(row) * static_cast<size_t>(bitmap->bytesPerRow);
}

static void loadTile(Canvas* canvas) {
    cairo_surface_flush(canvas->surface);
    uint8_t* data = cairo_image_surface_get_data(canvas->surface);
    const int stride = cairo_image_surface_get_stride(canvas->surface);
    const int32_t step = canvas->bitmap->bitsPerPixel / 8;
    for (int32_t row = 0; row < canvas->height; ++row) {
        const uint8_t* source = bitmapRow(canvas->bitmap, canvas->y + row) +
                                static_cast<size_t>(canvas->x) * static_cast<size_t>(step);
        uint32_t* target = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(row) * stride);
        for (int32_t column = 0; column < canvas->width; ++column, source += step) {
            target[column] = 0xFF000000u | (uint32_t{source[2]} << 16) |
                             (uint32_t{source[1]} << 8) | uint32_t{source[0]};
        }
    }
    cairo_surface_mark_dirty(canvas->surface);
}

static void storeTile(Canvas* canvas) {
    cairo_surface_flush(canvas->surface);
    const uint8_t* data = cairo_image_surface_get_data(canvas->surface);
    const int stride = cairo_image_surface_get_stride(canvas->surface);
    const int32_t step = canvas->bitmap->bitsPerPixel / 8;
    for (int32_t row = 0; row < canvas->height; ++row) {
        uint8_t* target = bitmapRow(canvas->bitmap, canvas->y + row) +
                          static_cast<size_t>(canvas->x) * static_cast<size_t>(step);
        const uint32_t* source =
            reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(row) * stride);
        for (int32_t column = 0; column < canvas->width; ++column, target += step) {
            const uint32_t pixel = source[column];
            target[0] = static_cast<uint8_t>(pixel);
            target[1] = static_cast<uint8_t>(pixel >> 8);
            target[2] = static_cast<uint8_t>(pixel >> 16);
        }
    }
}
static void setColour(cairo_t* cairo, uint32_t colour) {
    cairo_set_source_rgb(cairo, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                         ((colour >> 16) & 0xFF) / 255.0);
}

// Surfaces from image pixel (x, y) on. Canvases and coverage surfaces are set
// up alike, so a figure's device coordinates on any two of them differ by
// whole pixels only, which cairo's fixed-point rasterising carries exactly.
static void setUp(cairo_t* cairo, int32_t x, int32_t y) {
    cairo_translate(cairo, -static_cast<double>(x), -static_cast<double>(y));
    cairo_set_antialias(cairo, CAIRO_ANTIALIAS_GOOD);
    cairo_set_fill_rule(cairo, CAIRO_FILL_RULE_EVEN_ODD);
    // Gerber apertures are round: strokes end and turn round.
    cairo_set_line_cap(cairo, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cairo, CAIRO_LINE_JOIN_ROUND);
}

static void addPath(cairo_t* cairo, const Figure& figure) {
    cairo_new_path(cairo);
    for (const FigureStep& step : figure.steps) {
        switch (step.op) {
            case kFigureMove:
                cairo_move_to(cairo, step.v[0], step.v[1]);
                break;
            case kFigureLine:
                cairo_line_to(cairo, step.v[0], step.v[1]);
                break;
            case kFigureCurve:
                cairo_curve_to(cairo, step.v[0], step.v[1], step.v[2], step.v[3], step.v[4],
                               step.v[5]);
                break;
            case kFigureClose:
                cairo_close_path(cairo);
                break;
        }
    }
}

// x * a / 255 as cairo rounds it when it blends a solid colour by coverage.
static inline uint32_t scaleByCoverage(uint32_t x, uint32_t a) {
    const uint32_t t = x * a + 0x7F;
    return (t + (t >> 8)) >> 8;
}

// One channel of an opaque colour laid over `under` by coverage `a`: the
// blend cairo's image surfaces apply to spans of an opaque solid source.
static inline uint8_t blendChannel(uint32_t colour, uint32_t a, uint32_t under) {
    const uint32_t sum = scaleByCoverage(colour, a) + scaleByCoverage(under, 255 - a);
    return static_cast<uint8_t>(sum > 255 ? 255 : sum);
}

// Lays an opaque colour over one pixel (blue, green, red) by coverage `a`.
static inline void blendPixel(uint8_t* pixel, uint32_t a, uint32_t colour) {
    const uint32_t red = colour & 0xFF;  // the colour is 0x00BBGGRR
    const uint32_t green = (colour >> 8) & 0xFF;
    const uint32_t blue = (colour >> 16) & 0xFF;
    if (a == 255) {
        pixel[0] = static_cast<uint8_t>(blue);
        pixel[1] = static_cast<uint8_t>(green);
        pixel[2] = static_cast<uint8_t>(red);
        return;
    }
    pixel[0] = blendChannel(blue, a, pixel[0]);
    pixel[1] = blendChannel(green, a, pixel[1]);
    pixel[2] = blendChannel(red, a, pixel[2]);
}

// One row of a figure: the fill's coverage, then the stroke's, pixel by pixel.
template <bool kFill, bool kStroke>
static void blendRow(uint8_t* pixel, int32_t step, int32_t count, const uint8_t* fill,
                     uint32_t fillColour, const uint8_t* stroke, uint32_t strokeColour) {
    int32_t i = 0;
    while (i < count) {
        // Most of a figure's rectangle is outside it: clear runs are passed
        // over sixteen pixels at a time.
        if (i + 16 <= count) {
            __m128i either = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fill + i));
            if (kFill && kStroke) {
                either = _mm_or_si128(
                    either, _mm_loadu_si128(reinterpret_cast<const __m128i*>(stroke + i)));
            }
            const int clear = _mm_movemask_epi8(_mm_cmpeq_epi8(either, _mm_setzero_si128()));
            if (clear == 0xFFFF) {
                i += 16;
                pixel += 16 * step;
                continue;
            }
        }
        const int32_t end = i + 16 <= count ? i + 16 : count;
        for (; i < end; ++i, pixel += step) {
            if (kFill && fill[i] != 0) {
                blendPixel(pixel, fill[i], fillColour);
            }
            if (kStroke && stroke[i] != 0) {
                blendPixel(pixel, stroke[i], strokeColour);
            }
        }
    }
}

static void drawPart(cairo_t* cairo, const Figure& figure, bool stroke, int32_t x, int32_t y) {
    cairo_identity_matrix(cairo);
    cairo_translate(cairo, -static_cast<double>(x), -static_cast<double>(y));
    addPath(cairo, figure);
    if (stroke) {
        cairo_set_line_width(cairo, figure.strokeWidth);
        cairo_stroke(cairo);
    } else {
        cairo_fill(cairo);
    }
}

// Rasterises one part of a figure on a surface over the caller's rows, which
// hold zeros: the coverage of a white source over zeros is the coverage itself.
static bool rasteriseOwn(const Figure& figure, bool stroke, int32_t x, int32_t y, int32_t width,
                         int32_t height, int32_t stride, uint8_t* rows) {
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(rows, CAIRO_FORMAT_A8, width, height, stride);
    cairo_t* cairo = cairo_create(surface);
    bool made = cairo_status(cairo) == CAIRO_STATUS_SUCCESS;
    if (made) {
        setUp(cairo, 0, 0);
        cairo_set_source_rgb(cairo, 1.0, 1.0, 1.0);
        drawPart(cairo, figure, stroke, x, y);
        cairo_surface_flush(surface);
        made = cairo_status(cairo) == CAIRO_STATUS_SUCCESS;
    }
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
    return made;
}

// The same on the thread's surface for the part, from its corner; the rows
// are copied out and the surface cleared again.
static bool rasteriseShared(CoverageCanvas* canvas, const Figure& figure, bool stroke, int32_t x,
                            int32_t y, int32_t width, int32_t height, int32_t stride,
                            uint8_t* rows) {
    const int part = stroke ? 1 : 0;
    cairo_t* cairo = canvas->cairo[part];
    drawPart(cairo, figure, stroke, x, y);
    cairo_surface_flush(canvas->surface[part]);
    const int32_t side = kCoverageSide;
    uint8_t* own = canvas->rows[part];
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* line = own + static_cast<size_t>(row) * side;
        std::memcpy(rows + static_cast<size_t>(row) * stride, line, static_cast<size_t>(width));
        std::memset(line, 0, static_cast<size_t>(width));
    }
    cairo_surface_mark_dirty(canvas->surface[part]);
    return cairo_status(cairo) == CAIRO_STATUS_SUCCESS;
}

namespace vecpaint {

int32_t openCanvas(BitmapRecord* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                   Canvas** canvas) {
    *canvas = nullptr;
    Canvas* made = new (std::nothrow) Canvas();
    if (made == nullptr) {
        return -1;
    }
    made->bitmap = bitmap;
    made->x = x;
    made->y = y;
    made->width = width;
    made->height = height;
    made->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(made->surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(made->surface);
        delete made;
        return -1;
    }
    made->cairo = cairo_create(made->surface);
    if (cairo_status(made->cairo) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(made->cairo);
        cairo_surface_destroy(made->surface);
        delete made;
        return -1;
    }
    loadTile(made);
    setUp(made->cairo, x, y);
    *canvas = made;
    return 1;
}

void paintFigure(Canvas* canvas, const Figure& figure) {
    cairo_t* cairo = canvas->cairo;
    addPath(cairo, figure);
    if (figure.fill) {
        setColour(cairo, figure.fillColour);
        cairo_fill_preserve(cairo);
    }
    if (figure.stroke) {
        setColour(cairo, figure.strokeColour);
        cairo_set_line_width(cairo, figure.strokeWidth);
        cairo_stroke_preserve(cairo);
    }
    cairo_new_path(cairo);
}

int32_t closeCanvas(Canvas* canvas) {
    if (canvas == nullptr) {
        return 1;
    }
    // A cairo context that ran out of memory stops drawing; what it drew stays.
    const int32_t status = cairo_status(canvas->cairo) == CAIRO_STATUS_SUCCESS ? 1 : -1;
    storeTile(canvas);
    cairo_destroy(canvas->cairo);
    cairo_surface_destroy(canvas->surface);
    delete canvas;
    return status;
}

int32_t openCoverage(CoverageCanvas** canvas) {
    *canvas = nullptr;
    CoverageCanvas* made = new (std::nothrow) CoverageCanvas();
    if (made == nullptr) {
        return -1;
    }
    const size_t size = static_cast<size_t>(kCoverageSide) * kCoverageSide;
    bool ready = true;
    for (int part = 0; part < 2; ++part) {
        made->rows[part] = new (std::nothrow) uint8_t[size]();
        made->surface[part] = cairo_image_surface_create_for_data(
            made->rows[part], CAIRO_FORMAT_A8, kCoverageSide, kCoverageSide, kCoverageSide);
        made->cairo[part] = cairo_create(made->surface[part]);
        ready = ready && made->rows[part] != nullptr &&
                cairo_status(made->cairo[part]) == CAIRO_STATUS_SUCCESS;
        if (ready) {
            setUp(made->cairo[part], 0, 0);
            cairo_set_source_rgb(made->cairo[part], 1.0, 1.0, 1.0);
        }
    }
    *canvas = made;
    if (!ready) {
        closeCoverage(made);
        *canvas = nullptr;
        return -1;
    }
    return 1;
}

void closeCoverage(CoverageCanvas* canvas) {
    if (canvas == nullptr) {
        return;
    }
    for (int part = 0; part < 2; ++part) {
        cairo_destroy(canvas->cairo[part]);
        cairo_surface_destroy(canvas->surface[part]);
        delete[] canvas->rows[part];
    }
    delete canvas;
}

void clearCoverage(CoverageCanvas* canvas) {
    for (int part = 0; part < 2; ++part) {
        cairo_surface_flush(canvas->surface[part]);
        std::memset(canvas->rows[part], 0, static_cast<size_t>(kCoverageSide) * kCoverageSide);
        cairo_surface_mark_dirty(canvas->surface[part]);
    }
}

int32_t rasteriseFigure(CoverageCanvas* canvas, const Figure& figure, int32_t x, int32_t y,
                        int32_t width, int32_t height, bool edges, int32_t stride, uint8_t* fill,
                        uint8_t* stroke) {
    const bool shared = !edges && width <= kCoverageSide && height <= kCoverageSide;
    for (int part = 0; part < 2; ++part) {
        uint8_t* rows = part == 0 ? fill : stroke;
        if (rows == nullptr) {
            continue;
        }
        const bool made =
            shared ? rasteriseShared(canvas, figure, part == 1, x, y, width, height, stride, rows)
                   : rasteriseOwn(figure, part == 1, x, y, width, height, stride, rows);
        if (!made) {
            return -1;
        }
    }
    return 1;
}

void blendCoverage(uint8_t* pixel, int32_t step, int32_t count, const uint8_t* fill,
                   uint32_t fillColour, const uint8_t* stroke, uint32_t strokeColour) {
    if (fill != nullptr && stroke != nullptr) {
        blendRow<true, true>(pixel, step, count, fill, fillColour, stroke, strokeColour);
    } else if (fill != nullptr) {
        blendRow<true, false>(pixel, step, count, fill, fillColour, fill, 0);
    } else if (stroke != nullptr) {
        blendRow<false, true>(pixel, step, count, stroke, 0, stroke, strokeColour);
    }
}

}  // namespace vecpaint
