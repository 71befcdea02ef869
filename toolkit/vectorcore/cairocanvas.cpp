// The painter's canvas on cairo: a bounded image surface per tile, loaded from
// and stored back to the 24- or 32-bit bottom-up bitmap. The painter itself
// rasterises what it paints (mask.h); the canvas paints figure by figure for
// the tests that measure it against that, so cairo is loaded when a canvas is
// first opened, not with every process that paints.
#include <cairo.h>
#include <dlfcn.h>

#include <mutex>
#include <new>

#include "canvas.h"

namespace {

// The cairo functions the canvas calls, one to a line.
// clang-format off
#define CAIRO_CALLS(X) \
    X(cairo_close_path) \
    X(cairo_create) \
    X(cairo_curve_to) \
    X(cairo_destroy) \
    X(cairo_fill_preserve) \
    X(cairo_image_surface_create) \
    X(cairo_image_surface_get_data) \
    X(cairo_image_surface_get_stride) \
    X(cairo_line_to) \
    X(cairo_move_to) \
    X(cairo_new_path) \
    X(cairo_set_antialias) \
    X(cairo_set_fill_rule) \
    X(cairo_set_line_cap) \
    X(cairo_set_line_join) \
    X(cairo_set_line_width) \
    X(cairo_set_source_rgb) \
    X(cairo_status) \
    X(cairo_stroke_preserve) \
    X(cairo_surface_destroy) \
    X(cairo_surface_flush) \
    X(cairo_surface_mark_dirty) \
    X(cairo_surface_status) \
    X(cairo_translate)
// clang-format on

struct Cairo {
#define CAIRO_POINTER(name) decltype(&::name) name;
    CAIRO_CALLS(CAIRO_POINTER)
#undef CAIRO_POINTER
    bool loaded;
};

Cairo cairoCalls;
std::once_flag cairoOnce;

// The library's functions, or null when it cannot be loaded.
const Cairo* loadCairo() {
    std::call_once(cairoOnce, [] {
        void* library = dlopen("libcairo.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return;
        }
        bool all = true;
#define CAIRO_LOOKUP(name)                                                        \
    cairoCalls.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    all = all && cairoCalls.name != nullptr;
        CAIRO_CALLS(CAIRO_LOOKUP)
#undef CAIRO_LOOKUP
        cairoCalls.loaded = all;
    });
    return cairoCalls.loaded ? &cairoCalls : nullptr;
}

}  // namespace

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

}  // namespace vecpaint

using namespace vecpaint;

static void loadTile(Canvas* canvas) {
    cairoCalls.cairo_surface_flush(canvas->surface);
    uint8_t* data = cairoCalls.cairo_image_surface_get_data(canvas->surface);
    const int stride = cairoCalls.cairo_image_surface_get_stride(canvas->surface);
    const int32_t step = canvas->bitmap->bitsPerPixel / 8;
    for (int32_t row = 0; row < canvas->height; ++row) {
        const uint8_t* source = bitmapRow(canvas->bitmap, canvas->y + row) +
                                static_cast<size_t>(canvas->x) * static_cast<size_t>(step);
        uint32_t* target = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(row) *
                                                                  static_cast<size_t>(stride));
        for (int32_t column = 0; column < canvas->width; ++column, source += step) {
            target[column] = 0xFF000000u | (uint32_t{source[2]} << 16) |
                             (uint32_t{source[1]} << 8) | uint32_t{source[0]};
        }
    }
    cairoCalls.cairo_surface_mark_dirty(canvas->surface);
}

static void storeTile(Canvas* canvas) {
    cairoCalls.cairo_surface_flush(canvas->surface);
    const uint8_t* data = cairoCalls.cairo_image_surface_get_data(canvas->surface);
    const int stride = cairoCalls.cairo_image_surface_get_stride(canvas->surface);
    const int32_t step = canvas->bitmap->bitsPerPixel / 8;
    for (int32_t row = 0; row < canvas->height; ++row) {
        uint8_t* target = bitmapRow(canvas->bitmap, canvas->y + row) +
                          static_cast<size_t>(canvas->x) * static_cast<size_t>(step);
        const uint32_t* source = reinterpret_cast<const uint32_t*>(
            data + static_cast<size_t>(row) * static_cast<size_t>(stride));
        for (int32_t column = 0; column < canvas->width; ++column, target += step) {
            const uint32_t pixel = source[column];
            target[0] = static_cast<uint8_t>(pixel);
            target[1] = static_cast<uint8_t>(pixel >> 8);
            target[2] = static_cast<uint8_t>(pixel >> 16);
        }
    }
}
static void setColour(cairo_t* cairo, uint32_t colour) {
    cairoCalls.cairo_set_source_rgb(cairo, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                                    ((colour >> 16) & 0xFF) / 255.0);
}

