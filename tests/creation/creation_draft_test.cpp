/*
 * Checks how the creation draft turns the live setup into stored JSON and back. A FakeCreationHost
 * supplies the setup, the preference store and the draft object, so a test changes host.s, saves
 * or restores, then looks at the store or at host.s again. Saves go two ways: saveDraft lets the
 * draft rest until the clock or flush() sends it, while writeWorkflowDraft gives a task that ends
 * with its write. Later tests hold, refuse or reorder the store's answers to pin down write order,
 * coalescing and error texts. The timing tests install the fake clock before they build the host.
 */
#include "creation/creation_draft.h"

#include "base/text_units.h"
#include "creation/creation_workflow.h"
#include "creation/scene_table.h"
#include "device_backend/shot_lookups.h"
#include "fake_creation_host.h"
#include "support/async.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FakeCreationHost;

// Shared starting point of the snapshot test and of savedDraft, so a changed value here must also
// be changed in the expected texts below and in the restore checks. Variant and product belong
// together: a variant the product does not list is dropped on restore.
void fixtureSetup(CreationSetup& s) {
  s.scene = 3;
  s.count = 3;
  s.customScene = QStringLiteral("a \"quiet\" corner");
  s.allowHands = true;
  s.shots = Json::array({Json{{"title", "A"}, {"prompt", "a"}}, Json{{"title", "B"}, {"prompt", "b"}},
                         Json{{"title", "C"}, {"prompt", "c"}}});
  s.stage = 2;
  // The product mixes what a draft keeps with what it leaves out. The extra map, the number 3
  // among the references, the color of the variant and the bare string "x" are all absent from
  // kWorkflowText, and the numeric variant id 7 comes out as the text "7", which is the form
  // s.variant uses.
  s.product = Json{{"id", "p1"},
                   {"title", "Mug"},
                   {"price", 12.5},
                   {"extra", Json{{"x", 1}}},
                   {"references", Json::array({"r.jpg", 3})},
                   {"variants", Json::array({Json{{"id", 7}, {"name", "Blue"}, {"color", "b"}}, "x"})}};
  s.variant = QStringLiteral("7");
  s.sceneChosen = true;
  s.started = true;
  s.searchText = QStringLiteral("mug");
}

// The object is left open here: kWorkflowText begins with a comma and can follow directly, and the
// snapshot test adds the last brace. Key order and number format count, because the comparison is
// on the whole string.
const std::string kSettingsText =
    R"({"scene":3,"count":3,"custom":"a \"quiet\" corner","style":"Natural realistic photography","scene_first":false,)"
    R"("allow_hands":true,"shots":[{"title":"A","prompt":"a"},{"title":"B","prompt":"b"},{"title":"C","prompt":"c"}])";
const std::string kWorkflowText =
    R"(,"workflow_v1":{"version":1,"product_first":true,"workspace":"cloud:acct","stage":2,)"
    R"("product":{"id":"p1","title":"Mug","price":12.5,"references":["r.jpg"],"variants":[{"id":"7","name":"Blue"}]},)"
    R"("variant":"7","confirmed":false,"scene_chosen":true,"shared_product":false,"scene_constraints":"","started":true,)"
    R"("search":"mug","route":"Search","create_id":"1-1","create_scope":null,"supporting_views":[],)"
    R"("auto_reference_views":true})";

TEST(CreationDraft, SnapshotIsByteExactWithAndWithoutTheWorkflowPart) {
  for (bool layout : {false, true}) {
    FakeCreationHost host;
    fixtureSetup(host.s);
    host.layout = layout;
    host.draft.saveDraft();
    // saveDraft alone leaves the draft waiting for a pause, so without the flush the store would
    // still be empty at the comparison.
    host.draft.flush();
    EXPECT_EQ(host.prefs->values.value("draft").toString().toStdString(),
              kSettingsText + (layout ? kWorkflowText : "") + "}")
        << layout;
  }
  FakeCreationHost withProject;  // an open project leaves the workflow part out
  fixtureSetup(withProject.s);
  withProject.layout = true;
  // The layout is on, which by itself would add the workflow part, so the open project is what
  // removes it.
  withProject.s.project = Json{{"id", "proj"}};
  EXPECT_FALSE(withProject.draft.snapshot().contains("workflow_v1"));
}

