// tables.cpp - lookup-table objects: creation, the registry of live tables,
// handle validation, and the ramps that CONVERT_SET_EX / CONVERT_SET_COL_EX
// precompute so that a conversion is one lookup per pixel.
//
// Divisions: registry; creation and deletion; ramps; range setters.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>

#include "converter.h"

namespace kcnv {

// ---- Registry -----------------------------------------------------------------

namespace {

// Live tables by address. Conversions share the lock; creation, deletion and
// the SET calls take it alone, so a table never changes or vanishes under a
// conversion that is reading it.
struct Registry {
  std::shared_mutex lock;
  std::unordered_map<const void *, LutKind> live;
};

// Built on first use (no order-of-initialisation hazard) and never destroyed:
// the library never deletes its tables, so they live until the process ends,
// and the registry must still hold them then. A registry destroyed at exit
// would leave them reachable from nowhere, which is what a leak looks like.
Registry &TheRegistry() {
  static Registry *const registry = new Registry;
  return *registry;
}

// Caller holds the lock. A black-and-white table may also be named by a live
// pseudo-colour table's address plus 8; the address is only compared, never
// read, until it is known to be ours.
void *FindLocked(const void *handle, LutKind kind, PseudoLut *&owner) {
  if (handle == nullptr) return nullptr;
  Registry &registry = TheRegistry();
  auto it = registry.live.find(handle);
  if (it != registry.live.end() && it->second == kind) return const_cast<void *>(handle);
  if (kind == LutKind::Bw) {
    auto pseudo = registry.live.find(reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(handle) - 8));
    if (pseudo != registry.live.end() && pseudo->second == LutKind::Pseudo) {
      owner = static_cast<PseudoLut *>(const_cast<void *>(pseudo->first));
      return &owner->levels;
    }
  }
  return nullptr;
}

}  // namespace

TableAccess::TableAccess(const void *handle, LutKind kind, bool exclusive) : exclusive_(exclusive) {
  Registry &registry = TheRegistry();
  if (exclusive_)
    registry.lock.lock();
  else
    registry.lock.lock_shared();
  table_ = FindLocked(handle, kind, owner_);
}

TableAccess::~TableAccess() {
  Registry &registry = TheRegistry();
  if (exclusive_)
    registry.lock.unlock();
  else
    registry.lock.unlock_shared();
}

// ---- Creation and deletion ----------------------------------------------------

namespace {

Ramp FullRange(int32_t bitDepth) { return Ramp{0, (1 << bitDepth) - 1, 1.0}; }

void InitBw(BwLut &bw, int32_t bitDepth, int32_t outMin, int32_t outMax) {
  bw.bitDepth = bitDepth;
  bw.outMin = outMin;
  bw.outMax = outMax;
  bw.ramp = FullRange(bitDepth);
  FillRamp(bw.level, bitDepth, outMin, outMax, bw.ramp);
  DescribeSteps(bw.level, bitDepth, bw.steps);
}

// A perceptual map: dark blue through teal and green to yellow. Luminance
// rises at every anchor, and linear interpolation keeps it rising in between,
// so brighter pixels always look brighter.
void FillPalette(uint32_t *palette) {
  static const struct { double at; double r, g, b; } kAnchors[] = {
      {0.00, 20, 10, 60}, {0.25, 50, 70, 140}, {0.50, 30, 140, 140},
      {0.75, 110, 200, 80}, {1.00, 250, 235, 40}};
  const int kCount = sizeof kAnchors / sizeof kAnchors[0];
  for (int i = 0; i < 256; ++i) {
    double t = i / 255.0;
    int k = 0;
    while (k < kCount - 2 && t > kAnchors[k + 1].at) ++k;
    double f = (t - kAnchors[k].at) / (kAnchors[k + 1].at - kAnchors[k].at);
    auto mix = [&](double a, double b) { return static_cast<uint32_t>(std::lround(a + (b - a) * f)); };
    palette[i] = mix(kAnchors[k].r, kAnchors[k + 1].r) << 16 |
                 mix(kAnchors[k].g, kAnchors[k + 1].g) << 8 | mix(kAnchors[k].b, kAnchors[k + 1].b);
  }
}

void FreeTable(LutKind kind, void *table) {
  switch (kind) {
    case LutKind::Bw: delete static_cast<BwLut *>(table); break;
    case LutKind::Color: delete static_cast<ColorLut *>(table); break;
    case LutKind::Pseudo: delete static_cast<PseudoLut *>(table); break;
  }
}

}  // namespace

