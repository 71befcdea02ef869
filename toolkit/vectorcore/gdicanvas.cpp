// The painter's canvas on GDI: a memory device context over a 32-bit DIB section
// per tile, loaded from and stored back to the 24- or 32-bit bottom-up bitmap.
#include <windows.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "canvas.h"

namespace {

// Figures reach GDI in sixteenths of a pixel: in the advanced graphics mode a
// world transform scales them back, so edges keep sub-pixel positions where
// the system's rasteriser honours them.
constexpr double kSubpixel = 16.0;
// Logical coordinates stay well inside the 27 bits GDI keeps for a device
// coordinate; a figure reaching beyond is clamped there, far outside any tile.
constexpr double kCoordinateLimit = 100000000.0;
// Curves are flattened here, to within a quarter pixel: the flattening GDI does
// for a Bezier in a path is too coarse on some systems (Wine draws a large disc
// as a polygon of visible sides).
constexpr double kFlatness = 0.25;
constexpr int kMaxCurveSegments = 1024;
// Strokes thinner than this many pixels are drawn with a one-pixel cosmetic pen.
constexpr double kThinStroke = 1.5;

}  // namespace

namespace vecpaint {

struct Canvas {
    BitmapRecord* bitmap;
    int32_t x;  // tile origin in image pixels, y from the top
    int32_t y;
    int32_t width;
    int32_t height;
    HDC dc;
    HBITMAP section;
    HGDIOBJ previousBitmap;
    uint8_t* bits;  // the section's pixels, top-down, 4 bytes each
    bool failed;    // a GDI object could not be had while painting
};

}  // namespace vecpaint

using namespace vecpaint;

static uint8_t* tileRow(const Canvas* canvas, int32_t row) {
    return canvas->bits + static_cast<size_t>(row) * static_cast<size_t>(canvas->width) * 4u;
}

// Both layouts keep B, G, R in their first three bytes of a pixel.
static void loadTile(Canvas* canvas) {
    const int32_t step = canvas->bitmap->bitsPerPixel / 8;
    for (int32_t row = 0; row < canvas->height; ++row) {
        const uint8_t* source = bitmapRow(canvas->bitmap, canvas->y + row) +
                                static_cast<size_t>(canvas->x) * static_cast<size_t>(step);
        uint8_t* target = tileRow(canvas, row);
        for (int32_t column = 0; column < canvas->width; ++column, source += step, target += 4) {
            target[0] = source[0];
            target[1] = source[1];
            target[2] = source[2];
            target[3] = 0;
        }
    }
}

static void storeTile(Canvas* canvas) {
    const int32_t step = canvas->bitmap->bitsPerPixel / 8;
    for (int32_t row = 0; row < canvas->height; ++row) {
        uint8_t* target = bitmapRow(canvas->bitmap, canvas->y + row) +
                          static_cast<size_t>(canvas->x) * static_cast<size_t>(step);
        const uint8_t* source = tileRow(canvas, row);
        for (int32_t column = 0; column < canvas->width; ++column, source += 4, target += step) {
            target[0] = source[0];
            target[1] = source[1];
            target[2] = source[2];
        }
    }
}

static void releaseCanvas(Canvas* canvas) {
    if (canvas->dc != nullptr) {
        if (canvas->previousBitmap != nullptr) {
            SelectObject(canvas->dc, canvas->previousBitmap);
        }
        DeleteDC(canvas->dc);
    }
    if (canvas->section != nullptr) {
        DeleteObject(canvas->section);
    }
    delete canvas;
}

// One coordinate in sixteenths of a pixel, inside what GDI can hold.
static LONG logical(double pixels) {
    const double value =
        std::fmax(-kCoordinateLimit, std::fmin(kCoordinateLimit, pixels * kSubpixel));
    return static_cast<LONG>(std::lround(value));
}

static POINT logicalPoint(double x, double y) {
    POINT point;
    point.x = logical(x);
    point.y = logical(y);
    return point;
}

// A cubic Bezier from (x0, y0) through the control points v[0..3] to v[4], v[5]
// as straight segments, each within kFlatness of the curve: n segments keep
// within 3/4 of the largest second difference over n squared.
static void flattenCurve(HDC dc, double x0, double y0, const double* v,
                         std::vector<POINT>* points) {
    const double ddx =
        std::fmax(std::fabs(x0 - 2.0 * v[0] + v[2]), std::fabs(v[0] - 2.0 * v[2] + v[4]));
    const double ddy =
        std::fmax(std::fabs(y0 - 2.0 * v[1] + v[3]), std::fabs(v[1] - 2.0 * v[3] + v[5]));
    const double spread = std::sqrt(ddx * ddx + ddy * ddy);
    const double wanted = std::ceil(std::sqrt(0.75 * spread / kFlatness));
    const int segments = static_cast<int>(std::fmax(1.0, std::fmin(wanted, kMaxCurveSegments)));
    points->clear();
    for (int i = 1; i <= segments; ++i) {
        const double t = static_cast<double>(i) / segments;
        const double u = 1.0 - t;
        const double a = u * u * u, b = 3.0 * u * u * t, c = 3.0 * u * t * t, d = t * t * t;
        points->push_back(logicalPoint(a * x0 + b * v[0] + c * v[2] + d * v[4],
                                       a * y0 + b * v[1] + c * v[3] + d * v[5]));
    }
    PolylineTo(dc, points->data(), static_cast<DWORD>(points->size()));
}