// The batch flag is written only when what the store reads (missing: off) differs, so a save of
// an unchanged flag, a new user's first one included, costs no rewrite of the settings file.
TEST(CreationDraft, TheBatchFlagIsWrittenOnlyWhenItReadsOtherwise) {
  struct Case {
    const char* name;
    std::optional<bool> stored;
    bool batch;
    bool written;
  };
  for (const Case& c : {Case{"missing, off", std::nullopt, false, false}, Case{"missing, on", std::nullopt, true, true},
                        Case{"off, off", false, false, false}, Case{"off, on", false, true, true},
                        Case{"on, on", true, true, false}, Case{"on, off", true, false, true}}) {
    FakeCreationHost host;
    // With nullopt nothing is inserted, which keeps "missing" distinct from a stored false. Both
    // read as off, but only a real difference from host.s.creatingBatch may cause a write.
    if (c.stored) host.prefs->values.insert("draft_batch_mode", *c.stored);
    host.s.creatingBatch = c.batch;
    host.draft.saveDraft();
    // There is no flush before this count: the flag is written by saveDraft itself and does not
    // rest with the draft text.
    EXPECT_EQ(std::count(host.prefs->writes.begin(), host.prefs->writes.end(), QStringLiteral("draft_batch_mode")),
              c.written ? 1 : 0)
        << c.name;
    EXPECT_EQ(host.prefs->getBool("draft_batch_mode").value_or(false), c.batch) << c.name;
  }
}

// A saved draft with one field changed from a valid product-first one.
QString savedDraft(const std::function<void(Json&)>& edit) {
  FakeCreationHost source;
  fixtureSetup(source.s);
  // The layout has to be on, or the snapshot would have no workflow_v1 for the edits to change.
  source.layout = true;
  Json draft = source.draft.snapshot();
  edit(draft);
  return qtext(writeJson(draft));
}