void *CreateLut(LutKind kind, int32_t bitDepth, int32_t outMin, int32_t outMax) {
  if (bitDepth < 1 || bitDepth > 16) return nullptr;
  if (outMin < 0 || outMax > 255 || outMin > outMax) return nullptr;

  void *table = nullptr;
  switch (kind) {
    case LutKind::Bw: {
      BwLut *bw = new (std::nothrow) BwLut();
      if (bw != nullptr) InitBw(*bw, bitDepth, outMin, outMax);
      table = bw;
      break;
    }
    case LutKind::Color: {
      ColorLut *color = new (std::nothrow) ColorLut();
      if (color != nullptr) {
        color->bitDepth = bitDepth;
        color->outMin = outMin;
        color->outMax = outMax;
        color->colorParam = 100.0;
        color->saturation = 256;
        for (int c = 0; c < 3; ++c) {
          color->ramp[c] = FullRange(bitDepth);
          FillRamp(color->level[c], bitDepth, outMin, outMax, color->ramp[c]);
          DescribeSteps(color->level[c], bitDepth, color->steps[c]);
        }
      }
      table = color;
      break;
    }
    case LutKind::Pseudo: {
      PseudoLut *pseudo = new (std::nothrow) PseudoLut();
      if (pseudo != nullptr) {
        pseudo->kind = static_cast<uint32_t>(LutKind::Pseudo);
        pseudo->reserved = 0;
        InitBw(pseudo->levels, bitDepth, outMin, outMax);
        FillPalette(pseudo->palette);
        FillPseudoColours(*pseudo);
      }
      table = pseudo;
      break;
    }
  }
  if (table == nullptr) return nullptr;

  Registry &registry = TheRegistry();
  std::unique_lock<std::shared_mutex> hold(registry.lock);
  try {
    registry.live.emplace(table, kind);
  } catch (const std::bad_alloc &) {
    hold.unlock();
    FreeTable(kind, table);
    return nullptr;
  }
  return table;
}

int32_t DeleteLut(LutKind kind, void *handle) {
  Registry &registry = TheRegistry();
  std::unique_lock<std::shared_mutex> hold(registry.lock);
  // Only a table itself can be deleted, not the +8 part of a pseudo table.
  auto it = handle != nullptr ? registry.live.find(handle) : registry.live.end();
  if (it == registry.live.end() || it->second != kind) return KCNV_E_HANDLE;
  registry.live.erase(it);
  hold.unlock();
  FreeTable(kind, handle);
  return KCNV_OK;
}

// ---- Ramps ----------------------------------------------------------------------

// Output for one count: the fraction t = (count - low) / (high - low), clamped
// to 0..1, raised to gamma. The same formula gives the inverted ramp when
// low > high. Equal limits make a step: counts at or above the limit are
// outMax, those below outMin.
static uint8_t RampLevel(int32_t count, int32_t outMin, int32_t outMax, const Ramp &ramp) {
  if (ramp.low == ramp.high) return static_cast<uint8_t>(count >= ramp.low ? outMax : outMin);
  double t = (static_cast<double>(count) - ramp.low) /
             (static_cast<double>(ramp.high) - ramp.low);
  if (t <= 0.0) return static_cast<uint8_t>(outMin);
  if (t >= 1.0) return static_cast<uint8_t>(outMax);
  double level = outMin + (outMax - outMin) * std::pow(t, ramp.gamma);
  return static_cast<uint8_t>(std::floor(level + 0.5));
}

