/*
 * Picks which samples and which wall geometry an opening shows, then works out where the wall's
 * cards stand at a clock value and how often to redraw them. next() fetches the stored history,
 * choose() draws a layout from it with a seeded random source, and the new history goes to the
 * process's copy and to the store. veltoWall() turns a layout into cards with perspective
 * transforms, which the flat and layer maps reduce to images moved by whole pixels. The order of
 * draws in choose() is part of its behaviour: one draw more or less changes what a seed gives from
 * there on.
 */
#include "cloud/velto_layout.h"

#include "base/completer.h"
#include "base/platform/preference_store.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QVector4D>
#include <algorithm>
#include <cmath>

namespace korvel {

// A sample's number is its position here, and veltoDrinks and a layout's `order` hold such
// positions, so reordering this list means changing veltoDrinks too. The history holds names, so
// renaming an entry makes a history that mentions it unusable.
const std::array<const char*, kVeltoSampleCount> veltoSamples = {
    "desk-lamp",        "cold-brew-bottle", "leather-wallet",    "wireless-earbuds", "sparkling-lemon-can",
    "canvas-tote",      "running-shoe",     "matcha-latte-cup",  "face-serum",       "travel-backpack",
    "berry-smoothie",   "compact-camera",   "smart-watch",       "iced-tea-jar",     "scented-candle",
    "sunglasses",       "phone-stand",      "orange-juice-glass", "wool-beanie",     "ceramic-planter",
    "yoga-mat"};
const std::array<int, 6> veltoDrinks = {1, 4, 7, 10, 13, 17};

// The index goes into the history as one digit. A fifth entry would also need changes to
// isVariantDigit() and to the loop in choose(), which both stop at 3.
const std::array<VeltoVariant, 4> veltoVariants = {{
    {-0.135, 0.1, -0.255, 0.196},
    {0.035, 0.29, -0.335, 0.225},
    {0.16, -0.12, -0.397, 0.251},
    {-0.215, 0.35, -0.29, 0.211},
}};

bool isVeltoDrink(int sample) { return std::find(veltoDrinks.begin(), veltoDrinks.end(), sample) != veltoDrinks.end(); }

std::optional<int> veltoSampleIndex(const QString& name) {
  for (int i = 0; i < kVeltoSampleCount; ++i)
    if (name == QLatin1String(veltoSamples[i])) return i;
  return std::nullopt;
}

namespace {

class SeededRandom final : public VeltoRandom {
 public:
  explicit SeededRandom(quint64 seed) : generator_(seed) {}
  double uniform() override { return generator_.generateDouble(); }
  // For n of 1 or less the answer is 0 and no number is taken from the generator.
  int below(int n) override { return n <= 1 ? 0 : static_cast<int>(generator_.bounded(n)); }
  bool coin() override { return generator_.bounded(2) == 1; }

