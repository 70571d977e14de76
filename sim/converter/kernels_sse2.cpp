// kernels_sse2.cpp - the conversions' inner loops in SSE2, the most the 32-bit
// Windows build may use and the least every x86-64 processor has.
//
// SSE2 has no vector table lookup, so pixels go through in blocks of a few
// hundred, each block in stages that stay in the first-level cache: the counts
// (for colour the demosaic's means) eight at a time in vector registers, then
// one table lookup per value, then for colour the packing of the channels and
// the saturation sixteen pixels at a time.
//
// Divisions: blocks; grey and pseudo-colour; colour counts; colour packing;
// colour rows.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#if !defined(__SSE2__)
#error "the converter's loops need SSE2 (-msse2 on 32-bit x86)"
#endif
#include <emmintrin.h>

#include "kernels.h"

namespace kcnv {

// ---- Blocks --------------------------------------------------------------------------

namespace {

// Pixels per block: a block's counts and levels (a few KiB on the stack, which
// a JVM thread can spare) stay in the first-level cache with the tables. A
// multiple of 16, the packing's step.
constexpr size_t kBlock = 512;

inline __m128i Load(const uint16_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline __m128i Load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void Store(uint16_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
inline void Store(uint32_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// Counts of n pixels: the pixels shifted down by 16 - bitDepth.
void Counts(const uint16_t *pixels, size_t n, int shift, uint16_t *count) {
  const __m128i by = _mm_cvtsi32_si128(shift);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) Store(count + i, _mm_srl_epi16(Load(pixels + i), by));
  for (; i < n; ++i) count[i] = static_cast<uint16_t>(pixels[i] >> shift);
}

}  // namespace

// ---- Grey and pseudo-colour ------------------------------------------------------------

void GreySse2(const uint16_t *source, size_t n, int shift, const uint8_t *level, uint8_t *out) {
  alignas(16) uint16_t count[kBlock];
  for (size_t done = 0; done < n; done += kBlock) {
    const size_t block = std::min(kBlock, n - done);
    Counts(source + done, block, shift, count);
#pragma GCC unroll 8
    for (size_t i = 0; i < block; ++i) out[done + i] = level[count[i]];
  }
}

void PseudoSse2(const uint16_t *source, size_t n, int shift, const uint32_t *colour, uint32_t *out) {
  alignas(16) uint16_t count[kBlock];
  for (size_t done = 0; done < n; done += kBlock) {
    const size_t block = std::min(kBlock, n - done);
    Counts(source + done, block, shift, count);
#pragma GCC unroll 8
    for (size_t i = 0; i < block; ++i) out[done + i] = colour[count[i]];
  }
}

// ---- Colour counts ----------------------------------------------------------------------

namespace {

// (p + q + 1) >> 1, exactly: what pavgw computes with its carry bit.
inline __m128i Mean2(__m128i p, __m128i q) { return _mm_avg_epu16(p, q); }

// (p + q + r + t + 2) >> 2 without leaving 16 bits. With p + q = 2 hpq + opq
// and r + t = 2 hrt + ort (o the odd bits), the sum plus 2, over 4, is
// (hpq + hrt + 1 + (opq & ort)) >> 1, which pavgw gives exactly; hrt plus the
// bit cannot overflow, since hrt = 65535 needs r = t and so ort = 0.
inline __m128i Mean4(__m128i p, __m128i q, __m128i r, __m128i t) {
  const __m128i one = _mm_set1_epi16(1);
  const __m128i opq = _mm_and_si128(_mm_xor_si128(p, q), one);
  const __m128i ort = _mm_and_si128(_mm_xor_si128(r, t), one);
  const __m128i hpq = _mm_sub_epi16(_mm_avg_epu16(p, q), opq);
  const __m128i hrt = _mm_sub_epi16(_mm_avg_epu16(r, t), ort);
  return _mm_avg_epu16(hpq, _mm_add_epi16(hrt, _mm_and_si128(opq, ort)));
}

inline __m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// Counts of the eight columns from x on, whose neighbours are all inside the
// row; `chroma` marks the lanes at chroma sites.
inline void ColorCounts(const RowSources &row, ptrdiff_t x, __m128i chroma, __m128i shift, uint16_t *own,
                        uint16_t *green, uint16_t *other) {
  const __m128i a = Load(row.above + x), b = Load(row.below + x), c = Load(row.here + x);
  const __m128i l = Load(row.here + x - 1), r = Load(row.here + x + 1);
  const __m128i diagonal =
      Mean4(Load(row.above + x - 1), Load(row.above + x + 1), Load(row.below + x - 1), Load(row.below + x + 1));
  Store(own, _mm_srl_epi16(Select(chroma, c, Mean2(l, r)), shift));
  Store(green, _mm_srl_epi16(Select(chroma, Mean4(a, b, l, r), c), shift));
  Store(other, _mm_srl_epi16(Select(chroma, diagonal, Mean2(a, b)), shift));
}

// ---- Colour packing ---------------------------------------------------------------------

// The saturation about each pixel's luma, on sixteen pixels' channel levels:
//   luma = (77 R + 150 G + 29 B + 128) >> 8
//   X'   = clamp(luma + ((X - luma) * s >> 8), 0, 255)     (s: 256 = neutral)
// in 16-bit lanes. The weighted sum is at most 65408, so it fits unsigned.
// (X - luma) * s >> 8, rounded down as an arithmetic shift rounds, is the high
// half of (X - luma) * 32 times s * 8: both fit signed 16 bits for s up to
// 2560 (the colour parameter's 1000), and their product is the wanted one
// times 65536. Packing to bytes clamps.
// A constant the compiler cannot see: it would turn a product with the luma's
// weights into shifts and additions, several operations instead of one.
inline __m128i Weight(int16_t weight) {
  __m128i v = _mm_set1_epi16(weight);
  asm("" : "+x"(v));
  return v;
}

inline __m128i SaturateChannel(__m128i x, __m128i luma, __m128i luma32, __m128i factor) {
  return _mm_add_epi16(luma, _mm_mulhi_epi16(_mm_sub_epi16(_mm_slli_epi16(x, 5), luma32), factor));
}

inline void SaturatePixels(__m128i &red, __m128i &green, __m128i &blue, __m128i factor) {
  const __m128i zero = _mm_setzero_si128();
  __m128i half[3][2];
  for (int h = 0; h < 2; ++h) {
    const __m128i r = h ? _mm_unpackhi_epi8(red, zero) : _mm_unpacklo_epi8(red, zero);
    const __m128i g = h ? _mm_unpackhi_epi8(green, zero) : _mm_unpacklo_epi8(green, zero);
    const __m128i b = h ? _mm_unpackhi_epi8(blue, zero) : _mm_unpacklo_epi8(blue, zero);
    const __m128i weighted = _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(r, Weight(77)), _mm_mullo_epi16(g, Weight(150))),
        _mm_add_epi16(_mm_mullo_epi16(b, Weight(29)), _mm_set1_epi16(128)));
    const __m128i luma = _mm_srli_epi16(weighted, 8);
    const __m128i luma32 = _mm_slli_epi16(luma, 5);
    half[0][h] = SaturateChannel(r, luma, luma32, factor);
    half[1][h] = SaturateChannel(g, luma, luma32, factor);
    half[2][h] = SaturateChannel(b, luma, luma32, factor);
  }
  red = _mm_packus_epi16(half[0][0], half[0][1]);
  green = _mm_packus_epi16(half[1][0], half[1][1]);
  blue = _mm_packus_epi16(half[2][0], half[2][1]);
}

// 0x00RRGGBB for n pixels (a multiple of 16) from their channel levels.
template <bool Saturate>
void Pack(const uint8_t *red, const uint8_t *green, const uint8_t *blue, size_t n, int32_t saturation,
          uint32_t *out) {
  const __m128i factor = _mm_set1_epi16(static_cast<int16_t>(saturation * 8));
  const __m128i zero = _mm_setzero_si128();
  for (size_t i = 0; i < n; i += 16) {
    __m128i r = Load(red + i), g = Load(green + i), b = Load(blue + i);
    if (Saturate) SaturatePixels(r, g, b, factor);
    // 0x00RRGGBB lies in memory as B, G, R, 0.
    const __m128i bgLow = _mm_unpacklo_epi8(b, g), bgHigh = _mm_unpackhi_epi8(b, g);
    const __m128i r0Low = _mm_unpacklo_epi8(r, zero), r0High = _mm_unpackhi_epi8(r, zero);
    Store(out + i, _mm_unpacklo_epi16(bgLow, r0Low));
    Store(out + i + 4, _mm_unpackhi_epi16(bgLow, r0Low));
    Store(out + i + 8, _mm_unpacklo_epi16(bgHigh, r0High));
    Store(out + i + 12, _mm_unpackhi_epi16(bgHigh, r0High));
  }
}

}  // namespace

// ---- Colour rows ------------------------------------------------------------------------

namespace {

// n columns from x on (a multiple of 16, at most kBlock); `chroma` marks the
// lanes at chroma sites.
template <bool Saturate>
void ColorBlock(const RowSources &row, const ColorRow &color, ptrdiff_t x, size_t n, __m128i chroma, uint32_t *out) {
  const __m128i shift = _mm_cvtsi32_si128(color.shift);
  alignas(16) uint16_t count[3][kBlock];  // red, green, blue
  alignas(16) uint8_t level[3][kBlock];
  uint16_t *own = count[color.redRow ? 0 : 2], *green = count[1], *other = count[color.redRow ? 2 : 0];
  for (size_t i = 0; i < n; i += 8)
    ColorCounts(row, x + static_cast<ptrdiff_t>(i), chroma, shift, own + i, green + i, other + i);
  const uint8_t *table[3] = {color.red, color.green, color.blue};
  for (int channel = 0; channel < 3; ++channel) {
    const uint8_t *levels = table[channel];
#pragma GCC unroll 8
    for (size_t i = 0; i < n; ++i) level[channel][i] = levels[count[channel][i]];
  }
  Pack<Saturate>(level[0], level[1], level[2], n, color.saturation, out + x);
}

template <bool Saturate>
ptrdiff_t ColorColumns(const RowSources &row, const ColorRow &color, ptrdiff_t x, ptrdiff_t end, uint32_t *out) {
  if (end - x < 16) return x;
  // Chroma lanes: the even ones when x is a chroma column. Blocks move an
  // even number of columns, so they stay where they start.
  const __m128i evenLanes = _mm_set1_epi32(0xFFFF), oddLanes = _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
  const ptrdiff_t parity = color.chromaParity;
  const __m128i chroma = (x & 1) == parity ? evenLanes : oddLanes;
  while (end - x >= 16) {
    const size_t n = std::min(kBlock, static_cast<size_t>(end - x) / 16 * 16);
    ColorBlock<Saturate>(row, color, x, n, chroma, out);
    x += static_cast<ptrdiff_t>(n);
  }
  // The last few columns: sixteen again, ending at the end, some done twice.
  if (x < end) {
    const ptrdiff_t back = end - 16;
    ColorBlock<Saturate>(row, color, back, 16, (back & 1) == parity ? evenLanes : oddLanes, out);
    x = end;
  }
  return x;
}

}  // namespace

ptrdiff_t ColorSse2(const RowSources &row, const ColorRow &color, ptrdiff_t x, ptrdiff_t end, uint32_t *out) {
  return color.saturation != 256 ? ColorColumns<true>(row, color, x, end, out)
                                 : ColorColumns<false>(row, color, x, end, out);
}

}  // namespace kcnv