TEST(CreationDraft, RestoreReadsFieldByField) {
  // One unit over the 2,048 that a restored search may have.
  const std::string twoThousand49(2049, 's');
  // The emoji takes four bytes in UTF-8 but two units in UTF-16, so the text has 499 + 2 + 99 =
  // 600 units. A plain cut at 500 would keep the first half of the pair; the expected result
  // therefore stops at 499.
  const std::string custom600 = std::string(499, 'c') + "\xF0\x9F\x98\x80" + std::string(99, 'c');
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
    std::function<void(const CreationSetup&)> check;
  } cases[] = {
      {"valid draft restores the workflow", [](Json&) {},
       [](const CreationSetup& s) {
         EXPECT_TRUE(s.workflowDraftKept);
         EXPECT_EQ(s.stage, 2);
         EXPECT_EQ(s.variant, QStringLiteral("7"));
         EXPECT_EQ(s.searchText, QStringLiteral("mug"));
         EXPECT_EQ(s.createId, QStringLiteral("1-1"));
       }},
      {"another workspace gives the scene settings only", [](Json& d) { d["workflow_v1"]["workspace"] = "cloud:other"; },
       [](const CreationSetup& s) {
         // Scene settings sit outside workflow_v1 and are not tied to a workspace, so they survive
         // while stage and product stay at their defaults.
         EXPECT_EQ(s.scene, 3);
         EXPECT_TRUE(s.allowHands);
         EXPECT_FALSE(s.workflowDraftKept);
         EXPECT_EQ(s.stage, 0);
         EXPECT_TRUE(s.product.is_null());
       }},
      {"stage 4 drops the workflow part", [](Json& d) { d["workflow_v1"]["stage"] = 4; },
       [](const CreationSetup& s) {
         EXPECT_FALSE(s.workflowDraftKept);
         EXPECT_TRUE(s.searchText.isEmpty());
       }},
      {"a product failing the trim comes back at stage 1 unconfirmed",
       [](Json& d) {
         // An empty title makes the product unusable. The draft is marked confirmed as well, so
         // the check shows that a confirmation is cleared along with the product it was given for.
         d["workflow_v1"]["product"]["title"] = "";
         d["workflow_v1"]["confirmed"] = true;
       },
       [](const CreationSetup& s) {
         EXPECT_EQ(s.stage, 1);
         EXPECT_FALSE(s.confirmed);
         EXPECT_TRUE(s.product.is_null());
       }},
      {"an unknown variant gives none and stage 3 becomes 2",
       [](Json& d) {
         // The product lists only variant "7", so "8" matches nothing. Stage 3 and the
         // confirmation both depend on a chosen variant, which is why the restore steps back to 2
         // and clears the flag.
         d["workflow_v1"]["stage"] = 3;
         d["workflow_v1"]["variant"] = "8";
         d["workflow_v1"]["confirmed"] = true;
       },
       [](const CreationSetup& s) {
         EXPECT_EQ(s.variant, std::nullopt);
         EXPECT_EQ(s.stage, 2);
         EXPECT_FALSE(s.confirmed);
       }},
      {"search over 2,048 units restores empty", [&](Json& d) { d["workflow_v1"]["search"] = twoThousand49; },
       [](const CreationSetup& s) { EXPECT_TRUE(s.searchText.isEmpty()); }},
      {"custom text is cut to 500 units without splitting a pair", [&](Json& d) { d["custom"] = custom600; },
       [](const CreationSetup& s) { EXPECT_EQ(s.customScene, QString(499, QLatin1Char('c'))); }},
      {"constraints of 501 units give nothing",
       [](Json& d) { d["workflow_v1"]["scene_constraints"] = std::string(501, 'k'); },
       [](const CreationSetup& s) { EXPECT_TRUE(s.sceneConstraints.isEmpty()); }},
      {"count 8 gives 5 and fresh ideas", [](Json& d) { d["count"] = 8; },
       [](const CreationSetup& s) {
         // The draft holds three shots and the count becomes 5, so the stored shots no longer fit
         // and are replaced. The last argument is true because the draft allows hands.
         EXPECT_EQ(s.count, 5);
         EXPECT_EQ(s.shots, shotIdeas(5, utf8(sceneLabel(3)), true));
       }},
      {"scene 3.0 is not an integer", [](Json& d) { d["scene"] = 3.0; },
       [](const CreationSetup& s) { EXPECT_EQ(s.scene, 0); }},
      {"wrong types fall back", [](Json& d) {
         // Each field is damaged on its own, and each falls back on its own: a bad style does not
         // cost the draft its workflow part.
         d["style"] = 5;
         d["allow_hands"] = "true";
         d["workflow_v1"]["route"] = "Elsewhere";
         d["workflow_v1"]["started"] = 0;
         // The first view holds a number and is dropped; the second holds text and stays, so one
         // bad entry does not empty the list.
         d["workflow_v1"]["supporting_views"] = Json::array({Json{{"a", 1}}, Json{{"b", "ok"}}});
       },
       [](const CreationSetup& s) {
         EXPECT_EQ(s.style, kDefaultPhotoStyle);
         EXPECT_FALSE(s.allowHands);
         EXPECT_EQ(s.route, QStringLiteral("Search"));
         EXPECT_TRUE(s.started);  // only false itself clears it
         EXPECT_EQ(s.supportingViews, Json::array({Json{{"b", "ok"}}}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCreationHost host;
    // The whole restore has finished when this call returns, so the setup can be checked at once.
    host.draft.restoreDraft(savedDraft(c.edit));
    c.check(host.s);
  }
}

TEST(CreationDraft, ANonJsonDraftKeepsTheDefaults) {
  FakeCreationHost host;
  const CreationSetup before = host.s;
  host.draft.restoreDraft(QStringLiteral("{not json"));
  EXPECT_EQ(host.s.scene, before.scene);
  EXPECT_EQ(host.s.shots, before.shots);
  // A draft that cannot be parsed must not even announce a change.
  EXPECT_EQ(host.changes, 0);
}

TEST(CreationDraft, OrderedSavesOnASlowStoreLeaveTheLast) {
  FakeCreationHost host;
  host.layout = true;
  // From here the store keeps its answers back until release, so both writes overlap.
  host.prefs->hold();
  host.s.searchText = QStringLiteral("first");
  // The snapshot is taken as the argument, before the search changes, so this write carries
  // "first" whenever it reaches the store.
  testing::PendingTask<void> first(host.draft.writeWorkflowDraft(host.draft.snapshot()));
  host.s.searchText = QStringLiteral("second");
  testing::PendingTask<void> second(host.draft.writeWorkflowDraft(host.draft.snapshot()));
  host.prefs->release(true);  // the store answers the newest write first
  EXPECT_TRUE(first.done() && second.done());
  // Had both writes been handed to the store together, answering the newest first would have left
  // "first" as the final value.
  EXPECT_EQ(host.storedDraft()["workflow_v1"]["search"], "second");
  EXPECT_EQ(host.draft.pendingWrites(), 0);
}

TEST(CreationDraft, SavesNobodyAwaitsAreCoalescedAndTheLastSetupLands) {
  testing::FakeClock clock;
  testing::ScopedAppClock scope(clock);
  FakeCreationHost host;
  for (int key = 0; key < 5; ++key) {  // typing: a key every 100 ms
    host.s.customScene += QLatin1Char('a');
    host.draft.saveDraft();
    clock.advance(std::chrono::milliseconds(100));
  }
  // The last key came at 400 ms and the clock stands at 500 ms. Each key restarted the wait, so
  // 100 ms of quiet is not yet enough for a write.
  EXPECT_FALSE(host.prefs->values.contains("draft"));
  clock.advance(std::chrono::milliseconds(400));  // the typing rests
  EXPECT_EQ(host.prefs->writes, (std::vector<QString>{"draft"}));  // a missing batch flag already reads as off
  EXPECT_EQ(host.storedDraft()["custom"], "aaaaa");
  // Typing that never rests is still written within 3 s.
  for (int key = 0; key < 35; ++key) {
    // The keys span 3.5 s without a pause, so the 3 s limit forces one write on the way. That
    // makes two draft writes in all, and the keys after it are resting again.
    host.s.customScene += QLatin1Char('b');
    host.draft.saveDraft();
    clock.advance(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(std::count(host.prefs->writes.begin(), host.prefs->writes.end(), QStringLiteral("draft")), 2);
  // An awaited write takes the place of a resting save.
  host.draft.saveDraft();
  host.s.searchText = QStringLiteral("awaited");
  testing::runTask(host.draft.writeWorkflowDraft(host.draft.snapshot()));
  // The awaited write already carries the newest setup. A save left resting would only write the
  // draft a second time.
  EXPECT_FALSE(host.draft.savePending());
}

TEST(CreationDraft, AResavedSetupTheStoreHoldsIsNotWrittenAgainAndAChangedOneIsInOrder) {
  testing::FakeClock clock;
  testing::ScopedAppClock scope(clock);
  FakeCreationHost host;
  host.layout = true;
  const auto draftWrites = [&] { return std::count(host.prefs->writes.begin(), host.prefs->writes.end(), QStringLiteral("draft")); };
  // Moves the clock far enough for the resting save to come due, so each call ends with the save
  // either sent to the store or dropped as unchanged.
  const auto save = [&](const char* search) {
    host.s.searchText = QString::fromUtf8(search);
    host.draft.saveDraft();
    clock.advance(std::chrono::milliseconds(400));
  };
  save("mug");
  ASSERT_EQ(draftWrites(), 1);
  save("mug");  // pages moved, the setup did not
  EXPECT_EQ(draftWrites(), 1);
  EXPECT_FALSE(host.draft.savePending());
  save("cup");
  EXPECT_EQ(draftWrites(), 2);
  EXPECT_EQ(host.storedDraft()["workflow_v1"]["search"], "cup");

  // With a write waiting, the setup the store still holds is not what it will hold: going back
  // to it is written after the waiting one, and saving the waiting one again adds nothing.
  host.prefs->hold();
  host.s.searchText = QStringLiteral("bowl");
  testing::PendingTask<void> awaited(host.draft.writeWorkflowDraft(host.draft.snapshot()));
  save("bowl");
  // The resting save of "bowl" matches the write already waiting, so the queue stays at one.
  EXPECT_EQ(host.draft.pendingWrites(), 1);
  save("cup");
  EXPECT_EQ(host.draft.pendingWrites(), 2);
  host.prefs->release(true);
  EXPECT_TRUE(awaited.done());
  EXPECT_EQ(host.storedDraft()["workflow_v1"]["search"], "cup");
  // The four writes are mug, cup, bowl and cup again. Comparing only with what the store holds
  // would have skipped the last one and left "bowl" as the final draft.
  EXPECT_EQ(draftWrites(), 4);
}

TEST(CreationDraft, ARefusingStoreFailsTheAwaitingCallerAndSaysSo) {
  for (bool layout : {true, false}) {
    SCOPED_TRACE(layout);
    FakeCreationHost host;
    host.layout = layout;
    // Only the draft key is refused.
    host.prefs->refuse.insert("draft");
    if (layout) {
      try {
        testing::runTask(host.draft.writeWorkflowDraft(host.draft.snapshot()));
        // Reached only when no exception came out of the task; otherwise control is already in the
        // handler.
        ADD_FAILURE() << "the write should fail";
      } catch (const ApiException& e) {
        EXPECT_EQ(std::string(e.what()), kDraftIdentityNotSavedText.toStdString());
      }
    }
    // Also the direct write of a scene-first setup is not lost in silence.
    host.draft.saveDraft();
    // Nobody awaits this save, so a refusal cannot reach a caller as an exception and has to show
    // up as the host's error text.
    host.draft.flush();
    EXPECT_EQ(host.h.error, kDraftNotSavedText);
    // A refused write does not block the next one.
    host.prefs->refuse.clear();
    // Cleared by hand so that the empty error below proves the next save raised none of its own.
    host.h.error.clear();
    host.draft.saveDraft();
    host.draft.flush();
    EXPECT_TRUE(host.prefs->values.contains("draft"));
    EXPECT_TRUE(host.h.error.isEmpty());
  }
}

// A failed restore yields false and one notice. The stored restore error is shown when there is
// one, and the general text stands in when it is empty.
TEST(CreationDraft, WaitForLocalDraftSaysWhyItIsNotReady) {
  struct Case {
    QString restoreError;
    QString shown;
  } cases[] = {{QStringLiteral("Could not restore."), QStringLiteral("Could not restore.")}, {{}, kSetupNotReadyText}};
  for (const Case& c : cases) {
    FakeCreationHost host;
    // A new completer takes the place of the host's own, so the test decides how the restore ends.
    host.restored = Completer<bool>();
    host.restored.complete(false);
    host.h.restoreError = c.restoreError;
    EXPECT_FALSE(testing::runTask(host.draft.waitForLocalDraft()));
    EXPECT_EQ(host.notices, std::vector<QString>{c.shown});
  }
}

TEST(CreationDraft, ResumeShowsTheWorkflowUnlessAnotherPageOpenedMeanwhile) {
  for (bool interrupted : {false, true}) {
    FakeCreationHost host;
    host.restored = Completer<bool>();
    testing::PendingTask<void> resuming(host.draft.resumeDraft());
    // The task is already waiting for the restore at this point. The changed page generation tells
    // it that its page is outdated, so it leaves the dashboard showing even though the restore
    // succeeds.
    if (interrupted) ++host.h.pageGeneration;  // another start came in between
    host.restored.complete(true);
    EXPECT_EQ(host.h.place.dashboard, interrupted) << interrupted;
  }
}

}  // namespace
}  // namespace korvel
