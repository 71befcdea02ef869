// The chunk allocator of the compact store: records and templates lie in
// large chunks that copies of a drawing share, each held by every drawing
// whose objects may lie in it.
#pragma once

#include <cstdint>

#include "drawingstate.h"

namespace vecstate {

// Room for `bytes` in the tail chunk, a new one when it has none; throws
// bad_alloc and then changes nothing. The caller adds what it writes to the
// tail's `used`.
uint8_t* reserve(ObjectStore* store, uint32_t bytes);

// Room for a record of `size` bytes: where `replacing` lies when it was the
// last thing written, the new record fits there and no copy of the drawing
// shares the chunk (a copy may hold that very record), else in the tail chunk.
uint8_t* recordRoom(ObjectStore* store, uint32_t size, const CompactRecord* replacing);

}  // namespace vecstate