// The figure's outline as the device context's current path; `ends` gets the
// last point of every open subpath that has a segment.
static void tracePath(HDC dc, const Figure& figure, std::vector<POINT>* ends) {
    std::vector<POINT> points;
    double x = 0.0, y = 0.0;            // the current point, pixels
    double startX = 0.0, startY = 0.0;  // where the open subpath began
    bool drawn = false;                 // the open subpath has a segment
    ends->clear();
    BeginPath(dc);
    for (const FigureStep& step : figure.steps) {
        if (step.op == kFigureMove && drawn) {
            ends->push_back(logicalPoint(x, y));
        }
        switch (step.op) {
            case kFigureMove: {
                const POINT at = logicalPoint(step.v[0], step.v[1]);
                MoveToEx(dc, at.x, at.y, nullptr);
                x = startX = step.v[0];
                y = startY = step.v[1];
                drawn = false;
                break;
            }
            case kFigureLine: {
                const POINT at = logicalPoint(step.v[0], step.v[1]);
                LineTo(dc, at.x, at.y);
                x = step.v[0];
                y = step.v[1];
                drawn = true;
                break;
            }
            case kFigureCurve:
                flattenCurve(dc, x, y, step.v, &points);
                x = step.v[4];
                y = step.v[5];
                drawn = true;
                break;
            case kFigureClose:
                CloseFigure(dc);
                x = startX;
                y = startY;
                drawn = false;
                break;
        }
    }
    if (drawn) {
        ends->push_back(logicalPoint(x, y));
    }
    EndPath(dc);
}

// The pixel a logical point lies in, as the logical point at its centre.
static POINT pixelCentre(POINT point) {
    const LONG side = static_cast<LONG>(kSubpixel);
    const auto centre = [&](LONG v) {
        const LONG pixel = v >= 0 ? v / side : -((-v + side - 1) / side);
        return pixel * side + side / 2;
    };
    return {centre(point.x), centre(point.y)};
}

// Whether the figure is a dot: every point one and the same, or for a
// one-pixel pen every point in one pixel. GDI strokes nothing for a line of
// no length, where a round pen should leave a dot, and a cosmetic pen
// leaves nothing of a figure smaller than its pixel (the dot of an i in
// outlined text), which the stroke should cover.
static bool isDot(const Figure& figure, bool thin, POINT* at) {
    bool seen = false;
    for (const FigureStep& step : figure.steps) {
        const int pairs = step.op == kFigureCurve ? 3 : step.op == kFigureClose ? 0 : 1;
        for (int i = 0; i < pairs; ++i) {
            POINT point = logicalPoint(step.v[2 * i], step.v[2 * i + 1]);
            if (thin) {
                point = pixelCentre(point);
            }
            if (!seen) {
                *at = point;
                seen = true;
            } else if (point.x != at->x || point.y != at->y) {
                return false;
            }
        }
    }
    return seen;
}

// Whether the stroke is thin enough for a one-pixel cosmetic pen. The outline
// of a geometric pen this thin can close up between pixel centres, and some
// systems round it to whole pixels: it would leave gaps in the line.
static bool isThin(const Figure& figure) {
    return figure.strokeWidth < kThinStroke;
}

// A round geometric pen of the stroke's width, or a cosmetic one for a thin
// stroke, in the stroke's colour.
static HPEN makePen(const Figure& figure) {
    LOGBRUSH brush;
    brush.lbStyle = BS_SOLID;
    brush.lbColor = figure.strokeColour & 0x00FFFFFFu;
    brush.lbHatch = 0;
    if (isThin(figure)) {
        return ExtCreatePen(PS_COSMETIC | PS_SOLID, 1, &brush, 0, nullptr);
    }
    const double width = std::fmin(figure.strokeWidth * kSubpixel, kCoordinateLimit);
    return ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND,
                        static_cast<DWORD>(std::lround(width)), &brush, 0, nullptr);
}

