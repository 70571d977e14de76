// kernels_avx512.cpp - the grey conversion's loop in AVX-512 with VBMI, for
// x86-64 processors that have it (convert.cpp asks HaveAvx512Vbmi once). The
// 32-bit build compiles nothing here.
//
// A gather reads one table entry per element through the load ports, which
// makes the lookups the grey conversion's cost. A display ramp is monotone,
// though, so its levels follow from its steps (LevelSteps): sixty-four pixels
// at a time, each pixel's segment picks the segment's first level and its
// step positions from 128-byte tables held in registers (vpermi2b), and each
// step at or before the pixel's place in the segment moves the level by one.
// Nothing is read from memory but the pixels.
//
// As in kernels_avx2.cpp, the functions carry the target attribute rather than
// the file being built for AVX-512.
//
// Divisions: grey.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernels.h"

#define KCNV_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#define KCNV_AVX512_INLINE __attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline

namespace kcnv {

bool HaveAvx512Vbmi() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}

// ---- Grey ----------------------------------------------------------------------------------

namespace {

// A 128-byte table in two registers, looked up by the low seven bits of each byte.
struct ByteTable {
  __m512i low, high;
};

KCNV_AVX512_INLINE ByteTable LoadTable(const uint8_t *table) {
  return ByteTable{_mm512_loadu_si512(table), _mm512_loadu_si512(table + 64)};
}

KCNV_AVX512_INLINE __m512i LookUp(const ByteTable &table, __m512i index) {
  return _mm512_permutex2var_epi8(table.low, index, table.high);
}

// The levels of sixty-four pixels from a described table. Steps is the number
// of steps per segment, fixed at compile time so that every table stays in a
// register.
template <int Steps>
struct StepLevels {
  __m512i fields, pickSegment, pickPlace, placeMask, direction;
  ByteTable base, at[Steps > 0 ? Steps : 1];

  // Output byte i holds pixel order[i]'s level.
  KCNV_AVX512_INLINE StepLevels(const LevelSteps &steps, int shift, const uint8_t (&order)[64]) {
    // Per 64-bit lane of four pixels, vpmultishiftqb puts each pixel's
    // segment (bits 9-15) in bytes 0-3 and the bits from its count's lowest
    // up in bytes 4-7. A byte takes eight bits, so a segment's byte carries
    // one bit of the next pixel (the lookups ignore the top bit), and r is
    // masked.
    alignas(64) uint8_t control[64], segments[64], places[64];
    for (int i = 0; i < 64; ++i) {
      const int byte = i % 8;
      control[i] = static_cast<uint8_t>(byte < 4 ? 16 * byte + 9 : 16 * (byte - 4) + shift);
      // Pixel p of 64 is in the first vector's lane p / 4 for p < 32, else in
      // the second's (index + 64).
      const int p = order[i];
      const int from = (p % 32) / 4 * 8 + p % 4 + (p < 32 ? 0 : 64);
      segments[i] = static_cast<uint8_t>(from);
      places[i] = static_cast<uint8_t>(from + 4);
    }
    fields = _mm512_load_si512(control);
    pickSegment = _mm512_load_si512(segments);
    pickPlace = _mm512_load_si512(places);
    const int segmentBits = shift <= 9 ? 9 - shift : 0;
    placeMask = _mm512_set1_epi8(static_cast<char>((1 << segmentBits) - 1));
    direction = _mm512_set1_epi8(static_cast<char>(steps.direction));
    base = LoadTable(steps.base);
    for (int i = 0; i < Steps; ++i) at[i] = LoadTable(steps.at[i]);
  }

  KCNV_AVX512_INLINE __m512i operator()(const uint16_t *pixels) const {
    const __m512i first = _mm512_multishift_epi64_epi8(fields, _mm512_loadu_si512(pixels));
    const __m512i second = _mm512_multishift_epi64_epi8(fields, _mm512_loadu_si512(pixels + 32));
    const __m512i segment = _mm512_permutex2var_epi8(first, pickSegment, second);
    const __m512i place = _mm512_and_si512(_mm512_permutex2var_epi8(first, pickPlace, second), placeMask);
    __m512i levels = LookUp(base, segment);
    for (int s = 0; s < Steps; ++s)
      levels = _mm512_mask_add_epi8(levels, _mm512_cmpge_epu8_mask(place, LookUp(at[s], segment)), levels, direction);
    return levels;
  }
};

constexpr uint8_t kPixelOrder[64] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
    44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

template <int Steps>
KCNV_AVX512 void GreySteps(const uint16_t *source, size_t n, int shift, const LevelSteps &steps,
                           const uint8_t *level, uint8_t *out) {
  const StepLevels<Steps> levels(steps, shift, kPixelOrder);
  size_t i = 0;
  for (; i + 64 <= n; i += 64) _mm512_storeu_si512(out + i, levels(source + i));
  for (; i < n; ++i) out[i] = level[source[i] >> shift];
}

}  // namespace

static_assert(kMaxSteps == 8, "GreyAvx512 has a case for every number of steps");

KCNV_AVX512 void GreyAvx512(const uint16_t *source, size_t n, int shift, const LevelSteps &steps,
                            const uint8_t *level, uint8_t *out) {
  switch (steps.steps) {
    case 0: GreySteps<0>(source, n, shift, steps, level, out); break;
    case 1: GreySteps<1>(source, n, shift, steps, level, out); break;
    case 2: GreySteps<2>(source, n, shift, steps, level, out); break;
    case 3: GreySteps<3>(source, n, shift, steps, level, out); break;
    case 4: GreySteps<4>(source, n, shift, steps, level, out); break;
    case 5: GreySteps<5>(source, n, shift, steps, level, out); break;
    case 6: GreySteps<6>(source, n, shift, steps, level, out); break;
    case 7: GreySteps<7>(source, n, shift, steps, level, out); break;
    default: GreySteps<kMaxSteps>(source, n, shift, steps, level, out); break;
  }
}

}  // namespace kcnv

#endif
