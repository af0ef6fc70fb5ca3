// Opening Text & Arrows, editing one photo's text from review, and the post text, on an in-memory home.
#include "review/overlay_korvel_opening.h"
#include "review/photo_text_editing.h"
#include "review/post_text.h"
#include "review/project_export.h"

#include "demo/korvel_showcase_backend.h"
#include "export/export_preparer.h"
#include "review_fixture.h"
#include "runtime/short_lived_worker.h"
#include "support/async.h"

#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace testing;

// The editor route: records each view it was shown and runs the test's script while it is up.
class ScriptedEditorRoutes final : public PhotoEditorRoutes {
 public:
  // Not a coroutine itself, so the view is recorded as soon as the route is shown and not when the
  // returned task is first awaited. The views list then grows by one each time the visit reports a
  // refresh, which is how the tests see a step to another photo.
  Task<std::optional<bool>> show(std::shared_ptr<PhotoEditorVisit> visit) override {
    ++shown;
    views.push_back(visit->view());
    // The callback is stored in the visit, so it holds the visit weakly. A shared pointer in it
    // would make the visit own itself and never be freed.
    std::weak_ptr<PhotoEditorVisit> weak = visit;
    visit->refreshed = [this, weak] {
      if (auto v = weak.lock()) views.push_back(v->view());
    };
    // Keeps the last visit alive after the editor has closed, so a test can still read its step.
    current = visit;
    return play(this, visit);
  }
  // Without a script the editor closes at once and without a result.
  std::function<Task<std::optional<bool>>(std::shared_ptr<PhotoEditorVisit>)> script;
  std::vector<PhotoEditorView> views;
  std::shared_ptr<PhotoEditorVisit> current;
  int shown = 0;

 private:
  // The visit is taken by value so that the coroutine's frame keeps it alive across its waits. The
  // routes come in as a plain pointer and must outlive the task.
  static Task<std::optional<bool>> play(ScriptedEditorRoutes* self, std::shared_ptr<PhotoEditorVisit> visit) {
    if (!self->script) co_return std::nullopt;
    // A lambda that is a coroutine reads its captures from the closure, which lives in the script
    // member. The script must therefore not be replaced while its task is running.
    auto running = self->script(visit);
    std::optional<bool> result = co_await std::move(running);
    co_return result;
  }
};

// Wires export, photo editing, post text and the opening of Text & Arrows to one fake host, the
// way the review uses them together. The dialogs are replaced by callbacks that record the call
// and answer from fields, so a test sets the answers first, starts an operation, then reads the
// records. Those callbacks capture this object's address, so it must stay where it was built.
struct ActionsHome {
  std::shared_ptr<FakeReviewActionsHost> held = std::make_shared<FakeReviewActionsHost>();
  FakeReviewActionsHost* host = held.get();
  FakeFolderChooser chooser;
  QTemporaryDir folder, preparerFolder;
  std::shared_ptr<ScriptedEditorRoutes> routes = std::make_shared<ScriptedEditorRoutes>();
  // Filled by the export and by the post text alike. The optional message tells them apart: post
  // text that was only copied has none.
  std::vector<std::pair<ExportCopy, std::optional<QString>>> copies;
  std::optional<Json> captionAnswer;
  int captionSheets = 0;
  std::optional<std::string> sheetAnswer;  // the approved-photo sheet; none: dismissed
  std::vector<std::pair<int, int>> sheets;  // approved, finished
  // Runs after the sheet was recorded and before its answer is given, the moment at which a test
  // changes the project, the page or the connection.
  std::function<void()> whileSheetOpen;
  // Approved by default, so a test that is not about batches is never asked.
  bool batchApproved = true;
  std::optional<bool> batchAnswer;  // none: not asked
  int batchAsks = 0;
  std::shared_ptr<ProjectExport> exporter;
  std::shared_ptr<PhotoTextEditing> editing;
  std::shared_ptr<PostText> postText;
  std::shared_ptr<OverlayKorvelOpening> opening;

