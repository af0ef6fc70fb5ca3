#pragma once
// Callouts: a caption placed on a product photo, optionally with a curved arrow at a feature.
// Positions are unit coordinates of the photo; sizes are fractions of the photo's width.
// One JSON form, parsed strictly: nothing is clamped or repaired.

#include "base/format_exception.h"
#include "base/json.h"

#include <QPointF>
#include <QRectF>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel {

// A value outside the rules raises FormatException with a sentence shown to the user.
// An entry of the wrong kind (a callout, arrow or region that is not a map) raises this; callers
// reject the whole list as for a format error, which is why it is one.
class CalloutTypeError : public RecordTypeError {
 public:
  using RecordTypeError::RecordTypeError;
};

// A quadratic curve from the tail (next to the caption) through `control` to the tip.
struct CalloutArrow {
  QPointF start;
  QPointF control;
  QPointF end;

  // Reads sx, sy, cx, cy, ex, ey; each 0 to 1, or -1 to 2 for a manual callout.
  static CalloutArrow fromJson(const Json& map, bool manual = false);
  Json toJson() const;
  // The unit point of the curve at t (0 to 1). Inline: drawing samples it many times.
  QPointF pointAt(double t) const {
    double u = 1 - t;
    return start * (u * u) + control * (2 * t * u) + end * (t * t);
  }
};

struct PhotoCalloutOptions {
  std::optional<std::string> calloutId = std::nullopt;
  double x = 0.29;
  double y = 0.23;
  double width = 0.5;
  double size = 0.064;
  double rotation = -8;
  double arrowWidth = 0.013;
  std::optional<CalloutArrow> arrow = std::nullopt;
  bool manualPlacement = false;
  bool preserveFontSize = false;
};

class PhotoCallout {
 public:
  // Checks nothing; the defaults are the upper-left corner preset.
  explicit PhotoCallout(std::string text, PhotoCalloutOptions options = {});

  // Strict parse; throws FormatException (or CalloutTypeError for an arrow that is no map).
  static PhotoCallout fromJson(const Json& map);
  Json toJson() const;
  // A private copy made through the JSON form, validated again.
  PhotoCallout copy() const { return fromJson(toJson()); }
  // The same private copy with another text, width, size or arrow width where one is given.
  struct Changes {
    std::optional<std::string> text = std::nullopt;
    std::optional<double> width = std::nullopt;
    std::optional<double> size = std::nullopt;
    std::optional<double> arrowWidth = std::nullopt;
  };
  PhotoCallout copyWith(const Changes& changes) const;

  // Moves the callout to one of the four preset corners; an arrow is replaced by the preset one.
  void position(bool right, bool lower);

  const std::string& text() const { return text_; }
  double width() const { return width_; }
  double size() const { return size_; }
  double arrowWidth() const { return arrowWidth_; }
  bool preserveFontSize() const { return preserveFontSize_; }

  // Moved and re-identified in place by placement code and the editors.
  const std::optional<std::string>& calloutId() const { return calloutId_; }
  double x() const { return x_; }
  double y() const { return y_; }
  double rotation() const { return rotation_; }
  const std::optional<CalloutArrow>& arrow() const { return arrow_; }
  bool manualPlacement() const { return manualPlacement_; }

  // The editors change text and size too. Setters check nothing; a copy through the JSON form does.
  void setText(std::string text) { text_ = std::move(text); }
  void setWidth(double width) { width_ = width; }
  void setSize(double size) { size_ = size; }
  void setCalloutId(std::optional<std::string> id) { calloutId_ = std::move(id); }
  void setX(double x) { x_ = x; }
  void setY(double y) { y_ = y; }
  void setRotation(double degrees) { rotation_ = degrees; }
  void setArrow(std::optional<CalloutArrow> arrow) { arrow_ = arrow; }
  void setManualPlacement(bool manual) { manualPlacement_ = manual; }

 private:
  std::optional<std::string> calloutId_;
  std::string text_;
  double x_;
  double y_;
  double width_;
  double size_;
  double rotation_;
  double arrowWidth_;
  std::optional<CalloutArrow> arrow_;
  bool manualPlacement_;
  bool preserveFontSize_;
};

// The product feature an arrow must point at.
struct CalloutTarget {
  std::string feature;  // trimmed
  QRectF rect;          // unit rectangle, clipped to the unit square
  std::optional<QPointF> tip;  // where a placed arrow meets the feature; never serialised

  static CalloutTarget fromJson(const Json& map);
  Json toJson() const;
};

// The callouts of one `layers` value, in order. Blank text needs an arrow unless allowEmptyText.
std::vector<PhotoCallout> parseCallouts(const Json& value, bool allowEmptyText = false);
// The unit rectangles of one protected-regions value (null gives none), clipped to the unit square.
std::vector<QRectF> parseProtectedRegions(const Json& value);
// One element of a protected-regions value, clipped to the unit square; throws as the list reader does.
QRectF parseProtectedRegion(const Json& entry);

// The most callouts or regions one list may hold.
inline constexpr std::size_t kMaxCalloutEntries = 256;
// Why a list of more callouts is refused.
inline constexpr const char* kTooManyCalloutsMessage = "Too many callouts to save safely (maximum256).";

}  // namespace korvel
