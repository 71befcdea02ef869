// Kernel records as the drawing tests build them: a point, a pen, a brush and
// a zeroed descriptor of a kind.
#pragma once

#include <cstdint>
#include <cstring>

#include "sdk/vectorcore.h"

namespace testsupport {

inline PointRecord point(double x, double y) {
    PointRecord p;
    std::memset(&p, 0, sizeof(p));
    p.x = x;
    p.y = y;
    return p;
}

inline PenRecord pen(int32_t width, uint32_t colour) {
    return {20, 0, width, width, colour};
}

inline BrushRecord brush(uint32_t colour, uint32_t style = kBrushSolid) {
    return {16, style, colour, 0};
}

// Every byte zero but the header's size (the type's) and type.
inline ObjectDescriptor blank(uint32_t type) {
    ObjectDescriptor d;
    std::memset(&d, 0, sizeof(d));
    d.header.size = descriptorSize(type);
    d.header.type = type;
    return d;
}

}  // namespace testsupport