  ActionsHome() {
    chooser.folder = folder.path();
    ProjectExportServices s;
    s.folderChooser = &chooser;
    // The services are filled in completely before the exporter takes them, and the same copy
    // callback is handed to the post text below.
    s.leases = std::make_shared<CountingLeases>();
    s.showExportCopy = [this](ExportCopy copy, std::optional<QString> message, std::shared_ptr<KorvelApi>, std::string) {
      copies.emplace_back(std::move(copy), std::move(message));
      return done();
    };
    exporter = std::make_shared<ProjectExport>(held, s);
    editing = std::make_shared<PhotoTextEditing>(held, routes);
    PostTextDialogs dialogs;
    dialogs.showExportCopy = s.showExportCopy;
    dialogs.captionSheet = [this](std::shared_ptr<KorvelApi>, Json) {
      ++captionSheets;
      return answer(captionAnswer);
    };
    postText = std::make_shared<PostText>(held, dialogs);
    OverlayKorvelOpeningServices o;
    // Records the counts the sheet was offered, lets the test interfere, then returns the prepared
    // answer. The order matters: the change has to be in place when the opening goes on.
    o.approvedPhotoSheet = [this](std::string, ApprovedPhotoSheetModel sheet) {
      sheets.emplace_back(sheet.approved, sheet.finished);
      if (whileSheetOpen) whileSheetOpen();
      return answerText(sheetAnswer);
    };
    o.batchPhotosApproved = [this](const Json&) { return batchApproved; };
    o.approveBatchPhotos = [this] {
      ++batchAsks;
      // An unset answer counts as a refusal, so an unexpected question cannot open the screen
      // unnoticed; the counter shows that it was asked.
      return answerBool(batchAnswer.value_or(false));
    };
    o.preparerFolder = preparerFolder.path();
    // Built last because it takes the exporter, the editing and the post text made above.
    opening = std::make_shared<OverlayKorvelOpening>(held, exporter, editing, postText, o);
  }

  // The routes the in-memory navigator keeps hold the screens' operations.
  ~ActionsHome() { host->nav().routes.clear(); }

  // The Text & Arrows screen on the navigator, or null.
  OverlayKorvel* screen() { return host->nav().shown<OverlayKorvel>(); }
  // The navigator's list keeps routes that were already popped, so only a present route counts.
  // The cast picks this screen out from other pages, such as the export choice, that may be on the
  // same list.
  QuickRoute* screenRoute() {
    for (auto& r : host->nav().routes)
      if (r->present && dynamic_cast<OverlayKorvel*>(r->request.model.get())) return r.get();
    return nullptr;
  }
  // Lists the ids in the order the screen got them, so a comparison also checks the order. A
  // screen must be open when this is called.
  std::vector<std::string> screenIds() {
    std::vector<std::string> ids;
    for (const Json& slide : arr(screen()->inputs().slides)) ids.push_back(text(slide, "id"));
    return ids;
  }

 private:
  // These small coroutines take their values by copy, so an answer stays as it was at the call
  // even if the test changes the field later.
  static Task<> done() { co_return; }
  static Task<std::optional<Json>> answer(std::optional<Json> value) { co_return value; }
  static Task<std::optional<std::string>> answerText(std::optional<std::string> value) { co_return value; }
  static Task<bool> answerBool(bool value) { co_return value; }
};

// Leaves s1 as the only approved photo out of three finished ones, the mix in which the opening
// has to ask which photos are meant.
Json threeWithOneApproved() {
  Json project = projectOf(3);
  project["slides"][1]["approved"] = false;
  project["slides"][2]["approved"] = false;
  return project;
}

// ---- Opening ----

