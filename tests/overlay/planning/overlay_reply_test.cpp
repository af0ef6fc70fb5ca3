/*
 * Feeds hand-built classic replies to normalizeOverlayReply and checks the outcome at three
 * levels: a thrown message when the photos are wrong, one whole plan compared as text, and a table
 * of damaged replies that are repaired with a warning. The builders callout and entry make valid
 * input, which a test then spoils in one place or a few. A reply with wrong identities fails as a
 * whole, while a bad callout or region costs only a warning on its photo. The tests share no state
 * and can run in any order.
 */
#include "overlay/planning/overlay_reply.h"

#include "base/format_exception.h"

#include <gtest/gtest.h>

namespace korvel::planning {
namespace {

constexpr const char* kRecovered = "Placement recovered from a completed response. Review the editable layout.";

// Leaves out "target" and "arrow", so a plan made from an untouched callout has null for both.
Json callout(const char* text, double x = 0.4) {
  return Json{{"text", text}, {"x", x},           {"y", 0.5},      {"width", 0.5},
              {"size", 0.05}, {"rotation", -5},   {"arrowWidth", 0.013}};
}

// A null regions argument leaves the key out entirely, which keeps "no regions given" apart from
// "regions of the wrong type".
Json entry(const char* id, Json callouts, Json regions = nullptr) {
  Json e{{"slide_id", id}, {"callouts", std::move(callouts)}};
  if (!regions.is_null()) e["protected_regions"] = std::move(regions);
  return e;
}

// Gives the FormatException message, or "" when the reply is accepted, so a comparison with a
// message also fails if nothing was thrown. An exception of another type is not caught and fails
// the test itself.
std::string errorOf(const Json& reply, const std::vector<std::string>& ids) {
  try {
    normalizeOverlayReply(reply, ids, "m");
  } catch (const FormatException& error) {
    return error.message();
  }
  return "";
}

TEST(ClassicReply, RejectsTheWrongPhotos) {
  EXPECT_EQ(errorOf(Json{{"slides", Json::object()}}, {"a"}), "Invalid photo layouts.");
  EXPECT_EQ(errorOf(Json::array(), {"a"}), "Invalid photo layouts.");
  const char* identities = "Photo layout identities do not match.";
  // The id is the number 1, not a string, and counts as an identity mismatch rather than a bad
  // layout.
  EXPECT_EQ(errorOf(Json{{"slides", Json::array({Json{{"slide_id", 1}}})}}, {"a"}), identities);
  EXPECT_EQ(errorOf(Json{{"slides", Json::array({entry("b", Json::array())})}}, {"a"}), identities);
  // Each entry alone would match the requested "a"; the repeat is what makes the reply invalid.
  EXPECT_EQ(errorOf(Json{{"slides", Json::array({entry("a", Json::array()), entry("a", Json::array())})}}, {"a"}),
            identities);
  EXPECT_EQ(errorOf(Json{{"slides", Json::array({Json("a")})}}, {"a"}), identities);
}

TEST(ClassicReply, WholePlanInRequestOrder) {
  Json targeted = callout("Crunchy shell");
  targeted["target"] = {{"feature", "  shell "}, {"x", 0.25}, {"y", 0.5}, {"width", 0.125}, {"height", 0.25}};
  targeted["arrow"] = {{"sx", 0.4}, {"sy", 0.5}, {"cx", 0.3}, {"cy", 0.4}, {"ex", 0.25}, {"ey", 0.35}};
  // Requested photo "a" has no entry here, which is accepted and only gives it a warning. The
  // fifth callout has x 7, yet "b" gets no warning because four callouts are the limit and the
  // fifth is not judged. The region runs from 0.75 to 1.25 and is cut at the image edge, so its
  // width becomes 0.25.
  const Json reply = {{"slides", Json::array({
                          entry("b", Json::array({targeted, callout("Two"), callout("Three"), callout("Four"),
                                                  callout("Five, ignored", 7)}),
                                Json::array({Json{{"x", 0.75}, {"y", 0.25}, {"width", 0.5}, {"height", 0.5}}})),
                      })}};
  const Json plan = normalizeOverlayReply(reply, {"a", "b"}, "gemini-x");
  const Json expected = Json::parse(R"({
    "slides": {"b": [
      {"text":"Crunchy shell","x":0.4,"y":0.5,"width":0.5,"size":0.05,"rotation":-5.0,"arrowWidth":0.013,
       "arrow":{"sx":0.4,"sy":0.5,"cx":0.3,"cy":0.4,"ex":0.25,"ey":0.35}},
      {"text":"Two","x":0.4,"y":0.5,"width":0.5,"size":0.05,"rotation":-5.0,"arrowWidth":0.013,"arrow":null},
      {"text":"Three","x":0.4,"y":0.5,"width":0.5,"size":0.05,"rotation":-5.0,"arrowWidth":0.013,"arrow":null},
      {"text":"Four","x":0.4,"y":0.5,"width":0.5,"size":0.05,"rotation":-5.0,"arrowWidth":0.013,"arrow":null}]},
    "targets": {"b": [{"feature":"shell","x":0.25,"y":0.5,"width":0.125,"height":0.25}, null, null, null]},
    "protected_regions": {"b": [{"x":0.75,"y":0.25,"width":0.25,"height":0.5}]},
    "warnings": {"a": "This photo needs layout review. Other layouts were kept."},
    "model": "gemini-x"
  })");
  // Dumps are compared because == on numbers takes -5 and -5.0 as equal. The integer rotation of
  // the input must come out as the floating value -5.0.
  EXPECT_EQ(plan.dump(), expected.dump());
}

TEST(ClassicReply, RepairsAndWarnings) {
  struct Case {
    const char* name;
    Json callouts;
    Json regions;
    bool warned;
    const char* firstCallout;  // the dump of the first callout, or "" to skip
  };
  // Three faults in one callout: x beyond 1 is clamped to 1.0, the missing size becomes 0.062 and
  // the unreadable rotation becomes 0.0. The expected arrowWidth is 0.016, so the 0.013 given by
  // callout does not survive the repair.
  Json outside = callout("Far right", 1.4);
  outside.erase("size");
  outside["rotation"] = "tilted";
  Json longText = callout("");
  // The blanks around the 200 letters are trimmed before the cut, so the 180 characters checked
  // further down are all letters.
  longText["text"] = "  " + std::string(200, 'a') + " ";
  Json stringTarget = callout("Aimed");
  stringTarget["target"] = "the cap";
  Json badArrow = callout("Arrow");
  badArrow["arrow"] = {{"sx", 3}};
  Json repairedWithArrow = outside;
  repairedWithArrow["arrow"] = {{"sx", 0.4}, {"sy", 0.5}, {"cx", 0.3}, {"cy", 0.4}, {"ex", 0.25}, {"ey", 0.35}};
  // In the five-region case the fifth entry is not even an object, but the photo stays without a
  // warning since only the first four regions count.
  const Case cases[] = {
      {"x 1.4 is repaired", Json::array({outside}), nullptr, true,
       R"({"text":"Far right","x":1.0,"y":0.5,"width":0.5,"size":0.062,"rotation":0.0,"arrowWidth":0.016,"arrow":null})"},
      {"a repaired callout keeps a readable arrow", Json::array({repairedWithArrow}), nullptr, true,
       R"({"text":"Far right","x":1.0,"y":0.5,"width":0.5,"size":0.062,"rotation":0.0,"arrowWidth":0.016,"arrow":{"sx":0.4,"sy":0.5,"cx":0.3,"cy":0.4,"ex":0.25,"ey":0.35}})"},
      {"200 code points", Json::array({longText}), nullptr, true, ""},
      {"a string target", Json::array({stringTarget}), nullptr, true, ""},
      {"an unreadable arrow", Json::array({badArrow}), nullptr, true, ""},
      {"a blank text is skipped", Json::array({callout(" "), callout("Kept")}), nullptr, true, ""},
      {"callouts not a list", Json("none"), nullptr, true, ""},
      {"empty callouts", Json::array(), nullptr, true, ""},
      {"regions not a list", Json::array({callout("Kept")}), Json("none"), true, ""},
      {"a region of width 0", Json::array({callout("Kept")}),
       Json::array({Json{{"x", 0.1}, {"y", 0.1}, {"width", 0}, {"height", 0.2}}}), true, ""},
      {"five regions, the fifth bad", Json::array({callout("Kept")}),
       Json::array({Json{{"x", 0.1}, {"y", 0.1}, {"width", 0.1}, {"height", 0.1}},
                    Json{{"x", 0.1}, {"y", 0.1}, {"width", 0.1}, {"height", 0.1}},
                    Json{{"x", 0.1}, {"y", 0.1}, {"width", 0.1}, {"height", 0.1}},
                    Json{{"x", 0.1}, {"y", 0.1}, {"width", 0.1}, {"height", 0.1}}, Json("bad")}),
       false, ""},
      {"a clean photo", Json::array({callout("Kept")}), nullptr, false, ""},
  };
  for (const Case& c : cases) {
    Json e{{"slide_id", "a"}, {"callouts", c.callouts}};
    // A case with null regions omits the key, and "a clean photo" proves that this alone raises no
    // warning.
    if (!c.regions.is_null()) e["protected_regions"] = c.regions;
    const Json plan = normalizeOverlayReply(Json{{"slides", Json::array({e})}}, {"a"}, "m");
    EXPECT_EQ(plan["warnings"].contains("a"), c.warned) << c.name;
    if (c.warned) EXPECT_EQ(plan["warnings"]["a"], kRecovered) << c.name;
    if (*c.firstCallout) EXPECT_EQ(plan["slides"]["a"][0].dump(), c.firstCallout) << c.name;
    // Callouts and targets are parallel lists matched by index. A callout without a usable target
    // needs a null in its place, and a skipped callout must vanish from both lists.
    EXPECT_EQ(plan["slides"]["a"].size(), plan["targets"]["a"].size()) << c.name;
  }

  const auto first = [](const Json& callouts) {
    return normalizeOverlayReply(Json{{"slides", Json::array({entry("a", callouts)})}}, {"a"}, "m");
  };
  EXPECT_EQ(first(Json::array({longText}))["slides"]["a"][0]["text"], std::string(180, 'a'));
  EXPECT_EQ(first(Json::array({stringTarget}))["targets"]["a"], Json::array({nullptr}));
  EXPECT_EQ(first(Json::array({badArrow}))["slides"]["a"][0]["arrow"], nullptr);
  // Empty callouts still leave an entry for the photo in all three maps, each an empty list, so a
  // reader of the plan finds the key.
  const Json empty = first(Json::array());
  EXPECT_EQ(empty["slides"]["a"], Json::array());
  EXPECT_EQ(empty["targets"]["a"], Json::array());
  EXPECT_EQ(empty["protected_regions"]["a"], Json::array());
}

}  // namespace
}  // namespace korvel::planning
