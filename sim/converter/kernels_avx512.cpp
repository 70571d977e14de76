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
// Divisions: levels from steps; grey; colour.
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

// ---- Levels from steps ---------------------------------------------------------------------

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

// Where each of sixty-four 16-bit values (two vectors) finds its segment and
// its place in it. Per 64-bit lane of four values, vpmultishiftqb puts each
// value's segment (bits 9-15) in bytes 0-3 and the bits from its count's
// lowest up in bytes 4-7; a byte takes eight bits, so a segment's byte
// carries one bit of the next value (the lookups ignore the top bit), and the
// place is masked. Then one byte permutation each gathers the segments and
// the places of both vectors, output byte i holding value order[i].
struct StepFields {
  __m512i fields, pickSegment, pickPlace, placeMask;

  KCNV_AVX512_INLINE StepFields(int shift, const uint8_t (&order)[64]) {
    alignas(64) uint8_t control[64], segments[64], places[64];
    for (int i = 0; i < 64; ++i) {
      const int byte = i % 8;
      control[i] = static_cast<uint8_t>(byte < 4 ? 16 * byte + 9 : 16 * (byte - 4) + shift);
      // Value p of 64 is in the first vector's lane p / 4 for p < 32, else
      // in the second's (index + 64).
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
  }

  KCNV_AVX512_INLINE void Split(__m512i first, __m512i second, __m512i &segment, __m512i &place) const {
    const __m512i a = _mm512_multishift_epi64_epi8(fields, first);
    const __m512i b = _mm512_multishift_epi64_epi8(fields, second);
    segment = _mm512_permutex2var_epi8(a, pickSegment, b);
    place = _mm512_and_si512(_mm512_permutex2var_epi8(a, pickPlace, b), placeMask);
  }
};

// The levels of sixty-four pixels from a described table. Steps is the number
// of steps per segment, fixed at compile time so that every table stays in a
// register.
template <int Steps>
struct StepLevels {
  StepFields split;
  __m512i direction;
  ByteTable base, at[Steps > 0 ? Steps : 1];

  KCNV_AVX512_INLINE StepLevels(const LevelSteps &steps, int shift, const uint8_t (&order)[64])
      : split(shift, order) {
    direction = _mm512_set1_epi8(static_cast<char>(steps.direction));
    base = LoadTable(steps.base);
    for (int i = 0; i < Steps; ++i) at[i] = LoadTable(steps.at[i]);
  }

