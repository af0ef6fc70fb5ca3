/*
 * Builds small projects as JSON and checks the two results of comparing them. versionPhotoPairs
 * matches slides by id and gives each pair short remarks, while projectVersionDifferences lists
 * changed fields with a readable text for either side. Both take the other version first and the
 * selected one second, and swapping them swaps the meaning of the results. The two do not share
 * one idea of equality, so a change can show in the field list and not in the pairs. The last test
 * covers the helpers that write callouts and slides as text.
 */
#include "library/version_comparison.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

Json project(const char* text) { return Json::parse(text); }

// Keeps the order of the entries, so comparing the result checks which fields are reported and in
// what order.
std::vector<std::string> labels(const std::vector<ProjectVersionDifference>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.label);
  return out;
}

// Sixty-four hex digits stand for the content name of a photo; the test below puts the same name
// under two folders.
const std::string kHex(64, 'a');

TEST(VersionComparison, PairLabels) {
  // The fields are the other slide, the selected slide, the differences and then the two photo
  // numbers, with nullopt for a side that lacks the photo. The outer parentheses keep the macro
  // from splitting the braces at their commas.
  EXPECT_EQ((VersionPhotoPair{Json::object(), Json::object(), {}, 2, 2}).label(), "Photo 2");
  EXPECT_EQ((VersionPhotoPair{std::nullopt, Json::object(), {}, std::nullopt, 4}).label(), "Selected photo 4");
  EXPECT_EQ((VersionPhotoPair{Json::object(), std::nullopt, {}, 1, std::nullopt}).label(), "Other photo 1");
  EXPECT_EQ((VersionPhotoPair{Json::object(), Json::object(), {}, 3, 1}).label(), "Other photo 3 → selected photo 1");
}

TEST(VersionComparison, WithoutStableIdsEveryPhotoIsUnmatched) {
  // The three lists have a missing id, a repeated id and an id of blanks. One bad id is enough to
  // stop the matching for the whole list: s1 is in both versions in the first two rounds and is
  // still left unmatched.
  for (const char* slides : {R"([{"id":"s1"},{"title":"no id"}])", R"([{"id":"s1"},{"id":"s1"}])", R"([{"id":"  "}])"}) {
    SCOPED_TRACE(slides);
    const Json other = Json::object({{"name", "A"}, {"slides", Json::parse(slides)}});
    const Json selected = project(R"({"name":"B","slides":[{"id":"s1","title":"T","asset":"x"}]})");
    const auto pairs = versionPhotoPairs(other, selected);
    // With no matches, the other version's photos come first and the single selected one last: two
    // plus one in the first two rounds, one plus one in the third.
    ASSERT_EQ(pairs.size(), other["slides"].size() + 1);
    for (const auto& pair : pairs) EXPECT_EQ(pair.differences, std::vector<std::string>{"Unmatched photo"});
    EXPECT_EQ(pairs.back().label(), "Selected photo 1");
    EXPECT_EQ(pairs.front().label(), "Other photo 1");

    const auto entries = projectVersionDifferences(other, selected);
    EXPECT_EQ(labels(entries), (std::vector<std::string>{"Slideshow name", "Photos need individual review"}));
    // The description says just that a photo is saved, not the asset's name "x", and it writes
    // "Not saved" for each field the slide lacks.
    EXPECT_EQ(entries[1].selectedValue,
              "Saved photo 1: T\nPrompt: Not saved\nPhoto: Saved\nDraft: Not saved\nCallouts: Not saved");
  }
}

TEST(VersionComparison, ContentAddressedCopyKeepsItsSourceIdentity) {
  // The two assets differ in their folder but share the content name. The pairs see the same photo
  // and report nothing, while the field list still reports that the references differ.
  const Json other = Json::object({{"slides", Json::array({{{"id", "s1"}, {"asset", "network/" + kHex + ".png"}}})}});
  const Json selected = Json::object({{"slides", Json::array({{{"id", "s1"}, {"asset", "media/" + kHex + ".png"}}})}});
  const auto pairs = versionPhotoPairs(other, selected);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_TRUE(pairs[0].differences.empty());
  const auto entries = projectVersionDifferences(other, selected);
  ASSERT_EQ(labels(entries), std::vector<std::string>{"Photo 1 source photo"});
  EXPECT_EQ(entries[0].otherValue, "Saved source reference differs");
  EXPECT_EQ(entries[0].selectedValue, "Review this version’s photo before continuing");

  // The name b.png has no content name in common with the other side, so here the pair itself
  // reports another source.
  const Json moved = Json::object({{"slides", Json::array({{{"id", "s1"}, {"asset", "b.png"}}})}});
  EXPECT_EQ(versionPhotoPairs(other, moved)[0].differences, std::vector<std::string>{"Photo source differs"});
}

