// The feature-map solver end to end on whole slides. Every complete layout is checked again
// from its callouts alone: caption boxes measured the way the editor lays captions out, arrow
// outlines as the painter draws them, and the spacing rules tested with plain geometry of our
// own, not the solver's outline tests. The layouts are also painted onto a photo-like
// backdrop (build/debug/test-output/feature_layout_*.png) for looking at.

#include "base/json_values.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "overlay/model/callout_painting.h"
#include "overlay/solver/feature_candidates.h"
#include "overlay/solver/feature_conflicts.h"
#include "overlay/solver/feature_layout.h"
#include "overlay/solver/feature_layout_cpu_budget.h"
#include "overlay/solver/feature_rects.h"
#include "overlay/solver/feature_fit_budget.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/feature_map_fixtures.h"
#include "support/png_output.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <iostream>
#include <optional>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::fixtures::FeatureLayoutCase;
using testing::fixtures::featureLayoutCases;

const QSizeF kFrame(1080, 1920);
// Caption boxes keep 10 px apart, an arrow keeps 8 px from another caption.
constexpr double kBoxSpacing = 10;
constexpr double kArrowSpacing = 8;
constexpr double kArrowGap = 12.6;
// Rounding between two measurements of one box.
constexpr double kTolerance = 0.01;
// The finest step at which outline edges are walked.
constexpr double kSampleStep = 0.25;
// How far from its feature's target an arrow may end: tips stand up to 72 px outside a contact.
constexpr double kTipReach = 80;

using Polygon = std::vector<QPointF>;

// One callout as the editor and the painter see it.
struct Drawn {
  std::string text;
  QRectF box;
  std::vector<Polygon> arrow;  // closed ribbon polygons; none without an arrow
  std::optional<QPointF> tip;
};

Drawn drawn(const PhotoCallout& callout) {
  Drawn d;
  d.text = callout.text();
  d.box = calloutLayout(callout, kFrame).bounds();
  if (callout.arrow()) {
    RibbonContours contours;
    calloutArrowArtwork(*callout.arrow(), kFrame, callout.arrowWidth(), &contours);
    d.arrow = contours;
    d.tip = photoPoint(callout.arrow()->end, kFrame);
  }
  return d;
}

// How far apart two boxes are along the axis that separates them best; negative when they overlap.
double boxSeparation(const QRectF& a, const QRectF& b) {
  return std::max({b.left() - a.right(), a.left() - b.right(), b.top() - a.bottom(), a.top() - b.bottom()});
}

// Distance of a point from a rectangle in the largest-coordinate sense: a rectangle grown by d
// reaches exactly the points closer than d.
double squareDistance(QPointF p, const QRectF& r) {
  const double dx = std::max({r.left() - p.x(), p.x() - r.right(), 0.0});
  const double dy = std::max({r.top() - p.y(), p.y() - r.bottom(), 0.0});
  return std::max(dx, dy);
}

// Nonzero winding, as the arrow ribbons are filled.
bool insidePolygon(QPointF p, const Polygon& poly) {
  int winding = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const QPointF a = poly[i], b = poly[(i + 1) % poly.size()];
    const double side = (b.x() - a.x()) * (p.y() - a.y()) - (p.x() - a.x()) * (b.y() - a.y());
    if (a.y() <= p.y()) {
      if (b.y() > p.y() && side > 0) ++winding;
    } else if (b.y() <= p.y() && side < 0) {
      --winding;
    }
  }
  return winding != 0;
}

