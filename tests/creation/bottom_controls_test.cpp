/*
 * Pins down what the creation wizard shows at the bottom of the screen: the buttons, their
 * disabled reasons, the hint, the discovery island and the one notice. Fixture pairs a
 * CreationSetup with an input pointing at it, so a test edits either one and calls run() again to
 * see the new outcome. The larger tests are tables in which a row changes a fresh fixture, so rows
 * cannot affect one another. The notice test works the other way: one input is changed step by
 * step, and the order of its statements matters.
 */
#include "creation/bottom_controls.h"

#include "creation/workflow_frame.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// A project with one slide per status; "complete" slides carry an asset.
Json project(std::initializer_list<const char*> statuses, Json extra = Json::object()) {
  // The id p1 comes back in the paths that the review controls ask a destination for, such as
  // /projects/p1/generate.
  Json p = {{"id", "p1"}, {"slides", Json::array()}};
  int n = 0;
  for (const char* status : statuses) {
    // Ids count from 1 in the order given: {"complete", "failed"} makes s1 and s2. The queue test
    // relies on this.
    Json slide = {{"id", "s" + std::to_string(++n)}, {"status", status}};
    // The std::string is needed because == on two char pointers would compare addresses, not text.
    if (std::string(status) == "complete") slide["asset"] = "a.png";
    p["slides"].push_back(slide);
  }
  // Copied last, so an extra key replaces one set above, and a key such as "demo" lands on the
  // project itself, not on its slides.
  for (auto& [key, value] : extra.items()) p[key] = value;
  return p;
}

// Has the single variant v1, so rows that set variant to "v1" pick an option this product really
// has.
Json product() {
  return {{"id", "x"}, {"title", "Lamp"}, {"variants", Json::array({{{"id", "v1"}, {"image", "https://img/v1.png"}}})}};
}

// in.setup points at the setup member, so edits made after construction reach the next run(). A
// copied fixture would still point at the setup of the original, so build a new one for each case.
struct Fixture {
  CreationSetup setup;
  BottomControlsInput in;
  Fixture() {
    in.setup = &setup;
    // Makes the path that was asked for visible in the results. A path ending in /generate reads
    // "This Mac" and any other reads "Planner", so "1 photo remaining · Planner" shows that the
    // next step is the shot plan and not the photos.
    in.destination = [](const QString& path) {
      return KorvelActionDestination{path.endsWith("/generate") ? QStringLiteral("This Mac") : QStringLiteral("Planner"),
                                 QStringLiteral("Runs on ") + path};
    };
  }
  BottomControls run() const { return bottomControls(in); }
};

// Rows run from the strongest reason to the weakest, and most of them also meet a weaker condition
// that has to lose. The first row is busy, planning and has a running slide, yet gives the busy
// text. In the last row scenario_plan is a plain string instead of an object with a status, so it
// does not count as a running plan.
TEST(ControlReason, TheFirstThatAppliesWins) {
  struct Case {
    const char* name;
    bool busy, shotPlanning;
    Json project;
    const char* reason;
  } cases[] = {
      {"busy beats a running plan", true, true, project({"running"}, {{"scenario_plan", {{"status", "running"}}}}),
       "Saving… Please wait for this action to finish."},
      {"planning flag", false, true, Json(),
       "The shot plan is still being prepared. These controls unlock when planning finishes."},
      {"plan running beats expansion", false, false,
       project({"running"}, {{"scenario_plan", {{"status", "running"}}}, {"expansion", {{"status", "running"}}}}),
       "The shot plan is still being prepared. These controls unlock when planning finishes."},
      {"expansion beats running photos", false, false, project({"queued"}, {{"expansion", {{"status", "running"}}}}),
       "Additional photos are still being planned."},
      {"a queued photo", false, false, project({"complete", "queued"}),
       "Wait for the active photos to finish before changing this setting."},
      {"nothing else", false, false, project({"complete"}, {{"scenario_plan", "running"}}),
       "Complete the required fields shown on this page to enable this action."},
  };
  for (const Case& c : cases) {
    CreationSetup s;
    s.shotPlanning = c.shotPlanning;
    s.project = c.project;
    // The busy label is passed in for all rows, so a row that is not busy also proves that the
    // label does not leak into its reason.
    EXPECT_EQ(controlReason(s, c.busy, QStringLiteral("Saving…")), QString::fromUtf8(c.reason)) << c.name;
  }
}