  KCNV_AVX512_INLINE __m512i operator()(const uint16_t *pixels) const {
    __m512i segment, place;
    split.Split(_mm512_loadu_si512(pixels), _mm512_loadu_si512(pixels + 32), segment, place);
    __m512i levels = LookUp(base, segment);
    for (int s = 0; s < Steps; ++s)
      levels = _mm512_mask_add_epi8(levels, _mm512_cmpge_epu8_mask(place, LookUp(at[s], segment)), levels, direction);
    return levels;
  }
};

// The same with the number of steps known at run time and the tables read
// from memory (the first-level cache): for the colour loop, whose three
// channels' tables would not all fit in registers.
KCNV_AVX512_INLINE __m512i Levels(const StepFields &split, const LevelSteps &steps, __m512i first, __m512i second) {
  __m512i segment, place;
  split.Split(first, second, segment, place);
  const __m512i direction = _mm512_set1_epi8(static_cast<char>(steps.direction));
  __m512i levels = LookUp(LoadTable(steps.base), segment);
  for (int s = 0; s < steps.steps; ++s)
    levels = _mm512_mask_add_epi8(levels, _mm512_cmpge_epu8_mask(place, LookUp(LoadTable(steps.at[s]), segment)),
                                  levels, direction);
  return levels;
}

// ---- Grey ----------------------------------------------------------------------------------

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

// ---- Colour ------------------------------------------------------------------------------
// The demosaic's means as in kernels_avx2.cpp, on thirty-two 16-bit lanes,
// twice for sixty-four columns; then each channel's levels from its steps, the
// saturation in 16-bit lanes as kernels_sse2.cpp computes it (SaturatePixels),
// and the channels interleaved to 0x00RRGGBB.

// Byte interleaving works within 128-bit lanes: after bytes to words and
// words to double words, output vector v holds in lane L the bytes 16 L + 4 v
// .. 16 L + 4 v + 3, which must be pixels 16 v + 4 L ..; the levels are made
// in that order.
constexpr uint8_t kInterleavedOrder[64] = {
    0,  1,  2,  3,  16, 17, 18, 19, 32, 33, 34, 35, 48, 49, 50, 51, 4,  5,  6,  7,  20, 21,
    22, 23, 36, 37, 38, 39, 52, 53, 54, 55, 8,  9,  10, 11, 24, 25, 26, 27, 40, 41, 42, 43,
    56, 57, 58, 59, 12, 13, 14, 15, 28, 29, 30, 31, 44, 45, 46, 47, 60, 61, 62, 63};

// With the saturation the levels are split into even and odd bytes and packed
// back, each lane's even bytes first: byte 2 j of a lane comes out at j, byte
// 2 j + 1 at 8 + j.
struct LevelOrder {
  uint8_t pixel[64];
};

constexpr LevelOrder SaturatedOrder() {
  LevelOrder order{};
  for (int lane = 0; lane < 4; ++lane)
    for (int j = 0; j < 8; ++j) {
      order.pixel[16 * lane + 2 * j] = kInterleavedOrder[16 * lane + j];
      order.pixel[16 * lane + 2 * j + 1] = kInterleavedOrder[16 * lane + 8 + j];
    }
  return order;
}

constexpr LevelOrder kSaturatedOrder = SaturatedOrder();

KCNV_AVX512_INLINE __m512i Load(const uint16_t *p) { return _mm512_loadu_si512(p); }

// (p + q + 1) >> 1, exactly: what pavgw computes with its carry bit.
KCNV_AVX512_INLINE __m512i Mean2(__m512i p, __m512i q) { return _mm512_avg_epu16(p, q); }

// (p + q + r + t + 2) >> 2 in 16 bits; see Mean4 in kernels_sse2.cpp.
KCNV_AVX512_INLINE __m512i Mean4(__m512i p, __m512i q, __m512i r, __m512i t) {
  const __m512i one = _mm512_set1_epi16(1);
  const __m512i opq = _mm512_and_si512(_mm512_xor_si512(p, q), one);
  const __m512i ort = _mm512_and_si512(_mm512_xor_si512(r, t), one);
  const __m512i hpq = _mm512_sub_epi16(_mm512_avg_epu16(p, q), opq);
  const __m512i hrt = _mm512_sub_epi16(_mm512_avg_epu16(r, t), ort);
  return _mm512_avg_epu16(hpq, _mm512_add_epi16(hrt, _mm512_and_si512(opq, ort)));
}

// The raw means (not yet shifted to counts) of thirty-two columns from x on,
// chroma sites at the even lanes or the odd ones.
template <bool ChromaEven>
KCNV_AVX512_INLINE void Means(const RowSources &row, ptrdiff_t x, __m512i &own, __m512i &green, __m512i &other) {
  const __mmask32 chroma = ChromaEven ? 0x55555555u : 0xAAAAAAAAu;
  const __m512i a = Load(row.above + x), b = Load(row.below + x), c = Load(row.here + x);
  const __m512i l = Load(row.here + x - 1), r = Load(row.here + x + 1);
  const __m512i diagonal =
      Mean4(Load(row.above + x - 1), Load(row.above + x + 1), Load(row.below + x - 1), Load(row.below + x + 1));
  // mask_blend takes the second operand where the mask is set.
  own = _mm512_mask_blend_epi16(chroma, Mean2(l, r), c);
  green = _mm512_mask_blend_epi16(chroma, c, Mean4(a, b, l, r));
  other = _mm512_mask_blend_epi16(chroma, Mean2(a, b), diagonal);
}

// The luma's weights and the saturation's factor in registers.
struct Saturation {
  __m512i red, green, blue, factor;
};

// The saturation on one half (bytes widened to words) of the channels.
KCNV_AVX512_INLINE void SaturateHalf(__m512i &r, __m512i &g, __m512i &b, const Saturation &by) {
  const __m512i weighted =
      _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(r, by.red), _mm512_mullo_epi16(g, by.green)),
                       _mm512_add_epi16(_mm512_mullo_epi16(b, by.blue), _mm512_set1_epi16(128)));
  const __m512i luma = _mm512_srli_epi16(weighted, 8);
  const __m512i luma32 = _mm512_slli_epi16(luma, 5);
  r = _mm512_add_epi16(luma, _mm512_mulhi_epi16(_mm512_sub_epi16(_mm512_slli_epi16(r, 5), luma32), by.factor));
  g = _mm512_add_epi16(luma, _mm512_mulhi_epi16(_mm512_sub_epi16(_mm512_slli_epi16(g, 5), luma32), by.factor));
  b = _mm512_add_epi16(luma, _mm512_mulhi_epi16(_mm512_sub_epi16(_mm512_slli_epi16(b, 5), luma32), by.factor));
}