QRectF boundsOf(const std::vector<Polygon>& polys) {
  double left = std::numeric_limits<double>::infinity(), top = left, right = -left, bottom = -left;
  for (const Polygon& poly : polys) {
    for (const QPointF& p : poly) {
      left = std::min(left, p.x());
      top = std::min(top, p.y());
      right = std::max(right, p.x());
      bottom = std::max(bottom, p.y());
    }
  }
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Beyond this, distances are only bounded from below: every threshold is closer.
constexpr double kFar = 30;

template <typename Visit>
void walkEdge(QPointF a, QPointF b, Visit visit) {
  const int steps = std::max(1, int(std::ceil(std::hypot(b.x() - a.x(), b.y() - a.y()) / kSampleStep)));
  for (int s = 0; s <= steps; ++s) visit(a + (b - a) * (double(s) / steps));
}

// How close the drawn arrow comes to a box (0 when it reaches into it).
double arrowClearance(const std::vector<Polygon>& arrow, const QRectF& box) {
  const double apart = boxSeparation(boundsOf(arrow), box);
  if (apart > kFar) return apart;
  double nearest = std::numeric_limits<double>::infinity();
  for (const Polygon& poly : arrow) {
    if (insidePolygon(box.center(), poly)) return 0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const QPointF a = poly[i], b = poly[(i + 1) % poly.size()];
      if (std::min(squareDistance(a, box), squareDistance(b, box)) > kFar) continue;
      walkEdge(a, b, [&](QPointF p) { nearest = std::min(nearest, squareDistance(p, box)); });
    }
  }
  return nearest;
}

double segmentDistance(QPointF p, QPointF a, QPointF b) {
  const QPointF d = b - a;
  const double len2 = d.x() * d.x() + d.y() * d.y();
  const double t = len2 <= 0 ? 0 : std::clamp(((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / len2, 0.0, 1.0);
  const QPointF q = a + d * t;
  return std::hypot(p.x() - q.x(), p.y() - q.y());
}

double cross(QPointF o, QPointF a, QPointF b) { return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x()); }

// Exact distance of two segments: 0 when they cross, else the nearest end to the other segment.
double segmentsDistance(QPointF a0, QPointF a1, QPointF b0, QPointF b1) {
  const double d1 = cross(b0, b1, a0), d2 = cross(b0, b1, a1), d3 = cross(a0, a1, b0), d4 = cross(a0, a1, b1);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return 0;
  return std::min({segmentDistance(a0, b0, b1), segmentDistance(a1, b0, b1), segmentDistance(b0, a0, a1),
                   segmentDistance(b1, a0, a1)});
}

// Closest approach of two drawn arrows; 0 when their areas meet.
double arrowDistance(const std::vector<Polygon>& a, const std::vector<Polygon>& b) {
  const double apart = boxSeparation(boundsOf(a), boundsOf(b));
  if (apart > kFar) return apart;
  double nearest = std::numeric_limits<double>::infinity();
  for (const Polygon& pa : a) {
    for (const Polygon& pb : b) {
      for (const QPointF& p : pa)
        if (insidePolygon(p, pb)) return 0;
      for (const QPointF& p : pb)
        if (insidePolygon(p, pa)) return 0;
      for (std::size_t i = 0; i < pa.size(); ++i) {
        for (std::size_t j = 0; j < pb.size(); ++j) {
          nearest = std::min(nearest, segmentsDistance(pa[i], pa[(i + 1) % pa.size()], pb[j], pb[(j + 1) % pb.size()]));
        }
      }
    }
  }
  return nearest;
}

// What one pair of callouts gets wrong, as sentences.
struct PairCheck {
  double boxes = 0;
  double arrowAToB = std::numeric_limits<double>::infinity();
  double arrowBToA = std::numeric_limits<double>::infinity();
  double arrows = std::numeric_limits<double>::infinity();
};

PairCheck check(const Drawn& a, const Drawn& b) {
  PairCheck c;
  c.boxes = boxSeparation(a.box, b.box);
  if (!a.arrow.empty()) c.arrowAToB = arrowClearance(a.arrow, b.box);
  if (!b.arrow.empty()) c.arrowBToA = arrowClearance(b.arrow, a.box);
  if (!a.arrow.empty() && !b.arrow.empty()) c.arrows = arrowDistance(a.arrow, b.arrow);
  return c;
}

std::vector<std::string> layoutFaults(const std::vector<PhotoCallout>& callouts) {
  std::vector<Drawn> all;
  for (const PhotoCallout& c : callouts) all.push_back(drawn(c));
  std::vector<std::string> faults;
  auto say = [&](const Drawn& a, const Drawn& b, const std::string& what, double value) {
    std::ostringstream s;
    s << '"' << a.text << "\" / \"" << b.text << "\": " << what << " (" << value << " px)";
    faults.push_back(s.str());
  };
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto safe = captionSafeRegions(kFrame);
    const bool inSafe = std::any_of(safe.begin(), safe.end(), [&](const QRectF& r) {
      return all[i].box.left() >= r.left() - kTolerance && all[i].box.top() >= r.top() - kTolerance &&
             all[i].box.right() <= r.right() + kTolerance && all[i].box.bottom() <= r.bottom() + kTolerance;
    });
    if (!inSafe) faults.push_back('"' + all[i].text + "\": caption outside the caption safe regions");
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      const PairCheck c = check(all[i], all[j]);
      if (c.boxes < kBoxSpacing - kTolerance) say(all[i], all[j], "caption boxes closer than 10 px", c.boxes);
      if (c.arrowAToB < kArrowSpacing - kTolerance) say(all[i], all[j], "first arrow within 8 px of the second caption", c.arrowAToB);
      if (c.arrowBToA < kArrowSpacing - kTolerance) say(all[i], all[j], "second arrow within 8 px of the first caption", c.arrowBToA);
      if (c.arrows <= 0) say(all[i], all[j], "arrows cross", c.arrows);
    }
  }
  return faults;
}

