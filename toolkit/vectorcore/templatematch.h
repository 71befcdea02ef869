// Template matching of the compact store: whether an object's pen, brush and
// the other bytes a record does not hold match a template of the drawing,
// compared 16 bytes at a time under each kind's mask with SSE2 (a byte loop
// under the same mask elsewhere); and the interning of new templates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "drawingstate.h"
#include "recordcodec.h"

#if defined(__SSE2__) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace vecstate {

// A slot of the recently used templates from the fields that tell most of them
// apart (pen width and colour), read from the caller's descriptor `source` of
// an object of `Type` on `layer`, whose pen its template keeps as it is: equal
// templates always share the slot.
template <uint32_t Type>
inline uint32_t quickKeyOf(uint32_t layer, const uint8_t* source) {
    const uint8_t* pen = source + kLayouts[Type].pen;
    uint32_t width = 0;
    uint32_t colour = 0;
    std::memcpy(&width, pen + 8, sizeof(width));
    std::memcpy(&colour, pen + 16, sizeof(colour));
    const uint32_t mixed =
        Type * 0x9E3779B1u ^ layer * 0x85EBCA6Bu ^ width * 0xC2B2AE35u ^ colour * 0x27D4EB2Fu;
    return mixed >> (32 - kRecentBits);
}

// The bytes of a kind's descriptor its template takes from the caller: all of
// its size but the header's size and type (the kind's own in a template) and
// the geometry, array pointers and counts (zero in a template).
struct TemplateMask {
    uint8_t bytes[sizeof(ObjectDescriptor) + 4];
};

constexpr TemplateMask templateMask(uint32_t type) {
    TemplateMask mask = {};
    const Layout layout = kLayouts[type];
    for (uint32_t i = 8; i < descriptorSize(type); ++i) {
        mask.bytes[i] = 0xFF;
    }
    for (uint32_t field = 0; field < layout.fields; ++field) {
        for (uint32_t i = 0; i < 8; ++i) {
            mask.bytes[layout.offsets[field] + i] = 0;
        }
    }
    if (layout.points != 0) {
        for (uint32_t i = 0; i < 8; ++i) {
            mask.bytes[kArrayOffset + i] = 0;
        }
    }
    if (layout.points == 2) {
        for (uint32_t i = 0; i < 4; ++i) {
            mask.bytes[kTypesOffset + i] = 0;
        }
    }
    return mask;
}

// Bit k set when byte `first` + k of a kind's descriptor is compared (k < 16).
constexpr uint32_t keptBits(uint32_t type, uint32_t first) {
    const TemplateMask mask = templateMask(type);
    uint32_t bits = 0;
    for (uint32_t k = 0; k < 16 && first + k < sizeof(mask.bytes); ++k) {
        if (mask.bytes[first + k] != 0) {
            bits |= 1u << k;
        }
    }
    return bits;
}

#if defined(__SSE2__) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2) || defined(_M_X64)
// Whether word `word` of a block is one the comparison passes over: fields lie
// on whole words, so a word is kept or passed over whole.
constexpr int32_t passedOver(uint32_t keep, uint32_t bytes, uint32_t word) {
    return word < bytes / 4 && ((keep >> (4 * word)) & 0xFu) == 0 ? -1 : 0;
}

constexpr bool wholeWords(uint32_t keep) {
    for (uint32_t word = 0; word < 4; ++word) {
        const uint32_t nibble = (keep >> (4 * word)) & 0xFu;
        if (nibble != 0 && nibble != 0xFu) {
            return false;
        }
    }
    return true;
}

// All ones in the bytes of the `Bytes` (16, 8 or 4) at `a` and `b` that are
// equal or not kept (`Keep` bit k for byte k); blocks with nothing kept are
// not read.
template <uint32_t Keep, uint32_t Bytes>
inline __m128i sameBytes(const uint8_t* a, const uint8_t* b) {
    static_assert(wholeWords(Keep), "descriptor fields lie on whole words");
    if constexpr (Keep == 0) {
        return _mm_set1_epi8(-1);
    } else {
        __m128i x;
        __m128i y;
        if constexpr (Bytes == 16) {
            x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
            y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        } else if constexpr (Bytes == 8) {
            x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
            y = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b));
        } else {
            int32_t left = 0;
            int32_t right = 0;
            std::memcpy(&left, a, 4);
            std::memcpy(&right, b, 4);
            x = _mm_cvtsi32_si128(left);
            y = _mm_cvtsi32_si128(right);
        }
        // Bytes past `Bytes` are zero in both, hence equal.
        const __m128i equal = _mm_cmpeq_epi8(x, y);
        constexpr bool all = passedOver(Keep, Bytes, 0) == 0 && passedOver(Keep, Bytes, 1) == 0 &&
                             passedOver(Keep, Bytes, 2) == 0 && passedOver(Keep, Bytes, 3) == 0;
        if constexpr (all) {
            return equal;
        } else {
            return _mm_or_si128(
                equal, _mm_set_epi32(passedOver(Keep, Bytes, 3), passedOver(Keep, Bytes, 2),
                                     passedOver(Keep, Bytes, 1), passedOver(Keep, Bytes, 0)));
        }
    }
}

template <uint32_t Type, size_t... Block>
inline __m128i sameBlocks(const uint8_t* a, const uint8_t* b, std::index_sequence<Block...>) {
    __m128i same = _mm_set1_epi8(-1);
    ((same = _mm_and_si128(
          same, sameBytes<keptBits(Type, 16 * Block), 16>(a + 16 * Block, b + 16 * Block))),
     ...);
    return same;
}
#endif

// Whether `shared` is the template putKind<Type> would build for `layer` and
// the caller's `source` (read only up to the kind's size): a template of the
// kind has the kind's header and zero geometry, arrays and tail, so the other
// bytes decide.
template <uint32_t Type>
inline bool matchesTemplate(const Template& shared, uint32_t layer, const uint8_t* source) {
    constexpr uint32_t size = descriptorSize(Type);
    static_assert(size % 4 == 0, "descriptors are whole words");
    if (shared.type != Type || shared.layer != layer) {
        return false;
    }
    const uint8_t* stored = shared.descriptor.bytes;
#if defined(__SSE2__) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2) || defined(_M_X64)
    constexpr uint32_t blocks = size / 16;
    constexpr uint32_t tail = blocks * 16;
    constexpr uint32_t eight = size - tail >= 8 ? 8 : 0;
    constexpr uint32_t four = size - tail - eight;
    __m128i same = sameBlocks<Type>(source, stored, std::make_index_sequence<blocks>());
    if constexpr (eight != 0) {
        same = _mm_and_si128(
            same, sameBytes<keptBits(Type, tail) & 0xFFu, 8>(source + tail, stored + tail));
    }
    if constexpr (four != 0) {
        same = _mm_and_si128(same, sameBytes<keptBits(Type, tail + eight) & 0xFu, 4>(
                                       source + tail + eight, stored + tail + eight));
    }
    return _mm_movemask_epi8(same) == 0xFFFF;
#else
    constexpr TemplateMask mask = templateMask(Type);
    for (uint32_t i = 0; i < size; ++i) {
        if (((source[i] ^ stored[i]) & mask.bytes[i]) != 0) {
            return false;
        }
    }
    return true;
#endif
}

// The drawing's template equal to `candidate` (whose quickKey is `key`), written
// to the store when it is new; throws bad_alloc and then leaves every template
// as it was.
const Template* intern(ObjectStore* store, Template* candidate, uint32_t key);

}  // namespace vecstate
