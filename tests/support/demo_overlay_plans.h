#pragma once
// The seven demo photos as the AI would see them, for whole Text & Arrows runs on the demo back
// end: a classic plan of planned callouts and targets, and a landmark reply of the same features
// that reply normalisation turns into an engine 3 or 4 plan. Each map describes its own photo.

#include "base/json.h"
#include "base/json_values.h"
#include "overlay/landmarks/landmark_normalizer.h"

#include <algorithm>
#include <string>
#include <vector>

namespace korvel::testing {

inline Json rect(double x, double y, double width, double height) {
  return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// What the AI planned for one demo photo: two captions with the feature each one points at.
struct PlannedPhoto {
  std::string caption1;
  Json target1;
  Json at1;  // where the caption is planned: {x, y}
  std::string caption2;
  Json target2;
  Json at2;
  // The product, which captions keep off.
  Json keepClear;
};

// The seven demo photos in the order a new demo slideshow uses them; each map describes its own
// photo (unit coordinates of the 9:16 frame).
inline std::vector<PlannedPhoto> demoPhotos() {
  return {
      // bundle-intro: the Peakform tub in the middle, its shaker to the right.
      {"Peakform Berry Burst", rect(0.36, 0.50, 0.30, 0.12), Json{{"x", 0.28}, {"y", 0.32}},
       "Shaker bottle included", rect(0.73, 0.47, 0.18, 0.27), Json{{"x", 0.72}, {"y", 0.34}},
       Json::array({rect(0.34, 0.38, 0.38, 0.40), rect(0.72, 0.44, 0.20, 0.32)})},
      // held-drink: a shaker held in a hand, its black lid on top.
      {"Leak-proof flip lid", rect(0.35, 0.27, 0.29, 0.07), Json{{"x", 0.30}, {"y", 0.20}},
       "Pink berry blend", rect(0.38, 0.64, 0.24, 0.09), Json{{"x", 0.30}, {"y", 0.80}},
       Json::array({rect(0.34, 0.25, 0.31, 0.50), rect(0.34, 0.44, 0.66, 0.56)})},
      // label-nutrition: the nutrition panel fills the middle.
      {"120 calories a scoop", rect(0.25, 0.36, 0.50, 0.04), Json{{"x", 0.30}, {"y", 0.22}},
       "25g protein", rect(0.25, 0.57, 0.50, 0.04), Json{{"x", 0.30}, {"y", 0.86}},
       Json::array({rect(0.21, 0.23, 0.58, 0.57)})},
      // pour-drink: powder poured into a tall glass, the tub at the left.
      {"Mixes fast in cold water", rect(0.35, 0.56, 0.30, 0.22), Json{{"x", 0.60}, {"y", 0.36}},
       "Berry flavour tub", rect(0.06, 0.62, 0.22, 0.14), Json{{"x", 0.22}, {"y", 0.46}},
       Json::array({rect(0.33, 0.47, 0.34, 0.35), rect(0.04, 0.55, 0.26, 0.28)})},
      // compact-camera: a small camera on a table, its lens right of the grip.
      {"Bright wide lens", rect(0.42, 0.60, 0.26, 0.13), Json{{"x", 0.62}, {"y", 0.40}},
       "Textured grip", rect(0.21, 0.60, 0.13, 0.16), Json{{"x", 0.26}, {"y", 0.46}},
       Json::array({rect(0.19, 0.54, 0.62, 0.25)})},
      // feature-camera: the same camera with its screen flipped up.
      {"Flip-up selfie screen", rect(0.29, 0.39, 0.42, 0.17), Json{{"x", 0.66}, {"y", 0.28}},
       "4K video lens", rect(0.42, 0.62, 0.24, 0.14), Json{{"x", 0.30}, {"y", 0.86}},
       Json::array({rect(0.18, 0.37, 0.64, 0.44)})},
      // detail-tote: a canvas tote on a rail, a stitched handle and a woven patch.
      {"Stitched handles", rect(0.31, 0.41, 0.06, 0.06), Json{{"x", 0.28}, {"y", 0.28}},
       "Harbor & Loom patch", rect(0.34, 0.57, 0.32, 0.14), Json{{"x", 0.62}, {"y", 0.80}},
       Json::array({rect(0.16, 0.22, 0.69, 0.60)})},
  };
}

// Engine 1: planned callouts with targets under the seeded layout contract.
inline Json classicPlan(const std::vector<std::string>& ids) {
  Json slides = Json::object();
  Json targets = Json::object();
  Json regions = Json::object();
  const std::vector<PlannedPhoto> photos = demoPhotos();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const PlannedPhoto& p = photos[i];
    auto callout = [](const std::string& caption, const Json& at) {
      return Json{{"text", caption}, {"x", at["x"]}, {"y", at["y"]}, {"width", 0.34}, {"size", 0.05}, {"rotation", 0}};
    };
    auto target = [](const std::string& caption, Json box) {
      box["feature"] = caption;
      return box;
    };
    slides[ids[i]] = Json::array({callout(p.caption1, p.at1), callout(p.caption2, p.at2)});
    targets[ids[i]] = Json::array({target(p.caption1, p.target1), target(p.caption2, p.target2)});
    regions[ids[i]] = p.keepClear;
  }
  return Json{{"slides", std::move(slides)},
              {"targets", std::move(targets)},
              {"protected_regions", std::move(regions)},
              {"layout_contract", 1},
              {"layout_seed", "demo-seed-1"}};
}


// The same photos as a landmark reply: each product unit traced as a body (the photos carry no
// printed captions, so no ink), and the two planned features as the brief's first and second
// landmarks, each with its caption pocket and one contact from clear material on its unit into the feature.
struct LandmarkPhoto {
  std::vector<Json> bodies;  // unit rects
  std::vector<Json> ink;
  struct Mark {
    std::string caption;
    std::string evidence;
    int owner;
    const char* kind;
    const char* role;
    // Where the reply differs from the classic plan: another feature, another caption pocket.
    Json target = nullptr;
    Json pocket = nullptr;
  };
  Mark first;
  Mark second;
};

inline std::vector<LandmarkPhoto> demoLandmarkPhotos() {
  const std::vector<PlannedPhoto> photos = demoPhotos();
  return {
      {{rect(0.34, 0.38, 0.38, 0.40), rect(0.72, 0.44, 0.20, 0.32)},
       {},
       // The cover name is the brand on the tub, a word of the product's title; the flavour under
       // it is the option's name, which no title word witnesses.
       {"Peakform", "PEAKFORM Berry Burst", 0, "print", "identity"},
       // The shaker stands behind the action rail, where no arrow tip may go: the reply picks the
       // tub's protein badge instead.
       {"25g protein per scoop", "25G PROTEIN per scoop", 0, "print", "detail", rect(0.445, 0.625, 0.155, 0.032),
        Json{{"x", 0.22}, {"y", 0.72}}}},
      {{rect(0.34, 0.25, 0.31, 0.50)},
       {},
       {"Leak-proof flip lid", "leak-proof black flip lid", 0, "surface", "detail"},
       {"Pink berry blend", "pink berry blend inside the shaker", 0, "surface", "detail"}},
      {{rect(0.21, 0.23, 0.58, 0.57)},
       {},
       // Only a short caption fits the margin beside the panel.
       {"120 calories", "Calories 120", 0, "surface", "detail", nullptr, Json{{"x", 0.10}, {"y", 0.30}}},
       {"25g protein", "Protein 25g", 0, "surface", "detail"}},
      {{rect(0.33, 0.47, 0.34, 0.35), rect(0.04, 0.55, 0.26, 0.28)},
       {},
       {"Mixes fast in cold water", "powder mixes fast in cold water", 0, "surface", "detail"},
       {"Berry flavour tub", "berry flavour tub", 1, "surface", "detail"}},
      {{rect(0.19, 0.54, 0.62, 0.25)},
       {},
       {"Bright wide lens", "bright wide lens", 0, "surface", "detail"},
       {"Textured grip", "textured grip", 0, "surface", "detail"}},
      {{rect(0.18, 0.37, 0.64, 0.44)},
       {},
       {"Flip-up selfie screen", "flip-up selfie screen", 0, "surface", "detail"},
       {"4K video lens", "4K video lens", 0, "surface", "detail"}},
      {{rect(0.20, 0.40, 0.63, 0.42)},
       {},
       {"Stitched handles", "stitched handles", 0, "surface", "detail"},
       {"Harbor & Loom patch", "Harbor & Loom woven patch", 0, "surface", "detail"}},
  };
}

// Reply points are [y, x] and boxes [top, left, bottom, right] in thousandths.
inline Json demoLandmarkReply(const std::vector<std::string>& ids) {
  auto thousandths = [](double v) { return int(v * 1000 + 0.5); };
  auto box = [&](const Json& r) {
    const double x = number(r, "x"), y = number(r, "y"), w = number(r, "width"), h = number(r, "height");
    return Json::array({thousandths(y), thousandths(x), thousandths(y + h), thousandths(x + w)});
  };
  auto point = [&](double x, double y) { return Json::array({thousandths(y), thousandths(x)}); };
  const std::vector<PlannedPhoto> planned = demoPhotos();
  const std::vector<LandmarkPhoto> photos = demoLandmarkPhotos();
  Json briefs = Json::array();
  Json slides = Json::array();
  for (std::size_t i = 0; i < ids.size() && i < photos.size(); ++i) {
    const LandmarkPhoto& photo = photos[i];
    briefs.push_back(Json{{"slide_id", ids[i]}, {"first", photo.first.caption}, {"second", photo.second.caption}});
    // The tip stands on the unit just outside the feature, on the side of the caption's pocket
    // and where a tip may stand (x at most 0.77 below y 0.39); the aim is just inside the
    // feature's near edge.
    auto landmark = [&](const LandmarkPhoto::Mark& mark, const char* slot, const Json& plannedTarget,
                        const Json& plannedAt) {
      const Json& target = mark.target.is_object() ? mark.target : plannedTarget;
      const Json& at = mark.pocket.is_object() ? mark.pocket : plannedAt;
      const Json& body = photo.bodies[std::size_t(mark.owner)];
      const double left = number(target, "x"), top = number(target, "y");
      const double right = left + number(target, "width"), bottom = top + number(target, "height");
      const double bodyLeft = number(body, "x"), bodyTop = number(body, "y");
      const double bodyRight = bodyLeft + number(body, "width"), bodyBottom = bodyTop + number(body, "height");
      const double px = number(at, "x"), py = number(at, "y");
      const double inwardX = std::min(0.02, (right - left) / 2), inwardY = std::min(0.02, (bottom - top) / 2);
      double tx, ty, cx, cy;
      if (px < left || px > right) {
        const bool fromLeft = px < left;
        ty = (top + bottom) / 2;
        tx = std::clamp(fromLeft ? left - 0.015 : right + 0.015, bodyLeft + 0.005, bodyRight - 0.005);
        cx = fromLeft ? left + inwardX : right - inwardX;
        cy = ty;
      } else {
        const bool above = py < (top + bottom) / 2;
        ty = std::clamp(above ? top - 0.015 : bottom + 0.015, bodyTop + 0.005, bodyBottom - 0.005);
        tx = (left + right) / 2;
        cx = tx;
        cy = above ? top + inwardY : bottom - inwardY;
      }
      if (ty >= 0.39 && tx > 0.76) tx = 0.76;
      cx = std::clamp(cx, left + 0.005, right - 0.005);
      return Json{{"role", mark.role},
                  {"kind", mark.kind},
                  {"brief_slot", slot},
                  {"scope", "landmark"},
                  {"fact_id", ""},
                  {"claim_quote", ""},
                  {"owner_index", mark.owner},
                  {"member_indices", Json::array()},
                  {"number_mark", ""},
                  {"number_box", Json::array()},
                  {"caption", mark.caption},
                  {"evidence", mark.evidence},
                  {"box", box(target)},
                  {"pocket", point(number(at, "x"), number(at, "y"))},
                  {"contacts", Json::array({Json{{"tip", point(tx, ty)}, {"aim", point(cx, cy)}}})}};
    };
    Json bodies = Json::array();
    for (const Json& b : photo.bodies) bodies.push_back(box(b));
    Json ink = Json::array();
    for (const Json& r : photo.ink) ink.push_back(box(r));
    slides.push_back(Json{{"slide_id", ids[i]},
                          {"ink", std::move(ink)},
                          {"bodies", std::move(bodies)},
                          {"landmarks", Json::array({landmark(photo.first, "first", planned[i].target1, planned[i].at1),
                                                     landmark(photo.second, "second", planned[i].target2,
                                                              planned[i].at2)})}});
  }
  return Json{{"briefs", std::move(briefs)}, {"slides", std::move(slides)}};
}

// The engine 4 text plan of the reply: normalised, then the keys the device worker adds.
inline Json demoLandmarkPlan(const std::vector<std::string>& ids, const Json& project, const std::string& seed) {
  const std::string title = text(field(project, "product"), "title");
  Json plan = normalizeOverlayLandmarks(demoLandmarkReply(ids), ids, ids, {}, Json::array(), title, project);
  plan["overlay_engine_version"] = 4;
  plan["model"] = "gemini-3.8-flash";
  Json sources = Json::object();
  for (const Json& slide : arr(field(project, "slides"))) sources[text(slide, "id")] = field(slide, "asset");
  plan["source_assets"] = std::move(sources);
  plan["layout_contract"] = 1;
  plan["layout_seed"] = seed;
  Json order = Json::array();
  for (const std::string& id : ids) order.push_back(id);
  plan["photo_order"] = std::move(order);
  return plan;
}

}  // namespace korvel::testing
