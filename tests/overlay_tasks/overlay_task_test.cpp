/*
 * Checks how an overlay task is read from JSON, written back as JSON, described by its status and
 * counted for display. Most tests start from one small valid record or project, change a field or
 * two in a fresh copy and compare the result with a table of cases, so a new rule usually needs
 * only a new row. Reading is lenient about some odd values and throws RecordTypeError for others,
 * and separate tests hold the two sides apart. The display tests build slides whose overlay
 * matches their photo and then break one condition at a time. One test changes the process time
 * zone and puts it back at its end.
 */
#include "overlay_tasks/overlay_task.h"

#include "base/format_exception.h"
#include "overlay/model/photo_callout.h"
#include "overlay_tasks/overlay_task_detail.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace korvel {
namespace {

// Used for both the input and the expected text of the saved-form test, so that test pins which
// entries are written and leaves the shape of one entry to the diagnostics' own toJson.
CalloutFitDiagnostics oneConflict() {
  CalloutFitDiagnostics diagnostics;
  diagnostics.layoutConflicts = 1;
  return diagnostics;
}

// These three fields alone are enough for a successful read; what the tests see beyond them comes
// from defaults or from withField.
Json minimalTask() { return {{"project_id", "p1"}, {"workspace", "cloud:w"}, {"slide_ids", {"s1", "s2"}}}; }

// Takes the map by value, so the caller's record stays unchanged and calls can be nested to alter
// two fields. An existing key is replaced, a new one is added.
Json withField(Json map, const std::string& key, Json value) {
  map[key] = std::move(value);
  return map;
}

// Keys run s0, s1, s2 and so on in insertion order. The tests of the 20-entry limit rely on that
// order: sorted as text, s20 would come before s3 and would fall among the first 20.
Json manyEntries(int count, const Json& value) {
  Json map = Json::object();
  for (int i = 0; i < count; ++i) map["s" + std::to_string(i)] = value;
  return map;
}

TEST(OverlayTaskJson, ReadsDefaultsAndToleratesOldOrDamagedValues) {
  const OverlayTask plain = OverlayTask::fromJson(minimalTask());
  EXPECT_EQ(plain.status, "waiting_connection");
  EXPECT_EQ(plain.statusLabel(), "Waiting for original korvel");
  EXPECT_EQ(plain.executionTarget, "Original korvel");
  EXPECT_EQ(plain.projectTitle, "Slideshow");
  EXPECT_EQ(plain.placementVersion, 1);
  EXPECT_EQ(plain.phase, OverlayPlanningPhase::waiting);
  // The record has no total field; the 2 matches its two slide ids.
  EXPECT_EQ(plain.total, 2);
  EXPECT_FALSE(plain.overlayEngineVersion.has_value());

  struct Case {
    const char* name;
    Json task;
    std::function<void(const OverlayTask&)> check;
  };
  // Counts are truncated toward zero, so 2.9 reads as 2 and -1.5 as -1, and a negative saved count
  // is not raised to 0. The engine version is stricter: 12.0 is accepted because it is whole,
  // while 2.5 is among the refused records further down.
  const Case cases[] = {
      {"unknown phase", withField(minimalTask(), "phase", "planning"),
       [](const OverlayTask& t) { EXPECT_EQ(t.phase, OverlayPlanningPhase::waiting); }},
      {"saving phase", withField(minimalTask(), "phase", "saving"),
       [](const OverlayTask& t) { EXPECT_EQ(t.phase, OverlayPlanningPhase::saving); }},
      {"fractional counts truncate", withField(withField(minimalTask(), "completed", 2.9), "placement_version", 2.7),
       [](const OverlayTask& t) {
         EXPECT_EQ(t.completed, 2);
         EXPECT_EQ(t.placementVersion, 2);
       }},
      {"negative saved kept as read", withField(minimalTask(), "saved", -1.5),
       [](const OverlayTask& t) { EXPECT_EQ(t.saved, -1); }},
      {"whole double engine", withField(minimalTask(), "overlay_engine_version", 12.0),
       [](const OverlayTask& t) { EXPECT_EQ(t.overlayEngineVersion, 12); }},
      {"arrow counts clamp, text skipped",
       withField(minimalTask(), "missing_arrow_counts", {{"a", -3}, {"b", 2.9}, {"c", 1000}, {"d", "4"}}),
       [](const OverlayTask& t) {
         // ASSERT returns from this lambda only, so a wrong size skips the dereferences below
         // while the loop still goes on to the next case.
         ASSERT_EQ(t.missingArrowCounts.size(), 3u);
         // Arrow counts are held within 0 to 256 after truncation: -3 becomes 0, 2.9 becomes 2 and
         // 1000 becomes 256. The text "4" is not converted; its entry is dropped without failing
         // the read.
         EXPECT_EQ(*t.missingArrowCounts.find("a"), 0);
         EXPECT_EQ(*t.missingArrowCounts.find("b"), 2);
         EXPECT_EQ(*t.missingArrowCounts.find("c"), 256);
         EXPECT_EQ(t.missingArrowCounts.find("d"), nullptr);
       }},
      {"25 notes keep the first 20", withField(minimalTask(), "fit_review_notes", manyEntries(25, "Check it.")),
       [](const OverlayTask& t) {
         EXPECT_EQ(t.fitReviewNotes.size(), 20u);
         EXPECT_NE(t.fitReviewNotes.find("s19"), nullptr);
         EXPECT_EQ(t.fitReviewNotes.find("s20"), nullptr);
       }},
      {"a note of 900 characters keeps 800",
       withField(minimalTask(), "fit_review_notes", {{"s1", std::string(900, 'n')}}),
       [](const OverlayTask& t) { EXPECT_EQ(t.fitReviewNotes.find("s1")->size(), 800u); }},
      {"a wrong-shaped entry among the first 20 still uses a slot",
       withField(minimalTask(), "fit_layout_diagnostics",
                 [] {
                   Json map = manyEntries(21, Json::object({{"layout_conflicts", 1}}));
                   // Replacing the value keeps s0 in first place. The limit covers s0 to s19, s0
                   // is then dropped for its shape, and 19 entries remain; s20 does not move up
                   // into the free slot.
                   map["s0"] = "not a map";
                   return map;
                 }()),
       [](const OverlayTask& t) {
         EXPECT_EQ(t.fitLayoutDiagnostics.size(), 19u);
         EXPECT_EQ(t.fitLayoutDiagnostics.find("s20"), nullptr);
       }},
      {"maps that are not objects read empty", withField(minimalTask(), "fit_review_notes", Json::array({"x"})),
       [](const OverlayTask& t) { EXPECT_TRUE(t.fitReviewNotes.empty()); }},
      {"only JSON true is true", withField(withField(minimalTask(), "runs_remotely", 1), "automatic_application", true),
       [](const OverlayTask& t) {
         // The number 1 is not taken as true and does not fail the read either.
         EXPECT_FALSE(t.runsRemotely);
         EXPECT_TRUE(t.automaticApplication);
       }},
      {"applied null reads empty", withField(minimalTask(), "applied_slide_ids", nullptr),
       [](const OverlayTask& t) { EXPECT_TRUE(t.appliedSlideIds.empty()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(OverlayTask::fromJson(c.task));
  }
}

TEST(OverlayTaskJson, ANoteIsNeverCutInsideASurrogatePair) {
  // 799 units then an emoji (two units): the cut falls between its halves, so the emoji goes.
  const std::string note = std::string(799, 'a') + "\xF0\x9F\x8D\x95" + "tail";
  const OverlayTask task = OverlayTask::fromJson(withField(minimalTask(), "fit_review_notes", {{"s1", note}}));
  // The limit counts UTF-16 units, not bytes or whole characters. The text after the emoji is not
  // pulled forward to fill the one unit left, so the result is 799 long.
  EXPECT_EQ(*task.fitReviewNotes.find("s1"), std::string(799, 'a'));
}

// Wrong types here end the read instead of falling back to a default. Compare "completed" as the
// text "3", which is refused, with 2.9, which is truncated; and a list of applied ids holding a
// number, which is refused, with null, which reads as empty.
TEST(OverlayTaskJson, RefusesRecordsThatBreakTheRead) {
  const Json cases[] = {
      withField(minimalTask(), "project_id", 7),
      withField(minimalTask(), "workspace", nullptr),
      withField(minimalTask(), "slide_ids", "s1"),
      withField(minimalTask(), "slide_ids", Json::array({"s1", 2})),
      withField(minimalTask(), "completed", "3"),
      withField(minimalTask(), "overlay_engine_version", 2.5),
      withField(minimalTask(), "overlay_model", 4),
      withField(minimalTask(), "created_at", 5),
      withField(minimalTask(), "applied_slide_ids", Json::object({{"s1", true}})),
      withField(minimalTask(), "applied_slide_ids", Json::array({3})),
      Json::array(),
  };
  for (const Json& task : cases) {
    SCOPED_TRACE(task.dump());
    try {
      OverlayTask::fromJson(task);
      // Reached only when the read did not throw. ADD_FAILURE records the failure without leaving
      // the loop, so the remaining records are still tried.
      ADD_FAILURE() << "read";
    } catch (const RecordTypeError& error) {
      EXPECT_FALSE(std::string(error.what()).empty());
    }
  }
}

TEST(OverlayTaskJson, WritesItsSavedFormInKeyOrder) {
  OverlayTask::Options options;
  options.createdAt = QDateTime::fromString("2026-12-28T03:04:05.678Z", Qt::ISODateWithMs);
  options.status = "fitting";
  options.appliedSlideIds = {"s1"};
  options.fitReviewNotes.set("s2", "Move the caption.");
  // Ten more than are expected in the saved form, so the golden text also pins the limit of 20: d0
  // to d19 stay and d20 to d29 are absent.
  for (int i = 0; i < 30; ++i) options.fitLayoutDiagnostics.set("d" + std::to_string(i), oneConflict());
  options.missingArrowCounts.set("s2", 1);
  options.completed = 1;
  options.phase = OverlayPlanningPhase::fitting;
  OverlayTask task("p1", "cloud:w", {"s1", "s2"}, 2, "gemini-3.8-flash", 4, "Lamp", options);
  const Json json = task.toJson();

  Json diagnostics = Json::object();
  for (int i = 0; i < 20; ++i) diagnostics["d" + std::to_string(i)] = oneConflict().toJson();
  // Compared as text, not as a JSON value, so the order of keys counts as well. Unset optional
  // values appear as null and empty text as "", rather than being left out. Adding, renaming or
  // moving a saved field means changing this string too.
  const std::string golden =
      R"({"project_id":"p1","workspace":"cloud:w","slide_ids":["s1","s2"],"placement_version":2,)"
      R"("overlay_model":"gemini-3.8-flash","overlay_engine_version":4,"project_title":"Lamp","status":"fitting",)"
      R"("execution_target":"This device","execution_kind":null,"detail":"","request_id":null,"error":null,)"
      R"("runs_remotely":false,"automatic_application":false,"applied_slide_ids":["s1"],)"
      R"("fit_review_notes":{"s2":"Move the caption."},"fit_layout_diagnostics":)" +
      diagnostics.dump() +
      R"(,"missing_arrow_counts":{"s2":1},"completed":1,"saved":0,"phase":"fitting",)"
      R"("created_at":"2026-12-28T03:04:05.678Z"})";
  EXPECT_EQ(json.dump(), golden);

  const OverlayTask back = OverlayTask::fromJson(json);
  EXPECT_EQ(back.toJson().dump(), golden) << "a saved task reads back to the same form";
}

// Saved plans are matched to the cloud's epoch seconds by `created_at`, so the instant must
// survive a change of the machine's time zone.
TEST(OverlayTaskJson, CreatedAtIsAnInstantAcrossAZoneChange) {
  const char* previous = std::getenv("TZ");
  // Copied at once, because the setenv calls below may invalidate the pointer that getenv
  // returned.
  const std::string saved = previous ? previous : "";
  auto setZone = [](const char* zone) {
    setenv("TZ", zone, 1);
    // Makes the C library take up the new TZ value; setenv alone only changes the environment.
    tzset();
  };
  setZone("Asia/Tokyo");
  const QDateTime instant = QDateTime::fromSecsSinceEpoch(1'800'000'000);
  OverlayTask::Options options;
  options.createdAt = instant;
  const Json json = OverlayTask("p1", "w", {"s1"}, 1, std::nullopt, std::nullopt, "T", options).toJson();
  // The instant was built as local Tokyo time, 17:00, yet it is written in UTC with milliseconds
  // and a Z, which makes the text independent of the zone.
  EXPECT_EQ(json["created_at"], "2027-01-15T08:00:00.000Z");

  setZone("America/New_York");
  EXPECT_EQ(OverlayTask::fromJson(json).createdAt.toSecsSinceEpoch(), 1'800'000'000);
  // An older zone-less text is local time of the zone in force when it is read.
  const OverlayTask older = OverlayTask::fromJson(withField(minimalTask(), "created_at", "2027-01-15T03:00:00"));
  // New York is five hours behind UTC in January, so 03:00 there is 08:00 UTC, the same instant as
  // above.
  EXPECT_EQ(older.createdAt.toSecsSinceEpoch(), 1'800'000'000);
  const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
  // Text that is no date does not fail the read; the task gets a time no earlier than a second
  // before this check. A created_at that is not text at all is refused instead.
  EXPECT_GE(OverlayTask::fromJson(withField(minimalTask(), "created_at", "yesterday")).createdAt, before);

  // The zone belongs to the whole process, so later tests would inherit it. An unset TZ is removed
  // again rather than set to empty. The checks above use EXPECT, since a failing ASSERT would
  // return before this line.
  if (previous) setZone(saved.c_str()); else { unsetenv("TZ"); tzset(); }
}

TEST(OverlayTaskStatus, EveryStatusHasItsFlagsAndLabel) {
  struct Case {
    const char* status;
    bool active;
    bool attention;
    const char* label;
  };
  // Active and attention are never both true, but both can be false, as for "completed" and
  // "remote_pending". Matching is case-sensitive: "Completed" is read without error and gets the
  // same label as "failed", but not its attention flag.
  const Case cases[] = {
      {"preparing", true, false, "Preparing text plan"},
      {"queued", true, false, "Text plan queued"},
      {"running", true, false, "Planning text & arrows"},
      {"fitting", true, false, "Fitting text & arrows"},
      {"saving", true, false, "Saving text drafts"},
      {"completed", false, false, "Text ready for review"},
      {"review", false, true, "Text needs review"},
      {"waiting_connection", false, true, "Waiting for original korvel"},
      {"remote_pending", false, false, "Text plan running on original korvel"},
      {"recovery_available", false, true, "Saved text plan available"},
      {"uncertain", false, true, "Text plan needs recovery"},
      {"failed", false, true, "Text plan needs attention"},
      {"Completed", false, false, "Text plan needs attention"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const OverlayTask task = OverlayTask::fromJson(withField(minimalTask(), "status", c.status));
    EXPECT_EQ(task.active(), c.active);
    EXPECT_EQ(task.needsAttention(), c.attention);
    EXPECT_EQ(task.statusLabel(), c.label);
  }
}

// Layers go through PhotoCallout's own toJson, so they keep the shape the model writes.
Json layers(std::initializer_list<const char*> texts) {
  Json list = Json::array();
  for (const char* t : texts) list.push_back(PhotoCallout(t).toJson());
  return list;
}

Json savedOverlay(const char* asset, Json layerList) {
  return {{"version", 1}, {"revision", 1}, {"request_id", "r"}, {"source_asset", asset}, {"layers", std::move(layerList)}};
}

// The overlay's source_asset equals the slide's asset, for example a.png for slide a. That match
// is what makes the layout current; tests break it by changing one of the two.
Json captionedSlide(const char* id) {
  return {{"id", id}, {"status", "complete"}, {"asset", std::string(id) + ".png"},
          {"overlay", savedOverlay((std::string(id) + ".png").c_str(), layers({"Crunchy"}))}};
}

// The saved count is shown as it is, except when a completed, non-automatic task has saved nothing
// itself. Then the number of its slides is shown, provided the project matches, has no network
// conflict and holds each of those slides exactly once, complete and with a current layout. It is
// all or nothing: one failing slide gives 0, not 1.
TEST(OverlayTaskDisplayCount, ShowsTheLayoutsAnotherDeviceApplied) {
  auto task = [](bool automatic, const char* status, std::int64_t saved) {
    OverlayTask::Options options;
    options.automaticApplication = automatic;
    options.status = status;
    options.saved = saved;
    return OverlayTask("p1", "w", {"a", "b"}, 1, std::nullopt, std::nullopt, "T", options);
  };
  // Slide x is not part of the task, so the full count is 2 and not 3. The edits below address
  // slides by position: 1 is a and 2 is b.
  const Json project = {{"id", "p1"}, {"slides", {captionedSlide("x"), captionedSlide("a"), captionedSlide("b")}}};
  // Edits a copy, so the cases stay independent of each other and of their order.
  auto changed = [&](auto edit) {
    Json copy = project;
    edit(copy);
    return copy;
  };
  struct Case {
    const char* name;
    OverlayTask task;
    Json project;
    std::int64_t shown;
  };
  const Case cases[] = {
      {"applied elsewhere, all captioned", task(false, "completed", 0), project, 2},
      {"automatic shows saved", task(true, "completed", 0), project, 0},
      {"not completed", task(false, "review", 0), project, 0},
      {"already saved some", task(false, "completed", 1), project, 1},
      {"other project", task(false, "completed", 0), changed([](Json& p) { p["id"] = "p2"; }), 0},
      {"network conflict", task(false, "completed", 0), changed([](Json& p) { p["_network_conflict"] = true; }), 0},
      {"one without layout", task(false, "completed", 0), changed([](Json& p) { p["slides"][2].erase("overlay"); }), 0},
      {"a repeated id", task(false, "completed", 0),
       changed([](Json& p) { p["slides"].push_back(captionedSlide("a")); }), 0},
      {"one missing", task(false, "completed", 0), changed([](Json& p) { p["slides"].erase(1); }), 0},
      {"one still processing", task(false, "completed", 0),
       changed([](Json& p) { p["slides"][1]["status"] = "processing"; }), 0},
      {"a damaged saved layer", task(false, "completed", 0),
       changed([](Json& p) { p["slides"][1]["overlay"]["layers"] = {{{"text", 5}}}; }), 0},
      {"slides not a list", task(false, "completed", 0), changed([](Json& p) { p["slides"] = "a,b"; }), 0},
      {"non-map slides are passed over", task(false, "completed", 0),
       changed([](Json& p) { p["slides"].push_back("a"); }), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(overlayTaskDisplaySavedCount(c.task, c.project), c.shown);
  }
  OverlayTask::Options completed;
  completed.status = "completed";
  // The project is intact here and the repetition is in the task's own ids; this too gives 0
  // rather than counting slide a twice.
  const OverlayTask repeated("p1", "w", {"a", "a"}, 1, std::nullopt, std::nullopt, "T", completed);
  EXPECT_EQ(overlayTaskDisplaySavedCount(repeated, project), 0);
}

TEST(OverlayTaskDisplayCount, CurrentLayoutFollowsThePhotoAndItsTexts) {
  Json older = captionedSlide("a");
  // The overlay still names a.png as its source, so it no longer fits the slide's photo.
  older["asset"] = "a-new.png";
  EXPECT_FALSE(detail::hasCurrentLayout(older)) << "an overlay rendered for an older photo";
  EXPECT_TRUE(detail::hasCurrentLayout(captionedSlide("a"), true));

  Json blankDraft = captionedSlide("a");
  // The draft is taken before the saved overlay: that overlay still holds "Crunchy", which would
  // satisfy the stricter call below. With the second argument true, a layout also needs text that
  // is not blank; without it, blank layers still count as a layout.
  blankDraft["overlay_draft"] = {{"version", 1}, {"revision", 2}, {"base_revision", 1}, {"source_asset", "a.png"},
                                 {"request_id", "d"}, {"layers", layers({"  ", ""})}};
  EXPECT_TRUE(detail::hasCurrentLayout(blankDraft));
  EXPECT_FALSE(detail::hasCurrentLayout(blankDraft, true));

  Json invalid = captionedSlide("a");
  // Version 1 is accepted in the cases above; with 2 the overlay does not count as a layout, even
  // though its photo and texts still match.
  invalid["overlay"]["version"] = 2;
  EXPECT_FALSE(detail::hasCurrentLayout(invalid));
}

}  // namespace
}  // namespace korvel