void FillRamp(uint8_t *level, int32_t bitDepth, int32_t outMin, int32_t outMax, const Ramp &ramp) {
  const int32_t counts = 1 << bitDepth;
  for (int32_t count = 0; count < counts; ++count) level[count] = RampLevel(count, outMin, outMax, ramp);
}

void DescribeSteps(const uint8_t *level, int32_t bitDepth, LevelSteps &steps) {
  steps.steps = -1;
  // Above 14 bits a segment holds 256 counts or more, and r no longer leaves
  // room in a byte for kNoStep.
  if (bitDepth < 1 || bitDepth > 14) return;
  const int32_t counts = 1 << bitDepth;
  const int shift = 16 - bitDepth;
  const int direction = level[counts - 1] >= level[0] ? 1 : -1;
  for (int32_t count = 1; count < counts; ++count)
    if ((level[count] - level[count - 1]) * direction < 0) return;
  // Below 7 bits several segments share one count.
  const int32_t size = shift <= 9 ? 512 >> shift : 1;
  std::memset(steps.at, kNoStep, sizeof steps.at);
  int most = 0;
  for (int segment = 0; segment < kStepSegments; ++segment) {
    const int32_t first = (segment << 9) >> shift;
    steps.base[segment] = level[first];
    int found = 0;
    for (int32_t r = 1; r < size; ++r)
      for (int rise = (level[first + r] - level[first + r - 1]) * direction; rise > 0; --rise, ++found) {
        if (found == kMaxSteps) return;
        steps.at[found][segment] = static_cast<uint8_t>(r);
      }
    most = std::max(most, found);
  }
  steps.direction = direction;
  steps.steps = most;
}

// The palette's colour for every count, so that a conversion looks up once.
void FillPseudoColours(PseudoLut &pseudo) {
  const int32_t counts = 1 << pseudo.levels.bitDepth;
  for (int32_t count = 0; count < counts; ++count) pseudo.colour[count] = pseudo.palette[pseudo.levels.level[count]];
}

// ---- Range setters ------------------------------------------------------------------

// A gamma that is not a positive finite number would make the ramp meaningless;
// it is taken as 1 (linear) so that a bad setting still gives a usable display.
static double SaneGamma(double gamma) {
  return (std::isfinite(gamma) && gamma > 0.0) ? gamma : 1.0;
}

int32_t SetBwRange(void *handle, int32_t low, int32_t high, double gamma) {
  TableAccess table(handle, LutKind::Bw, true);
  if (!table.ok()) return KCNV_E_HANDLE;
  BwLut &bw = *table.bw();
  bw.ramp = Ramp{low, high, SaneGamma(gamma)};
  FillRamp(bw.level, bw.bitDepth, bw.outMin, bw.outMax, bw.ramp);
  DescribeSteps(bw.level, bw.bitDepth, bw.steps);
  if (table.pseudoOwner() != nullptr) FillPseudoColours(*table.pseudoOwner());
  return KCNV_OK;
}

int32_t SetColorRange(void *handle, int32_t redHigh, int32_t greenHigh, int32_t blueHigh,
                      double gamma, double colorParam) {
  TableAccess table(handle, LutKind::Color, true);
  if (!table.ok()) return KCNV_E_HANDLE;
  ColorLut &color = *table.color();
  const int32_t highs[3] = {redHigh, greenHigh, blueHigh};
  for (int c = 0; c < 3; ++c) {
    color.ramp[c] = Ramp{0, highs[c], SaneGamma(gamma)};
    FillRamp(color.level[c], color.bitDepth, color.outMin, color.outMax, color.ramp[c]);
    DescribeSteps(color.level[c], color.bitDepth, color.steps[c]);
  }
  // Saturation: not a number means neutral; negative is grey; capped at ten
  // times so that the fixed-point products stay far inside 32 bits.
  if (std::isnan(colorParam)) colorParam = 100.0;
  if (colorParam < 0.0) colorParam = 0.0;
  if (colorParam > 1000.0) colorParam = 1000.0;
  color.colorParam = colorParam;
  color.saturation = static_cast<int32_t>(std::lround(colorParam * 256.0 / 100.0));
  return KCNV_OK;
}

}  // namespace kcnv