TEST(VersionComparison, ReorderAndPresence) {
  const Json other = project(R"({"slides":[{"id":"a"},{"id":"b"},{"id":"c"}]})");
  // Photo a moves from 1 to 2, b is gone, c moves from 3 to 1 and d is new. The pairs follow the
  // other version's order, and the added photo comes after them.
  const Json selected = project(R"({"slides":[{"id":"c"},{"id":"a"},{"id":"d"}]})");
  const auto pairs = versionPhotoPairs(other, selected);
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0].label(), "Other photo 1 → selected photo 2");
  EXPECT_EQ(pairs[0].differences, std::vector<std::string>{"Order changed"});
  EXPECT_EQ(pairs[1].label(), "Other photo 2");
  EXPECT_EQ(pairs[1].differences, std::vector<std::string>{"Only in other version"});
  EXPECT_EQ(pairs[2].label(), "Other photo 3 → selected photo 1");
  EXPECT_EQ(pairs[3].label(), "Selected photo 3");
  EXPECT_EQ(pairs[3].differences, std::vector<std::string>{"Added photo"});

  const auto entries = projectVersionDifferences(other, selected);
  // The presence numbers come from the side that has the photo: photo 2 is b in the other version,
  // and photo 3 is d in the selected one, not c, which was third before.
  EXPECT_EQ(labels(entries), (std::vector<std::string>{"Photo order or selection", "Photo 2 presence", "Photo 3 presence"}));
  EXPECT_EQ(entries[1].otherValue, "Saved");
  EXPECT_EQ(entries[1].selectedValue, "Not saved");
  EXPECT_EQ(entries[2].otherValue, "Not saved");

  // Only a and b change places, so c at position 3 has no remark, and the field list reports the
  // new order once instead of once per photo.
  const Json swapped = project(R"({"slides":[{"id":"b"},{"id":"a"},{"id":"c"}]})");
  const auto reordered = versionPhotoPairs(other, swapped);
  EXPECT_EQ(reordered[0].differences, std::vector<std::string>{"Order changed"});
  EXPECT_TRUE(reordered[2].differences.empty());
  EXPECT_EQ(labels(projectVersionDifferences(other, swapped)), std::vector<std::string>{"Photo order or selection"});
}

TEST(VersionComparison, IdenticalVersionsGiveTheSingleReview) {
  const Json version = project(
      R"({"name":"Mug","slides":[{"id":"s1","asset":"a","title":"T","overlay":{"layers":[{"text":"Hi"}]}}]})");
  for (const auto& pair : versionPhotoPairs(version, version)) EXPECT_TRUE(pair.differences.empty());
  const auto entries = projectVersionDifferences(version, version);
  // Equal versions do not give an empty list but one entry that says so, which leaves a reader of
  // the list something to show.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].label, "Review");
  EXPECT_EQ(entries[0].otherValue, "No differences in the fields shown here.");
}

TEST(VersionComparison, FieldsAndEdits) {
  // Both overlays hold the same layer, but this side also has a draft with no layers. The pair
  // compares the draft's empty list with the selected side's layer A, which is why the text counts
  // as changed.
  const Json other = project(R"({"allow_hands":true,"style":{"b":1,"a":2},"slides":[
      {"id":"s1","title":"T","approved":1,"overlay":{"layers":[{"text":"A"}]},"overlay_draft":{"layers":[]}}]})");
  const Json selected = project(R"({"caption":"","style":{"a":2,"b":1},"slides":[
      {"id":"s1","title":"T","approved":1.0,"overlay":{"layers":[{"text":"A"}]}}]})");
  // Plain value equality for the pairs (1 equals 1.0); the draft's layers are the ones compared.
  EXPECT_EQ(versionPhotoPairs(other, selected)[0].differences, std::vector<std::string>{"Text or arrows changed"});
  const auto entries = projectVersionDifferences(other, selected);
  // Key order counts in the field list, as do number kinds.
  EXPECT_EQ(labels(entries), (std::vector<std::string>{"Hands preference", "Style", "Post copy", "Photo 1 approval",
                                                       "Photo 1 editable draft"}));
  EXPECT_EQ(entries[0].otherValue, "true");
  EXPECT_EQ(entries[0].selectedValue, "Not saved");
  // The style is written out with its own key order, which shows why two objects with equal values
  // are listed as different.
  EXPECT_EQ(entries[1].otherValue, "{\n  \"b\": 1,\n  \"a\": 2\n}");
  // An empty caption reads "(empty)", while a missing one reads "Not saved"; the draft below makes
  // the same distinction between no layers and no draft.
  EXPECT_EQ(entries[2].selectedValue, "(empty)");
  EXPECT_EQ(entries[4].otherValue, "No callouts");
  EXPECT_EQ(entries[4].selectedValue, "Not saved");
}

TEST(VersionComparison, CalloutDescription) {
  // Positions and sizes are fractions written as percentages with one decimal, so 0.333 becomes
  // 33.3% and an arrow width of 0.004 becomes 0.4%. The rotation is written as it is. In the
  // second callout x is a text and the other measures are missing, and both cases give a question
  // mark.
  const Json layers = project(R"([
      {"text":"Handle","x":0.25,"y":0.5,"width":0.333,"size":0.05,"rotation":5,"arrowWidth":0.004,"manualPlacement":true,
       "arrow":{"sx":0.1,"sy":0.2,"ex":0.3,"ey":0.4,"cx":0.15,"cy":0.25}},
      {"x":"left","rotation":2.5,"preserveFontSize":true}])");
  EXPECT_EQ(describeCallouts(layers),
            "Callout 1: Handle\nPosition: 25.0%, 50.0%; width 33.3%; text size 5.0%; rotation 5°; arrow thickness 0.4%; "
            "manual placement; automatic text fitting\nArrow: 10.0%, 20.0% → 30.0%, 40.0%; curve 15.0%, 25.0%\n\n"
            "Callout 2: \nPosition: ?, ?; width ?; text size ?; rotation 2.5°; arrow thickness ?; guided placement; "
            "fixed text size\nNo arrow");
  EXPECT_EQ(describeCallouts(Json::array()), "No callouts");
  EXPECT_EQ(describeSlides(Json::array()), "No saved photos");
}

}  // namespace
}  // namespace korvel
