/*
 * Chooses where an arrow may touch a landmark in two special cases, working in unit coordinates
 * scaled to a 1080 by 1920 photo. For a printed number it searches around the digits for a cheap
 * standing point near each proposed direction. For a pack of several units it makes no contacts of
 * its own: it first tests the claim against the landmark, the fact and the bodies, then passes on
 * the supplied contacts that touch at least two units. Both functions hold no state and answer a
 * failed precondition with an empty list, so callers see no reason for a refusal.
 */
#include "overlay/landmarks/number_group_contacts.h"

#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_tokens.h"
#include "overlay/landmarks/shopper_facts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <string>

namespace korvel::landmark_detail {

namespace {

// Overlap as a share of the joint area. Two equal boxes shifted by a tenth of their width score
// 0.9 / 1.1 = 0.82, just under the 0.85 that numberContacts treats as the same print.
double intersectionOverUnion(const UnitRect& a, const UnitRect& b) {
  const double ix = std::max(0.0, std::min(a.right(), b.right()) - std::max(a.x, b.x));
  const double iy = std::max(0.0, std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y));
  return ix * iy / (a.width * a.height + b.width * b.height - ix * iy);
}

double radians(int degrees) { return degrees * std::numbers::pi / 180.0; }

}  // namespace

// The proposed tip and aim supply only a direction. Every arrow is rebuilt to run towards the
// centre of the number box, so that centre must itself lie inside the outline.
std::vector<Contact> numberContacts(const Json& landmark, const UnitRect& numberBox, const UnitOutline& outline,
                                    const std::vector<UnitRect>& inks) {
  std::vector<Contact> out;
  const auto feature = landmarkRect(field(landmark, "box"));
  const Json& raw = field(landmark, "contacts");
  if (!feature || !raw.is_array() || outline.empty()) return out;
  const UnitPoint f = numberBox.centre();
  if (!withinOutline(f, outline)) return out;
  std::vector<UnitRect> others;
  for (const UnitRect& ink : inks) {
    // Ink that is the feature or the number itself must not block the retreat path, which starts
    // at the number. The clearance test below still receives the full ink list.
    if (intersectionOverUnion(ink, *feature) >= 0.85 || intersectionOverUnion(ink, numberBox) >= 0.85) continue;
    others.push_back(ink);
  }
  static const int angles[] = {0, -15, 15, -30, 30, -45, 45};
  // Counts raw entries, not accepted ones: a malformed entry among the first three uses up its
  // turn.
  for (std::size_t e = 0; e < raw.size() && e < 3; ++e) {
    const Json& entry = raw[e];
    if (!entry.is_object()) continue;
    const auto tip = replyPoint(field(entry, "tip"));
    const auto aim = replyPoint(field(entry, "aim"));
    if (!tip || !aim) continue;
    if (aim->x < feature->x - 0.003 || aim->x > feature->right() + 0.003 || aim->y < feature->y - 0.003 ||
        aim->y > feature->bottom() + 0.003) {
      continue;
    }
    // Unit x and y have different scales, so lengths and angles are taken in pixels. The lower
    // bound on d also keeps the later division away from zero.
    const double dx = (tip->x - aim->x) * 1080, dy = (tip->y - aim->y) * 1920;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d < 4 || d > 240) continue;
    std::optional<Contact> best;
    double bestCost = std::numeric_limits<double>::infinity();
    // Unturned first, then wider turns in pairs, because the early exit relies on the turn cost
    // never falling. With a best cost of -5, a 15 degree turn can reach at best 3.75 + 1.92 - 8.5
    // = -2.83, so the search ends there.
    for (int angle : angles) {
      // Clearance takes at most 8.5 off a cost, and a candidate must be strictly cheaper than the best:
      // once the turn and standoff alone rule that out, no later standoff or wider turn can win.
      if (std::abs(angle) * 0.25 + 16 * 0.12 - 8.5 >= bestCost) break;
      const double c = std::cos(radians(angle)), s = std::sin(radians(angle));
      const double ux = (dx * c - dy * s) / d, uy = (dx * s + dy * c) / d;
      for (int standoff = 16; standoff <= 150; standoff += 6) {
        if (std::abs(angle) * 0.25 + standoff * 0.12 - 8.5 >= bestCost) break;
        const UnitPoint o{f.x + standoff * ux / 1080, f.y + standoff * uy / 1920};
        if (o.x < 0.06 || o.x > (o.y >= 0.38 ? 0.745 : 0.94) || o.y < 0.23 || o.y > 0.81) continue;
        if (!withinOutline(o, outline)) continue;
        // The checks are pure, so the cheap path test runs before the costly ones.
        const auto t = segmentEntry(o, f, numberBox);
        // The standoff is measured from the number's centre, so multiplying by the entry fraction
        // gives the length outside the box. That visible part must be 11 to 104 px.
        if (!t || standoff * *t < 11 || standoff * *t > 104) continue;
        const double cl = clearance(o, outline, inks);
        if (cl < 9) continue;
        if (!clearRetreat(o, f, outline, others)) continue;
        // Lower is better. A 15 degree turn costs as much as about 31 px of extra standoff, and
        // clearance beyond 17 earns nothing more.
        const double cost = std::abs(angle) * 0.25 + standoff * 0.12 - std::min(cl, 17.0) * 0.5;
        if (cost < bestCost) {
          bestCost = cost;
          // Moves the aim 2 px past the box edge, but never beyond the centre. At standoff 40 with
          // entry at 0.5, the reach is 0.55, or 22 px from the tip.
          const double reach = std::min(*t + 2.0 / standoff, 1.0);
          best = Contact{o, {o.x + (f.x - o.x) * reach, o.y + (f.y - o.y) * reach}};
        }
      }
    }
    // Proposals that settle on nearly the same tip yield one contact, and the earlier proposal
    // wins. The later one does not fall back to its second choice.
    if (best && std::none_of(out.begin(), out.end(), [&](const Contact& c) { return photoDistance(c.tip, best->tip) < 14; })) {
      out.push_back(*best);
    }
  }
  return out;
}

