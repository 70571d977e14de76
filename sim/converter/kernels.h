// kernels.h - the inner loops of the conversions, in two instruction sets:
// SSE2 (kernels_sse2.cpp), which the 32-bit Windows build may use at most and
// every x86-64 processor has, and AVX2 (kernels_avx2.cpp), compiled for x86-64
// only and chosen at run time when the processor has it. Both give the same bits;
// the AVX2 loops do the table lookups eight at a time with gathers.
//
// convert.cpp checks the arguments, walks the frame, and does what the loops
// leave over (the frame's edge columns, the last few of a row) pixel by pixel.
#ifndef KAVRICNV_KERNELS_H
#define KAVRICNV_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace kcnv {

// The three rows a row's demosaic reads (mirrored at the frame's top and bottom).
struct RowSources {
  const uint16_t *above, *here, *below;
};

// What a colour row needs from its table and its place in the mosaic. Along a
// row every other column is a site of the row's own colour (red in rows with
// red sites, blue in the others), a "chroma" site; the rest are green.
struct ColorRow {
  const uint8_t *red, *green, *blue;  // the table's channel levels, by count
  int shift;                          // 16 - bitDepth: pixel -> count
  int32_t saturation;                 // 256 = neutral
  int chromaParity;                   // chroma sites at columns x with (x & 1) == chromaParity
  bool redRow;                        // the chroma sites are red (else blue)
};

// n pixels' levels.
void GreySse2(const uint16_t *source, size_t n, int shift, const uint8_t *level, uint8_t *out);
// n pixels' 0x00RRGGBB through a pseudo-colour table's count -> colour map.
void PseudoSse2(const uint16_t *source, size_t n, int shift, const uint32_t *colour, uint32_t *out);
// Colour pixels of a row from column x on, as many as whole vectors fill
// among the columns before `end`, all of which must have both neighbours in
// the row (x >= 1, end <= width - 1); returns the first column not done.
// out is the row's output.
ptrdiff_t ColorSse2(const RowSources &rows, const ColorRow &color, ptrdiff_t x, ptrdiff_t end, uint32_t *out);

#if defined(__x86_64__)
bool HaveAvx2();
void GreyAvx2(const uint16_t *source, size_t n, int shift, const uint8_t *level, uint8_t *out);
void PseudoAvx2(const uint16_t *source, size_t n, int shift, const uint32_t *colour, uint32_t *out);
ptrdiff_t ColorAvx2(const RowSources &rows, const ColorRow &color, ptrdiff_t x, ptrdiff_t end, uint32_t *out);
#endif

}  // namespace kcnv

#endif
