/*
 * Turns loosely typed reply values into unit-coordinate shapes, and shapes back into JSON. The
 * readers build on coordinates(), so a value with a wrong count, type or range is refused as a
 * whole instead of being repaired. quantityBox ties a number's box to the texts that quote it, and
 * unitOutline accepts a polygon only after its count, distinctness, nearness, crossing and area
 * tests have passed in turn. The writers store unit fractions with x first, which the readers here
 * would not accept back.
 */
#include "overlay/landmarks/landmark_geometry.h"

#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace korvel::landmark_detail {

std::optional<std::vector<double>> coordinates(const Json& value, std::size_t count) {
  if (!value.is_array() || value.size() != count) return std::nullopt;
  std::vector<double> out;
  out.reserve(count);
  for (const Json& entry : value) {
    const auto integer = strictInteger(entry);
    if (!integer || *integer < 0 || *integer > 1000) return std::nullopt;
    out.push_back(static_cast<double>(*integer) / 1000.0);
  }
  return out;
}

std::optional<UnitPoint> replyPoint(const Json& value) {
  const auto c = coordinates(value, 2);
  if (!c) return std::nullopt;
  // Swaps the order: [250, 600] becomes x 0.6, y 0.25.
  return UnitPoint{(*c)[1], (*c)[0]};
}

std::optional<UnitRect> landmarkRect(const Json& value) {
  const auto c = coordinates(value, 4);
  if (!c) return std::nullopt;
  const auto& v = *c;
  if (!(v[2] > v[0]) || !(v[3] > v[1])) return std::nullopt;
  // [100, 200, 400, 700] gives x 0.2, y 0.1, width 0.5 and height 0.3.
  return UnitRect{v[1], v[0], v[3] - v[1], v[2] - v[0]};
}

std::optional<std::vector<UnitRect>> rects(const Json& value, std::size_t most) {
  if (!value.is_array() || value.size() > most) return std::nullopt;
  std::vector<UnitRect> out;
  for (const Json& entry : value) {
    const auto r = landmarkRect(entry);
    // One bad box refuses the list. Skipping it would shift the later boxes, and owner indices
    // refer to them by position.
    if (!r) return std::nullopt;
    out.push_back(*r);
  }
  return out;
}

namespace {

std::set<std::string> numericTokens(std::string_view text) {
  std::set<std::string> out;
  // Numbers stay text, so "2" and "2.0" are different tokens.
  for (const RegexMatch& match : korvelPattern<"\\d+(?:\\.\\d+)?">().allMatches(text)) out.insert(match.group());
  return out;
}

bool includes(const std::set<std::string>& whole, const std::set<std::string>& part) {
  // std::includes needs both ranges sorted, which std::set guarantees. An empty part is always
  // included.
  return std::includes(whole.begin(), whole.end(), part.begin(), part.end());
}

}  // namespace

std::optional<UnitRect> quantityBox(std::string_view caption, std::string_view evidence, const Json& landmark,
                                    const UnitRect& box) {
  const Json& mark = field(landmark, "number_mark");
  if (!mark.is_string()) return std::nullopt;
  const std::string markText = mark.get<std::string>();
  if (utf16Length(markText) > 48) return std::nullopt;
  const auto number = landmarkRect(field(landmark, "number_box"));
  if (!number) return std::nullopt;
  const auto markNumbers = numericTokens(markText);
  if (!includes(markNumbers, numericTokens(caption))) return std::nullopt;
  if (!includes(numericTokens(evidence), markNumbers)) return std::nullopt;
  if (number->x < box.x - 0.01 || number->y < box.y - 0.01 || number->right() > box.right() + 0.01 ||
      number->bottom() > box.bottom() + 0.01) {
    return std::nullopt;
  }
  return number;
}

UnitOutline unitOutline(const Json& value, const UnitRect& body) {
  if (!value.is_array() || value.size() < 4 || value.size() > 10) return {};
  UnitOutline points;
  for (const Json& entry : value) {
    const auto p = replyPoint(entry);
    if (!p) return {};
    points.push_back(*p);
  }
  // A ring may repeat its first point at the end. The size test above counted that point, so ten
  // distinct points plus a closing one are refused, and four with a closing one leave three and
  // fail below.
  if (points.back().x == points.front().x && points.back().y == points.front().y) points.pop_back();
  const std::size_t n = points.size();
  if (n < 4) return {};
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      // Exact comparison works because equal thousandths divide to equal doubles.
      if (points[i].x == points[j].x && points[i].y == points[j].y) return {};
    }
  }
  for (const UnitPoint& p : points) {
    if (p.x < body.x - 0.025 || p.x > body.right() + 0.025 || p.y < body.y - 0.025 || p.y > body.bottom() + 0.025) return {};
  }
  for (std::size_t i = 0; i < n; ++i) {
    const UnitPoint& a = points[i];
    const UnitPoint& b = points[(i + 1) % n];
    // Starts at i + 2 because neighbouring edges share a point and would count as touching.
    for (std::size_t j = i + 2; j < n; ++j) {
      if (i == 0 && j == n - 1) continue;  // the first and last edges share point 0
      const UnitPoint& c = points[j];
      const UnitPoint& d = points[(j + 1) % n];
      // Touching counts as crossing. The strict sign test below misses an end that lies exactly on
      // the other edge.
      if (onEdge(a, b, c) || onEdge(a, b, d) || onEdge(c, d, a) || onEdge(c, d, b)) return {};
      if (side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0) return {};
    }
  }
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const UnitPoint& a = points[i];
    const UnitPoint& b = points[(i + 1) % n];
    sum += a.x * b.y - a.y * b.x;
  }
  // The sum is twice the signed area, so either winding direction passes. A body of 0.5 × 0.4
  // needs an outline of at least 0.024.
  if (std::abs(sum) * 0.5 < std::max(body.width * body.height * 0.12, 0.0001)) return {};
  return points;
}

// Built member by member: an initializer list would copy every value once more.
Json rectJson(const UnitRect& r) {
  Json out = Json::object();
  out["x"] = r.x;
  out["y"] = r.y;
  out["width"] = r.width;
  out["height"] = r.height;
  return out;
}

Json pointJson(const UnitPoint& p) {
  Json out = Json::array();
  out.push_back(p.x);
  out.push_back(p.y);
  return out;
}

// An empty outline is written as an empty list, which keeps its place beside its body.
Json outlineJson(const UnitOutline& outline) {
  Json out = Json::array();
  for (const UnitPoint& p : outline) out.push_back(pointJson(p));
  return out;
}

}  // namespace korvel::landmark_detail