// The one table: a setup per row, and what the bottom area shows for it in the plain bar.
TEST(BottomControls, EachStageGivesItsControlsAndHint) {
  struct Case {
    const char* name;
    // Receives the setup and the input, since some states live in only one of them: the stage is
    // in the setup, busy and productFirstLayout are in the input. Rows that leave the input alone
    // take it as an unnamed auto&.
    std::function<void(CreationSetup&, BottomControlsInput&)> set;
    const char* primary;  // "" for none
    // Filler in the rows without a primary button, because the loop checks enabled and reason only
    // when there is one.
    bool enabled;
    const char* reason;  // when disabled
    const char* hint;
    const char* back;  // "" for none
    const char* remaining;
    bool textArrows;
  };
  // On the review stage the slides decide. Failed and draft slides count as remaining, so
  // {"failed", "draft"} gives "2 photos remaining", while queued and running ones do not. With a
  // complete slide the back button reads "Back", without one it reads "New project". Text and
  // arrows appear in the rows that have a complete slide.
  const Case cases[] = {
      {"scene 6 with a blank custom text", [](CreationSetup& s, auto&) { s.scene = 6; s.customScene = "   "; },
       "Find a product", false, "Describe your custom setting first.", "Describe your custom setting to continue.", "",
       "", false},
      {"scene stage, scene-first", [](CreationSetup&, auto&) {}, "Find a product", true, "",
       "Designed around your product. Made for your story.", "", "", false},
      {"scene stage, product-first with a product",
       [](CreationSetup& s, BottomControlsInput& in) { in.productFirstLayout = true; s.product = product(); },
       "Plan photos", true, "", "Designed around your product. Made for your story.", "Back", "", false},
      {"search stage", [](CreationSetup& s, auto&) { s.stage = 1; }, "", true, "",
       "Reference photos come from product listings automatically.", "Back", "", false},
      {"product stage, scene-first", [](CreationSetup& s, auto&) { s.stage = 2; s.product = product(); s.variant = "v1"; },
       "Plan photos", true, "", "Plan photos confirms the product and option shown above.", "Back", "", false},
      {"product stage, shared product",
       [](CreationSetup& s, auto&) { s.stage = 2; s.fromSharedProduct = true; s.product = product(); s.variant = "v1"; },
       "Choose a scene", true, "", "Choose a scene confirms the product and option shown above.", "Back", "", false},
      {"product stage without a product", [](CreationSetup& s, auto&) { s.stage = 2; }, "Plan photos", false,
       "Choose a product first.", "Choose a product first.", "Back", "", false},
      {"plan stage", [](CreationSetup& s, auto&) { s.stage = 3; s.count = 4; }, "Create photo plan", true, "",
       "4 images · Save to prepare your AI shot plan.", "Back", "", false},
      {"plan stage for a batch", [](CreationSetup& s, auto&) { s.stage = 3; s.creatingBatch = true; },
       "Queue slideshow photos", true, "", "5 images · queue these, then prepare another slideshow.", "Back", "", false},
      {"one failed slide", [](CreationSetup& s, auto&) { s.stage = 4; s.project = project({"complete", "failed"}); },
       "Retry photo", true, "", "Saved to your backend · 1080 × 1920 PNG", "Back", "1 photo remaining · This Mac", true},
      {"a failed and a draft slide", [](CreationSetup& s, auto&) { s.stage = 4; s.project = project({"failed", "draft"}); },
       "Create photos", true, "", "Saved to your backend · 1080 × 1920 PNG", "New project",
       "2 photos remaining · This Mac", false},
      {"a demo project", [](CreationSetup& s, auto&) { s.stage = 4; s.project = project({"draft"}, {{"demo", true}}); },
       "Create demo", true, "", "Saved to your backend · 1080 × 1920 PNG", "New project", "1 photo remaining · This Mac",
       false},
      {"a failed shot plan",
       [](CreationSetup& s, BottomControlsInput& in) {
         s.stage = 4;
         // Changes the hint from "Saved to your backend" to "Saved on this phone"; the rest of the
         // row comes from the failed plan.
         in.inProcessHandler = true;
         // auto_scenarios with a failed plan puts the plan before the photos: the button offers to
         // retry it, and the remaining text names the Planner although the draft slide still needs
         // its photo.
         s.project = project({"draft"}, {{"auto_scenarios", true}, {"scenario_plan", {{"status", "failed"}}}});
       },
       "Retry plan", true, "", "Saved on this phone · 1080 × 1920 PNG", "New project", "1 photo remaining · Planner",
       false},
      {"a running shot plan",
       [](CreationSetup& s, auto&) {
         s.stage = 4;
         // Differs from the failed plan in the status alone: the button stays in place but is
         // disabled, and its reason is the one controlReason gives for a running plan.
         s.project = project({"draft"}, {{"auto_scenarios", true}, {"scenario_plan", {{"status", "running"}}}});
       },
       "Planning…", false, "The shot plan is still being prepared. These controls unlock when planning finishes.",
       "Saved to your backend · 1080 × 1920 PNG", "New project", "1 photo remaining · Planner", false},
      {"every photo still running", [](CreationSetup& s, auto&) { s.stage = 4; s.project = project({"queued", "running"}); },
       "Export images", false, "No finished photo is ready to export yet.", "Saved to your backend · 1080 × 1920 PNG",
       "New project", "", false},
      {"every photo finished", [](CreationSetup& s, auto&) { s.stage = 4; s.project = project({"complete"}); },
       "Export images", true, "", "Saved to your backend · 1080 × 1920 PNG", "Back", "", true},
      {"review without a project", [](CreationSetup& s, auto&) { s.stage = 4; }, "", true, "",
       "Designed around your product. Made for your story.", "New project", "", false},
      {"busy on the plan stage",
       [](CreationSetup& s, BottomControlsInput& in) {
         s.stage = 3;
         in.busy = true;
         // The label is used twice: alone as the hint, and followed by "Please wait for this
         // action to finish." as the reason of the disabled button.
         in.busyLabel = "Creating project…";
       },
       "Please wait…", false, "Creating project… Please wait for this action to finish.", "Creating project…", "Back", "",
       false},
  };
  for (const Case& c : cases) {
    Fixture f;
    // Has to come before run(), which reads the setup and input as they are at that moment.
    c.set(f.setup, f.in);
    const BottomControls out = f.run();
    // The checks below carry no row name of their own, so without this trace a failure would not
    // say which row it belongs to.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(out.placement, BottomPlacement::bar);
    // A missing button turns into an empty QString, which equals the "" of the table. A non-empty
    // label in the table therefore also proves that the button exists.
    EXPECT_EQ(out.primary ? out.primary->label : QString(), QString::fromUtf8(c.primary));
    if (out.primary) {
      EXPECT_EQ(out.primary->enabled, c.enabled);
      EXPECT_EQ(out.primary->reason, QString::fromUtf8(c.reason));
    }
    EXPECT_EQ(out.hint, QString::fromUtf8(c.hint));
    EXPECT_EQ(out.back ? out.back->label : QString(), QString::fromUtf8(c.back));
    EXPECT_EQ(out.remaining, QString::fromUtf8(c.remaining));
    // Tests presence alone; whether the button is enabled while busy is covered by the next test.
    EXPECT_EQ(out.textArrows.has_value(), c.textArrows);
  }
}

