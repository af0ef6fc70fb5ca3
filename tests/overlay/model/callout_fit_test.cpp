/*
 * Checks what a fit result leaves behind as diagnostics: the fit goes through
 * `CalloutFitDiagnostics::fromFit` and `toJson`, and `fromJson` reads such data back. Reading is
 * lenient for the diagnostics, where a bad value counts as zero, false or an empty list, but
 * strict for a single `CaptionOmission`, which is refused as a whole. The tests share no state
 * beyond the `omission` helper, which builds one well-formed entry.
 */
#include "overlay/model/callout_fit.h"

#include <gtest/gtest.h>

#include <limits>

namespace korvel {
namespace {

Json omission(const std::string& id, const std::string& caption, const char* reason = "collision") {
  return {{"feature_id", id}, {"caption", caption}, {"reason", reason}};
}

TEST(CalloutFit, DefaultsAndNamedFields) {
  // With only callouts given, `requirementsMet` is the one flag here that starts out true.
  const AiCalloutFit plain({PhotoCallout("A")});
  EXPECT_FALSE(plain.compacted);
  EXPECT_EQ(plain.omitted, 0);
  EXPECT_TRUE(plain.requirementsMet);
  EXPECT_FALSE(plain.reviewNote);
  EXPECT_TRUE(plain.omittedCopy.empty() && plain.placedCopy.empty());

  AiCalloutFit fit({}, {.detectedLayoutConflicts = 3, .layoutConflicts = 1,
                        .omittedCopy = {{"f1", "A"}, {"f2", "B"}, {"f3", "C"}, {"f4", "D"}, {"f5", "E"}},
                        .usedCompactFact = true});
  // Five omissions go in and only the first two come out, in their order.
  const Json written = CalloutFitDiagnostics::fromFit(fit).toJson();
  EXPECT_EQ(written.dump(), Json({{"detected_layout_conflicts", 3},
                                  {"layout_conflicts", 1},
                                  {"omitted_copy", {omission("f1", "A"), omission("f2", "B")}},
                                  {"used_compact_fact", true}})
                                .dump());
}

TEST(CalloutFit, DiagnosticsReadBadValuesAsNothing) {
  struct Case {
    const char* name;
    Json value;
    std::int64_t read;
  };
  // Fractions are cut, not rounded, so 3.9 reads as 3. Negatives become 0, large values stop at
  // 1'000'000'000, and a number held in a string is not parsed.
  const Case counts[] = {
      {"3.9", 3.9, 3},     {"-2", -2, 0},       {"2e12", 2e12, 1'000'000'000},
      {"text", "4", 0},    {"missing", nullptr, 0},
  };
  for (const Case& c : counts) {
    Json map = {{"layout_conflicts", c.value}};
    // The null case covers two inputs at once: `layout_conflicts` is present but null, while
    // `detected_layout_conflicts` has no key.
    if (!c.value.is_null()) map["detected_layout_conflicts"] = c.value;
    const auto read = CalloutFitDiagnostics::fromJson(map);
    EXPECT_EQ(read.detectedLayoutConflicts, c.read) << c.name;
    EXPECT_EQ(read.layoutConflicts, c.read) << c.name;
  }

  const Json five = {omission("f1", "A"), omission("f2", "B"), omission("f3", "C"), omission("f4", "D"),
                     omission("f5", "E")};
  EXPECT_EQ(CalloutFitDiagnostics::fromJson({{"omitted_copy", five}}).omittedCopy.size(), 2u);
  // The limit of two counts entries before they are checked. "f1" uses a place although its reason
  // is refused, so "f2" is kept and "f3" is not reached.
  const auto mixed = CalloutFitDiagnostics::fromJson(
      {{"omitted_copy", {omission("f1", "A", "overlap"), omission("f2", "B"), omission("f3", "C")}}});
  ASSERT_EQ(mixed.omittedCopy.size(), 1u);
  EXPECT_EQ(mixed.omittedCopy[0].featureId(), "f2");
  EXPECT_TRUE(CalloutFitDiagnostics::fromJson({{"omitted_copy", "f1"}}).omittedCopy.empty());

  EXPECT_FALSE(CalloutFitDiagnostics::fromJson(Json::object()).usedCompactFact);
  EXPECT_FALSE(CalloutFitDiagnostics::fromJson({{"used_compact_fact", "true"}}).usedCompactFact);
  EXPECT_TRUE(CalloutFitDiagnostics::fromJson({{"used_compact_fact", true}}).usedCompactFact);
  EXPECT_EQ(CalloutFitDiagnostics::fromJson("not a map").layoutConflicts, 0);
}

TEST(CalloutFit, OmissionLengthsCountUtf16Units) {
  // "😀" is two UTF-16 units: 75 of them fill the 150-unit feature id exactly.
  std::string smiles;
  for (int i = 0; i < 75; ++i) smiles += "😀";
  EXPECT_TRUE(CaptionOmission::fromJson(omission(smiles, "A")));
  // One more unit makes 151, and the id is refused rather than cut.
  EXPECT_FALSE(CaptionOmission::fromJson(omission(smiles + "x", "A")));
  EXPECT_FALSE(CaptionOmission::fromJson(omission("", "A")));
  EXPECT_FALSE(CaptionOmission::fromJson(omission("f", std::string(241, 'c'))));
  EXPECT_FALSE(CaptionOmission::fromJson(Json::array()));

  // Writing cuts long texts, never through a surrogate pair.
  const Json written = CaptionOmission("x" + smiles, std::string(300, 'c')).toJson();
  // "x" and 75 smileys make 151 units. Cutting at 150 would halve the last pair, so 74 smileys
  // stay, 149 units in all; each takes 4 bytes in UTF-8, hence 74 * 4.
  EXPECT_EQ(written["feature_id"], "x" + smiles.substr(0, 74 * 4));
  EXPECT_EQ(written["caption"].get<std::string>().size(), 240u);
  EXPECT_TRUE(CaptionOmission::fromJson(written));
}

}  // namespace
}  // namespace korvel
