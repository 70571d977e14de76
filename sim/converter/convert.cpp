// convert.cpp - the three frame conversions: grey through a black-and-white
// table, colour by bilinear demosaic through a colour table, and pseudo-colour
// through a pseudo-colour table's levels and palette.
//
// Each is one pass over the frame with precomputed tables and allocates
// nothing. Arguments are checked in this order: table, pointers, size, mode.
//
// Divisions: argument checks; grey; colour (demosaic); pseudo-colour.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "converter.h"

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

// ---- Grey -------------------------------------------------------------------------

int32_t ConvertToGrey(int32_t mode, int32_t width, int32_t height, const uint16_t *source,
                      void *destination, const void *lut) {
  TableAccess table(lut, LutKind::Bw, false);
  if (!table.ok()) return KCNV_E_HANDLE;
  if (source == nullptr || destination == nullptr) return KCNV_E_POINTER;
  if (!FrameSizeOk(width, height)) return KCNV_E_SIZE;
  if (mode != kGreyMode) return KCNV_E_ARGUMENT;

  const uint8_t *level = table.bw()->level;
  uint8_t *out = static_cast<uint8_t *>(destination);
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < count; ++i) out[i] = level[source[i]];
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
// every neighbour's colour right. Means are taken on raw values, then each
// channel goes through its table.

namespace {

// The per-pixel steps must be inlined into the row loops, whose pairs of
// compile-time sites are the point; -O2 alone leaves the saturating ones as calls.
#define KCNV_PIXEL_INLINE inline __attribute__((always_inline))

// What one row needs, copied out of the table: the output is written through
// a uint32_t pointer, which the compiler must otherwise assume may overwrite
// the table's saturation and levels after every pixel.
struct ColorRow {
  const uint16_t *above, *here, *below;
  const uint8_t *red, *green, *blue;  // the table's channel levels
  int32_t saturation;                 // 256 = neutral
};

KCNV_PIXEL_INLINE int32_t Clamp8(int32_t v) { return std::min(std::max(v, 0), 255); }

template <bool Saturate>
KCNV_PIXEL_INLINE uint32_t Pack(const ColorRow &row, uint32_t r, uint32_t g, uint32_t b) {
  int32_t R = row.red[r], G = row.green[g], B = row.blue[b];
  if (Saturate) {
    // Scale the distance from the pixel's luma; 256 = unchanged, 0 = grey.
    // The shift of a negative product rounds toward minus infinity (GCC's
    // arithmetic shift).
    const int32_t s = row.saturation;
    const int32_t luma = (77 * R + 150 * G + 29 * B + 128) >> 8;
    R = Clamp8(luma + (((R - luma) * s) >> 8));
    G = Clamp8(luma + (((G - luma) * s) >> 8));
    B = Clamp8(luma + (((B - luma) * s) >> 8));
  }
  return static_cast<uint32_t>(R) << 16 | static_cast<uint32_t>(G) << 8 | static_cast<uint32_t>(B);
}

// One output pixel at column x, its neighbours at columns left and right
// (x - 1 and x + 1 inside the frame, mirrored at its edges).
template <int Site, bool Saturate>
KCNV_PIXEL_INLINE uint32_t Demosaic(const ColorRow &row, ptrdiff_t left, ptrdiff_t x, ptrdiff_t right) {
  const uint16_t *a = row.above, *c = row.here, *b = row.below;
  const uint32_t own = c[x];
  if (Site == 0 || Site == 3) {
    const uint32_t orth = (static_cast<uint32_t>(a[x]) + b[x] + c[left] + c[right] + 2) >> 2;
    const uint32_t diag =
        (static_cast<uint32_t>(a[left]) + a[right] + b[left] + b[right] + 2) >> 2;
    return Site == 0 ? Pack<Saturate>(row, own, orth, diag) : Pack<Saturate>(row, diag, orth, own);
  }
  const uint32_t across = (static_cast<uint32_t>(c[left]) + c[right] + 1) >> 1;
  const uint32_t vertical = (static_cast<uint32_t>(a[x]) + b[x] + 1) >> 1;
  // G in a red row: red left and right, blue above and below; and vice versa.
  return Site == 1 ? Pack<Saturate>(row, across, own, vertical) : Pack<Saturate>(row, vertical, own, across);
}

// A whole row: its first and last pixel with mirrored neighbours, the interior
// in pairs so that both sites are compile-time constants. EvenSite is the site
// at the row's even columns.
template <int EvenSite, bool Saturate>
void DemosaicRow(const ColorRow &row, ptrdiff_t width, uint32_t *out) {
  constexpr int OddSite = EvenSite ^ 1;
  out[0] = Demosaic<EvenSite, Saturate>(row, 1, 0, 1);
  ptrdiff_t x = 1;
  for (; x + 1 < width - 1; x += 2) {
    out[x] = Demosaic<OddSite, Saturate>(row, x - 1, x, x + 1);
    out[x + 1] = Demosaic<EvenSite, Saturate>(row, x, x + 1, x + 2);
  }
  if (x < width - 1) out[x] = Demosaic<OddSite, Saturate>(row, x - 1, x, x + 1);
  const ptrdiff_t last = width - 1;
  out[last] = (last & 1) ? Demosaic<OddSite, Saturate>(row, last - 1, last, last - 1)
                         : Demosaic<EvenSite, Saturate>(row, last - 1, last, last - 1);
}

template <bool Saturate>
void DemosaicRowAt(int evenSite, const ColorRow &row, ptrdiff_t width, uint32_t *out) {
  switch (evenSite) {
    case 0: DemosaicRow<0, Saturate>(row, width, out); break;
    case 1: DemosaicRow<1, Saturate>(row, width, out); break;
    case 2: DemosaicRow<2, Saturate>(row, width, out); break;
    default: DemosaicRow<3, Saturate>(row, width, out); break;
  }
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

  const ColorLut &color = *table.color();
  const ptrdiff_t w = width, h = height;
  uint32_t *out = static_cast<uint32_t *>(destination);
  for (ptrdiff_t y = 0; y < h; ++y) {
    const ptrdiff_t up = y > 0 ? y - 1 : 1;
    const ptrdiff_t down = y < h - 1 ? y + 1 : h - 2;
    const ColorRow row{source + up * w, source + y * w, source + down * w,
                       color.level[0], color.level[1], color.level[2], color.saturation};
    const int evenSite = origin ^ static_cast<int>((y & 1) << 1);
    if (row.saturation == 256)
      DemosaicRowAt<false>(evenSite, row, w, out + y * w);
    else
      DemosaicRowAt<true>(evenSite, row, w, out + y * w);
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

  const uint8_t *level = table.pseudo()->levels.level;
  const uint32_t *palette = table.pseudo()->palette;
  uint32_t *out = static_cast<uint32_t *>(destination);
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < count; ++i) out[i] = palette[level[source[i]]];
  return KCNV_OK;
}

}  // namespace kcnv
