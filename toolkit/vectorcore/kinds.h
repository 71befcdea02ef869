// The names of the object kinds by type code: what vecDescribeObject prints and
// what the host reads and writes in its object lists.
#pragma once

#include <cstdint>

#include "sdk/vectorcore.h"

inline constexpr const char* kKindNames[] = {
    "",       "point", "line",    "rectangle", "polyline", "bezier", "polygon",         "ellipse",
    "circle", "arc",   "outline", "pie",       "chord",    "path",   "flagged-outline",
};
inline constexpr uint32_t kKindCount = sizeof kKindNames / sizeof kKindNames[0];
static_assert(kKindCount == kObjectFlaggedOutline + 1, "one name for each type code");

// The kind's name, or "" for an unknown type code.
inline const char* kindName(uint32_t type) {
    return type < kKindCount ? kKindNames[type] : "";
}