TEST(BottomControls, BusyDisablesEveryControlWithTheBusyReason) {
  Fixture f;
  f.setup.stage = 4;
  // A complete slide next to a failed one is what brings up all three controls at once: retry,
  // back, and text and arrows.
  f.setup.project = project({"complete", "failed"});
  f.in.busy = true;
  f.in.busyLabel = "Queueing…";
  const BottomControls out = f.run();
  const QString reason = "Queueing… Please wait for this action to finish.";
  // Loops over pointers so that the three optionals are not copied; c is a pointer to an optional,
  // hence the double dereference below.
  for (const auto* c : {&out.primary, &out.back, &out.textArrows}) {
    // Stops the test here if a control is missing, since dereferencing an empty optional is
    // undefined behavior.
    ASSERT_TRUE(c->has_value());
    EXPECT_FALSE((*c)->enabled);
    EXPECT_EQ((*c)->reason, reason);
  }
  EXPECT_TRUE(out.primary->spinner);
  EXPECT_EQ(out.hint, "Queueing…");
}

TEST(BottomControls, TheReviewActionsCarryTheirArguments) {
  Fixture f;
  f.setup.stage = 4;
  f.setup.project = project({"complete", "failed", "draft"});
  BottomControls out = f.run();
  EXPECT_EQ(out.primary->action, WorkflowAction::queue);
  // The complete slide s1 is left out; the failed s2 and the draft s3 are both sent to the queue
  // by the same button.
  EXPECT_EQ(out.primary->slideIds, (QStringList{"s2", "s3"}));
  EXPECT_EQ(out.remainingDetail, "Runs on /projects/p1/generate");
  // With auto_scenarios on and no scenario_plan in the project, the plan has to come first, so the
  // same slides now give planScenarios instead of queue.
  f.setup.project["auto_scenarios"] = true;
  out = f.run();
  EXPECT_EQ(out.primary->action, WorkflowAction::planScenarios);
  EXPECT_TRUE(out.primary->force);  // a slide already has its photo
  // "Plan shots" waits for running photos.
  f.setup.project["slides"][0]["status"] = "running";
  // The first slide keeps its asset and changes its status alone, so the button is still about the
  // plan but is disabled until that photo is done.
  out = f.run();
  EXPECT_EQ(out.primary->label, "Plan shots");
  EXPECT_FALSE(out.primary->enabled);
}

