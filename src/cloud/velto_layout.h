#pragma once
// The entry screens' photo wall: which sample photos an opening features and which of the four
// wall geometries it uses, remembered across starts so two openings in a row never repeat, and
// where each of the wall's 35 cards stands at a moment of the wall clock.

#include "base/clock.h"
#include "base/task.h"

#include <QMatrix4x4>
#include <QPoint>
#include <QTransform>
#include <QPolygonF>
#include <QStringList>
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class PreferenceStore;

inline constexpr int kVeltoSampleCount = 21;
// The sample photos, "assets/velto/<name>.webp", in a fixed order; six of them are drinks.
extern const std::array<const char*, kVeltoSampleCount> veltoSamples;
extern const std::array<int, 6> veltoDrinks;
bool isVeltoDrink(int sample);
std::optional<int> veltoSampleIndex(const QString& name);

inline constexpr const char* kVeltoHistoryKey = "korvel_velto_opening_v1";

struct VeltoVariant {
  double shift;
  double stagger;
  double tilt;   // radians
  double width;  // card width as a fraction of the wall's height
};
extern const std::array<VeltoVariant, 4> veltoVariants;

// The random source the choice draws from, in a fixed order of draws.
class VeltoRandom {
 public:
  virtual ~VeltoRandom() = default;
  virtual double uniform() = 0;  // [0, 1)
  virtual int below(int n) = 0;  // [0, n)
  virtual bool coin() = 0;
};
// A seeded, non-cryptographic source.
std::unique_ptr<VeltoRandom> veltoRandom(quint64 seed);

struct VeltoLayout {
  std::vector<int> order;  // every sample once: the 9 featured (three rows of three), then the rest
  int variant = 0;
  std::array<double, 5> phases{};
  double shift = 0;
  std::array<int, 5> speeds{};
  QStringList history;
  double tilt() const { return veltoVariants[variant].tilt; }

  static VeltoLayout choose(VeltoRandom& random, const std::optional<QStringList>& previous);
  // A new opening: reads the history (the process's copy first), chooses, keeps the new history
  // in memory and stores it without waiting. A store that fails or takes over 350 ms leaves the
  // history in memory only.
  static Task<std::shared_ptr<const VeltoLayout>> next(std::function<Task<PreferenceStore*>()> obtainStore,
                                                       Clock* clock = nullptr);
  static Task<> remember(PreferenceStore* store, QStringList history);
  // The process's history (tests reset it).
  static std::optional<QStringList>& processHistory();
};

// A stored history is usable when its entries from position 2 (at most 16) are distinct sample
// names and number 9 or 15.
bool veltoHistoryUsable(const QStringList& history);

// ---- the wall

inline constexpr int kVeltoStrips = 5;
inline constexpr int kVeltoSlots = 7;
inline constexpr double kVeltoGap = 10;
inline constexpr double kVeltoClockPeriodSeconds = 300;

// The sample of card 7i + j.
int veltoCardSample(const VeltoLayout& layout, int strip, int slot);
double veltoCardWidth(double wallWidth, double wallHeight, int variant);
QMatrix4x4 veltoBaseTransform(double wallWidth, double wallHeight, double tilt);
// The slot position p of a card in 0 … 7 at clock value c, for a layout installed at s.
double veltoSlotPosition(const VeltoLayout& layout, int strip, int slot, double c, double s);

struct VeltoCard {
  int sample = 0;
  QMatrix4x4 transform;  // maps the card rectangle (0, 0, w, h) onto the wall, at depth 0
  QPolygonF corners;     // the transformed rectangle
  bool visible = false;  // its bounds overlap the wall
};
struct VeltoWall {
  double cardWidth = 0;
  double cardHeight = 0;
  std::vector<VeltoCard> cards;  // 35, card 7i + j at 7i + j; empty for an empty wall
};
VeltoWall veltoWall(const VeltoLayout& layout, double wallWidth, double wallHeight, double c, double s);
// The affine map that agrees with a card's perspective `transform` at its centre and spans the same
// distances between the middles of opposite edges: what a rasteriser without cheap perspective draws
// instead (the card loses its keystone, a few per cent of its height at the edges).
QMatrix4x4 veltoFlatTransform(const QMatrix4x4& transform, double cardWidth, double cardHeight);

// ---- cards drawn once
// A rasteriser that redraws every tilted card every frame spends most of the wall's frame on it;
// instead each card is drawn once, tilted, into an image of its own that the frames then move by
// whole pixels, and drawn again only when the perspective has changed its tilt and scale enough.

// The map that draws a card with the tilt and scale of its affine map `now` into an image of its
// own, and that image's `size`: the card's bounds with a margin for its smoothed edges, placed so
// that the image stands at a whole-pixel offset from where `now` puts the card.
QTransform veltoLayerMap(const QTransform& now, double cardWidth, double cardHeight, QSize& size);
struct VeltoLayerPlacement {
  QPoint offset;  // where the image's origin goes on the wall: its centre nearest to `now`'s
  double drift;   // how far, in pixels, the drawn card's corners lie from `now`'s at that offset
};
// Past this many pixels at a corner a card's image is drawn again: a quarter of the affine stand-in's
// own error (up to 2 % of the card's height from the perspective map), at least a pixel. Each draw
// of a big card costs milliseconds; whole-pixel offsets add half a pixel.
inline double veltoLayerDriftLimit(double cardHeight) { return std::max(1.0, 0.005 * cardHeight); }
// A card drawn into its image through `drawn`, shown where the wall maps it through `now`.
VeltoLayerPlacement veltoLayerPlacement(const QTransform& drawn, const QTransform& now, double cardWidth,
                                        double cardHeight);

// How far apart, in milliseconds, the frames of a wall whose cards stand on whole pixels come: the
// time its fastest card takes to move three pixels, between 60 and 30 frames a second. A
// card takes a quarter of a minute or more to cross the wall, a drift slow enough to look as smooth
// at these steps, and each frame of a software-drawn wall costs milliseconds however little it moves.
inline constexpr double kVeltoFrameStepPixels = 3;
int veltoFrameIntervalMs(const VeltoLayout& layout, double wallWidth, double wallHeight);

}  // namespace korvel
