// The chunk allocator of the compact store. Chunks grow from 4 KB to 256 KB;
// a large drawing's chunks are 2 MB pages of their own, offered huge pages.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

#include "chunks.h"
#include "recordcodec.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vecstate {

namespace {

constexpr uint32_t kFirstChunk = 4u << 10;
constexpr uint32_t kLargestChunk = 256u << 10;
// Past this many chunks (1.25 MB of them) a drawing is large: its chunks are
// mapped whole pages of 2 MB each, so that filling one costs one page fault
// instead of 512.
constexpr size_t kSmallChunks = 10;
constexpr uint32_t kPageChunk = 2u << 20;
// Chunk::pad of a chunk mapped on its own rather than taken from the heap.
constexpr uint32_t kMappedChunk = 1;

// A chunk of `capacity` bytes after its header, from the heap, or for large
// drawings mapped at a 2 MB boundary and offered huge pages (the system may
// decline; the chunk works the same). Throws bad_alloc.
Chunk* newChunk(uint32_t capacity, bool large) {
    void* block = nullptr;
    uint32_t kind = 0;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (large && sizeof(Chunk) + capacity == kPageChunk) {
        // Map twice the size and keep the aligned half; without room for that
        // the chunk comes from the heap like the small ones.
        const size_t span = 2 * size_t{kPageChunk};
        void* mapped =
            mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped != MAP_FAILED) {
            const uintptr_t first = reinterpret_cast<uintptr_t>(mapped);
            const uintptr_t aligned = (first + kPageChunk - 1) & ~uintptr_t{kPageChunk - 1};
            if (aligned > first) {
                munmap(mapped, aligned - first);
            }
            if (first + span > aligned + kPageChunk) {
                munmap(reinterpret_cast<void*>(aligned + kPageChunk),
                       first + span - aligned - kPageChunk);
            }
            block = reinterpret_cast<void*>(aligned);
            madvise(block, kPageChunk, MADV_HUGEPAGE);
            kind = kMappedChunk;
        }
    }
#else
    (void)large;
#endif
    if (block == nullptr) {
        block = ::operator new(sizeof(Chunk) + capacity);
    }
    Chunk* chunk = static_cast<Chunk*>(block);
    new (&chunk->holders) std::atomic<uint32_t>(1);
    chunk->used = 0;
    chunk->capacity = capacity;
    chunk->pad = kind;
    return chunk;
}

void releaseChunk(Chunk* chunk) {
    chunk->holders.~atomic();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (chunk->pad == kMappedChunk) {
        munmap(chunk, kPageChunk);
        return;
    }
#endif
    ::operator delete(chunk);
}

}  // namespace

uint8_t* reserve(ObjectStore* store, uint32_t bytes) {
    Chunk* tail = store->tail;
    if (tail != nullptr && tail->capacity - tail->used >= bytes) {
        return tail->bytes() + tail->used;
    }
    const size_t held = store->chunks.size();
    const bool large = held >= kSmallChunks;
    const uint32_t grown = large       ? kPageChunk - static_cast<uint32_t>(sizeof(Chunk))
                           : held >= 6 ? kLargestChunk
                                       : kFirstChunk << held;
    const uint32_t capacity = std::max(grown, bytes);
    store->chunks.reserve(held + 1);
    Chunk* chunk = newChunk(capacity, large);
    store->chunks.push_back(chunk);
    store->tail = chunk;
    return chunk->bytes();
}

uint8_t* recordRoom(ObjectStore* store, uint32_t size, const CompactRecord* replacing) {
    Chunk* tail = store->tail;
    if (replacing != nullptr && tail != nullptr &&
        tail->holders.load(std::memory_order_acquire) == 1) {
        const uintptr_t first = reinterpret_cast<uintptr_t>(tail->bytes());
        const uintptr_t at = reinterpret_cast<uintptr_t>(replacing);
        const uint32_t offset = static_cast<uint32_t>(at - first);
        if (at >= first && at < first + tail->used &&
            offset + sizeOfRecord(replacing) == tail->used && tail->capacity - offset >= size) {
            tail->used = offset;  // only this drawing's handle held it
            return tail->bytes() + offset;
        }
    }
    return reserve(store, size);
}

ObjectStore::~ObjectStore() {
    for (Chunk* chunk : chunks) {
        if (chunk->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            releaseChunk(chunk);
        }
    }
}

}  // namespace vecstate
