/*
 * Feeds slide, overlay and draft records, built as JSON, to the functions that validate them, pick
 * the current draft, choose what to show, and prepare ids and requests for a save. The record
 * builders default to values that agree with one another, chiefly the photo p.png, so a case
 * states only what it changes. Overlay and draft are tied together by revision: a draft's
 * base_revision has to equal the overlay's revision before the draft counts as current.
 */
#include "overlay/model/slide_overlay.h"

#include "base/canonical_json.h"
#include "base/format_exception.h"
#include "overlay/model/photo_callout.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <set>

namespace korvel {
namespace {

// Goes through PhotoCallout::toJson so that layers have the shape the model itself writes.
// Positions are fractions of the frame, so x = 1.2 lies beyond its right edge.
Json calloutMap(const char* text, double x = 0.4, double y = 0.5) {
  PhotoCalloutOptions options;
  options.x = x;
  options.y = y;
  return PhotoCallout(text, options).toJson();
}

Json overlay(int revision, Json layers = Json::array({calloutMap("Crunchy")}), Json rendered = "r.png",
             Json source = "p.png") {
  return {{"version", 1},          {"revision", revision},       {"request_id", "save-1"},
          {"source_asset", source}, {"layers", std::move(layers)}, {"rendered_asset", rendered}};
}

// The draft's own revision stays at 2, while base is the overlay revision it was started from.
// Base 0 therefore suits a slide that has no overlay yet.
Json draft(int base, Json source = "p.png", Json layers = Json::array({calloutMap("Crunchy")})) {
  return {{"version", 1},           {"revision", 2},           {"base_revision", base},
          {"request_id", "draft-1"}, {"source_asset", source}, {"layers", std::move(layers)},
          {"updated", 1.5}};
}

// A null argument leaves its key out altogether instead of storing null. Other values are stored
// as given, even when they are not records.
Json slide(Json overlayValue, Json draftValue, Json asset = "p.png") {
  Json s = {{"id", "s1"}, {"asset", asset}};
  if (!overlayValue.is_null()) s["overlay"] = std::move(overlayValue);
  if (!draftValue.is_null()) s["overlay_draft"] = std::move(draftValue);
  return s;
}

// An empty string stands for an accepted record. Only FormatException is turned into text; another
// exception type leaves this function and fails the test.
std::string thrownBy(const std::function<void()>& check) {
  try {
    check();
  } catch (const FormatException& error) {
    return error.what();
  }
  return "";
}

TEST(SlideOverlay, ValidationNamesWhatIsWrong) {
  struct Case {
    const char* name;
    Json value;
    bool draft;
    std::string message;
  };
  const auto with = [](Json record, const char* key, Json value) {
    record[key] = std::move(value);
    return record;
  };
  // A number's type counts as well as its value: 2.0 is refused as a revision although it is
  // whole. Saved overlays and drafts differ too: revision 0 and a blank caption are each accepted
  // in one and refused in the other.
  const Case cases[] = {
      {"null overlay", nullptr, false, ""},
      {"valid overlay", overlay(3), false, ""},
      {"overlay without paths", [] { Json o = overlay(0); o.erase("source_asset"); o["rendered_asset"] = nullptr; return o; }(), false, ""},
      {"overlay as list", Json::array(), false, "Invalid saved text overlay."},
      {"overlay version 2", with(overlay(1), "version", 2), false, "Invalid saved text overlay."},
      {"revision 2.0", with(overlay(1), "revision", 2.0), false, "Invalid text overlay revision."},
      {"revision -1", with(overlay(1), "revision", -1), false, "Invalid text overlay revision."},
      {"request id number", with(overlay(1), "request_id", 7), false, "Invalid text overlay revision."},
      {"rendered path number", with(overlay(1), "rendered_asset", 4), false, "Invalid text preview path."},
      {"blank saved caption", overlay(1, Json::array({calloutMap(" ")})), false, "Enter text for each callout, or remove it."},
      {"null draft", nullptr, true, ""},
      {"valid draft with blank caption", draft(0, "p.png", Json::array({calloutMap("")})), true, ""},
      {"draft revision 0", with(draft(0), "revision", 0), true, "Invalid saved text draft."},
      {"draft base -1", with(draft(0), "base_revision", -1), true, "Invalid saved text draft."},
      {"draft without source", [] { Json d = draft(0); d.erase("source_asset"); return d; }(), true, "Invalid saved text draft."},
      // Records read from stored text hold non-negative integers as unsigned numbers.
      {"stored overlay revision 0", Json::parse(overlay(0).dump()), false, ""},
      {"stored draft", Json::parse(draft(3).dump()), true, ""},
      {"stored draft revision 0", Json::parse(with(draft(0), "revision", 0).dump()), true, "Invalid saved text draft."},
  };
  for (const Case& c : cases) {
    const std::string message = thrownBy([&] { c.draft ? validateOverlayDraft(c.value) : validateSavedOverlay(c.value); });
    EXPECT_EQ(message, c.message) << c.name;
  }
}

TEST(SlideOverlay, CurrentDraftFollowsPhotoAndSavedRevision) {
  Json automaticOutside = calloutMap("Crunchy", 1.2, 0.5);
  struct Case {
    const char* name;
    Json slide;
    bool current;
  };
  // A missing overlay and an overlay without a revision both count as revision 0. Matching
  // revisions are not enough: the draft must also be made on the slide's present photo and be
  // usable as a record.
  const Case cases[] = {
      {"base 0 without overlay", slide(nullptr, draft(0)), true},
      {"base matches revision", slide(overlay(4), draft(4)), true},
      {"base 3 against revision 4", slide(overlay(4), draft(3)), false},
      {"overlay without revision counts as 0", slide([] { Json o = overlay(1); o.erase("revision"); return o; }(), draft(0)), true},
      {"made on an earlier photo", slide(nullptr, draft(0, "old.png")), false},
      {"draft revision 0", slide(nullptr, [] { Json d = draft(0); d["revision"] = 0; return d; }()), false},
      {"automatic callout at x 1.2", slide(nullptr, draft(0, "p.png", Json::array({automaticOutside}))), false},
      {"draft not a map", slide(nullptr, "draft"), false},
      {"no draft", slide(overlay(1), nullptr), false},
  };
  for (const Case& c : cases) {
    const Json result = currentOverlayDraft(c.slide);
    EXPECT_EQ(result.is_object(), c.current) << c.name;
    // The lookup is guarded because one case has no overlay_draft key, and reading a const slide
    // cannot add it. A current draft comes back unchanged.
    if (c.current) EXPECT_EQ(result, c.slide["overlay_draft"]) << c.name;
  }
}

TEST(SlideOverlay, DisplayAssetPrefersTheRenderedImageOfTheCurrentPhoto) {
  struct Case {
    const char* name;
    Json slide;
    bool originals;
    std::optional<std::string> shown;
  };
  // The rendered image needs layers, a rendered path and a source equal to the slide's photo.
  // Failing one of these, the plain photo is shown; with no photo the result is nullopt, not an
  // empty string.
  const Case cases[] = {
      {"rendered overlay", slide(overlay(1), nullptr), false, "r.png"},
      {"originals", slide(overlay(1), nullptr), true, "p.png"},
      {"empty layers", slide(overlay(1, Json::array()), nullptr), false, "p.png"},
      {"overlay of an earlier photo", slide(overlay(1, Json::array({calloutMap("A")}), "r.png", "old.png"), nullptr), false, "p.png"},
      {"no rendered image", slide(overlay(1, Json::array({calloutMap("A")}), nullptr), nullptr), false, "p.png"},
      {"no photo", Json{{"id", "s1"}}, false, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(displayAsset(c.slide, c.originals), c.shown) << c.name;
}

TEST(SlideOverlay, StaleRenderedCalloutsAreShownLive) {
  PhotoCalloutOptions manual;
  manual.x = 0.02;
  manual.y = 0.02;
  // An automatic caption this close to the top would be moved, as the next list shows. The manual
  // flag exempts this one, so the whole list counts as in place.
  manual.manualPlacement = true;
  const Json inPlace = Json::array({calloutMap("Crunchy"), PhotoCallout("Corner", manual).toJson()});
  // Safe regions move an automatic caption at the very top down into the frame.
  const Json moved = Json::array({calloutMap("Crunchy"), calloutMap("Crunchy top", 0.4, 0.02)});
  struct Case {
    const char* name;
    Json slide;
    // Empty when the saved callouts need no update. Otherwise it counts all callouts of the
    // overlay, so one moved caption out of two gives 2, not 1.
    std::optional<std::size_t> count;
  };
  const Case cases[] = {
      {"callouts where placement puts them", slide(overlay(1, inPlace), nullptr), std::nullopt},
      {"a caption the safe regions move", slide(overlay(1, moved), nullptr), 2},
      {"no rendered image", slide(overlay(1, moved, nullptr), nullptr), std::nullopt},
      {"earlier photo", slide(overlay(1, moved, "r.png", "old.png"), nullptr), std::nullopt},
      {"malformed layers", slide(overlay(1, Json::array({{{"text", 5}}})), nullptr), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto result = savedCalloutsNeedingSafeZoneUpdate(c.slide);
    ASSERT_EQ(result.has_value(), c.count.has_value()) << c.name;
    if (c.count) EXPECT_EQ(result->size(), *c.count) << c.name;
  }

  // The preview takes a current draft first, then the stale saved callouts.
  const auto fromDraft = currentPreviewCallouts(slide(overlay(1, moved), draft(1, "p.png", Json::array({calloutMap("Draft")}))));
  // Base 1 equals the overlay's revision 1, which makes the draft current, so its single callout
  // wins over the two stale ones.
  ASSERT_TRUE(fromDraft);
  EXPECT_EQ((*fromDraft)[0].text(), "Draft");
  EXPECT_EQ(currentPreviewCallouts(slide(overlay(1, moved), nullptr))->size(), 2u);
  EXPECT_FALSE(currentPreviewCallouts(slide(overlay(1, inPlace), nullptr)));
}

TEST(SlideOverlay, DraftInputCarriesTheExpectedRevisions) {
  const Json layers = Json::array({calloutMap("A")});
  // The overlay is expected at its saved revision, 4. The draft is expected at its own revision,
  // 2, and not at its base, which is also 4.
  const Json input = overlayDraftInput(slide(overlay(4), draft(4)), layers);
  EXPECT_EQ(input.dump(), Json({{"slide_id", "s1"}, {"source_asset", "p.png"}, {"expected_revision", 4},
                                {"expected_draft_revision", 2}, {"layers", layers}})
                              .dump());
  const Json fresh = overlayDraftInput(slide(nullptr, nullptr), Json::array());
  EXPECT_EQ(fresh["expected_revision"], 0);
  EXPECT_EQ(fresh["expected_draft_revision"], 0);
}

TEST(SlideOverlay, EditedCalloutsGetNewDistinctIds) {
  PhotoCalloutOptions kept;
  // 48 lower-case hex digits, the form checked below, so this counts as an existing id that must
  // survive.
  kept.calloutId = std::string(48, 'a');
  std::vector<PhotoCallout> callouts{PhotoCallout("A"), PhotoCallout("B", kept), PhotoCallout("C")};
  identifyEditedCallouts(callouts);
  EXPECT_EQ(*callouts[1].calloutId(), std::string(48, 'a'));
  std::set<std::string> ids;
  for (const PhotoCallout& c : callouts) {
    ASSERT_TRUE(c.calloutId());
    EXPECT_TRUE(isLowerHex(Json(*c.calloutId()), 48)) << *c.calloutId();
    ids.insert(*c.calloutId());
  }
  EXPECT_EQ(ids.size(), 3u);
  // The ids are valid callout identities: the records read back.
  for (const PhotoCallout& c : callouts) EXPECT_EQ(PhotoCallout::fromJson(c.toJson()).calloutId(), c.calloutId());
}

TEST(SlideOverlay, SavedLayerIdsDeriveFromTheSaveRequest) {
  // Hashes the compact JSON text of request, slide, layer index and attempt, such as
  // ["save-7","s1",0,0]. A single added space would change the digest. No time or random part
  // enters, so repeating a save gives the same ids.
  const auto digest = [](int index, int attempt) {
    return sha256Hex(R"(["save-7","s1",)" + std::to_string(index) + "," + std::to_string(attempt) + "]");
  };
  Json layers = savedCalloutLayers({PhotoCallout("A"), PhotoCallout("B")}, "save-7", "s1");
  EXPECT_EQ(layers[0]["callout_id"], digest(0, 0));
  EXPECT_EQ(layers[1]["callout_id"], digest(1, 0));
  EXPECT_EQ(layers[0].begin().key(), "callout_id");

  // The first digest already names a later layer: the first layer takes attempt 1.
  PhotoCalloutOptions taken;
  // B keeps the id it already has instead of getting digest(1, 0). The clash is noticed although B
  // comes after A, so ids in use must be known for the whole list before a new one is given out.
  taken.calloutId = digest(0, 0);
  layers = savedCalloutLayers({PhotoCallout("A"), PhotoCallout("B", taken)}, "save-7", "s1");
  EXPECT_EQ(layers[0]["callout_id"], digest(0, 1));
  EXPECT_EQ(layers[1]["callout_id"], digest(0, 0));
}

TEST(SlideOverlay, DraftRequestIdsCarryTimeAndRandom) {
  testing::FakeClock clock;
  testing::ScopedAppClock scoped(clock);
  const std::string id = newDraftRequestId();
  const std::string prefix = "draft-" + std::to_string(clock.epochMicros()) + "-";
  // Searching backwards from position 0 can match only at the start. This is an ASSERT because
  // substr below throws when the id is shorter than the prefix.
  ASSERT_EQ(id.rfind(prefix, 0), 0u) << id;
  const long long random = std::stoll(id.substr(prefix.size()));
  EXPECT_GE(random, 0);
  EXPECT_LE(random, 1'073'741'823);
}

}  // namespace
}  // namespace korvel