// A surface from image pixel (x, y) on: a figure's device coordinates on any
// two tiles differ by whole pixels only, which cairo's fixed-point rasterising
// carries exactly.
static void setUp(cairo_t* cairo, int32_t x, int32_t y, bool antialias) {
    cairoCalls.cairo_translate(cairo, -static_cast<double>(x), -static_cast<double>(y));
    cairoCalls.cairo_set_antialias(cairo, antialias ? CAIRO_ANTIALIAS_GOOD : CAIRO_ANTIALIAS_NONE);
    cairoCalls.cairo_set_fill_rule(cairo, CAIRO_FILL_RULE_EVEN_ODD);
    // Gerber apertures are round: strokes end and turn round.
    cairoCalls.cairo_set_line_cap(cairo, CAIRO_LINE_CAP_ROUND);
    cairoCalls.cairo_set_line_join(cairo, CAIRO_LINE_JOIN_ROUND);
}

static void addPath(cairo_t* cairo, const Figure& figure) {
    cairoCalls.cairo_new_path(cairo);
    for (const FigureStep& step : figure.steps) {
        switch (step.op) {
            case kFigureMove:
                cairoCalls.cairo_move_to(cairo, step.v[0], step.v[1]);
                break;
            case kFigureLine:
                cairoCalls.cairo_line_to(cairo, step.v[0], step.v[1]);
                break;
            case kFigureCurve:
                cairoCalls.cairo_curve_to(cairo, step.v[0], step.v[1], step.v[2], step.v[3],
                                          step.v[4], step.v[5]);
                break;
            case kFigureClose:
                cairoCalls.cairo_close_path(cairo);
                break;
        }
    }
}

namespace vecpaint {

int32_t openCanvas(BitmapRecord* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                   bool antialias, Canvas** canvas) {
    *canvas = nullptr;
    if (loadCairo() == nullptr) {
        return -1;
    }
    Canvas* made = new (std::nothrow) Canvas();
    if (made == nullptr) {
        return -1;
    }
    made->bitmap = bitmap;
    made->x = x;
    made->y = y;
    made->width = width;
    made->height = height;
    made->surface = cairoCalls.cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairoCalls.cairo_surface_status(made->surface) != CAIRO_STATUS_SUCCESS) {
        cairoCalls.cairo_surface_destroy(made->surface);
        delete made;
        return -1;
    }
    made->cairo = cairoCalls.cairo_create(made->surface);
    if (cairoCalls.cairo_status(made->cairo) != CAIRO_STATUS_SUCCESS) {
        cairoCalls.cairo_destroy(made->cairo);
        cairoCalls.cairo_surface_destroy(made->surface);
        delete made;
        return -1;
    }
    loadTile(made);
    setUp(made->cairo, x, y, antialias);
    *canvas = made;
    return 1;
}

void paintFigure(Canvas* canvas, const Figure& figure) {
    cairo_t* cairo = canvas->cairo;
    addPath(cairo, figure);
    if (figure.fill) {
        setColour(cairo, figure.fillColour);
        cairoCalls.cairo_fill_preserve(cairo);
    }
    if (figure.stroke) {
        setColour(cairo, figure.strokeColour);
        cairoCalls.cairo_set_line_width(cairo, figure.strokeWidth);
        cairoCalls.cairo_stroke_preserve(cairo);
    }
    cairoCalls.cairo_new_path(cairo);
}

int32_t closeCanvas(Canvas* canvas) {
    if (canvas == nullptr) {
        return 1;
    }
    // A cairo context that ran out of memory stops drawing; what it drew stays.
    const int32_t status = cairoCalls.cairo_status(canvas->cairo) == CAIRO_STATUS_SUCCESS ? 1 : -1;
    storeTile(canvas);
    cairoCalls.cairo_destroy(canvas->cairo);
    cairoCalls.cairo_surface_destroy(canvas->surface);
    delete canvas;
    return status;
}

}  // namespace vecpaint