// A dot: a disc of the pen's width, in the pen's colour, centred on the point;
// one pixel for a thin pen.
static void paintDot(Canvas* canvas, const Figure& figure, POINT at) {
    if (isThin(figure)) {
        SetPixelV(canvas->dc, at.x, at.y, figure.strokeColour & 0x00FFFFFFu);
        return;
    }
    HBRUSH brush = CreateSolidBrush(figure.strokeColour & 0x00FFFFFFu);
    if (brush == nullptr) {
        canvas->failed = true;
        return;
    }
    const LONG radius = logical(figure.strokeWidth / 2.0);
    HGDIOBJ previousBrush = SelectObject(canvas->dc, brush);
    HGDIOBJ previousPen = SelectObject(canvas->dc, GetStockObject(NULL_PEN));
    Ellipse(canvas->dc, at.x - radius, at.y - radius, at.x + radius, at.y + radius);
    SelectObject(canvas->dc, previousPen);
    SelectObject(canvas->dc, previousBrush);
    DeleteObject(brush);
}

namespace vecpaint {

int32_t openCanvas(BitmapRecord* bitmap, int32_t x, int32_t y, int32_t width, int32_t height, bool,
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

    BITMAPINFO info;
    std::memset(&info, 0, sizeof(info));
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down, like the figures' y axis
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    made->dc = CreateCompatibleDC(nullptr);
    made->section = CreateDIBSection(made->dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (made->dc == nullptr || made->section == nullptr || bits == nullptr) {
        releaseCanvas(made);
        return -1;
    }
    made->bits = static_cast<uint8_t*>(bits);
    made->previousBitmap = SelectObject(made->dc, made->section);
    loadTile(made);

    // Figures come in whole-bitmap pixels; the tile shows the stretch at (x, y).
    // A figure's pixel i spans [i, i + 1) while GDI samples pixel i at i: half a
    // pixel more puts GDI's samples on the pixel centres.
    SetGraphicsMode(made->dc, GM_ADVANCED);
    XFORM transform;
    transform.eM11 = static_cast<FLOAT>(1.0 / kSubpixel);
    transform.eM12 = 0.0f;
    transform.eM21 = 0.0f;
    transform.eM22 = static_cast<FLOAT>(1.0 / kSubpixel);
    transform.eDx = static_cast<FLOAT>(-x - 0.5);
    transform.eDy = static_cast<FLOAT>(-y - 0.5);
    SetWorldTransform(made->dc, &transform);
    SetPolyFillMode(made->dc, ALTERNATE);  // even-odd, as overlapping contours need
    SetBkMode(made->dc, TRANSPARENT);
    *canvas = made;
    return 1;
}

void paintFigure(Canvas* canvas, const Figure& figure) {
    HDC dc = canvas->dc;
    POINT dot;
    if (figure.stroke && isDot(figure, isThin(figure), &dot)) {
        paintDot(canvas, figure, dot);
        return;
    }
    HPEN pen = figure.stroke ? makePen(figure) : nullptr;
    HBRUSH brush = figure.fill ? CreateSolidBrush(figure.fillColour & 0x00FFFFFFu) : nullptr;
    if ((figure.stroke && pen == nullptr) || (figure.fill && brush == nullptr)) {
        canvas->failed = true;
        if (pen != nullptr) {
            DeleteObject(pen);
        }
        if (brush != nullptr) {
            DeleteObject(brush);
        }
        return;
    }
    HGDIOBJ previousPen = SelectObject(dc, pen != nullptr ? pen : GetStockObject(NULL_PEN));
    HGDIOBJ previousBrush = SelectObject(dc, brush != nullptr ? brush : GetStockObject(NULL_BRUSH));
    std::vector<POINT> ends;
    tracePath(dc, figure, &ends);
    if (figure.fill && figure.stroke) {
        StrokeAndFillPath(dc);  // fills, then strokes over the fill's edge
    } else if (figure.fill) {
        FillPath(dc);
    } else if (figure.stroke) {
        StrokePath(dc);
    } else {
        AbortPath(dc);
    }
    // A cosmetic line stops short of its last pixel; a stroke ends on it.
    if (figure.stroke && isThin(figure)) {
        for (const POINT& end : ends) {
            SetPixelV(dc, end.x, end.y, figure.strokeColour & 0x00FFFFFFu);
        }
    }
    SelectObject(dc, previousBrush);
    SelectObject(dc, previousPen);
    if (pen != nullptr) {
        DeleteObject(pen);
    }
    if (brush != nullptr) {
        DeleteObject(brush);
    }
}

int32_t closeCanvas(Canvas* canvas) {
    if (canvas == nullptr) {
        return 1;
    }
    // What GDI drew may still be queued; the section's bits are read after it.
    GdiFlush();
    const int32_t status = canvas->failed ? -1 : 1;
    storeTile(canvas);
    releaseCanvas(canvas);
    return status;
}

}  // namespace vecpaint