std::vector<Contact> groupContacts(const Json& landmark, const UnitRect& box, const std::vector<UnitRect>& bodies,
                                   const std::vector<Contact>& contacts, const Json& factInventory, const Json& project,
                                   const std::vector<UnitOutline>* outlines) {
  if (!fieldIsText(landmark, "kind", "surface") || !fieldIsText(landmark, "role", "detail")) return {};
  const Json& members = field(landmark, "member_indices");
  if (!members.is_array() || members.size() < 2 || members.size() > 6) return {};
  std::vector<std::size_t> indices;
  const auto owner = strictInteger(field(landmark, "owner_index"));
  bool hasOwner = false;
  // A single bad, out-of-range or repeated index rejects the whole group, because the member count
  // is compared with the claim below.
  for (const Json& member : members) {
    const auto index = strictInteger(member);
    if (!index || *index < 0 || *index >= static_cast<std::int64_t>(bodies.size())) return {};
    const auto i = static_cast<std::size_t>(*index);
    if (std::find(indices.begin(), indices.end(), i) != indices.end()) return {};
    if (owner && *owner == *index) hasOwner = true;
    indices.push_back(i);
  }
  if (!hasOwner) return {};
  const std::size_t n = indices.size();
  const auto fact = selectedFact(landmark, factInventory, project);
  const Json& quote = field(landmark, "claim_quote");
  if (!fact || !quote.is_string()) return {};
  const std::string count = std::to_string(n);
  // Quote, caption and member count must agree: three members need a quote that reduces to "3
  // pack" and a caption that reduces to "3 pack set".
  if (wordKey(quote.get<std::string>()) != count + " pack") return {};
  if (wordKey(textOf(field(landmark, "caption"))) != count + " pack set") return {};
  std::set<std::string> packCounts;
  for (const RegexMatch& match :
       korvelPattern<"\\b(\\d+)\\s*[- ]?\\s*packs?\\b", RegexFlag::CaseInsensitive>().allMatches(textOf(field(*fact, "text")))) {
    packCounts.insert(match.group(1));
  }
  // The fact text must state this count and no other. Repeating "3 pack" is fine, but naming a 6
  // pack as well refuses the group.
  if (packCounts != std::set<std::string>{count}) return {};
  static const char* words[] = {"zero", "one", "two", "three", "four", "five", "six"};
  const std::vector<std::string> evidence = terms(textOf(field(landmark, "evidence")));
  // The evidence may give the count as a digit or a word. The word lookup stays in bounds because
  // n is already limited to 2 through 6.
  if (std::find(evidence.begin(), evidence.end(), count) == evidence.end() &&
      std::find(evidence.begin(), evidence.end(), words[n]) == evidence.end()) {
    return {};
  }
  if (box.width > 0.23 || box.height > 0.15) return {};
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) {
      const UnitRect& r = bodies[indices[a]];
      const UnitRect& s = bodies[indices[b]];
      const double ix = std::max(0.0, std::min(r.right(), s.right()) - std::max(r.x, s.x));
      const double iy = std::max(0.0, std::min(r.bottom(), s.bottom()) - std::max(r.y, s.y));
      // Two members sharing 85% or more of the smaller body's area are taken as one unit seen
      // twice. The negated form also rejects a body with no area, since 0 < 0 is false.
      if (!(ix * iy < 0.85 * std::min(r.width * r.height, s.width * s.height))) return {};
    }
  }
  std::vector<Contact> kept;
  // Without outlines, body rectangles stand in, and the aim must lie near an edge of two of them.
  // With edges at x 0.40 and 0.42, an aim at 0.41 midway down both bodies is 0.01 from each and
  // counts twice.
  if (!outlines) {
    for (const Contact& contact : contacts) {
      int edges = 0;
      for (std::size_t i : indices) {
        const UnitRect& r = bodies[i];
        const double x = contact.aim.x, y = contact.aim.y;
        if (r.x - 0.016 <= x && x <= r.right() + 0.016 && r.y - 0.013 <= y && y <= r.bottom() + 0.013 &&
            std::min({std::abs(x - r.x), std::abs(x - r.right()), std::abs(y - r.y), std::abs(y - r.bottom())}) <= 0.024) {
          ++edges;
        }
      }
      if (edges >= 2) kept.push_back(contact);
    }
    return kept;
  }
  // Once outlines are supplied, each member needs a non-empty one. There is no fallback to
  // rectangles for a member that lacks it.
  for (std::size_t i : indices) {
    if (i >= outlines->size() || (*outlines)[i].empty()) return {};
  }
  for (const Contact& contact : contacts) {
    int near = 0;
    for (std::size_t i : indices) {
      if (contourDistance(contact.aim, (*outlines)[i]) <= 30) ++near;
    }
    if (near >= 2) kept.push_back(contact);
  }
  return kept;
}

}  // namespace korvel::landmark_detail