// Without navigation the placement is the plain bar. With it, the layout flag decides on the early
// stages: with the flag they use the actions bar, or nothing when there is no primary, and the
// plan stage goes to the dock either way. The back button appears in the plain bar only.
TEST(BottomControls, PlacementFollowsWhereTheHomeStands) {
  struct Case {
    const char* name;
    bool navigation, layout, compact;
    int stage;
    // Whether a primary exists, enabled or not. The product stage has no product here and still
    // counts as having one; the search stage has none.
    bool withPrimary;
    BottomPlacement placement;
    // At most one of the two hint flags is set in a row. Compact drops the hint beside the
    // buttons, and the product stage without a product moves it above them, so the user can still
    // read what is missing.
    bool back, hintInRow, hintAbove;
  } cases[] = {
      {"plain bar, wide", false, false, false, 1, false, BottomPlacement::bar, true, true, false},
      {"plain bar, compact: no hint row", false, false, true, 3, true, BottomPlacement::bar, true, false, false},
      {"plain bar, compact, no product: hint above", false, false, true, 2, true, BottomPlacement::bar, true, false, true},
      {"workflow-actions on the product stage", true, true, false, 2, true, BottomPlacement::actionsBar, false, true,
       false},
      {"workflow-actions without a primary: no bar", true, true, false, 1, false, BottomPlacement::none, false, false,
       false},
      {"the dock has no back and no hint", true, false, false, 3, true, BottomPlacement::dock, false, false, false},
      {"product-first plan stage goes to the dock", true, true, true, 3, true, BottomPlacement::dock, false, false,
       false},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.setup.stage = c.stage;
    f.in.navigation = c.navigation;
    f.in.productFirstLayout = c.layout;
    f.in.compact = c.compact;
    const BottomControls out = f.run();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(out.placement, c.placement);
    EXPECT_EQ(out.primary.has_value(), c.withPrimary);
    EXPECT_EQ(out.back.has_value(), c.back);
    EXPECT_EQ(out.hintInRow, c.hintInRow);
    EXPECT_EQ(out.hintAbove, c.hintAbove);
    // The dock has no place for a hint, so the text itself must be empty, not merely both flags
    // false.
    if (out.placement == BottomPlacement::dock) {
      EXPECT_TRUE(out.hint.isEmpty());
    }
  }
}

