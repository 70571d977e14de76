// kernels.h - the inner loops of the conversions, in three instruction sets:
// SSE2 (kernels_sse2.cpp), which the 32-bit Windows build may use at most and
// every x86-64 processor has; AVX2 (kernels_avx2.cpp) and AVX-512 with VBMI
// (kernels_avx512.cpp), compiled for x86-64 only and chosen at run time when
// the processor has them. All give the same bits; the AVX2 loops do the table
// lookups eight at a time with gathers, the AVX-512 grey loop reads a ramp's
// levels from its steps (LevelSteps) with byte permutations instead.
//
// convert.cpp checks the arguments, walks the frame, and does what the loops
// leave over (the frame's edge columns, the last few of a row) pixel by pixel.
#ifndef KAVRICNV_KERNELS_H
#define KAVRICNV_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace kcnv {

// A level table described by its steps, for loops that find a level without
// reading the table. The pixel's top seven bits name a segment of counts
// (pixel >> 9, 128 segments: 32 counts each at 12 bits) and the count's place
// in it is r = (pixel >> (16 - bitDepth)) & (segment size - 1). A monotone
// table's level is then the segment's first level moved by one, in the
// table's direction, for every step at or before r:
//   level = base[segment] + direction * #{ i < steps : r >= at[i][segment] }
// with a jump of several levels at one count listed as several steps there.
// Filled when the table is set (DescribeSteps); steps < 0 where the table
// does not fit (not monotone, more than kMaxSteps in a segment, or bit depth
// above 14, whose segments outgrow a byte), and the lookups serve it.
constexpr int kStepSegments = 128;
constexpr int kMaxSteps = 8;
constexpr uint8_t kNoStep = 255;  // above every r (at most 127)

struct LevelSteps {
  int32_t steps;                                     // steps per segment in use; -1: not described
  int32_t direction;                                 // +1 rising levels, -1 falling (an inverted ramp)
  uint8_t base[kStepSegments];                       // level at each segment's first count
  uint8_t at[kMaxSteps][kStepSegments];               // r of the i-th step in each segment, or kNoStep
};

// Describes level[0 .. 2^bitDepth) as steps, or marks it not described.
void DescribeSteps(const uint8_t *level, int32_t bitDepth, LevelSteps &steps);

// The three rows a row's demosaic reads (mirrored at the frame's top and bottom).
struct RowSources {
  const uint16_t *above, *here, *below;
};

// What a colour row needs from its table and its place in the mosaic. Along a
// row every other column is a site of the row's own colour (red in rows with
// red sites, blue in the others), a "chroma" site; the rest are green.
struct ColorRow {
  const uint8_t *red, *green, *blue;  // the table's channel levels, by count
  const LevelSteps *steps;            // the same as steps (red, green, blue), or null if one is not described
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
// AVX-512 F, BW and VBMI.
bool HaveAvx512Vbmi();
// n pixels' levels from a described table (steps >= 0); level is the same table.
void GreyAvx512(const uint16_t *source, size_t n, int shift, const LevelSteps &steps, const uint8_t *level,
                uint8_t *out);
// As ColorAvx2, from the channels' steps (color.steps not null), sixty-four
// columns a step.
ptrdiff_t ColorAvx512(const RowSources &rows, const ColorRow &color, ptrdiff_t x, ptrdiff_t end, uint32_t *out);
#endif

}  // namespace kcnv

#endif