// Sixty-four columns from x on.
template <bool Saturate, bool ChromaEven>
KCNV_AVX512_INLINE void Columns(const RowSources &row, const ColorRow &color, const StepFields &split,
                                const Saturation &saturation, ptrdiff_t x, uint32_t *out) {
  __m512i own[2], green[2], other[2];
  Means<ChromaEven>(row, x, own[0], green[0], other[0]);
  Means<ChromaEven>(row, x + 32, own[1], green[1], other[1]);
  const __m512i *redMeans = color.redRow ? own : other, *blueMeans = color.redRow ? other : own;
  const __m512i r = Levels(split, color.steps[0], redMeans[0], redMeans[1]);
  const __m512i g = Levels(split, color.steps[1], green[0], green[1]);
  const __m512i b = Levels(split, color.steps[2], blueMeans[0], blueMeans[1]);
  const __m512i zero = _mm512_setzero_si512();
  __m512i bgLow, bgHigh, r0Low, r0High;
  if (Saturate) {
    // Words of the even bytes and of the odd ones: a mask and a shift, which
    // leave the shuffle port to the lookups; packing the two back puts each
    // lane's even bytes before its odd ones, which kSaturatedOrder undoes.
    const __m512i low = _mm512_set1_epi16(0xFF);
    __m512i rEven = _mm512_and_si512(r, low), gEven = _mm512_and_si512(g, low), bEven = _mm512_and_si512(b, low);
    __m512i rOdd = _mm512_srli_epi16(r, 8), gOdd = _mm512_srli_epi16(g, 8), bOdd = _mm512_srli_epi16(b, 8);
    SaturateHalf(rEven, gEven, bEven, saturation);
    SaturateHalf(rOdd, gOdd, bOdd, saturation);
    // Packing to bytes clamps to 0..255; as words, G << 8 | B, and R.
    const __m512i gClamped = _mm512_packus_epi16(gEven, gOdd), bClamped = _mm512_packus_epi16(bEven, bOdd);
    bgLow = _mm512_unpacklo_epi8(bClamped, gClamped);
    bgHigh = _mm512_unpackhi_epi8(bClamped, gClamped);
    const __m512i rClamped = _mm512_packus_epi16(rEven, rOdd);
    r0Low = _mm512_unpacklo_epi8(rClamped, zero);
    r0High = _mm512_unpackhi_epi8(rClamped, zero);
  } else {
    bgLow = _mm512_unpacklo_epi8(b, g);
    bgHigh = _mm512_unpackhi_epi8(b, g);
    r0Low = _mm512_unpacklo_epi8(r, zero);
    r0High = _mm512_unpackhi_epi8(r, zero);
  }
  _mm512_storeu_si512(out + x, _mm512_unpacklo_epi16(bgLow, r0Low));
  _mm512_storeu_si512(out + x + 16, _mm512_unpackhi_epi16(bgLow, r0Low));
  _mm512_storeu_si512(out + x + 32, _mm512_unpacklo_epi16(bgHigh, r0High));
  _mm512_storeu_si512(out + x + 48, _mm512_unpackhi_epi16(bgHigh, r0High));
}

// Columns [x, end) in steps of sixty-four (end - x a multiple of 64), with
// the chroma sites at the even lanes when x is a chroma column; every step
// keeps the lanes where they start.
template <bool Saturate>
KCNV_AVX512 void ColumnRun(const RowSources &row, const ColorRow &color, ptrdiff_t x, ptrdiff_t end, uint32_t *out) {
  const StepFields split(color.shift, Saturate ? kSaturatedOrder.pixel : kInterleavedOrder);
  Saturation saturation{_mm512_set1_epi16(77), _mm512_set1_epi16(150), _mm512_set1_epi16(29),
                        _mm512_set1_epi16(static_cast<int16_t>(color.saturation * 8))};
  // The weights are constants, and the compiler would turn each product into
  // shifts and additions, three to five operations instead of one; hidden
  // from it, they stay multiplications.
  asm("" : "+v"(saturation.red), "+v"(saturation.green), "+v"(saturation.blue));
  if ((x & 1) == color.chromaParity)
    for (; x < end; x += 64) Columns<Saturate, true>(row, color, split, saturation, x, out);
  else
    for (; x < end; x += 64) Columns<Saturate, false>(row, color, split, saturation, x, out);
}

template <bool Saturate>
KCNV_AVX512 ptrdiff_t ColorColumns(const RowSources &row, const ColorRow &color, ptrdiff_t x, ptrdiff_t end,
                                   uint32_t *out) {
  if (end - x < 64) return x;
  const ptrdiff_t whole = x + (end - x) / 64 * 64;
  ColumnRun<Saturate>(row, color, x, whole, out);
  // The last few columns: sixty-four again, ending at the end, some done twice.
  if (whole < end) ColumnRun<Saturate>(row, color, end - 64, end, out);
  return end;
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

KCNV_AVX512 ptrdiff_t ColorAvx512(const RowSources &row, const ColorRow &color, ptrdiff_t x, ptrdiff_t end,
                                  uint32_t *out) {
  return color.saturation != 256 ? ColorColumns<true>(row, color, x, end, out)
                                 : ColorColumns<false>(row, color, x, end, out);
}

}  // namespace kcnv

#endif