TEST(BottomControls, TheBarPairsTextAndArrowsWithTheReviewAction) {
  Fixture f;
  f.setup.stage = 4;
  // One finished photo gives both an export button and text and arrows. Together they take the
  // room of the hint, so it leaves the row even though the bar is not compact.
  f.setup.project = project({"complete"});
  BottomControls out = f.run();
  EXPECT_TRUE(out.iconBackPair);
  EXPECT_FALSE(out.hintInRow);
  // With a finished photo the button goes back a page; it does not start a new project, as it does
  // on a review where no photo is complete.
  EXPECT_EQ(out.back->action, WorkflowAction::backToPreviousPage);
  f.in.navigation = true;  // in the dock: the pair, no back
  out = f.run();
  EXPECT_EQ(out.placement, BottomPlacement::dock);
  EXPECT_TRUE(out.textArrows && out.primary);
  EXPECT_FALSE(out.back);
}

// A selection on the search stage swaps the usual controls for the island. An open keyboard hides
// it, except in the dock with the layout off, where an empty child stays behind. The island has
// its own back button only when it sits in the bar.
TEST(BottomControls, TheDiscoveryIslandReplacesTheControls) {
  struct Case {
    const char* name;
    bool navigation, layout;
    double keyboard;
    IslandPlace island;
  } cases[] = {
      {"in the host, layout off", true, false, 0, IslandPlace::dock},
      {"in the host, layout on", true, true, 0, IslandPlace::bar},
      {"no host", false, false, 0, IslandPlace::bar},
      {"keyboard up, layout on: hidden", true, true, 300, IslandPlace::hidden},
      {"keyboard up, no host: hidden", false, false, 300, IslandPlace::hidden},
      {"keyboard up, layout off: the dock's empty child", true, false, 300, IslandPlace::dockEmpty},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.setup.stage = 1;
    f.setup.discoverSelection = {{"url", "https://shop/x"}};
    f.in.navigation = c.navigation;
    f.in.productFirstLayout = c.layout;
    f.in.keyboardInset = c.keyboard;
    const BottomControls out = f.run();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(out.island, c.island);
    EXPECT_FALSE(out.primary);
    // An assert, because the next line reads through the optional.
    ASSERT_TRUE(out.islandContinue);
    EXPECT_EQ(out.islandContinue->url, "https://shop/x");
    EXPECT_EQ(out.islandBack.has_value(), c.island == IslandPlace::bar);
  }
  Fixture busy;
  busy.setup.stage = 1;
  // The number 5 stands in for a url of the wrong type. It must not throw; once busy is off, the
  // continue action exists and its url is empty.
  busy.setup.discoverSelection = {{"url", 5}};
  busy.in.busy = true;
  EXPECT_FALSE(busy.run().islandContinue);  // no handler while busy
  busy.in.busy = false;
  EXPECT_EQ(busy.run().islandContinue->url, "");  // a url that is not text is empty
}

