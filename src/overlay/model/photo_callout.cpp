/*
 * Reads callouts, arrows, arrow targets and protected regions from JSON and writes all but the
 * regions back, throwing one of the fixed messages below at the first value that breaks a rule.
 * Manual placement is read early because it decides how far positions, size, rotation and arrow
 * points may range. Edited copies take the same road: they are written to JSON, altered there and
 * parsed again. Position writes the members directly, so its values meet the checks only at the
 * next parse. Targets and regions share one rectangle reader and one clipping step.
 */
#include "overlay/model/photo_callout.h"

#include "base/text_units.h"


#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace korvel {

namespace {

constexpr const char* kBadNumber = "Invalid callout position or size.";
constexpr const char* kBadText = "Callouts must contain at most 180 characters.";
constexpr const char* kBadIdentity = "Invalid callout identity.";
constexpr const char* kBadFixedFont = "Invalid fixed font mode.";
constexpr const char* kBadPlacement = "Invalid placement mode.";
constexpr const char* kDuplicateIdentity = "Duplicate callout identity.";
constexpr const char* kBlankText = "Enter text for each callout, or remove it.";
constexpr const char* kTooMany = kTooManyCalloutsMessage;
constexpr const char* kBadFeature = "Invalid arrow feature.";
constexpr const char* kEmptyFeature = "Empty arrow feature.";
constexpr const char* kBadRegions = "Invalid protected product regions.";
constexpr const char* kEmptyRegion = "Empty protected product region.";

constexpr std::size_t kMaxTextCodePoints = 180;
constexpr std::size_t kMaxFeatureUnits = 80;
constexpr double kDefaultArrowWidth = 0.013;

struct Range {
  double min;
  double max;
};

// Both bounds are inclusive. The finite test has to stand beside them because NaN compares false
// with either bound and would otherwise pass.
double readNumber(const Json& value, Range range) {
  if (!value.is_number()) throw FormatException(kBadNumber);
  double d = value.get<double>();
  if (!std::isfinite(d) || d < range.min || d > range.max) throw FormatException(kBadNumber);
  return d;
}

// A missing key is refused like a value of the wrong type, because the lookup yields null for it.
double readNumber(const Json& map, const char* key, Range range) { return readNumber(field(map, key), range); }

// Absent or null reads as false; anything but a boolean fails with `message`.
bool readFlag(const Json& map, const char* key, const char* message) {
  const Json& v = field(map, key);
  if (v.is_null()) return false;
  if (!v.is_boolean()) throw FormatException(message);
  return v.get<bool>();
}

// Length is counted in bytes, which equals characters here since only ASCII letters, digits,
// underscore and hyphen pass.
bool isIdentity(const std::string& id) {
  if (id.size() < 8 || id.size() > 100) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

bool isBlank(const std::string& text) { return trimText(text).empty(); }

// A region's rectangle before clipping; zero or negative extent fails.
QRectF readRegion(const Json& map) {
  double x = readNumber(map, "x", {0, 1});
  double y = readNumber(map, "y", {0, 1});
  double width = readNumber(map, "width", {0, 1});
  double height = readNumber(map, "height", {0, 1});
  double left = x, top = y, right = x + width, bottom = y + height;
  // Compares the computed edges, not the width itself, so an extent too small to move the edge
  // also fails: at x = 1 a width of 1e-20 leaves right equal to left.
  if (!(left < right) || !(top < bottom)) throw FormatException(kEmptyRegion);
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// A rectangle from 0.8 with width 0.5 ends at 1.3 and is cut to 0.8 to 1. One that starts at 1 is
// left with no width, so a caller that needs an area must test again.
QRectF clipToUnitSquare(const QRectF& r) {
  double left = std::max(0.0, r.left()), top = std::max(0.0, r.top());
  double right = std::min(1.0, r.right()), bottom = std::min(1.0, r.bottom());
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

}  // namespace

// ---- CalloutArrow

CalloutArrow CalloutArrow::fromJson(const Json& map, bool manual) {
  if (!map.is_object()) throw CalloutTypeError("A callout arrow must be a map.");
  // A manual arrow may reach one whole photo width or height beyond each edge. The caller passes
  // the callout's own flag, so arrow and caption follow the same rule.
  Range range = manual ? Range{-1, 2} : Range{0, 1};
  CalloutArrow arrow;
  arrow.start = QPointF(readNumber(map, "sx", range), readNumber(map, "sy", range));
  arrow.control = QPointF(readNumber(map, "cx", range), readNumber(map, "cy", range));
  arrow.end = QPointF(readNumber(map, "ex", range), readNumber(map, "ey", range));
  return arrow;
}

Json CalloutArrow::toJson() const {
  Json map = Json::object();
  map["sx"] = double(start.x());
  map["sy"] = double(start.y());
  map["cx"] = double(control.x());
  map["cy"] = double(control.y());
  map["ex"] = double(end.x());
  map["ey"] = double(end.y());
  return map;
}

// ---- PhotoCallout

PhotoCallout::PhotoCallout(std::string text, PhotoCalloutOptions o)
    : calloutId_(std::move(o.calloutId)),
      text_(std::move(text)),
      x_(o.x),
      y_(o.y),
      width_(o.width),
      size_(o.size),
      rotation_(o.rotation),
      arrowWidth_(o.arrowWidth),
      arrow_(o.arrow),
      manualPlacement_(o.manualPlacement),
      preserveFontSize_(o.preserveFontSize) {}

PhotoCallout PhotoCallout::fromJson(const Json& map) {
  if (!map.is_object()) throw CalloutTypeError("A callout must be a map.");

  // Refers to the value without copying it; the text is copied out at the end, once every other
  // field has passed.
  const Json& text = field(map, "text");
  // The type test must come first, since the string is then read by reference. The limit counts
  // code points, so an emoji made of one code point counts once although UTF-16 needs two units
  // for it.
  if (!text.is_string() || codePointLength(text.get_ref<const std::string&>()) > kMaxTextCodePoints)
    throw FormatException(kBadText);

  PhotoCalloutOptions o;
  const Json& id = field(map, "callout_id");
  if (!id.is_null()) {
    if (!id.is_string() || !isIdentity(id.get_ref<const std::string&>())) throw FormatException(kBadIdentity);
    o.calloutId = id.get<std::string>();
  }
  o.preserveFontSize = readFlag(map, "preserveFontSize", kBadFixedFont);
  o.manualPlacement = readFlag(map, "manualPlacement", kBadPlacement);

  // From here on the flag picks the range: x = -0.5 or a rotation of 90 parses for a manual
  // callout and fails for any other. Width and arrow width have one range for both.
  bool manual = o.manualPlacement;
  o.x = readNumber(map, "x", manual ? Range{-1, 2} : Range{0, 1});
  o.y = readNumber(map, "y", manual ? Range{-1, 2} : Range{0, 1});
  o.width = readNumber(map, "width", {0.16, 0.9});
  o.size = readNumber(map, "size", manual ? Range{0.001, 0.09} : Range{0.03, 0.09});
  o.rotation = readNumber(map, "rotation", manual ? Range{-180, 180} : Range{-30, 30});

  const Json& arrowWidth = field(map, "arrowWidth");
  // The default runs through the same check as a given value, so it has to stay within 0.006 to
  // 0.03 if either is changed.
  o.arrowWidth = readNumber(arrowWidth.is_null() ? Json(kDefaultArrowWidth) : arrowWidth, {0.006, 0.03});

  const Json& arrow = field(map, "arrow");
  // An absent arrow and an explicit null both mean no arrow; any other value that is not a map
  // throws.
  if (!arrow.is_null()) o.arrow = CalloutArrow::fromJson(arrow, manual);

  return PhotoCallout(text.get<std::string>(), std::move(o));
}

// The whole callout is parsed again, not just the changed fields. A width of 0.95 throws instead
// of being cut to 0.9, and so does an out-of-range value left earlier by a setter, even if the
// change does not touch it.
PhotoCallout PhotoCallout::copyWith(const Changes& changes) const {
  Json map = toJson();
  if (changes.text) map["text"] = *changes.text;
  if (changes.width) map["width"] = *changes.width;
  if (changes.size) map["size"] = *changes.size;
  if (changes.arrowWidth) map["arrowWidth"] = *changes.arrowWidth;
  return fromJson(map);
}

// The arrow is written as null when there is none, while the identity and the two flags are left
// out when unset or false. fromJson reads both forms back to the same state.
Json PhotoCallout::toJson() const {
  Json map = Json::object();
  if (calloutId_) map["callout_id"] = *calloutId_;
  map["text"] = text_;
  map["x"] = x_;
  map["y"] = y_;
  map["width"] = width_;
  map["size"] = size_;
  map["rotation"] = rotation_;
  map["arrowWidth"] = arrowWidth_;
  map["arrow"] = arrow_ ? arrow_->toJson() : Json(nullptr);
  if (manualPlacement_) map["manualPlacement"] = true;
  if (preserveFontSize_) map["preserveFontSize"] = true;
  return map;
}

// The right-hand values mirror the left-hand ones about the middle: 0.71 and 0.29, 0.79 and 0.21,
// 0.56 and 0.44. All lie within the narrower ranges, so the placement parses with or without the
// manual flag, which is not changed here.
void PhotoCallout::position(bool right, bool lower) {
  x_ = right ? 0.71 : 0.29;
  y_ = lower ? 0.76 : 0.23;
  rotation_ = right ? 7 : -8;
  if (arrow_) {
    // The tail takes the x_ just assigned, so this must follow the assignments above. Lower right
    // gives a curve from (0.71, 0.68) through (0.79, 0.6) to (0.56, 0.54).
    arrow_ = CalloutArrow{QPointF(x_, lower ? 0.68 : 0.31), QPointF(right ? 0.79 : 0.21, lower ? 0.6 : 0.41),
                          QPointF(right ? 0.56 : 0.44, lower ? 0.54 : 0.48)};
  }
}

// ---- CalloutTarget

CalloutTarget CalloutTarget::fromJson(const Json& map) {
  if (!map.is_object()) throw CalloutTypeError("A callout target must be a map.");
  const Json& feature = field(map, "feature");
  if (!feature.is_string()) throw FormatException(kBadFeature);
  const std::string& raw = feature.get_ref<const std::string&>();
  std::string trimmed = trimText(raw);
  // The limit applies to the untrimmed text and counts UTF-16 units: 79 letters between two spaces
  // make 81 and fail, though the trimmed name would fit.
  if (utf16Length(raw) > kMaxFeatureUnits || trimmed.empty()) throw FormatException(kBadFeature);

  QRectF rect = clipToUnitSquare(readRegion(map));
  // Needed after clipping: x = 1 with width 0.2 passes the reader as 1 to 1.2, then shrinks to
  // nothing.
  if (!(rect.left() < rect.right()) || !(rect.top() < rect.bottom())) throw FormatException(kEmptyFeature);
  return CalloutTarget{trimmed, rect, std::nullopt};
}

Json CalloutTarget::toJson() const {
  Json map = Json::object();
  map["feature"] = feature;
  map["x"] = double(rect.left());
  map["y"] = double(rect.top());
  // The size comes from the clipped edges, so it can be smaller than the one that was read.
  map["width"] = double(rect.right() - rect.left());
  map["height"] = double(rect.bottom() - rect.top());
  return map;
}

// ---- lists

std::vector<PhotoCallout> parseCallouts(const Json& value, bool allowEmptyText) {
  // The count is checked before any entry is parsed. Null is refused here, whereas the region list
  // takes it as empty.
  if (!value.is_array() || value.size() > kMaxCalloutEntries) throw FormatException(kTooMany);
  std::vector<PhotoCallout> callouts;
  callouts.reserve(value.size());
  std::unordered_set<std::string> seen;
  for (const Json& entry : value) {
    PhotoCallout callout = PhotoCallout::fromJson(entry);
    // Callouts without an identity never clash; two equal identities, compared case-sensitively,
    // reject the whole list.
    if (callout.calloutId() && !seen.insert(*callout.calloutId()).second)
      throw FormatException(kDuplicateIdentity);
    if (!allowEmptyText && !callout.arrow() && isBlank(callout.text())) throw FormatException(kBlankText);
    callouts.push_back(std::move(callout));
  }
  return callouts;
}

std::vector<QRectF> parseProtectedRegions(const Json& value) {
  std::vector<QRectF> regions;
  if (value.is_null()) return regions;
  if (!value.is_array() || value.size() > kMaxCalloutEntries) throw FormatException(kBadRegions);
  regions.reserve(value.size());
  for (const Json& entry : value) regions.push_back(parseProtectedRegion(entry));
  return regions;
}

QRectF parseProtectedRegion(const Json& entry) {
  if (!entry.is_object()) throw CalloutTypeError("A protected product region must be a map.");
  return clipToUnitSquare(readRegion(entry));
}

}  // namespace korvel
