/*
 * Checks which image savedPreviewChoice picks for a saved slide and whether callouts are to be
 * shown over it. Draft layers win over a rendered image, and a rendered image wins over the
 * overlay's own layers. Those layers count only when they can be read and belong to the slide's
 * current photo; otherwise the plain photo is left, with an empty path when the slide has none.
 */
#include "overlay/model/saved_photo_preview.h"
#include "overlay/model/photo_callout.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Goes through PhotoCallout::toJson, so the layers have the form that parseCallouts reads back
// below.
Json callouts(const char* caption) {
  PhotoCalloutOptions options;
  options.x = 0.4;
  options.y = 0.5;
  return Json::array({PhotoCallout(caption, options).toJson()});
}

// The default source equals the slides' asset; passing another one ties the overlay to an earlier
// photo.
Json overlay(Json layers, Json rendered, Json source = "p.png") {
  return {{"version", 1}, {"revision", 1}, {"request_id", "save-1"}, {"source_asset", std::move(source)},
          {"layers", std::move(layers)}, {"rendered_asset", std::move(rendered)}};
}

// base_revision 1 equals the revision that overlay() writes, so the draft builds on that saved
// overlay.
Json draft(Json layers) {
  return {{"version", 1}, {"revision", 2}, {"base_revision", 1}, {"request_id", "draft-1"},
          {"source_asset", "p.png"}, {"layers", std::move(layers)}, {"updated", 1.5}};
}

TEST(SavedPhotoReviewPreview, ChoosesTheImageAndTheCalloutsToShow) {
  struct Case {
    const char* name;
    Json slide;
    SavedPreviewKind kind;
    std::string path;
    std::string caption;  // the first callout's text, when callouts are shown
  };
  // A proper list whose entry cannot be parsed, since its text is a number and its x a string.
  const Json unreadable = Json::array({Json{{"text", 7}, {"x", "left"}}});
  const Case cases[] = {
      {"rendered image", {{"id", "s1"}, {"asset", "p.png"}, {"overlay", overlay(callouts("Crunchy"), "r.png")}},
       SavedPreviewKind::rendered, "r.png", ""},
      {"draft layers over the rendered image",
       {{"id", "s1"}, {"asset", "p.png"}, {"overlay", overlay(callouts("Crunchy"), "r.png")},
        {"overlay_draft", draft(callouts("Fresh"))}},
       SavedPreviewKind::callouts, "p.png", "Fresh"},
      {"current overlay without a rendered image",
       {{"id", "s1"}, {"asset", "p.png"}, {"overlay", overlay(callouts("Crunchy"), nullptr)}},
       SavedPreviewKind::callouts, "p.png", "Crunchy"},
      {"overlay of an earlier photo",
       {{"id", "s1"}, {"asset", "p.png"}, {"overlay", overlay(callouts("Crunchy"), nullptr, "old.png")}},
       SavedPreviewKind::plain, "p.png", ""},
      {"unreadable layers", {{"id", "s1"}, {"asset", "p.png"}, {"overlay", overlay(unreadable, nullptr)}},
       SavedPreviewKind::plain, "p.png", ""},
      {"layers not a list", {{"id", "s1"}, {"asset", "p.png"}, {"overlay", {{"source_asset", "p.png"}, {"layers", "x"}}}},
       SavedPreviewKind::plain, "p.png", ""},
      {"no photo", {{"id", "s1"}}, SavedPreviewKind::plain, "", ""},
  };
  for (const Case& c : cases) {
    const auto choice = savedPreviewChoice(c.slide);
    EXPECT_EQ(choice.kind, c.kind) << c.name;
    EXPECT_EQ(choice.path, c.path) << c.name;
    if (!c.caption.empty()) {
      // Stops the test before front() could run on an empty list.
      ASSERT_TRUE(choice.layers.is_array() && !choice.layers.empty()) << c.name;
      EXPECT_EQ(parseCallouts(choice.layers, true).front().text(), c.caption) << c.name;
    }
  }
}

}  // namespace
}  // namespace korvel
