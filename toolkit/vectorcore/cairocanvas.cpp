// The painter's canvas on cairo: a bounded image surface per tile, loaded from
// and stored back to the 24- or 32-bit bottom-up bitmap.
#include <cairo.h>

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

}  // namespace vecpaint

using namespace vecpaint;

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
    cairo_translate(made->cairo, -static_cast<double>(x), -static_cast<double>(y));
    cairo_set_antialias(made->cairo, CAIRO_ANTIALIAS_GOOD);
    cairo_set_fill_rule(made->cairo, CAIRO_FILL_RULE_EVEN_ODD);
    // Gerber apertures are round: strokes end and turn round.
    cairo_set_line_cap(made->cairo, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(made->cairo, CAIRO_LINE_JOIN_ROUND);
    *canvas = made;
    return 1;
}

void paintFigure(Canvas* canvas, const Figure& figure) {
    cairo_t* cairo = canvas->cairo;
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

}  // namespace vecpaint