 private:
  QRandomGenerator generator_;
};

// A Fisher-Yates shuffle from the end: n entries take n - 1 draws, and an empty or single-entry
// list takes none.
template <typename T>
void shuffle(std::vector<T>& list, VeltoRandom& random) {
  for (int i = int(list.size()) - 1; i > 0; --i) std::swap(list[i], list[random.below(i + 1)]);
}

bool contains(const std::vector<int>& list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::vector<int> without(const std::vector<int>& list, const std::vector<int>& drop) {
  std::vector<int> kept;
  for (int v : list)
    if (!contains(drop, v)) kept.push_back(v);
  return kept;
}

// The history's names from position 2, at most 16.
QStringList slideNames(const QStringList& history) { return history.mid(2, 16); }

bool isVariantDigit(const QString& text) {
  return text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('3');
}

double positiveModulo(double value, double m) {
  const double r = std::fmod(value, m);
  return r < 0 ? r + m : r;
}

}  // namespace

std::unique_ptr<VeltoRandom> veltoRandom(quint64 seed) { return std::make_unique<SeededRandom>(seed); }

bool veltoHistoryUsable(const QStringList& history) {
  // slideNames() passes on up to 16 names, one more than the longest accepted list, so a history
  // with too many fails the count check instead of being cut to fit.
  const QStringList names = slideNames(history);
  if (names.size() != 9 && names.size() != 15) return false;
  std::vector<int> seen;
  for (const QString& name : names) {
    const auto index = veltoSampleIndex(name);
    if (!index || contains(seen, *index)) return false;
    seen.push_back(*index);
  }
  return true;
}

VeltoLayout VeltoLayout::choose(VeltoRandom& random, const std::optional<QStringList>& previous) {
  const QStringList history = previous.value_or(QStringList());
  const bool usable = veltoHistoryUsable(history);

  // 1. The previous openings' featured samples.
  std::vector<int> last, older;
  if (usable) {
    const QStringList names = slideNames(history);
    // The first nine names are what the last opening featured; the six that may follow were
    // carried over from the opening before it.
    for (int i = 0; i < names.size(); ++i) (i < 9 ? last : older).push_back(*veltoSampleIndex(names[i]));
  }

  // 2-3. The pool and what it may feature.
  std::vector<int> pool(kVeltoSampleCount);
  for (int i = 0; i < kVeltoSampleCount; ++i) pool[i] = i;
  shuffle(pool, random);
  // With 15 remembered names `fresh` keeps 12 of the 21 samples and `fresher` keeps 6. With 9
  // names both keep 12, and without a usable history both keep 21. The names are distinct, so
  // `fresher` has at least the six samples that rows one and two take.
  const std::vector<int> fresh = without(pool, last);
  const std::vector<int> fresher = without(fresh, older);
  std::vector<int> drinks, others;
  for (int v : fresher) (isVeltoDrink(v) ? drinks : others).push_back(v);

  // 4. Rows one and two: a drink each while there is one.
  std::vector<int> featured;
  for (int r = 0; r < 2; ++r) {
    std::vector<int> row;
    if (!drinks.empty()) {
      row.push_back(drinks.back());
      drinks.pop_back();
    }
    while (row.size() < 3) {
      // When the non-drinks run out, drinks fill the row. Since six samples are there to be taken,
      // back() never meets two empty lists.
      std::vector<int>& from = others.empty() ? drinks : others;
      row.push_back(from.back());
      from.pop_back();
    }
    shuffle(row, random);
    featured.insert(featured.end(), row.begin(), row.end());
  }

  // 5. Row three may reuse the older samples, never the last ones.
  const std::vector<int> rest = without(fresh, featured);
  std::vector<int> row;
  for (int v : rest)
    if (isVeltoDrink(v)) {
      row.push_back(v);
      break;
    }
  int nonDrinks = 0;
  for (int v : rest) {
    if (nonDrinks == 2) break;
    if (!isVeltoDrink(v)) {
      row.push_back(v);
      ++nonDrinks;
    }
  }
  for (int v : rest) {
    if (row.size() >= 3) break;
    if (!contains(row, v)) row.push_back(v);
  }
  shuffle(row, random);
  featured.insert(featured.end(), row.begin(), row.end());

  // 6. The order.
  VeltoLayout layout;
  layout.order = featured;
  for (int v : pool)
    if (!contains(featured, v)) layout.order.push_back(v);

  // 7. A variant that neither of the last two openings used.
  std::vector<int> variants;
  // The digits are compared even when the names in the history are unusable. At most two variants
  // drop out, so `variants` is never empty; "-" or a missing entry excludes none.
  for (int v = 0; v < 4; ++v) {
    const QString digit = QString::number(v);
    if (history.value(0) == digit || history.value(1) == digit) continue;
    variants.push_back(v);
  }
  layout.variant = variants[random.below(int(variants.size()))];
  const VeltoVariant& variant = veltoVariants[layout.variant];

  // 8. Geometry, in this order of draws.
  auto jitter = [&random] { return (random.uniform() - 0.5) * 0.12; };
  // Phases are in slots. Strips 0 and 3 show the same samples, as do strips 1 and 4, and their
  // phases start about three slots or more apart, which keeps the two copies of a photo from
  // opening side by side.
  layout.phases[0] = 3.3 + jitter();
  layout.phases[1] = variant.stagger + jitter();
  layout.phases[2] = 0.5 + jitter();
  layout.phases[3] = (0.19 - variant.stagger) + jitter();
  layout.phases[4] = 3.85 + jitter();
  layout.shift = variant.shift + jitter();
  // Neighbouring strips run at different speeds. The speeds must be whole numbers: over one clock
  // unit a strip moves 7 times its speed in slots, so 4 gives 28 slots, four full turns, and the
  // wall looks the same when the clock wraps.
  layout.speeds = random.coin() ? std::array<int, 5>{4, 3, 4, 3, 4} : std::array<int, 5>{3, 4, 3, 4, 3};

  // 9. The history this opening stores.
  layout.history << QString::number(layout.variant);
  layout.history << (usable && isVariantDigit(history.value(0)) ? history.value(0) : QStringLiteral("-"));
  for (int v : featured) layout.history << QString::fromLatin1(veltoSamples[v]);
  // Six carried names make 15 after the nine new ones, the longer length veltoHistoryUsable()
  // accepts; without a usable history `last` is empty and nine names are stored.
  for (std::size_t i = 0; i < last.size() && i < 6; ++i) layout.history << QString::fromLatin1(veltoSamples[last[i]]);
  return layout;
}

std::optional<QStringList>& VeltoLayout::processHistory() {
  static std::optional<QStringList> history;
  return history;
}

namespace {

// A throw from obtain() itself or from its task completes with null at once, so the caller need
// not sit out the time limit.
Task<> obtainInto(std::function<Task<PreferenceStore*>()> obtain, Completer<PreferenceStore*> done) {
  try {
    Task<PreferenceStore*> call = obtain();
    PreferenceStore* store = co_await std::move(call);
    done.complete(store);
  } catch (...) {
    done.complete(nullptr);
  }
}

}  // namespace

Task<std::shared_ptr<const VeltoLayout>> VeltoLayout::next(std::function<Task<PreferenceStore*>()> obtainStore,
                                                           Clock* clock) {
  Completer<PreferenceStore*> obtained;
  std::unique_ptr<Timer> limit = (clock ? *clock : appClock()).createTimer();
  limit->start(std::chrono::milliseconds(350), false, [obtained] { obtained.complete(nullptr); });
  Task<> obtaining = obtainInto(std::move(obtainStore), obtained);
  // Resumes on the timer's null or on obtainInto()'s result, whichever comes first.
  PreferenceStore* store = co_await obtained.wait();
  limit->stop();
  (void)obtaining;

  // Read after the wait, so a layout chosen by another opening in the meantime counts. Nothing
  // suspends between here and the assignment to processHistory(), so two overlapping openings
  // cannot both choose from the same history.
  std::optional<QStringList> history = processHistory();
  if (store == nullptr) {
    qInfo().noquote() << "Velto is using in-memory opening history.";
  } else if (!history) {
    history = store->getStringList(QString::fromLatin1(kVeltoHistoryKey));
  }
  auto random = veltoRandom(QRandomGenerator::global()->generate64());
  auto layout = std::make_shared<const VeltoLayout>(choose(*random, history));
  processHistory() = layout->history;
  if (store != nullptr) {
    Task<> writing = remember(store, layout->history);
    (void)writing;
  }
  co_return layout;
}

// Holds the raw store pointer across the wait, so the store must outlive the write. A throw and a
// false result end in the same warning.
Task<> VeltoLayout::remember(PreferenceStore* store, QStringList history) {
  bool written = false;
  try {
    Task<bool> write = store->setStringList(QString::fromLatin1(kVeltoHistoryKey), std::move(history));
    written = co_await std::move(write);
  } catch (...) {
    written = false;
  }
  if (!written) qWarning().noquote() << "Velto could not save opening history on this device.";
}

// ---- the wall

int veltoCardSample(const VeltoLayout& layout, int strip, int slot) {
  // Slots 6, 5 and 0 carry the featured rows one, two and three. In strip 2, with a phase near
  // 0.5, slots 5, 6 and 0 open at positions 1.5, 2.5 and 3.5, around the middle of the wall.
  // Strips 1, 2 and 3 take entries 0, 1 and 2 of a row, and strips 4 and 0 repeat entries 0 and 2.
  static constexpr int P[kVeltoSlots] = {2, 6, 5, 4, 3, 1, 0};
  return layout.order[3 * P[slot] + ((strip + 2) % 3)];
}

double veltoCardWidth(double wallWidth, double wallHeight, int variant) {
  // A wide wall is ruled by its width and a tall one by its height: for variant 0, 1410 by 900
  // gives 500 (the other term is 176.4), while 390 by 844 gives about 165 (the other is 138).
  return std::max(wallWidth / 2.82, wallHeight * veltoVariants[variant].width);
}

// Calls are composed so that a point is tilted in the plane first, then turned about y and x, then
// given its perspective, then moved. The vanishing point therefore sits at (W/2, 0.41 H), and
// changing the order moves it.
QMatrix4x4 veltoBaseTransform(double W, double H, double tilt) {
  QMatrix4x4 m;
  m.translate(float(W / 2), float(0.41 * H));
  QMatrix4x4 perspective;
  perspective(3, 2) = float(-1.0 / (2.4 * std::max(W, H)));
  m = m * perspective;
  constexpr double toDegrees = 180.0 / M_PI;
  m.rotate(float(0.18 * toDegrees), 1, 0, 0);
  m.rotate(float(-0.12 * toDegrees), 0, 1, 0);
  m.rotate(float(tilt * toDegrees), 0, 0, 1);
  return m;
}

double veltoSlotPosition(const VeltoLayout& layout, int strip, int slot, double c, double s) {
  // The clock may stand before `s`, and fmod keeps the sign of its argument, hence the positive
  // modulo: -1.5 becomes 5.5.
  return positiveModulo(layout.phases[strip] + 7.0 * layout.speeds[strip] * (c - s) + slot + 3, 7);
}

VeltoWall veltoWall(const VeltoLayout& layout, double W, double H, double c, double s) {
  VeltoWall wall;
  // veltoCardSample() indexes `order` without a check, so a layout that was never chosen gives an
  // empty wall here.
  if (W <= 0 || H <= 0 || layout.order.size() != kVeltoSampleCount) return wall;
  const double w = veltoCardWidth(W, H, layout.variant);
  const double h = 16 * w / 9;
  wall.cardWidth = w;
  wall.cardHeight = h;
  const QMatrix4x4 base = veltoBaseTransform(W, H, layout.tilt());
  const QRectF bounds(0, 0, W, H);
  for (int i = 0; i < kVeltoStrips; ++i) {
    for (int j = 0; j < kVeltoSlots; ++j) {
      const double p = veltoSlotPosition(layout, i, j, c, s);
      const double x = (i - 2 + layout.shift) * (w + kVeltoGap) - w / 2;
      // Position 3 centres a card on the base point; 0 lies three slots above it and 7 four below,
      // so the jump from 7 back to 0 happens off the wall.
      const double y = (p - 3) * (h + kVeltoGap) - h / 2;
      VeltoCard card;
      card.sample = veltoCardSample(layout, i, j);
      card.transform = base;
      card.transform.translate(float(x), float(y));
      // The tilt leaves the card's points hundreds of pixels deep, far outside the thin depth range a
      // GPU scene graph keeps, which clips all but a sliver along the axis; the depth it drops changes
      // no pixel, since the perspective divide reads only the last row.
      card.transform.setRow(2, QVector4D(0, 0, 1, 0));
      for (const QPointF corner : {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h)}) {
        card.corners << card.transform.map(corner);
      }
      // Tests the bounding box, so a tilted card whose box alone reaches the wall also counts as
      // visible.
      card.visible = card.corners.boundingRect().intersects(bounds);
      wall.cards.push_back(std::move(card));
    }
  }
  return wall;
}

QMatrix4x4 veltoFlatTransform(const QMatrix4x4& m, double w, double h) {
  const auto at = [&m](double x, double y) {
    const QVector4D v = m * QVector4D(float(x), float(y), 0, 1);
    return QPointF(v.x() / v.w(), v.y() / v.w());
  };
  const QPointF c = at(w / 2, h / 2);
  const QPointF ex = (at(w, h / 2) - at(0, h / 2)) / w;
  const QPointF ey = (at(w / 2, h) - at(w / 2, 0)) / h;
  // Solves for the translation that puts the card's centre exactly at `c`; the error of the flat
  // map then grows outwards to the corners.
  const QPointF t = c - ex * (w / 2) - ey * (h / 2);
  return QMatrix4x4(float(ex.x()), float(ey.x()), 0, float(t.x()),  //
                    float(ex.y()), float(ey.y()), 0, float(t.y()),  //
                    0, 0, 1, 0,                                     //
                    0, 0, 0, 1);
}

namespace {

QTransform linearPart(const QTransform& m) { return QTransform(m.m11(), m.m12(), m.m21(), m.m22(), 0, 0); }

}  // namespace

QTransform veltoLayerMap(const QTransform& now, double w, double h, QSize& size) {
  const QTransform linear = linearPart(now);
  const QRectF bounds = linear.mapRect(QRectF(0, 0, w, h));
  // Two pixels of margin, and the fraction of a pixel that puts the image's origin on a whole pixel of the wall.
  const QPointF origin = now.map(QPointF(0, 0)) + bounds.topLeft() - QPointF(2, 2);
  // floor() keeps the fraction in 0 to 1 for cards left of or above the wall too: -3.25 gives
  // 0.75, with the image standing at -4.
  const QPointF fraction(origin.x() - std::floor(origin.x()), origin.y() - std::floor(origin.y()));
  // With a width of 200.5 and a fraction of 0.3, the image is ceil(200.8) + 4 = 205 wide and the
  // card spans 2.3 to 202.8, leaving two pixels free on both sides.
  size = QSize(int(std::ceil(bounds.width() + fraction.x())) + 4, int(std::ceil(bounds.height() + fraction.y())) + 4);
  return linear * QTransform::fromTranslate(fraction.x() + 2 - bounds.left(), fraction.y() + 2 - bounds.top());
}

VeltoLayerPlacement veltoLayerPlacement(const QTransform& drawn, const QTransform& now, double w, double h) {
  const QPointF centre(w / 2, h / 2);
  const QPointF shift = now.map(centre) - drawn.map(centre);
  VeltoLayerPlacement placed{QPoint(int(std::lround(shift.x())), int(std::lround(shift.y()))), 0};
  for (const QPointF corner : {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h)}) {
    // Measured from the two centres, so the drift holds the change of tilt and scale but not the
    // half pixel per axis that rounding the offset can add.
    const QPointF d = (now.map(corner) - now.map(centre)) - (drawn.map(corner) - drawn.map(centre));
    placed.drift = std::max(placed.drift, std::hypot(d.x(), d.y()));
  }
  return placed;
}

