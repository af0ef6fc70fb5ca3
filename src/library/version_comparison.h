#pragma once
// Comparison of two saved versions of one project, always named from the user's side: the other saved
// version (first argument) and the selected version (second argument). Pure functions.

#include "base/json.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel {

// One photo of the other version and its match in the selected version, with its change labels.
struct VersionPhotoPair {
  std::optional<Json> other;
  std::optional<Json> selected;
  std::vector<std::string> differences;
  std::optional<int> otherNumber;     // 1-based position in the other version's slides
  std::optional<int> selectedNumber;  // 1-based position in the selected version's slides

  // "Photo 2", "Selected photo 3", "Other photo 1" or "Other photo 3 → selected photo 1".
  std::string label() const;
};

struct ProjectVersionDifference {
  std::string label;
  std::string otherValue;
  std::string selectedValue;
};

std::vector<VersionPhotoPair> versionPhotoPairs(const Json& other, const Json& selected);

// Never empty: with nothing to report it is the single "Review" entry.
std::vector<ProjectVersionDifference> projectVersionDifferences(const Json& other, const Json& selected);

// The description of a `layers` list of callouts ("No callouts" when empty or not a list).
std::string describeCallouts(const Json& layers);
// The description of a slide list ("No saved photos" when empty).
std::string describeSlides(const Json& slides);

}  // namespace korvel
