// kernels_avx2.cpp - the conversions' inner loops in AVX2, for x86-64
// processors that have it (convert.cpp asks HaveAvx2 once). The 32-bit build
// compiles nothing here: it keeps to SSE2.
//
// Each function carries the target attribute itself instead of the file being
// built with -mavx2: an inline function from a header (std::min, say) that the
// compiler emitted here with AVX2 instructions could otherwise be the copy the
// linker keeps for the SSE2 code too.
//
// The gathers look up eight table entries at once. A byte table is read as
// four-byte words from each entry's address (hence the tables' slack bytes)
// and the entry is the low byte of the word.
//
// Divisions: grey and pseudo-colour; colour counts; colour rows.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernels.h"

#define KCNV_AVX2 __attribute__((target("avx2")))
#define KCNV_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace kcnv {

bool HaveAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

namespace {

KCNV_AVX2_INLINE __m256i Load(const uint16_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
KCNV_AVX2_INLINE void Store(uint32_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }

// Eight entries of a byte table, as 32-bit lanes.
KCNV_AVX2_INLINE __m256i LookUp(const uint8_t *table, __m256i index) {
  return _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int *>(table), index, 1),
                          _mm256_set1_epi32(0xFF));
}

// The low and the high eight of sixteen 16-bit lanes, widened to 32 bits.
KCNV_AVX2_INLINE __m256i Low8(__m256i v) { return _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v)); }
KCNV_AVX2_INLINE __m256i High8(__m256i v) { return _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1)); }

}  // namespace

// ---- Grey and pseudo-colour ------------------------------------------------------------

KCNV_AVX2 void GreyAvx2(const uint16_t *source, size_t n, int shift, const uint8_t *level, uint8_t *out) {
  const __m128i by = _mm_cvtsi32_si128(shift);
  const __m256i zero = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i count = _mm256_srl_epi16(Load(source + i), by);
    // Widening by unpacking and packing back both stay within each 128-bit
    // half, so the words come out in pixel order, 0-7 | 8-15, and the bytes
    // in the low eight of each half.
    const __m256i words = _mm256_packus_epi32(LookUp(level, _mm256_unpacklo_epi16(count, zero)),
                                              LookUp(level, _mm256_unpackhi_epi16(count, zero)));
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm256_castsi256_si128(bytes));
  }
  for (; i < n; ++i) out[i] = level[source[i] >> shift];
}

KCNV_AVX2 void PseudoAvx2(const uint16_t *source, size_t n, int shift, const uint32_t *colour, uint32_t *out) {
  const __m128i by = _mm_cvtsi32_si128(shift);
  const int *table = reinterpret_cast<const int *>(colour);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i count = _mm256_srl_epi16(Load(source + i), by);
    Store(out + i, _mm256_i32gather_epi32(table, Low8(count), 4));
    Store(out + i + 8, _mm256_i32gather_epi32(table, High8(count), 4));
  }
  for (; i < n; ++i) out[i] = colour[source[i] >> shift];
}

// ---- Colour counts ----------------------------------------------------------------------
// As in kernels_sse2.cpp, on sixteen lanes.

namespace {

// (p + q + 1) >> 1, exactly: what pavgw computes with its carry bit.
KCNV_AVX2_INLINE __m256i Mean2(__m256i p, __m256i q) { return _mm256_avg_epu16(p, q); }

// (p + q + r + t + 2) >> 2 in 16 bits; see Mean4 in kernels_sse2.cpp.
KCNV_AVX2_INLINE __m256i Mean4(__m256i p, __m256i q, __m256i r, __m256i t) {
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i opq = _mm256_and_si256(_mm256_xor_si256(p, q), one);
  const __m256i ort = _mm256_and_si256(_mm256_xor_si256(r, t), one);
  const __m256i hpq = _mm256_sub_epi16(_mm256_avg_epu16(p, q), opq);
  const __m256i hrt = _mm256_sub_epi16(_mm256_avg_epu16(r, t), ort);
  return _mm256_avg_epu16(hpq, _mm256_add_epi16(hrt, _mm256_and_si256(opq, ort)));
}

// The even lanes from one vector and the odd ones from the other, as chosen
// at compile time: an immediate blend is one operation.
template <bool ChromaEven>
KCNV_AVX2_INLINE __m256i Select(__m256i chroma, __m256i green) {
  return ChromaEven ? _mm256_blend_epi16(chroma, green, 0xAA) : _mm256_blend_epi16(chroma, green, 0x55);
}

// A constant the compiler cannot see: it would turn a product with the luma's
// weights into shifts and additions, several operations instead of one.
KCNV_AVX2_INLINE __m256i Weight(int16_t weight) {
  __m256i v = _mm256_set1_epi16(weight);
  asm("" : "+x"(v));
  return v;
}

// Sixteen pixels' 0x00RRGGBB from their counts (16-bit lanes), with the
// saturation in 16-bit lanes as kernels_sse2.cpp computes it (see
// SaturatePixels there). The counts are widened to 32 bits for the gathers
// by unpacking, which stays within each 128-bit half (cheaper than crossing
// it): the low set holds pixels 0-3 | 8-11, the high set 4-7 | 12-15, and the
// two 128-bit permutations at the end restore the order.
template <bool Saturate>
KCNV_AVX2_INLINE void Pixels(const ColorRow &color, __m256i red, __m256i green, __m256i blue, __m256i factor,
                             uint32_t *out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i rLow = LookUp(color.red, _mm256_unpacklo_epi16(red, zero));
  const __m256i rHigh = LookUp(color.red, _mm256_unpackhi_epi16(red, zero));
  const __m256i gLow = LookUp(color.green, _mm256_unpacklo_epi16(green, zero));
  const __m256i gHigh = LookUp(color.green, _mm256_unpackhi_epi16(green, zero));
  const __m256i bLow = LookUp(color.blue, _mm256_unpacklo_epi16(blue, zero));
  const __m256i bHigh = LookUp(color.blue, _mm256_unpackhi_epi16(blue, zero));
  __m256i low, high;
  if (Saturate) {
    // Packed back to 16 bits the levels are in pixel order, 0-7 | 8-15.
    __m256i r = _mm256_packus_epi32(rLow, rHigh), g = _mm256_packus_epi32(gLow, gHigh);
    __m256i b = _mm256_packus_epi32(bLow, bHigh);
    const __m256i weighted = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(r, Weight(77)), _mm256_mullo_epi16(g, Weight(150))),
        _mm256_add_epi16(_mm256_mullo_epi16(b, Weight(29)), _mm256_set1_epi16(128)));
    const __m256i luma = _mm256_srli_epi16(weighted, 8);
    const __m256i luma32 = _mm256_slli_epi16(luma, 5);
    r = _mm256_add_epi16(luma, _mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_slli_epi16(r, 5), luma32), factor));
    g = _mm256_add_epi16(luma, _mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_slli_epi16(g, 5), luma32), factor));
    b = _mm256_add_epi16(luma, _mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_slli_epi16(b, 5), luma32), factor));
    // Packing to bytes clamps to 0..255: B0-7 G0-7 | B8-15 G8-15, and R with zeros.
    const __m256i bg = _mm256_packus_epi16(b, g);
    const __m256i gb = _mm256_unpacklo_epi8(bg, _mm256_srli_si256(bg, 8));  // G << 8 | B
    const __m256i r0 = _mm256_unpacklo_epi8(_mm256_packus_epi16(r, zero), zero);
    low = _mm256_unpacklo_epi16(gb, r0);
    high = _mm256_unpackhi_epi16(gb, r0);
  } else {
    low = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(rLow, 16), _mm256_slli_epi32(gLow, 8)), bLow);
    high = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(rHigh, 16), _mm256_slli_epi32(gHigh, 8)), bHigh);
  }
  Store(out, _mm256_permute2x128_si256(low, high, 0x20));
  Store(out + 8, _mm256_permute2x128_si256(low, high, 0x31));
}

}  // namespace