// One input runs through the whole test, so a field set in one step still holds in the later ones.
// catalogNoticeVisible stays true until the reset near the end, which is why the catalog notice
// returns whenever nothing stronger applies.
TEST(WorkflowNotice, OneNoticeTheFirstThatApplies) {
  WorkflowNoticeInput in;
  in.catalogNoticeVisible = true;
  EXPECT_EQ(workflowNotice(in).kind, WorkflowNoticeKind::catalog);
  EXPECT_EQ(workflowNotice(in).text, "Offline mode active");
  in.connected = true;
  EXPECT_EQ(workflowNotice(in).subtitle, "Ready for 9:16 slides");

  // Photos running on the review push the catalog aside; it comes back once they are done.
  in.stage = 4;
  // Counts "1 of 3 ready": the complete slide over all slides, with the draft included in the
  // total.
  in.project = project({"complete", "running", "draft"});
  WorkflowNotice n = workflowNotice(in);
  EXPECT_EQ(n.kind, WorkflowNoticeKind::progress);
  EXPECT_EQ(n.text, "Generating photos · 1 of 3 ready");
  EXPECT_EQ(n.duration, 8000);
  in.project = project({"complete"});
  EXPECT_EQ(workflowNotice(in).kind, WorkflowNoticeKind::catalog);
  // A paused queue makes nothing more once its running photo is done.
  in.project = project({"complete", "running", "queued"});
  // The running photo still finishes while the queue is paused, so progress stays on show. The
  // waiting slide alone does not keep it there, as the next project proves.
  in.project["queue_paused"] = true;
  EXPECT_EQ(workflowNotice(in).text, "Generating photos · 1 of 3 ready");
  in.project = project({"complete", "complete", "queued"});
  in.project["queue_paused"] = true;
  EXPECT_EQ(workflowNotice(in).kind, WorkflowNoticeKind::catalog);
  // The same slides with the pause lifted: the queued one counts as work under way again, so
  // progress returns with 2 of 3.
  in.project["queue_paused"] = false;
  EXPECT_EQ(workflowNotice(in).text, "Generating photos · 2 of 3 ready");
  // Back to a finished project, so that no progress notice can stand in for the busy and error
  // notices below.
  in.project = project({"complete"});

  in.busy = true;
  in.busyLabel = "Queueing…";
  // Joined to the busy label with a middle dot, so both parts appear in one notice.
  in.handOffStatus = "Sending to this Mac";
  n = workflowNotice(in);
  EXPECT_EQ(n.text, "Queueing… · Sending to this Mac");
  in.busy = false;
  EXPECT_NE(workflowNotice(in).key, n.key);  // a change of the busy flag shows a new one

  // A routine connection notice is no error notice, but still keeps the catalog away.
  in.error = "Connecting…";
  in.routineError = true;
  EXPECT_EQ(workflowNotice(in).kind, WorkflowNoticeKind::none);
  in.routineError = false;
  // The busy label is still set from before, so this also proves that an error beats the busy
  // notice.
  in.busy = true;
  n = workflowNotice(in);
  EXPECT_EQ(n.kind, WorkflowNoticeKind::error);
  // An error offers a retry only once the backend is marked unavailable, as the last step of this
  // block shows.
  EXPECT_FALSE(n.retry);
  EXPECT_EQ(n.duration, -1);
  in.backendUnavailable = true;
  EXPECT_TRUE(workflowNotice(in).retry);

  in = {};
  in.navigation = true;  // inside the host there is no catalog notice
  EXPECT_EQ(workflowNotice(in).kind, WorkflowNoticeKind::none);
}

TEST(WorkflowFrame, ContentIsAtMost1100WideAndTheReviewPinsItsTitle) {
  // The content is centered once the window is wider than 1100 plus the margins: (1180 - 1100) / 2
  // = 40 and (1500 - 1100) / 2 = 200. The compact 420 case falls back to a margin of 20.
  EXPECT_EQ(workflowContentFrame(0, "", 1180, false, false, 0).sideMargin, 40);
  EXPECT_EQ(workflowContentFrame(0, "", 1500, false, false, 0).sideMargin, 200);
  EXPECT_EQ(workflowContentFrame(0, "", 420, true, false, 0).sideMargin, 20);
  // At the same width of 1500 the review keeps a margin of 40 instead of 200, so it is not held to
  // 1100. Its scroll key joins the stage and the project id, which gives each project its own key.
  const WorkflowContentFrame review = workflowContentFrame(4, "p1", 1500, false, true, 3);
  EXPECT_EQ(review.scrollKey, "workflow-scroll-4-p1");
  EXPECT_TRUE(review.pinnedTitle);
  EXPECT_TRUE(review.snap);
  EXPECT_EQ(review.sideMargin, 40);
  // Changing one argument at a time shows what each feature depends on: a last argument of 0
  // removes the pinned title, and false in fifth place removes the snap.
  EXPECT_FALSE(workflowContentFrame(4, "p1", 1500, false, true, 0).pinnedTitle);
  EXPECT_FALSE(workflowContentFrame(4, "p1", 1500, false, false, 3).snap);
}

}  // namespace
}  // namespace korvel
