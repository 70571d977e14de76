// convert.cpp - the three frame conversions: grey through a black-and-white
// table, colour by bilinear demosaic through a colour table, and pseudo-colour
// through a pseudo-colour table's levels and palette.
//
// Each is one pass over the frame with precomputed tables and allocates
// nothing. Arguments are checked in this order: table, pointers, size, mode.
// The inner loops are in kernels_sse2.cpp and kernels_avx2.cpp (kernels.h);
// this file walks the frame, chooses the loops, and converts pixel by pixel
// what they leave over.
//
// Divisions: argument checks; choice of loops; grey; colour (demosaic);
// pseudo-colour.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "converter.h"
#include "kernels.h"

namespace kcnv {

// ---- Argument checks ------------------------------------------------------------

// The grey mode the caller uses (plain one byte per pixel) and the pseudo-colour
// mode (0x12: 32-bit 0x00RRGGBB output); other modes are refused so that a
// caller expecting another layout learns it at once.
constexpr int32_t kGreyMode = 0;
constexpr int32_t kPseudoMode = 0x12;

// Frames are at most 65535 pixels each way, as the camera's 16-bit sizes are.
constexpr int32_t kMaxSide = 65535;

bool FrameSizeOk(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  // The destination of a colour frame is 4 bytes a pixel; it must be addressable.
  uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  return pixels <= SIZE_MAX / 4;
}

// Phase code: the phase index in bits 24-25 and bit 1 set; nothing else.
int PhaseArrangement(int32_t phase) {
  const uint32_t code = static_cast<uint32_t>(phase);
  if ((code & ~0x03000000u) != 0x2u) return -1;
  return static_cast<int>(code >> 24);
}

// ---- Choice of loops -----------------------------------------------------------------

namespace {

// The widest loops the build and the processor allow: AVX-512 (with VBMI),
// then AVX2, then SSE2 on x86-64; SSE2 alone on 32-bit x86. The environment
// variable KAVRICNV_VECTORS set to "avx2" or "sse2" caps the choice, so that
// the tests can run every set of loops on a processor that has them all.
// Read once.
enum class Vectors { Sse2, Avx2, Avx512 };

Vectors Choice() {
#if defined(__x86_64__)
  static const Vectors choice = [] {
    const char *cap = std::getenv("KAVRICNV_VECTORS");
    const bool capSse2 = cap != nullptr && std::strcmp(cap, "sse2") == 0;
    const bool capAvx2 = cap != nullptr && std::strcmp(cap, "avx2") == 0;
    if (capSse2 || !HaveAvx2()) return Vectors::Sse2;
    if (capAvx2 || !HaveAvx512Vbmi()) return Vectors::Avx2;
    return Vectors::Avx512;
  }();
  return choice;
#else
  return Vectors::Sse2;
#endif
}

bool UseAvx2() { return Choice() != Vectors::Sse2; }

}  // namespace

// ---- Grey -------------------------------------------------------------------------

int32_t ConvertToGrey(int32_t mode, int32_t width, int32_t height, const uint16_t *source,
                      void *destination, const void *lut) {
  TableAccess table(lut, LutKind::Bw, false);
  if (!table.ok()) return KCNV_E_HANDLE;
  if (source == nullptr || destination == nullptr) return KCNV_E_POINTER;
  if (!FrameSizeOk(width, height)) return KCNV_E_SIZE;
  if (mode != kGreyMode) return KCNV_E_ARGUMENT;

  // Rows follow each other without gaps, so the frame is one run of pixels.
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  const int shift = 16 - table.bw()->bitDepth;
  uint8_t *out = static_cast<uint8_t *>(destination);
#if defined(__x86_64__)
  if (Choice() == Vectors::Avx512 && table.bw()->steps.steps >= 0) {
    GreyAvx512(source, pixels, shift, table.bw()->steps, table.bw()->level, out);
    return KCNV_OK;
  }
  if (UseAvx2()) {
    GreyAvx2(source, pixels, shift, table.bw()->level, out);
    return KCNV_OK;
  }
#endif
  GreySse2(source, pixels, shift, table.bw()->level, out);
  return KCNV_OK;
}

// ---- Colour (demosaic) ---------------------------------------------------------------
//
// Sites are numbered by the colour they carry: 0 R, 1 G in a red row, 2 G in a
// blue row, 3 B. One step right flips bit 0, one step down flips bit 1, so the
// site at (x, y) is arrangement(0,0) ^ (x & 1) ^ 2 * (y & 1).
//
// Bilinear: a site keeps its own colour; G at an R or B site is the mean of the
// four orthogonal neighbours and the opposite colour the mean of the four
// diagonal ones; at a G site each missing colour is the mean of the two
// neighbours that carry it (left/right or above/below). Borders mirror the
// frame about its first and last row and column (index -1 reads 1), which keeps
// every neighbour's colour right. Means are taken on raw values, rounded half
// up, then each channel goes through its table, then the saturation applies.
//
// Per column of a row (see ColorRow for chroma sites):
//   chroma site: own colour = here, green = orthogonal mean, other = diagonal mean
//   green site:  own colour = left/right mean, green = here, other = above/below mean

namespace {

// One pixel at column x with its neighbours at columns left and right (x - 1
// and x + 1 inside the frame, mirrored at its edges): the edge columns and the
// few that the vector loops leave.
uint32_t ColorPixel(const RowSources &row, const ColorRow &color, ptrdiff_t left, ptrdiff_t x,
                    ptrdiff_t right) {
  const int s = color.shift;
  const uint32_t a = row.above[x], b = row.below[x], c = row.here[x];
  const uint32_t l = row.here[left], r = row.here[right];
  uint32_t own, green, other;
  if ((x & 1) == color.chromaParity) {
    own = c >> s;
    green = (a + b + l + r + 2) >> (2 + s);
    other = (uint32_t{row.above[left]} + row.above[right] + row.below[left] + row.below[right] + 2) >> (2 + s);
  } else {
    own = (l + r + 1) >> (1 + s);
    green = c >> s;
    other = (a + b + 1) >> (1 + s);
  }
  int32_t R = color.red[color.redRow ? own : other];
  int32_t G = color.green[green];
  int32_t B = color.blue[color.redRow ? other : own];
  if (color.saturation != 256) {
    // Scale the distance from the pixel's luma; 256 = unchanged, 0 = grey.
    // The shift of a negative product rounds toward minus infinity (GCC's
    // arithmetic shift), as the vector loops do.
    const int32_t s8 = color.saturation;
    const int32_t luma = (77 * R + 150 * G + 29 * B + 128) >> 8;
    R = std::clamp(luma + (((R - luma) * s8) >> 8), 0, 255);
    G = std::clamp(luma + (((G - luma) * s8) >> 8), 0, 255);
    B = std::clamp(luma + (((B - luma) * s8) >> 8), 0, 255);
  }
  return static_cast<uint32_t>(R) << 16 | static_cast<uint32_t>(G) << 8 | static_cast<uint32_t>(B);
}

void DemosaicRow(const RowSources &row, const ColorRow &color, ptrdiff_t width, uint32_t *out) {
  const ptrdiff_t last = width - 1;
  out[0] = ColorPixel(row, color, 1, 0, 1);
  ptrdiff_t x = 1;
#if defined(__x86_64__)
  if (Choice() == Vectors::Avx512 && color.steps != nullptr) x = ColorAvx512(row, color, x, last, out);
  if (UseAvx2())
    x = ColorAvx2(row, color, x, last, out);
  else
#endif
    x = ColorSse2(row, color, x, last, out);
  for (; x < last; ++x) out[x] = ColorPixel(row, color, x - 1, x, x + 1);
  out[last] = ColorPixel(row, color, last - 1, last, last - 1);
}

}  // namespace

int32_t ConvertToColor(int32_t phase, int32_t width, int32_t height, const uint16_t *source,
                       void *destination, const void *lut) {
  TableAccess table(lut, LutKind::Color, false);
  if (!table.ok()) return KCNV_E_HANDLE;
  if (source == nullptr || destination == nullptr) return KCNV_E_POINTER;
  // A colour needs both rows and both columns of a 2x2 cell.
  if (!FrameSizeOk(width, height) || width < 2 || height < 2) return KCNV_E_SIZE;
  const int origin = PhaseArrangement(phase);
  if (origin < 0) return KCNV_E_ARGUMENT;

  const ColorLut &lookup = *table.color();
  const bool described = lookup.steps[0].steps >= 0 && lookup.steps[1].steps >= 0 && lookup.steps[2].steps >= 0;
  const ptrdiff_t w = width, h = height;
  uint32_t *out = static_cast<uint32_t *>(destination);
  for (ptrdiff_t y = 0; y < h; ++y) {
    const ptrdiff_t up = y > 0 ? y - 1 : 1;
    const ptrdiff_t down = y < h - 1 ? y + 1 : h - 2;
    const RowSources row{source + up * w, source + y * w, source + down * w};
    const int evenSite = origin ^ static_cast<int>((y & 1) << 1);
    // Chroma sites are red (0) or blue (3), at even columns when the row starts with one.
    const ColorRow color{lookup.level[0],
                         lookup.level[1],
                         lookup.level[2],
                         described ? lookup.steps : nullptr,
                         16 - lookup.bitDepth,
                         lookup.saturation,
                         (evenSite == 0 || evenSite == 3) ? 0 : 1,
                         evenSite < 2};
    DemosaicRow(row, color, w, out + y * w);
  }
  return KCNV_OK;
}

// ---- Pseudo-colour ---------------------------------------------------------------------

int32_t ConvertToPseudo(int32_t mode, int32_t width, int32_t height, const uint16_t *source,
                        void *destination, const void *lut) {
  TableAccess table(lut, LutKind::Pseudo, false);
  if (!table.ok()) return KCNV_E_HANDLE;
  if (source == nullptr || destination == nullptr) return KCNV_E_POINTER;
  if (!FrameSizeOk(width, height)) return KCNV_E_SIZE;
  if (mode != kPseudoMode) return KCNV_E_ARGUMENT;

  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  const int shift = 16 - table.pseudo()->levels.bitDepth;
  uint32_t *out = static_cast<uint32_t *>(destination);
#if defined(__x86_64__)
  if (UseAvx2()) {
    PseudoAvx2(source, pixels, shift, table.pseudo()->colour, out);
    return KCNV_OK;
  }
#endif
  PseudoSse2(source, pixels, shift, table.pseudo()->colour, out);
  return KCNV_OK;
}

}  // namespace kcnv