int veltoFrameIntervalMs(const VeltoLayout& layout, double W, double H) {
  constexpr int fastest = 16, slowest = 33;
  // The speed of the cards' centres over a slot's passing, sampled a tenth of a second apart: near
  // the wall's top the perspective moves them a little faster than near its foot.
  constexpr double dt = 0.1;
  double speed = 0;
  for (int k = 0; k < 4; ++k) {
    // The four samples lie 1/112 of a period apart, quarters of the 1/28 in which a strip of speed
    // 4 passes one slot.
    const double c = 0.25 + k / (4.0 * kVeltoSlots * 4);
    const VeltoWall now = veltoWall(layout, W, H, c, 0);
    const VeltoWall next = veltoWall(layout, W, H, c + dt / kVeltoClockPeriodSeconds, 0);
    const QPointF centre(now.cardWidth / 2, now.cardHeight / 2);
    for (size_t i = 0; i < now.cards.size(); ++i) {
      // Skipping hidden cards also skips those that wrap from 7 to 0 between the two walls, whose
      // jump would read as an enormous speed.
      if (!now.cards[i].visible) continue;
      const QPointF d = next.cards[i].transform.map(centre) - now.cards[i].transform.map(centre);
      speed = std::max(speed, std::hypot(d.x(), d.y()) / dt);
    }
  }
  if (speed <= 0) return slowest;
  // At 120 pixels a second this is 25 ms; at 60 it would be 50 and is held to 33.
  return std::clamp(int(std::floor(1000 * kVeltoFrameStepPixels / speed)), fastest, slowest);
}

}  // namespace korvel
