/*
 * Turns a model's reply about several photos into callouts, targets and protected regions for each
 * requested photo. A bad slide list or identity throws before anything is built, while a flaw
 * inside one photo's entry is repaired or dropped and leaves a warning on that photo. The record
 * parsers run through absorbed, so a failed parse becomes an empty optional and the loop goes on
 * with the next item.
 */
#include "overlay/planning/overlay_reply.h"

#include "base/format_exception.h"
#include "base/text_units.h"
#include "overlay/model/photo_callout.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace korvel::planning {
namespace {

constexpr const char* kMissingPhoto = "This photo needs layout review. Other layouts were kept.";
constexpr const char* kRecovered = "Placement recovered from a completed response. Review the editable layout.";
// Callouts and protected regions read per photo.
constexpr std::size_t kPerPhoto = 4;

// A value of the wrong JSON type surfaces from the readers as a type error of the JSON library.
template <typename Read>
auto absorbed(Read read) -> std::optional<decltype(read())> {
  // Only these two exception types become none; any other leaves normalizeOverlayReply and ends
  // the whole reply.
  try {
    return read();
  } catch (const FormatException&) {
  } catch (const nlohmann::json::type_error&) {
  }
  return std::nullopt;
}

// A number outside the range moves to the nearer bound; a non-number, infinity or NaN gives the
// fallback. With the range 0.16 to 0.9 and the fallback 0.46, a width of 1.4 becomes 0.9 and the
// text "1.4" becomes 0.46.
double repaired(const Json& value, double low, double high, double fallback) {
  if (!value.is_number()) return fallback;
  const double number = value.get<double>();
  if (!std::isfinite(number)) return fallback;
  return std::clamp(number, low, high);
}

// Counts code points rather than UTF-16 units, so a surrogate pair counts once and is not split.
// An unpaired surrogate also counts as one.
std::string firstCodePoints(const std::string& text, std::size_t count) {
  const QString q = qtext(text);
  qsizetype units = 0;
  for (std::size_t seen = 0; units < q.size() && seen < count; ++seen) {
    units += (q.at(units).isHighSurrogate() && units + 1 < q.size() && q.at(units + 1).isLowSurrogate()) ? 2 : 1;
  }
  return utf8(q.left(units));
}

// What is left of a callout whose record does not parse: its text and numbers within their ranges.
PhotoCallout fallbackCallout(const Json& entry) {
  PhotoCalloutOptions o;
  o.x = repaired(field(entry, "x"), 0, 1, 0.3);
  o.y = repaired(field(entry, "y"), 0, 1, 0.3);
  o.width = repaired(field(entry, "width"), 0.16, 0.9, 0.46);
  o.size = repaired(field(entry, "size"), 0.03, 0.09, 0.062);
  o.rotation = repaired(field(entry, "rotation"), -30, 30, 0);
  o.arrowWidth = 0.016;
  return PhotoCallout(firstCodePoints(trimText(text(entry, "text")), 180), std::move(o));
}

Json regionRect(const QRectF& r) {
  return Json{{"x", double(r.left())},
              {"y", double(r.top())},
              {"width", double(r.right() - r.left())},
              {"height", double(r.bottom() - r.top())}};
}

}  // namespace

Json normalizeOverlayReply(const Json& reply, const std::vector<std::string>& requestedIds, const std::string& model) {
  const Json& slides = field(reply, "slides");
  if (!slides.is_array()) throw FormatException("Invalid photo layouts.");
  // Holds pointers into `reply`, not copies, so `reply` must stay unchanged until the loop below
  // is done.
  std::map<std::string, const Json*> entries;
  for (const Json& entry : slides) {
    const Json& id = field(entry, "slide_id");
    if (!entry.is_object() || !id.is_string() ||
        std::find(requestedIds.begin(), requestedIds.end(), id.get_ref<const std::string&>()) == requestedIds.end() ||
        entries.contains(id.get_ref<const std::string&>())) {
      throw FormatException("Photo layout identities do not match.");
    }
    entries.emplace(id.get<std::string>(), &entry);
  }

  Json plans = Json::object(), targets = Json::object(), protectedRegions = Json::object(), warnings = Json::object();
  for (const std::string& id : requestedIds) {
    const auto found = entries.find(id);
    if (found == entries.end()) {
      // Such a photo gets this warning alone and has no key in the other three maps.
      warnings[id] = kMissingPhoto;
      continue;
    }
    const Json& entry = *found->second;
    const Json& calloutValues = field(entry, "callouts");
    bool review = !calloutValues.is_array();
    Json callouts = Json::array(), photoTargets = Json::array(), regions = Json::array();

    const Json& list = arr(calloutValues);
    // The limit counts positions, not accepted callouts: if the first item is blank, at most three
    // callouts remain and a fifth item is still not read.
    for (std::size_t i = 0; i < list.size() && i < kPerPhoto; ++i) {
      const Json& raw = list[i];
      if (!raw.is_object() || !field(raw, "text").is_string() || trimText(text(raw, "text")).empty()) {
        review = true;
        continue;
      }
      Json copy = raw;
      // Overrides whatever the reply says about manual placement. The change is made on a copy,
      // and the fallback works from `raw`.
      copy["manualPlacement"] = false;
      std::optional<PhotoCallout> callout = absorbed([&] { return PhotoCallout::fromJson(copy); });
      if (!callout) {
        callout = fallbackCallout(raw);
        review = true;
      }
      const Json& arrow = field(raw, "arrow");
      // fallbackCallout sets no arrow, so a readable one is recovered here on its own and a flaw
      // elsewhere in the record does not cost the callout its arrow.
      if (!callout->arrow() && arrow.is_object()) {
        if (std::optional<CalloutArrow> read = absorbed([&] { return CalloutArrow::fromJson(arrow); })) {
          callout->setArrow(*read);
        } else {
          review = true;
        }
      }
      const Json& target = field(raw, "target");
      // Stays null without a readable target and is pushed all the same, so that index i in
      // targets belongs to callout i in slides. An absent target is accepted silently; an
      // unreadable one asks for review.
      Json stored;
      if (!target.is_null()) {
        std::optional<Json> read = absorbed([&] { return CalloutTarget::fromJson(target).toJson(); });
        if (read) {
          stored = std::move(*read);
        } else {
          review = true;
        }
      }
      callouts.push_back(callout->toJson());
      photoTargets.push_back(std::move(stored));
    }

    const Json& regionValues = field(entry, "protected_regions");
    if (!regionValues.is_null() && !regionValues.is_array()) review = true;
    const Json& regionList = arr(regionValues);
    for (std::size_t i = 0; i < regionList.size() && i < kPerPhoto; ++i) {
      if (std::optional<QRectF> region = absorbed([&] { return parseProtectedRegion(regionList[i]); })) {
        regions.push_back(regionRect(*region));
      } else {
        review = true;
      }
    }

    // An empty callouts list sets no review flag by itself, hence the second test.
    if (review || callouts.empty()) warnings[id] = kRecovered;
    plans[id] = std::move(callouts);
    targets[id] = std::move(photoTargets);
    protectedRegions[id] = std::move(regions);
  }
  return Json{{"slides", std::move(plans)},
              {"targets", std::move(targets)},
              {"protected_regions", std::move(protectedRegions)},
              {"warnings", std::move(warnings)},
              {"model", model}};
}

}  // namespace korvel::planning
