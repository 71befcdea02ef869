// The browser build has no figure-by-figure surface: the painter's own
// coverage rasteriser (mask.cpp) paints every drawing, as it does on Linux.
// Only the tests' comparison mode would open a canvas; asked for one, the
// build answers that no surface can be had, so that such a paint fails
// instead of leaving its tile unpainted.
#include "canvas.h"

namespace vecpaint {

struct Canvas {};

int32_t openCanvas(BitmapRecord*, int32_t, int32_t, int32_t, int32_t, bool, Canvas** canvas) {
    if (canvas != nullptr) {
        *canvas = nullptr;
    }
    return -1;
}

void paintFigure(Canvas*, const Figure&) {}

int32_t closeCanvas(Canvas*) {
    return -1;
}

}  // namespace vecpaint