TEST(OpeningOverlayKorvel, ChoosesThePhotosByTheirApprovalAndTheSheetsAnswer) {
  struct Case {
    const char* name;
    Json project;
    std::optional<std::string> answer;
    bool asked;
    std::vector<std::string> opened;  // empty: nothing opens
  };
  // With s3 still running, the finished photos are s1 and s2, and both are approved. There is
  // nothing to choose, so no sheet is expected and s3 is left out.
  Json unfinished = projectOf(3);
  unfinished["slides"][2]["status"] = "running";
  // The sheet is expected only when a finished photo lacks approval. Its answer then decides:
  // "approved" opens s1 alone, "allFinished" opens all three, and dismissing it opens nothing.
  const std::vector<Case> cases{
      {"all approved", projectOf(3), std::nullopt, false, {"s1", "s2", "s3"}},
      {"approved only", threeWithOneApproved(), "approved", true, {"s1"}},
      {"all finished", threeWithOneApproved(), "allFinished", true, {"s1", "s2", "s3"}},
      {"dismissed", threeWithOneApproved(), std::nullopt, true, {}},
      {"a running photo is not finished", unfinished, std::nullopt, false, {"s1", "s2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionsHome home;
    home.host->open(c.project);
    home.sheetAnswer = c.answer;
    // The opening is started but not run to its end, because it waits until the screen is popped.
    // Running it to completion here would never come back for the cases that open.
    PendingTask<void> opened(home.opening->openOverlayKorvel());
    // Approvals still on their way are flushed once on every path, including the ones that end
    // with a dismissed sheet.
    EXPECT_EQ(home.host->flushes, 1);
    EXPECT_EQ(!home.sheets.empty(), c.asked);
    // The pair is approved then finished: one of three.
    if (c.asked) EXPECT_EQ(home.sheets[0], std::make_pair(1, 3));
    // An empty list marks the dismissed case, where the task must already be over and no route may
    // be left behind.
    if (c.opened.empty()) {
      EXPECT_TRUE(opened.done());
      EXPECT_EQ(home.screen(), nullptr);
      continue;
    }
    ASSERT_NE(home.screen(), nullptr);
    EXPECT_EQ(home.screenRoute()->request.kind, ExportRouteKind::creationPageFade);
    EXPECT_EQ(home.screenIds(), c.opened);
    EXPECT_FALSE(opened.done()) << "the opening lasts as long as the screen";
    // Popping the route is what ends the wait inside the opening. The end arrives in a later turn
    // of the event loop, hence the spin.
    home.screenRoute()->pop();
    ASSERT_TRUE(spinUntil([&] { return opened.done(); }));
    EXPECT_FALSE(opened.failed());
    // The flag has to be down again, as a raised one makes the next opening return at once.
    EXPECT_FALSE(home.opening->opening());
  }
}

TEST(OpeningOverlayKorvel, EndsQuietlyOrWithTheNoticeWhenThingsChangeDuringItsWaits) {
  struct Case {
    const char* name;
    std::function<void(ActionsHome&)> whileSheetOpen;
    const char* notice;  // "" for none
  };
  // Every change happens while the sheet is open, so the opening has to compare again after the
  // answer. Only a changed photo in the same project is worth a notice; in the other cases the
  // user has moved on or is busy, and the opening just ends.
  const std::vector<Case> cases{
      {"photo regenerated",
       [](ActionsHome& h) {
         Json p = h.host->project();
         // The slide keeps its id and gets another asset. A check by id alone would miss this and
         // open a photo the user did not choose.
         p["slides"][0]["asset"] = "assets/s1-new.png";
         h.host->replaceProject(p);
       },
       kSelectedPhotosChanged},
      {"another project", [](ActionsHome& h) { h.host->replaceProject(projectOf(3, "p2")); }, ""},
      {"another page", [](ActionsHome& h) { h.host->context.tab = 4; }, ""},
      {"an action started", [](ActionsHome& h) { h.host->busy_ = true; }, ""},
      {"another connection", [](ActionsHome& h) { h.host->api()->base = "http://192.168.1.9:8787"; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionsHome home;
    home.host->open(threeWithOneApproved());
    home.sheetAnswer = "approved";
    // The home is captured by reference and the case's action by copy; both are used only while
    // this pass of the loop runs.
    home.whileSheetOpen = [&home, f = c.whileSheetOpen] { f(home); };
    runTask(home.opening->openOverlayKorvel());
    EXPECT_EQ(home.screen(), nullptr);
    // The empty string stands for no notice: its first character is zero, so an empty list is
    // expected.
    EXPECT_EQ(home.host->notices, *c.notice ? std::vector<std::string>{c.notice} : std::vector<std::string>{});
  }
  {
    ActionsHome home;
    home.host->open(projectOf(2));
    // The flush fails, so the screen would show approvals that were never confirmed.
    home.host->flushOk = false;
    runTask(home.opening->openOverlayKorvel());
    EXPECT_EQ(home.screen(), nullptr) << "unconfirmed approvals end the opening";
  }
}

// Three ways through the question: photos already approved open without it, an unapproved batch is
// asked about exactly once, and only a yes opens the screen.
TEST(OpeningOverlayKorvel, ABatchProjectAsksForItsApprovalFirst) {
  struct Case {
    bool approved;
    std::optional<bool> answer;
    bool opens;
    int asks;
  };
  for (const Case& c : {Case{true, std::nullopt, true, 0}, Case{false, true, true, 1}, Case{false, false, false, 1}}) {
    ActionsHome home;
    Json project = projectOf(2);
    // Set before the project is opened, because this flag is what brings in the batch question at
    // all.
    project["batch_mode"] = true;
    home.host->open(project);
    home.batchApproved = c.approved;
    home.batchAnswer = c.answer;
    PendingTask<void> opened(home.opening->openOverlayKorvel());
    EXPECT_EQ(home.batchAsks, c.asks);
    EXPECT_EQ(home.screen() != nullptr, c.opens);
    // An opened screen must be closed before the opening can finish; in the refused case there is
    // no route and the task is already done.
    if (home.screenRoute()) home.screenRoute()->pop();
    ASSERT_TRUE(spinUntil([&] { return opened.done(); }));
  }
}

// Follows one home through a normal visit, a second request during it, a second visit and a failed
// push, to show that each way out leaves the next opening possible.
TEST(OpeningOverlayKorvel, OneOpeningAtATimeAndThePreparerIsDisposedAfterThePopOrAFailedPush) {
  ActionsHome home;
  home.host->open(projectOf(2));
  PendingTask<void> first(home.opening->openOverlayKorvel());
  ASSERT_NE(home.screen(), nullptr);
  // Holding the preparer here keeps the object alive after the screen has gone, so its disposed
  // state can still be read.
  std::shared_ptr<ExportPreparer> preparer = home.screen()->inputs().exportPreparer;
  PendingTask<void> second(home.opening->openOverlayKorvel());
  EXPECT_TRUE(second.done()) << "a second request returns at once";
  // One route proves that the second request pushed nothing, rather than pushing a screen and
  // closing it again.
  EXPECT_EQ(home.host->nav().routes.size(), 1u);
  // The preparer has to work as long as the screen can use it. Disposing it right after the push
  // would take it away from an open screen.
  EXPECT_FALSE(preparer->disposed());
  home.screenRoute()->pop();
  ASSERT_TRUE(spinUntil([&] { return first.done(); }));
  EXPECT_TRUE(preparer->disposed());

  // Open again after the close; then a push that fails passes its failure on after the dispose.
  PendingTask<void> again(home.opening->openOverlayKorvel());
  ASSERT_NE(home.screen(), nullptr);
  home.screenRoute()->pop();
  ASSERT_TRUE(spinUntil([&] { return again.done(); }));

  std::shared_ptr<ExportPreparer> failed;
  // The exception must reach the caller, and the opening flag must fall all the same. If it stayed
  // up, every later request would return at once and the screen could not be opened again.
  home.host->nav().failPush = true;
  EXPECT_THROW(runTask(home.opening->openOverlayKorvel()), ApiException);
  EXPECT_FALSE(home.opening->opening());
  home.host->nav().failPush = false;
  // The two routes are those of the two successful visits, which stay listed after their pop. The
  // failed push added none.
  EXPECT_EQ(home.host->nav().routes.size(), 2u);
}

TEST(OpeningOverlayKorvel, ThePreparerMayWorkOnlyInProcessOrOnThisComputer) {
  struct Case {
    const char* base;
    bool inProcess;
    bool may;
  };
  // Loopback addresses are accepted in their name, IPv4 and IPv6 forms. The last two rows share a
  // remote address and differ only in the in-process store, which is enough to allow the work.
  for (const Case& c : {Case{"http://127.0.0.1:8787", false, true}, Case{"http://localhost:8787", false, true},
                        Case{"http://[::1]:8787", false, true}, Case{"https://korvel.example.com", false, false},
                        Case{"https://korvel.example.com", true, true}}) {
    SCOPED_TRACE(c.base);
    auto api = KorvelApi::create();
    api->base = c.base;
    if (c.inProcess) api->localStore = std::make_shared<FakeBackend>();
    EXPECT_EQ(mayPrepareExports(*api), c.may);
  }
  auto demo = KorvelApi::create();
  demo->base = "https://korvel.example.com";
  installShowcaseBackend(*demo);
  EXPECT_FALSE(mayPrepareExports(*demo)) << "the demo answers through hooks, not an in-process handler, on a remote base";
}

// Calls the operations the screen was given one after another on the same home, so each block
// starts from the state the previous one left. The selection begins with three photos and loses s2
// at the reload.
TEST(OpeningOverlayKorvel, TheScreensOperationsWorkOnTheOpenProject) {
  ActionsHome home;
  home.host->open(projectOf(3));
  PendingTask<void> opened(home.opening->openOverlayKorvel());
  ASSERT_NE(home.screen(), nullptr);
  // A copy of the inputs, so the operations can be called without looking up the screen each time.
  const OverlayKorvelInputs inputs = home.screen()->inputs();
  EXPECT_EQ(inputs.projectId, "p1");
  EXPECT_EQ(inputs.photoBuilder("assets/s1.png").toStdString(), "image://photo/assets/s1.png");

  // Reload: the reply replaces the open record; the selection's photos still current come back.
  home.host->backend->project["slides"][1]["asset"] = "assets/s2-new.png";
  const Json reloaded = runTask(inputs.refreshSlides());
  EXPECT_EQ(arr(reloaded).size(), 2u);
  EXPECT_EQ(home.host->project()["slides"][1]["asset"], "assets/s2-new.png");
  EXPECT_EQ(home.host->milestones, 1);

  // Save drafts: through the draft writer, then a network sync.
  const int syncs = home.host->syncs;
  // Both expected revisions are 0 because s1 has neither saved text nor a draft yet.
  Json drafts = Json::array({{{"slide_id", "s1"}, {"source_asset", "assets/s1.png"}, {"expected_revision", 0},
                              {"expected_draft_revision", 0}, {"layers", Json::array({calloutLayer("Cold")})}}});
  const Json saved = runTask(inputs.saveDrafts(drafts));
  EXPECT_EQ(home.host->backend->count("POST /projects/p1/overlays/drafts"), 1);
  EXPECT_TRUE(home.host->project()["slides"][0].contains("overlay_draft"));
  EXPECT_EQ(home.host->syncs, syncs + 1);
  // Still two: saving a draft for s1 does not bring the changed s2 back into the selection.
  EXPECT_EQ(arr(saved).size(), 2u);

  // Export from the screen: busy, another project, and an export that ran and failed.
  home.host->busy_ = true;
  try {
    // Caught by hand instead of with a throw check because the sentence itself is compared; the
    // added failure covers the case that nothing is thrown.
    runTask(inputs.exportImages());
    ADD_FAILURE() << "no failure while busy";
  } catch (const ApiException& e) {
    EXPECT_STREQ(e.what(), kExportWaitForAction);
  }
  home.host->busy_ = false;
  // The switch happens when the project is read for the export, so the export starts on p1 and
  // finds p2 open when the reply arrives. Being busy was refused before; this checks the later
  // moment.
  home.host->backend->beforeRequest = [&](const std::string& call) {
    if (call == "GET /projects/p1") home.host->replaceProject(projectOf(1, "p2"));
  };
  try {
    runTask(inputs.exportImages());
    ADD_FAILURE() << "no failure after another project opened";
  } catch (const ApiException& e) {
    EXPECT_STREQ(e.what(), kExportProjectChanged);
  }
  home.host->backend->beforeRequest = nullptr;
  // Puts the backend's p1 record back; without it the remaining exports would run against p2.
  home.host->replaceProject(home.host->backend->project);
  home.host->flushOk = false;  // the export's step does not run
  try {
    runTask(inputs.exportImages());
    ADD_FAILURE() << "an export that did not run is no success";
  } catch (const ApiException& e) {
    EXPECT_STREQ(e.what(), kExportWaitForAction);
  }
  home.host->flushOk = true;
  // From here the export gets past its checks and reaches the photo choice, which is answered with
  // s1. The unreadable asset is the same photo, so the failure comes from the export itself.
  chooseOnPush(home.host->nav(), {"s1"});
  home.host->backend->failingAssets.insert("/assets/s1.png");
  try {
    runTask(inputs.exportImages());
    ADD_FAILURE() << "the export's error is the screen's failure";
  } catch (const ApiException& e) {
    EXPECT_STREQ(e.what(), "The photo could not be read.");
  }
  // The unreadable photo and the error it left on the host are both cleared, so the next export
  // starts afresh and can succeed.
  home.host->backend->failingAssets.clear();
  home.host->error.clear();
  runTask(inputs.exportImages());
  EXPECT_EQ(home.copies.size(), 1u);
  // The screen is still present after the failed exports and the successful one: exporting does
  // not close it.
  ASSERT_NE(home.screenRoute(), nullptr);
  home.screenRoute()->pop();
  ASSERT_TRUE(spinUntil([&] { return opened.done(); }));
}

// ---- Editing one photo ----

TEST(EditingPhotoText, TheProcessorsConfigDecidesWhetherCalloutIdsAreKept) {
  struct Case {
    const char* name;
    std::optional<Json> config;
    bool keeps;
  };
  // Only the number 1 turns the ids on. A higher version, the text "1", a reply that is not an
  // object and a failed read all count as no, and in none of these cases is the editor kept from
  // opening.
  const std::vector<Case> cases{
      {"1", Json{{"callout_identity_version", 1}}, true},
      {"2", Json{{"callout_identity_version", 2}}, false},
      {"text", Json{{"callout_identity_version", "1"}}, false},
      {"a list", Json::array({1}), false},
      {"a failed read", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionsHome home;
    home.host->open(projectOf(2));
    // Set before the edit begins, since the answer is already part of the first view the editor
    // gets.
    home.host->backend->config = c.config;
    runTask(home.editing->editPhotoText(home.host->project()["slides"][0], {}));
    ASSERT_EQ(home.routes->views.size(), 1u);
    EXPECT_EQ(home.routes->views[0].keepCalloutIds, c.keeps);
  }
}

// One visit makes two draft saves and then steps to the next photo. It checks two things that must
// not leak: an old draft revision into the second save, and the suggested layers into the second
// photo.
TEST(EditingPhotoText, DraftsAdvanceTheirRevisionAndSuggestedLayersFillOnlyTheFirstEditor) {
  ActionsHome home;
  Json project = projectOf(3);
  // The overlay was made for assets/old.png while the slide shows another asset. That mismatch is
  // what raises the warning; the old layers are shown all the same.
  project["slides"][1]["overlay"] = {{"version", 1}, {"revision", 2}, {"request_id", "q"},
                                     {"source_asset", "assets/old.png"}, {"layers", Json::array({calloutLayer("Old")})}};
  home.host->open(project);
  std::vector<Json> sent;
  home.host->backend->beforeRequest = [&](const std::string& call) {
    if (call.ends_with("/overlays/drafts")) sent.push_back(Json());
  };
  home.routes->script = [&](std::shared_ptr<PhotoEditorVisit> visit) -> Task<std::optional<bool>> {
    // Each save is awaited before the next begins. The second can then send the revision the first
    // one returned, 1, and not 0 again.
    Task<> first = visit->onDraft(parseCallouts(Json::array({calloutLayer("One")})));
    co_await std::move(first);
    Task<> second = visit->onDraft(parseCallouts(Json::array({calloutLayer("Two")})));
    co_await std::move(second);
    // A step is relative: 1 goes from the first photo to the second.
    Task<> stepping = visit->onPhotoStep(1);
    co_await std::move(stepping);
    co_return std::nullopt;
  };
  EditOptions options;
  options.fromPhotoReview = true;
  options.suggestedLayers = Json::array({calloutLayer("Suggested")});
  runTask(home.editing->editPhotoText(home.host->project()["slides"][0], options));
  (void)sent;

  const auto& bodies = home.host->backend->bodies;
  ASSERT_EQ(home.host->backend->count("POST /projects/p1/overlays/drafts"), 2);
  // The last body is the second save: it expects the revision the first save returned.
  const Json last = bodies.at("POST /projects/p1/overlays/drafts");
  EXPECT_EQ(last["drafts"][0]["expected_draft_revision"], 1);
  // A draft moves only the draft's revision. The revision of the final text stays at 0 because
  // nothing was saved for good.
  EXPECT_EQ(last["drafts"][0]["expected_revision"], 0);
  EXPECT_EQ(last["drafts"][0]["source_asset"], "assets/s1.png");

  // One view from showing the editor and one from the refresh after the step; the two draft saves
  // cause no refresh of their own.
  ASSERT_EQ(home.routes->views.size(), 2u);
  EXPECT_EQ(home.routes->views[0].layers.at(0).text(), "Suggested");
  EXPECT_EQ(home.routes->views[0].position, "Photo 1 of 3");
  EXPECT_EQ(home.routes->views[0].nextTitle, "Photo s2");
  EXPECT_TRUE(home.routes->views[0].transitionTag.has_value());
  // In the classic editor the key is made of the slide's id and asset, so another photo means
  // another key. The TikTok-style editor has one key for the whole project instead.
  EXPECT_EQ(home.routes->views[0].viewKey, "s1:assets/s1.png");
  // The step shows the next photo's own saved layers and its photo-changed warning.
  EXPECT_EQ(home.routes->views[1].layers.at(0).text(), "Old");
  EXPECT_TRUE(home.routes->views[1].photoChangedWarning);
  EXPECT_EQ(home.routes->views[1].position, "Photo 2 of 3");
  EXPECT_EQ(home.routes->current->step(), 1);
  EXPECT_EQ(home.host->notices, std::vector<std::string>{kEditorSavedDrafts});
  EXPECT_TRUE(home.host->project()["slides"][0].contains("overlay_draft")) << "the open record follows the save";
}

// Each visit starts at the second of two photos. A step of 1 is therefore past the end, -3 leads
// to index -2, and -1 is a valid move to s1 that the two middle cases upset while the photo is
// being read.
TEST(EditingPhotoText, SteppingAndSelectingFailWithTheirSentences) {
  struct Case {
    const char* name;
    std::function<Task<>(ActionsHome&, std::shared_ptr<PhotoEditorVisit>)> act;
    const char* error;
  };
  const std::vector<Case> cases{
      {"past the end", [](ActionsHome&, std::shared_ptr<PhotoEditorVisit> v) { return v->onPhotoStep(1); },
       kPhotoUnavailable},
      {"before the start", [](ActionsHome&, std::shared_ptr<PhotoEditorVisit> v) { return v->onPhotoStep(-3); },
       kPhotoUnavailable},
      {"regenerated while read",
       [](ActionsHome& h, std::shared_ptr<PhotoEditorVisit> v) {
         // The hook fires on the read of s1 only, so opening s2 is left alone. When the bytes
         // arrive, the slide already has another asset, and they must not be shown as its photo.
         h.host->backend->beforeBytes = [&h](const std::string& path) {
           if (path != "/assets/s1.png") return;
           Json p = h.host->project();
           p["slides"][0]["asset"] = "assets/s1-new.png";
           h.host->replaceProject(p);
         };
         return v->onPhotoStep(-1);
       },
       kPhotoChanged},
      {"another project while read",
       [](ActionsHome& h, std::shared_ptr<PhotoEditorVisit> v) {
         // Here the whole project changes during the read, which gets its own sentence because the
         // user has to reopen the project and not just the photo.
         h.host->backend->beforeBytes = [&h](const std::string&) { h.host->replaceProject(projectOf(2, "p2")); };
         return v->onPhotoStep(-1);
       },
       kPhotoReopenProject},
      {"dock index outside", [](ActionsHome&, std::shared_ptr<PhotoEditorVisit> v) { return v->selectPhoto(7); },
       kPhotoUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionsHome home;
    home.host->tiktok = true;
    home.host->open(projectOf(2));
    std::string error;
    home.routes->script = [&](std::shared_ptr<PhotoEditorVisit> visit) -> Task<std::optional<bool>> {
      try {
        Task<> acting = c.act(home, visit);
        // The failure goes to whoever asked for the step and is caught inside the script. The
        // visit itself goes on and ends normally, as with a user who stays on the current photo.
        co_await std::move(acting);
      } catch (const ApiException& e) {
        error = e.what();
      }
      co_return std::nullopt;
    };
    runTask(home.editing->editPhotoText(home.host->project()["slides"][1], {}));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(home.routes->views.size(), 1u) << "the current photo stays open";
    // The key names the project and not the photo, so it can stay the same when the editor moves
    // between photos.
    EXPECT_EQ(home.routes->views[0].viewKey, "tiktok-session-p1");
  }
}

// The TikTok-style editor keeps its inputs of photo 1 until the host shows photo 2: a draft sent
// through them after the switch is photo 1's, and each new view has a token of its own.
TEST(EditingPhotoText, ADraftThroughAnEarlierViewStoresThatPhoto) {
  ActionsHome home;
  home.host->tiktok = true;
  home.host->open(projectOf(2));
  std::vector<std::uint64_t> tokens;
  home.routes->script = [&](std::shared_ptr<PhotoEditorVisit> visit) -> Task<std::optional<bool>> {
    // These inputs are taken while photo 1 is shown and are used again after the switch, which is
    // the situation under test.
    TiktokEditorInputs first = tiktokEditorInputsFor(visit);
    tokens.push_back(first.photoToken);
    EXPECT_EQ(first.activeIndex, 0);
    EXPECT_EQ(first.exportablePhotos.size(), 2u);
    EXPECT_EQ(first.thumbnailFor(1).value(QStringLiteral("projectId")).toString(), QStringLiteral("p1"));
    // openPhoto takes an index from 0, so this is the second photo.
    Task<> switching = first.openPhoto(1);
    co_await std::move(switching);
    TiktokEditorInputs second = tiktokEditorInputsFor(visit);
    tokens.push_back(second.photoToken);
    EXPECT_EQ(second.activeIndex, 1);
    // The draft goes through the first inputs although the visit now stands on photo 2. If the
    // callback looked up the current photo when it is called, the text would be stored on the
    // wrong one.
    Task<> late = first.base.onDraft(parseCallouts(Json::array({calloutLayer("Late for photo one")})));
    co_await std::move(late);
    co_return std::nullopt;
  };
  runTask(home.editing->editPhotoText(home.host->project()["slides"][0], {}));
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_NE(tokens[0], tokens[1]);
  const Json& slides = home.host->project()["slides"];
  EXPECT_EQ(text(slides[0]["overlay_draft"]["layers"][0], "text"), "Late for photo one");
  EXPECT_TRUE(field(slides[1], "overlay_draft").is_null()) << "photo 2 got photo 1's draft";
}

TEST(EditingPhotoText, ClosingSaysWhatWasKept) {
  struct Case {
    const char* name;
    bool draft;
    std::optional<bool> result;
    std::vector<std::string> notices;
  };
  // The notice follows the result the editor closes with, not the call made before. The first two
  // cases make the same save; only the one that closes with true is told of a final save, the
  // other of kept drafts.
  const std::vector<Case> cases{
      {"final save", true, true, {kEditorSavedFinal}},
      {"autosaved drafts", true, std::nullopt, {kEditorSavedDrafts}},
      {"nothing saved", false, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionsHome home;
    home.host->open(projectOf(1));
    // The script captures the case by reference, which holds because the edit is run to its end
    // within the same pass of the loop.
    home.routes->script = [&](std::shared_ptr<PhotoEditorVisit> visit) -> Task<std::optional<bool>> {
      if (c.draft) {
        Task<> saving = visit->onSave(parseCallouts(Json::array({calloutLayer("Kept")})));
        co_await std::move(saving);
      }
      co_return c.result;
    };
    runTask(home.editing->editPhotoText(home.host->project()["slides"][0], {}));
    EXPECT_EQ(home.host->notices, c.notices);
    EXPECT_EQ(home.host->labels, std::vector<std::string>{"Opening text editor\u2026"});
  }
  // A home of its own, as the flag is set after the project is open and before the edit is asked
  // for.
  ActionsHome busy;
  busy.host->open(projectOf(1));
  busy.host->busy_ = true;
  runTask(busy.editing->editPhotoText(busy.host->project()["slides"][0], {}));
  EXPECT_EQ(busy.routes->shown, 0) << "opened from the dashboard while another action runs: nothing happens";
}

// Opened from the review, the photo is decoded once in a worker to tell that it opens, never in
// the UI thread's turns: one that cannot be decoded fails, one that can shows the editor.
TEST(EditingPhotoText, FromReviewThePhotoIsCheckedInAWorker) {
  struct Case {
    const char* name;
    std::optional<QByteArray> bytes;
    bool opens;
  };
  // No bytes means that the backend's own photo is used, so the second case goes through with
  // nothing replaced.
  const std::vector<Case> cases{{"not an image", QByteArray("not an image"), false}, {"a photo", std::nullopt, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionsHome home;
    home.host->open(projectOf(1));
    if (c.bytes) home.host->backend->assetBytes["/assets/s1.png"] = *c.bytes;
    QStringList workers;
    QMutex guard;
    // The probe gets the name of each worker that is started. The mutex keeps its appends apart
    // should they come from more than one thread.
    setShortLivedWorkerProbe([&](const QString& name) {
      QMutexLocker lock(&guard);
      workers << name;
    });
    EditOptions options;
    options.fromPhotoReview = true;
    std::string failure;
    try {
      runTask(home.editing->editPhotoText(home.host->project()["slides"][0], options));
    } catch (const ApiException& e) {
      failure = e.what();
    }
    // The probe refers to locals of this loop pass, so it has to be removed before they go.
    // Catching the exception above makes sure this line is reached in the failing case too.
    setShortLivedWorkerProbe(nullptr);
    EXPECT_EQ(failure, c.opens ? "" : kPhotoOpenFailed);
    // The check comes before the route: a photo that cannot be decoded never brings up an editor.
    EXPECT_EQ(home.routes->shown, c.opens ? 1 : 0);
    // Expected in both cases, because the good photo is decoded in the worker as well.
    EXPECT_TRUE(workers.contains(QStringLiteral("editor-photo-check"))) << workers.join(", ").toStdString();
  }
}

// ---- Post text ----

TEST(PostText, CopyShowsTheExportablePhotosTextUnlessTheProjectChanged) {
  ActionsHome home;
  Json project = projectOf(3);
  // The text has a double space and a line break so that the tidying shows: "Keeps  cold\n 24
  // hours" becomes "Keeps cold 24 hours." on one line and with a full stop. It comes from a draft,
  // so unsaved work counts.
  project["slides"][0]["overlay_draft"] = {{"version", 1}, {"revision", 1}, {"base_revision", 0}, {"request_id", "d"},
                                           {"source_asset", "assets/s1.png"},
                                           {"layers", Json::array({calloutLayer("Keeps  cold\n 24 hours")})}};
  // A queued photo cannot be exported, which brings the count from three to two.
  project["slides"][2]["status"] = "queued";
  home.host->open(project);
  const ApprovedPhotoSelection selection(project["slides"]);
  runTask(home.postText->copyPostText(selection));
  ASSERT_EQ(home.copies.size(), 1u);
  EXPECT_FALSE(home.copies[0].second.has_value()) << "no message: titled Copy post text";
  EXPECT_EQ(home.copies[0].first.text, "Keeps cold 24 hours.");
  EXPECT_EQ(home.copies[0].first.photoCount, 2);

  // The project is switched during the first request of the second copy. The text would belong to
  // p1 while p2 is open, so no second dialog may appear; the selection is reused unchanged.
  home.host->backend->beforeRequest = [&](const std::string&) { home.host->replaceProject(projectOf(1, "p2")); };
  runTask(home.postText->copyPostText(selection));
  EXPECT_EQ(home.copies.size(), 1u) << "nothing shown after a project switch";
  EXPECT_EQ(text(home.host->project(), "id"), "p2");
}

TEST(PostText, OpenCaptionFallsBackToTheSheetsCaptionWhenTheReReadFails) {
  ActionsHome home;
  home.host->open(projectOf(1));
  // No caption answer is set yet, which stands for a sheet closed without a change.
  runTask(home.postText->openCaption());
  EXPECT_EQ(home.host->backend->count("GET /projects/p1"), 0) << "closed without a change: no read";

  // The sheet answers with a whole project, but only its caption fields may be taken over when the
  // read fails.
  Json sheet = projectOf(1);
  sheet["caption"] = {{"title", "Fresh"}, {"description", "Made in the sheet"}};
  sheet["caption_status"] = "complete";
  // The null is deliberate: the key has to be copied even without a value, so that an earlier
  // error in the open record would be overwritten.
  sheet["caption_error"] = nullptr;
  home.captionAnswer = sheet;
  // The sheet did change something, so a read is tried and fails. The caption just made must not
  // be lost because of that.
  home.host->backend->failReads = true;
  runTask(home.postText->openCaption());
  EXPECT_EQ(home.host->project()["caption"]["title"], "Fresh");
  EXPECT_EQ(home.host->project()["caption_status"], "complete");
  EXPECT_TRUE(home.host->project().contains("caption_error"));
  EXPECT_EQ(home.host->project()["slides"], projectOf(1)["slides"]) << "the rest of the record stays";
}

}  // namespace
}  // namespace korvel
