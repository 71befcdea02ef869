// Interning of the compact store's templates: one copy of each in the
// drawing's chunks, found by content in an open-addressing table.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "chunks.h"
#include "templatematch.h"

namespace vecstate {

namespace {

// Gives equal templates of a drawing one shared address. intern hashes the candidate, probes the
// table from the slot the hash selects and returns the stored entry once both hash and
// sameTemplate agree; otherwise it copies the candidate into the store's chunks and links it with
// insertSlot. Either way the result lands in the recent slot for the caller's key. The hash covers
// the layer, the type and the words within the kind's size, and stays in the template so that
// growing the table need not recompute it.
uint32_t hashTemplate(const Template& candidate) {
    uint32_t words[2 + sizeof(ObjectDescriptor) / 4];
    words[0] = candidate.layer;
    words[1] = candidate.type;
    std::memcpy(words + 2, &candidate.descriptor, sizeof(candidate.descriptor));
    const uint32_t used = 2 + descriptorSize(candidate.type) / 4;
    uint32_t hash = 2166136261u;
    for (uint32_t i = 0; i < used; ++i) {
        hash = (hash ^ words[i]) * 16777619u;
        hash ^= hash >> 15;
    }
    return hash;
}

// Templates are zero past their kind's size and carry their type in the
// descriptor's header, so the layer and the whole descriptor tell them apart.
constexpr size_t kTemplateKey = offsetof(Template, type);
static_assert(kTemplateKey == 128, "the layer and the descriptor compare in 16-byte steps");

bool sameTemplate(const Template& a, const Template& b) {
#if defined(__SSE2__) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2) || defined(_M_X64)
    const uint8_t* left = reinterpret_cast<const uint8_t*>(&a);
    const uint8_t* right = reinterpret_cast<const uint8_t*>(&b);
    __m128i equal = _mm_set1_epi8(-1);
    for (size_t i = 0; i < kTemplateKey; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
        // A byte lane stays 0xFF only if it was equal in all eight blocks (128 / 16).
        equal = _mm_and_si128(equal, _mm_cmpeq_epi8(x, y));
    }
    return _mm_movemask_epi8(equal) == 0xFFFF;
#else
    return std::memcmp(&a, &b, kTemplateKey) == 0;
#endif
}

// Needs a power-of-two table with an empty slot, or the probe would not end; it does not look for
// duplicates.
void insertSlot(std::vector<const Template*>* slots, const Template* entry) {
    const size_t mask = slots->size() - 1;
    size_t index = entry->hash & mask;
    while ((*slots)[index] != nullptr) {
        index = (index + 1) & mask;
    }
    (*slots)[index] = entry;
}

}  // namespace

const Template* intern(ObjectStore* store, Template* candidate, uint32_t key) {
    candidate->hash = hashTemplate(*candidate);
    if (!store->templates.empty()) {
        const size_t mask = store->templates.size() - 1;
        for (size_t index = candidate->hash & mask; store->templates[index] != nullptr;
             index = (index + 1) & mask) {
            const Template* entry = store->templates[index];
            if (entry->hash == candidate->hash && sameTemplate(*entry, *candidate)) {
                store->recent[key] = entry;
                return entry;
            }
        }
    }
    // Keeps the table at most half full, so probes end: with 64 slots the 32nd template still fits
    // (64 > 64 is false), the 33rd doubles the table to 128.
    if ((store->templateCount + 1) * 2 > store->templates.size()) {
        std::vector<const Template*> grown(std::max<size_t>(64, store->templates.size() * 2),
                                           nullptr);
        for (const Template* entry : store->templates) {
            if (entry != nullptr) {
                insertSlot(&grown, entry);
            }
        }
        store->templates.swap(grown);
    }
    // If this throws, even a table just grown holds the same entries as before, and the count is
    // unchanged.
    uint8_t* room = reserve(store, sizeof(Template));
    std::memcpy(room, candidate, sizeof(Template));
    store->tail->used += sizeof(Template);
    const Template* entry = reinterpret_cast<const Template*>(room);
    insertSlot(&store->templates, entry);
    store->templateCount++;
    store->recent[key] = entry;
    return entry;
}

}  // namespace vecstate