QRectF pixelsOf(const Json& unitRect) { return feature_solver::pixels(parseProtectedRegions(Json::array({unitRect})).front()); }


// ---- the photo-like backdrop

QColor productColour(std::size_t i) {
  static const QColor kColours[] = {QColor(232, 226, 214), QColor(64, 92, 120), QColor(150, 82, 60), QColor(90, 110, 70)};
  return kColours[i % 4];
}

QImage backdrop(const Json& map, std::size_t colourIndex) {
  QImage image(1080, 1920, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient wall(0, 0, 0, 1920);
  wall.setColorAt(0, QColor(201, 192, 180));
  wall.setColorAt(0.6, QColor(178, 167, 153));
  wall.setColorAt(0.6001, QColor(126, 108, 92));
  wall.setColorAt(1, QColor(88, 74, 62));
  p.fillRect(image.rect(), wall);
  const QColor colour = productColour(colourIndex);
  for (const Json& r : arr(field(map, "product_regions"))) {
    const QRectF px = pixelsOf(r);
    QLinearGradient shade(px.left(), 0, px.right(), 0);
    shade.setColorAt(0, colour.darker(135));
    shade.setColorAt(0.35, colour.lighter(112));
    shade.setColorAt(1, colour.darker(150));
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawRoundedRect(px, 28, 28);
  }
  for (const Json& r : arr(field(map, "important_regions"))) {
    const QRectF px = pixelsOf(field(r, "rect"));
    p.setBrush(QColor(250, 246, 236));
    p.setPen(QPen(QColor(40, 40, 40), 3));
    p.drawRoundedRect(px, 6, 6);
    p.setPen(QPen(QColor(60, 60, 60), 6));
    for (double y = px.top() + px.height() * 0.3; y < px.bottom() - 8; y += px.height() * 0.25)
      p.drawLine(QPointF(px.left() + px.width() * 0.15, y), QPointF(px.right() - px.width() * 0.15, y));
  }
  return image;
}

// Paints the layout; a second image marks every feature's target and contact for checking
// where the arrows land. Returns the clean image's path.
QString render(const FeatureLayoutCase& c, const std::vector<PhotoCallout>& callouts, std::size_t colourIndex) {
  QImage image = backdrop(c.map, colourIndex);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paintCallouts(p, kFrame, callouts);
  }
  const QString path = testing::savePng(image, QString::fromStdString("feature_layout_" + c.name + ".png"));
  QPainter p(&image);
  for (const Json& f : arr(field(c.map, "features"))) {
    p.setPen(QPen(QColor(0, 160, 255), 2, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(pixelsOf(field(f, "target")));
    p.setPen(QPen(QColor(255, 40, 160), 3));
    p.drawRect(pixelsOf(field(f, "contact_patch")));
  }
  p.end();
  testing::savePng(image, QString::fromStdString("feature_layout_" + c.name + "_targets.png"));
  return path;
}


// ---- the re-check measures what the solver measures

Task<> noPause() { co_return; }

struct Generation {
  FeatureLayoutCpuBudget slicer{[] { return std::int64_t(0); }, [] { return noPause(); },
                                [] { return std::int64_t(1) << 40; }};
  feature_solver::Budget budget{feature_solver::Budget::Inputs{}, slicer};
};

std::vector<std::string> captionsOf(const Json& feature) {
  std::vector<std::string> captions;
  for (const Json& c : arr(field(feature, "captions"))) captions.push_back(c.get<std::string>());
  return captions;
}

// The re-check is only worth something if its boxes are the solver's boxes and its findings
// agree with the solver's own conflict counts; this holds it to both on real candidate lists.
#if !defined(KORVEL_SLOW_FIXTURES_ONLY)
TEST(FeatureLayoutRecheck, MeasuresCandidatesAsTheSolverDoes) {
  const Json map = testing::fixtures::middleShoeMap();
  const std::vector<QRectF> products = {pixelsOf(field(map, "product_regions")[0])};
  const Json& features = field(map, "features");
  Generation gen;
  std::vector<std::vector<feature_solver::Candidate>> lists;
  for (int f : {0, 1, 3}) {
    const Json& feature = features[f];
    feature_solver::CandidateOptions options;
    options.featureRegion = pixelsOf(field(feature, "target"));
    options.approachMode = text(feature, "approach_mode");
    lists.push_back(testing::runTask(feature_solver::candidates(captionsOf(feature), pixelsOf(field(feature, "contact_patch")),
                                                                products, gen.budget, {}, {}, std::int64_t(7), true, options)));
    ASSERT_FALSE(lists.back().empty());
  }
  std::size_t arrowed = 0;
  for (const auto& list : lists) {
    for (const feature_solver::Candidate& c : list) {
      const Drawn d = drawn(c.callout());
      EXPECT_NEAR(d.box.left(), c.captionRect().left(), kTolerance) << c.callout().text();
      EXPECT_NEAR(d.box.top(), c.captionRect().top(), kTolerance) << c.callout().text();
      EXPECT_NEAR(d.box.right(), c.captionRect().right(), kTolerance) << c.callout().text();
      EXPECT_NEAR(d.box.bottom(), c.captionRect().bottom(), kTolerance) << c.callout().text();
      if (c.callout().arrow()) {
        ++arrowed;
        const QRectF mine = boundsOf(d.arrow), theirs = c.arrowPath()->bounds();
        EXPECT_NEAR(mine.left(), theirs.left(), kTolerance) << c.callout().text();
        EXPECT_NEAR(mine.top(), theirs.top(), kTolerance) << c.callout().text();
        EXPECT_NEAR(mine.right(), theirs.right(), kTolerance) << c.callout().text();
        EXPECT_NEAR(mine.bottom(), theirs.bottom(), kTolerance) << c.callout().text();
      }
    }
  }
  ASSERT_GT(arrowed, 20u);

  // Pairs across features: each term of the solver's count against our own finding. Values
  // within half a pixel of a threshold may fall either way between two ways of measuring.
  int compared = 0, boxHits = 0, arrowHits = 0, crossHits = 0;
  for (std::size_t la = 0; la < lists.size(); ++la) {
    for (std::size_t lb = la + 1; lb < lists.size(); ++lb) {
      const std::size_t na = std::min<std::size_t>(lists[la].size(), 24), nb = std::min<std::size_t>(lists[lb].size(), 24);
      for (std::size_t i = 0; i < na; ++i) {
        for (std::size_t j = 0; j < nb; ++j) {
          const feature_solver::Candidate& a = lists[la][i];
          const feature_solver::Candidate& b = lists[lb][j];
          const auto ha = feature_solver::conflictCandidate(a), hb = feature_solver::conflictCandidate(b);
          feature_solver::FeatureCount count = feature_solver::conflicts(ha, hb, gen.budget);
          const int value = count.ready() ? count.value() : testing::runTask(std::move(count).wait());
          const bool hard = (a.derivedContactTrace() && a.derivedContactTrace()->starts_with("printed:") && b.productOverlap() > 0) ||
                            (b.derivedContactTrace() && b.derivedContactTrace()->starts_with("printed:") && a.productOverlap() > 0);
          const int boxesTerm = (value - (hard ? 10'000 : 0)) >= 10'000 ? 1 : 0;
          const int rest = value % 10'000;
          const int arrowTerms = rest / 100;
          const bool close = rest % 100 == 1;
          const PairCheck mine = check(drawn(a.callout()), drawn(b.callout()));
          auto near = [](double v, double threshold) { return std::abs(v - threshold) < 0.5; };
          const std::string pair = a.callout().text() + " / " + b.callout().text();
          if (!near(mine.boxes, kBoxSpacing)) {
            EXPECT_EQ(boxesTerm == 1, mine.boxes < kBoxSpacing) << pair << " " << mine.boxes;
          }
          if (!near(mine.arrowAToB, kArrowSpacing) && !near(mine.arrowBToA, kArrowSpacing)) {
            EXPECT_EQ(arrowTerms, int(mine.arrowAToB < kArrowSpacing) + int(mine.arrowBToA < kArrowSpacing))
                << pair << " " << mine.arrowAToB << " " << mine.arrowBToA;
          }
          const bool gapRule = a.enforceArrowGap() && b.enforceArrowGap();
          if (!near(mine.arrows, 0) && !(gapRule && near(mine.arrows, kArrowGap))) {
            EXPECT_EQ(close, mine.arrows <= 0 || (gapRule && mine.arrows < kArrowGap)) << pair << " " << mine.arrows << " value " << value << " gap " << gapRule;
          }
          // The whole-layout check passes exactly the pairs the solver finds compatible (both
          // captions lie in the safe regions, candidates are made so).
          const bool clear = value == 0 || (value == 1 && !(mine.arrows <= 0));
          const bool marginal = near(mine.boxes, kBoxSpacing) || near(mine.arrowAToB, kArrowSpacing) ||
                                near(mine.arrowBToA, kArrowSpacing) || near(mine.arrows, 0);
          if (!marginal && !hard) {
            EXPECT_EQ(layoutFaults({a.callout(), b.callout()}).empty(), clear) << pair << " " << value;
          }
          ++compared;
          boxHits += boxesTerm;
          arrowHits += arrowTerms > 0;
          crossHits += close;
        }
      }
    }
  }
  // The comparison only means something when the lists hold each kind of conflict.
  EXPECT_GT(compared, 1000);
  EXPECT_GT(boxHits, 0);
  EXPECT_GT(arrowHits, 0);
  EXPECT_GT(crossHits, 0);
}

#endif

// ---- whole slides

// Runs one solve on the event loop, keeping a failure instead of rethrowing it.
struct Outcome {
  std::optional<AiCalloutFit> fit;
  std::exception_ptr error;
  bool done = false;
};

Task<> drive(FeatureLayoutInputs inputs, Outcome* out) {
  try {
    out->fit.emplace(co_await solveFeatureLayout(std::move(inputs)));
  } catch (...) {
    out->error = std::current_exception();
  }
  out->done = true;
}

double rectDistance(QPointF p, const QRectF& r) {
  const double dx = std::max({r.left() - p.x(), p.x() - r.right(), 0.0});
  const double dy = std::max({r.top() - p.y(), p.y() - r.bottom(), 0.0});
  return std::hypot(dx, dy);
}

const Json* featureById(const Json& map, const std::string& id) {
  for (const Json& f : arr(field(map, "features")))
    if (text(f, "id") == id) return &f;
  return nullptr;
}

// What each whole-slide fixture produces today, so that a change which makes the solver place
// less fails here instead of passing as an incomplete layout with a note. `shortToday` marks
// an incomplete outcome that a person would call wrong (the same slide is completed in another
// run mode, and every callout has its arrow): it is held as the least the solver must do (the
// arrows and captions it places now), and a complete layout passes.
struct Pinned {
  const char* name;
  bool met;
  std::size_t arrows;                      // callouts that carry an arrow
  std::vector<std::string> arrowFeatures;  // "feature=caption" of each callout with an arrow, sorted
  const char* note;                        // the review note's kind: its text up to ":", "" for none
  bool shortToday = false;
};

const std::vector<Pinned>& pinnedOutcomes() {
  static const std::vector<Pinned> pinned = {
      {"opening_serum_v2", true, 2, {"dropper=Precise glass dropper", "korvel_opening_identity=Lumen Glow Serum"}, ""},
      {"opening_serum_seeded", true, 2, {"dropper=Precise glass dropper", "korvel_opening_identity=Lumen Glow Serum"}, ""},
      {"opening_serum_v1", false, 2, {"detail_label=Vitamin C + hyaluronic acid", "dropper=Glass dropper"}, "Review placement", true},
      {"middle_shoe_v2", false, 2, {"heel_tab=Pull-on heel tab", "mesh_upper=Breathable mesh upper"}, "Review placement", true},
      {"middle_shoe_seeded", true, 2, {"grip_outsole=Grippy rubber outsole", "heel_tab=Pull-on heel tab"}, ""},
      {"middle_shoe_incremental", true, 2, {"detail_logo=Reflective logo", "heel_tab=Pull-on heel tab"}, ""},
      {"middle_shoe_v1", true, 2, {"heel_tab=Pull-on heel tab", "mesh_upper=Breathable mesh upper"}, ""},
      {"final_backpack_v2", true, 3, {"padded_straps=Padded shoulder straps", "zip_pocket=Zip pocket"}, ""},
      {"final_backpack_seeded", true, 3, {"padded_straps=Padded straps", "zip_pocket=Zip pocket"}, ""},
      {"final_backpack_incremental", false, 3, {"padded_straps=Padded shoulder straps", "zip_pocket=Zip pocket"}, "Review placement", true},
      {"final_backpack_v1", false, 3, {"detail_patch=Trailhead logo patch", "padded_straps=Padded shoulder straps"}, "Review placement", true},
      // The close-up's derived contact is reviewed by design; the seeded run finds another.
      {"closeup_jar_closeup", false, 2, {"glass_jar=Heavy glass jar", "whipped_texture=Silky texture"}, "Review derived exterior contact"},
      {"closeup_jar_seeded_closeup", true, 2, {"detail_spf=SPF 30 protection", "glass_jar=Heavy glass jar"}, ""},
      {"crowded_tin_seeded", true, 2, {"pull_ring=Pull ring", "rolled_rim=Rolled safety rim"}, ""},
  };
  return pinned;
}

std::string noteKind(const std::optional<std::string>& note) {
  if (!note) return "";
  return note->substr(0, std::min(note->find(':'), note->size()));
}

class FeatureLayoutEndToEnd : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FeatureLayoutEndToEnd, CompleteLayoutsHoldUpToAnIndependentRecheck) {
  const FeatureLayoutCase c = featureLayoutCases()[GetParam()];
  const FeatureLayoutInputs in = c.inputs();
  const AiCalloutFit fit = testing::runTask(solveFeatureLayout(in));
  const QString png = render(c, fit.callouts, GetParam());
  std::ostringstream summary;
  summary << c.name << ": met=" << fit.requirementsMet << " callouts=" << fit.callouts.size()
          << " conflicts=" << fit.detectedLayoutConflicts << "/" << fit.layoutConflicts << " omitted=" << fit.omittedCopy.size()
          << " note=" << fit.reviewNote.value_or("-") << " png=" << png.toStdString();
  for (const PhotoCallout& callout : fit.callouts) {
    double covered = 0;
    for (const QRectF& product : in.productRegions.empty() ? in.protectedRegions : in.productRegions) {
      const QRectF common = drawn(callout).box.intersected(feature_solver::pixels(product));
      covered += common.width() * common.height();
    }
    summary << "\n  covers " << covered << " px2 of the product: " << writeJson(callout.toJson());
  }
  std::cout << summary.str() << std::endl;

  std::size_t arrows = 0;
  std::vector<std::string> arrowFeatures;
  for (const PhotoCallout& callout : fit.callouts) arrows += callout.arrow().has_value();
  for (const auto& [id, caption] : fit.placedCopy) {
    for (const PhotoCallout& callout : fit.callouts)
      if (callout.text() == caption && callout.arrow()) {
        arrowFeatures.push_back(id + "=" + caption);
        break;
      }
  }
  std::sort(arrowFeatures.begin(), arrowFeatures.end());
  std::ostringstream row;
  row << "{\"" << c.name << "\", " << (fit.requirementsMet ? "true" : "false") << ", " << arrows << ", {";
  for (std::size_t i = 0; i < arrowFeatures.size(); ++i) row << (i ? ", " : "") << "\"" << arrowFeatures[i] << "\"";
  row << "}, \"" << noteKind(fit.reviewNote) << "\"},";
  const auto pinned = std::find_if(pinnedOutcomes().begin(), pinnedOutcomes().end(), [&](const Pinned& p) { return p.name == c.name; });
  ASSERT_NE(pinned, pinnedOutcomes().end()) << "no pinned outcome; today's is " << row.str();
  if (pinned->shortToday) {
    // At least the arrows and the features placed today, in whichever caption.
    auto featuresOf = [](const std::vector<std::string>& placed) {
      std::vector<std::string> ids;
      for (const std::string& p : placed) ids.push_back(p.substr(0, p.find('=')));
      return ids;
    };
    const std::vector<std::string> have = featuresOf(arrowFeatures), need = featuresOf(pinned->arrowFeatures);
    EXPECT_GE(arrows, pinned->arrows) << row.str();
    EXPECT_TRUE(std::includes(have.begin(), have.end(), need.begin(), need.end())) << row.str();
  } else {
    EXPECT_EQ(fit.requirementsMet, pinned->met) << row.str();
    EXPECT_EQ(arrows, pinned->arrows) << row.str();
    EXPECT_EQ(arrowFeatures, pinned->arrowFeatures) << row.str();
    EXPECT_EQ(noteKind(fit.reviewNote), pinned->note) << row.str();
  }

  if (!fit.requirementsMet) {
    // An incomplete layout says so, in the note's own form; unless the note owns up to a
    // collision, what it did place still keeps clear of itself.
    ASSERT_TRUE(fit.reviewNote.has_value()) << summary.str();
    const char first = fit.reviewNote->empty() ? ' ' : fit.reviewNote->front();
    EXPECT_TRUE(fit.reviewNote->starts_with("Review") || std::isdigit(static_cast<unsigned char>(first))) << *fit.reviewNote;
    // With the safe-subset fallback, what is left after a collision is conflict-free as well.
    if (in.subset || fit.reviewNote->find("Review caption collision:") == std::string::npos) {
      for (const std::string& fault : layoutFaults(fit.callouts)) ADD_FAILURE() << c.name << ": " << fault;
    }
    return;
  }
  EXPECT_FALSE(fit.reviewNote.has_value()) << summary.str();
  ASSERT_EQ(fit.callouts.size(), testing::fixtures::requiredCallouts(in)) << summary.str();
  for (const PhotoCallout& callout : fit.callouts) EXPECT_TRUE(callout.arrow().has_value()) << callout.text();
  for (const std::string& fault : layoutFaults(fit.callouts)) ADD_FAILURE() << c.name << ": " << fault;

  // The call to action is last on the final slide, and only there; every other callout is a
  // feature's, each of a different feature, and its arrow ends at that feature.
  std::size_t featureCallouts = fit.callouts.size();
  if (in.finalSlide) {
    EXPECT_EQ(fit.callouts.back().text(), text(c.map, "cta_text")) << summary.str();
    --featureCallouts;
  }
  EXPECT_EQ(fit.placedCopy.size(), featureCallouts) << summary.str();
  for (const auto& [id, caption] : fit.placedCopy) {
    const auto placed = std::find_if(fit.callouts.begin(), fit.callouts.end(), [&](const PhotoCallout& p) { return p.text() == caption; });
    ASSERT_NE(placed, fit.callouts.end()) << id;
    EXPECT_FALSE(in.finalSlide && placed == fit.callouts.end() - 1) << "the call to action is not last";
    const Json* feature = featureById(c.map, id);
    ASSERT_NE(feature, nullptr) << id;
    const QPointF tip = photoPoint(placed->arrow()->end, kFrame);
    EXPECT_LE(rectDistance(tip, pixelsOf(field(*feature, "target"))), kTipReach)
        << id << ": the arrow ends away from its feature at " << tip.x() << "," << tip.y();
  }
}

std::string caseName(const ::testing::TestParamInfo<std::size_t>& info) { return featureLayoutCases()[info.param].name; }

// Under the sanitizers the slow fixtures would run for minutes; they run in
// korvel_tests_solver_fixtures, the same file built without them, and only there.
std::vector<std::size_t> fixturesOfThisProgram() {
  std::vector<std::size_t> out;
  const std::vector<FeatureLayoutCase> cases = featureLayoutCases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
#if defined(KORVEL_SLOW_FIXTURES_ONLY)
    if (!cases[i].slow) continue;
#elif defined(__SANITIZE_ADDRESS__)
    if (cases[i].slow) continue;
#endif
    out.push_back(i);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FeatureLayoutEndToEnd, ::testing::ValuesIn(fixturesOfThisProgram()), caseName);

#if !defined(KORVEL_SLOW_FIXTURES_ONLY)
// ---- the photo's fit budget

// The run pauses at its first check (the slice is spent before it starts); during that pause
// the photo's clock moves on, then the run goes on to its end or to the budget's limit.
TEST(FeatureLayoutFitBudget, ClockPassingTheLimitDuringARunEndsIt) {
  struct Row {
    const char* name;
    bool withBudget;
    Duration beforeRun;  // photo time spent by earlier passes
    Duration duringPause;
    bool ends;
  };
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const Row rows[] = {
      {"just before the limit", true, Duration(0), milliseconds(16'999), false},
      {"at the limit", true, Duration(0), seconds(17), true},
      {"a later pass reaching the photo's limit", true, seconds(16), seconds(1), true},
      {"without a budget", false, Duration(0), seconds(60), false},
  };
  const FeatureLayoutCase c = featureLayoutCases()[0];
  std::vector<Json> layouts;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::FakeClock app;
    testing::ScopedAppClock scoped(app);
    testing::FakeClock photo;
    FeatureLayoutInputs in = c.inputs();
    FeatureFitBudget budget(photo);
    if (row.withBudget) in.fitBudget = budget;
    photo.advance(row.beforeRun);
    // The solver's slicer exists and its stopwatch takes up the fake clock here; the slice is
    // then spent.
    FeatureLayoutCpuBudget::shared();
    feature_solver::clockMicroseconds();
    app.advance(milliseconds(10));
    Outcome out;
    Task<> run = drive(in, &out);
    if (out.done && out.error) {
      try {
        std::rethrow_exception(out.error);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "the run failed: " << e.what();
      }
    }
    ASSERT_FALSE(out.done) << "the run never paused";
    photo.advance(row.duringPause);
    for (int i = 0; i < 10'000 && !out.done; ++i) {
      app.advance(milliseconds(1));
      testing::processEvents();
    }
    ASSERT_TRUE(out.done);
    if (row.ends) {
      EXPECT_FALSE(out.fit.has_value());
      ASSERT_TRUE(out.error);
      EXPECT_THROW(std::rethrow_exception(out.error), FeatureFitBudgetReached);
    } else {
      EXPECT_FALSE(out.error);
      ASSERT_TRUE(out.fit.has_value());
      EXPECT_FALSE(out.fit->callouts.empty());
      Json callouts = Json::array();
      for (const PhotoCallout& callout : out.fit->callouts) callouts.push_back(callout.toJson());
      layouts.push_back(callouts);
    }
  }
  // Neither the budget nor where the run paused changes the layout.
  ASSERT_EQ(layouts.size(), 2u);
  EXPECT_TRUE(korvelJsonValuesEqual(layouts[0], layouts[1])) << layouts[0].dump() << "\n" << layouts[1].dump();
}

#endif

}  // namespace
}  // namespace korvel