// ---- Colour rows ------------------------------------------------------------------------

namespace {

// Sixteen columns from x on, with chroma sites at the even lanes or the odd ones.
template <bool Saturate, bool ChromaEven>
KCNV_AVX2_INLINE void Columns(const RowSources &row, const ColorRow &color, ptrdiff_t x, __m128i shift,
                              __m256i factor, uint32_t *out) {
  const __m256i a = Load(row.above + x), b = Load(row.below + x), c = Load(row.here + x);
  const __m256i l = Load(row.here + x - 1), r = Load(row.here + x + 1);
  const __m256i diagonal =
      Mean4(Load(row.above + x - 1), Load(row.above + x + 1), Load(row.below + x - 1), Load(row.below + x + 1));
  const __m256i own = _mm256_srl_epi16(Select<ChromaEven>(c, Mean2(l, r)), shift);
  const __m256i green = _mm256_srl_epi16(Select<ChromaEven>(Mean4(a, b, l, r), c), shift);
  const __m256i other = _mm256_srl_epi16(Select<ChromaEven>(diagonal, Mean2(a, b)), shift);
  const __m256i red = color.redRow ? own : other, blue = color.redRow ? other : own;
  Pixels<Saturate>(color, red, green, blue, factor, out + x);
}

template <bool Saturate, bool ChromaEven>
KCNV_AVX2 void ColumnRun(const RowSources &row, const ColorRow &color, ptrdiff_t x, ptrdiff_t end, uint32_t *out) {
  const __m128i shift = _mm_cvtsi32_si128(color.shift);
  const __m256i factor = _mm256_set1_epi16(static_cast<int16_t>(color.saturation * 8));
  for (; x < end; x += 16) Columns<Saturate, ChromaEven>(row, color, x, shift, factor, out);
}

// Columns [x, end) in steps of sixteen (end - x a multiple of 16): with the
// chroma sites at the even lanes when x is a chroma column. Every step keeps
// the lanes where they start.
template <bool Saturate>
KCNV_AVX2 void ColumnRun(const RowSources &row, const ColorRow &color, ptrdiff_t x, ptrdiff_t end, uint32_t *out) {
  if ((x & 1) == color.chromaParity)
    ColumnRun<Saturate, true>(row, color, x, end, out);
  else
    ColumnRun<Saturate, false>(row, color, x, end, out);
}

template <bool Saturate>
KCNV_AVX2 ptrdiff_t ColorColumns(const RowSources &row, const ColorRow &color, ptrdiff_t x, ptrdiff_t end,
                                 uint32_t *out) {
  if (end - x < 16) return x;
  const ptrdiff_t whole = x + (end - x) / 16 * 16;
  ColumnRun<Saturate>(row, color, x, whole, out);
  // The last few columns: sixteen again, ending at the end, some done twice.
  if (whole < end) ColumnRun<Saturate>(row, color, end - 16, end, out);
  return end;
}

}  // namespace

KCNV_AVX2 ptrdiff_t ColorAvx2(const RowSources &row, const ColorRow &color, ptrdiff_t x, ptrdiff_t end,
                              uint32_t *out) {
  return color.saturation != 256 ? ColorColumns<true>(row, color, x, end, out)
                                 : ColorColumns<false>(row, color, x, end, out);
}

}  // namespace kcnv

#endif
