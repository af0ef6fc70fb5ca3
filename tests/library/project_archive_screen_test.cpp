/*
 * Runs the archive page against two kinds of backend and checks what it lists, asks, sends and
 * reports. ArchiveDeviceTest keeps two projects in a device library and reads that library's
 * deletion records back, while Cloud answers from a script and logs the writes it receives. Both
 * hand the page a confirm callback through its context, and the answer decides whether a removal
 * goes on. A test builds a page, runs load() to fill the active and archived lists, then passes
 * entries of those lists to remove() or restore(). Later tests cover replies of the wrong shape, a
 * page destroyed during a load, and two small helpers.
 */
#include "library/project_archive_screen.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/completer.h"
#include "device_backend/network_fixture.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <map>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::runTask;
namespace t = project_archive_texts;

// Wraps a fixed answer as the task that a confirm callback must return. The flag is taken by
// value, so the coroutine frame owns its copy and nothing dangles if the task runs later.
Task<bool> answer(bool yes) { co_return yes; }

// ---- device mode, against the device library in a temporary folder

class ArchiveDeviceTest : public testing::NetworkFixture {
 protected:
  std::shared_ptr<KorvelApi> api = KorvelApi::create({.base = "http://127.0.0.1:9", .token = "", .fingerprint = std::nullopt, .diagnostics = nullptr});
  // Questions in the order the page asked them, so a test can check both their number and their
  // wording.
  std::vector<ArchiveQuestion> questions;
  // Read when the page asks, not when screen() builds it, so a test can change the answer between
  // two actions.
  bool yes = true;

  // The order matters to the tests: they expect p2, the one with a scene, as the second active
  // row.
  void SetUp() override {
    api->localStore = receiver;
    storeProject(*receiver, "p1");
    storeProject(*receiver, "p2", {{"scene", "Kitchen counter"}});
  }
  std::unique_ptr<ProjectArchiveScreen> screen() {
    ProjectArchiveContext context;
    context.api = api;
    // The callback reaches into the fixture through this, so a page must not outlive its test.
    context.confirm = [this](ArchiveQuestion q) {
      questions.push_back(q);
      return answer(yes);
    };
    return std::make_unique<ProjectArchiveScreen>(std::move(context));
  }
  // Every delete request the library recorded, by its deletion records.
  std::vector<std::string> deletionIds() {
    std::vector<std::string> ids;
    for (auto it = receiver->section(device_section::kDeletions).begin();
         it != receiver->section(device_section::kDeletions).end(); ++it)
      ids.push_back(it.key());
    return ids;
  }
};

TEST_F(ArchiveDeviceTest, MoveAsksSendsARandomIdentityAndRestoreBringsItBack) {
  auto page = screen();
  runTask(page->load());
  ASSERT_EQ(page->activeRows().size(), 2);
  EXPECT_EQ(page->activeRows()[1].toMap()["detail"].toString(), QString("Kitchen counter"));
  EXPECT_EQ(page->archivedTitle(), QString("Archived on this device"));
  EXPECT_TRUE(page->archivedRows().isEmpty());
  EXPECT_TRUE(page->canEdit());

  // load() is not called again, so the counts below also show that remove() itself brings both
  // lists up to date.
  runTask(page->remove(page->active()[0]));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].title, QString("Move slideshow to archive?"));
  EXPECT_EQ(questions[0].text, QString(t::kMoveDevice));
  EXPECT_EQ(page->errorText(), QString());
  EXPECT_FALSE(page->busy());
  ASSERT_EQ(page->active().size(), 1u);
  ASSERT_EQ(page->archivedRows().size(), 1);
  EXPECT_EQ(page->archivedRows()[0].toMap()["name"].toString(), QString("Bottle p1"));
  const std::vector<std::string> ids = deletionIds();
  ASSERT_EQ(ids.size(), 1u);
  // The identity is 32 lowercase hex digits, which is 128 bits, and has nothing of the project id
  // in it.
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(QString::fromStdString(ids[0])).hasMatch());

  // A restored entry stays in the archived list. It is marked as restored and can no longer be
  // restored, while the active list is back to two.
  runTask(page->restore(page->archived()[0]));
  EXPECT_EQ(page->errorText(), QString());
  EXPECT_EQ(page->active().size(), 2u);
  EXPECT_TRUE(page->archivedRows()[0].toMap()["restored"].toBool());
  EXPECT_FALSE(page->archivedRows()[0].toMap()["canRestore"].toBool());

  // A second removal, of the other project, sends an identity of its own.
  runTask(page->remove(page->active()[0]));
  // The identities are keys of the section, so a reused one would overwrite the first record and
  // leave the count at 1.
  EXPECT_EQ(deletionIds().size(), 2u);
}

TEST_F(ArchiveDeviceTest, CancelSendsNothingAndAConflictReplacesTheScene) {
  yes = false;
  auto page = screen();
  runTask(page->load());
  // The question is still asked once. The refusal then has to clear the busy state and leave both
  // the library and the list as they were.
  runTask(page->remove(page->active()[1]));
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_FALSE(page->busy());
  EXPECT_TRUE(deletionIds().empty());
  EXPECT_EQ(page->active().size(), 2u);

  // A deletion from elsewhere that fences a project that has newer edits here.
  auto scripted = KorvelApi::create({.base = "http://127.0.0.1:9", .token = "", .fingerprint = std::nullopt, .diagnostics = nullptr});
  // This lambda is itself a coroutine and captures nothing. Captures would live in the lambda
  // object and not in the coroutine frame, so they would depend on the hook staying alive.
  scripted->requestHook = [](std::string, std::string path, std::optional<KorvelQuery>, Json) -> Task<Json> {
    if (path == "/projects") co_return Json::array({{{"id", "p2"}, {"name", "Bottle p2"}, {"scene", "Kitchen"}}});
    if (path == "/project-archive/conflicts")
      co_return Json::array({{{"id", "p2"}, {"reason", "Newer edits kept after removal on another device"}}});
    co_return Json::array();
  };
  ProjectArchiveContext context;
  context.api = scripted;
  ProjectArchiveScreen fenced(std::move(context));
  runTask(fenced.load());
  // The project also has the scene "Kitchen", so the row shows that the reason of a conflict takes
  // the place of the scene as the detail.
  const QVariantMap row = fenced.activeRows()[0].toMap();
  EXPECT_EQ(row["detail"].toString(), QString("Newer edits kept after removal on another device"));
  EXPECT_TRUE(row["conflict"].toBool());
}

// ---- cloud mode, over a scripted handler

struct Cloud {
  std::shared_ptr<KorvelApi> api = KorvelApi::create({.base = "https://cloud.example.invalid", .token = "", .fingerprint = std::nullopt, .diagnostics = nullptr});
  // A key that is not in the map answers with a null Json, because handle() looks replies up with
  // operator[].
  std::map<std::string, Json> replies;  // "GET /projects", "GET /projects?archived", "GET /config"
  // Keys in the same form as in replies; a request whose key is listed here throws instead of
  // answering.
  std::set<std::string> failing;
  std::vector<std::string> sent;        // writes, as "POST <path> <body>"
  // Differs from the base of api, so the page has to rely on the version in the config reply. The
  // "demo base" case makes the two equal.
  std::string demoBase = "https://demo.invalid";

  // The hook keeps a pointer to this object, so a Cloud must stay where it was built: a copy or a
  // moved object would still answer from the first one. Declare it before the page so that it also
  // outlives it.
  Cloud() {
    api->workspace = "cloud:account-1";
    // The first id needs escaping in a path. The second entry has a number as its name and a text
    // as its revision, to test the fallbacks.
    replies["GET /projects"] = Json::array({{{"id", "a/b c"}, {"name", "Tote"}, {"revision", 3}},
                                            {{"id", "bad"}, {"name", 42}, {"revision", "3"}}});
    // One entry can be restored, one already was and has no name, and one lacks a revision. Tests
    // pick them by index, so keep the order.
    replies["GET /projects?archived"] =
        Json::array({{{"id", "old"}, {"name", "Mug"}, {"revision", 5}},
                     {{"id", "back"}, {"revision", 1}, {"restored_id", "back-2"}},
                     {{"id", "nover"}, {"name", "Cup"}}});
    replies["GET /config"] = Json{{"archive_revision_version", 1}};
    // A plain lambda that forwards to a static coroutine: self and the arguments are copied into
    // the coroutine's frame, so nothing in it refers back to the lambda.
    api->requestHook = [this](std::string method, std::string path, std::optional<KorvelQuery> query,
                              Json body) -> Task<Json> { return handle(this, method, path, query, body); };
  }
  static Task<Json> handle(Cloud* self, std::string method, std::string path, std::optional<KorvelQuery> query,
                           Json body) {
    // The presence of a query is enough to select the archived list; its content is not looked at.
    std::string key = method + " " + path + (query ? "?archived" : "");
    // Logged before the check for failure, so a refused write would still show up in sent.
    if (method != "GET") self->sent.push_back(method + " " + path + " " + writeJson(body));
    if (self->failing.contains(key)) throw ApiException("Refused by the account.");
    if (method != "GET") co_return Json{{"ok", true}};
    co_return self->replies[key];
  }
  // Reads demoBase while building the page, so a test must change it before this call. The page is
  // returned as a temporary and built in place, without a move.
  ProjectArchiveScreen screen(bool confirm = true) {
    ProjectArchiveContext context;
    context.api = api;
    context.demoBase = demoBase;
    context.confirm = [confirm](ArchiveQuestion) { return answer(confirm); };
    return ProjectArchiveScreen(std::move(context));
  }
};

TEST(ArchiveCloud, MoveAndRestoreCarryTheRevisionWithTheIdEscaped) {
  Cloud cloud;
  ProjectArchiveScreen page = cloud.screen();
  runTask(page.load());
  EXPECT_TRUE(page.canEdit());
  EXPECT_EQ(page.versionNotice(), QString());
  EXPECT_EQ(page.archivedTitle(), QString("Archived in your Korvel account"));
  // A name that is not text is shown as its text form, while a missing name gets the fallback
  // "Archived slideshow".
  EXPECT_EQ(page.activeRows()[1].toMap()["name"].toString(), QString("42"));
  const QVariantList archived = page.archivedRows();
  EXPECT_EQ(archived[1].toMap()["name"].toString(), QString("Archived slideshow"));
  EXPECT_TRUE(archived[1].toMap()["restored"].toBool());
  EXPECT_FALSE(archived[1].toMap()["canRestore"].toBool());

  runTask(page.remove(page.active()[0]));
  runTask(page.restore(page.archived()[0]));
  // The id "a/b c" must become a%2Fb%20c, since a bare slash would split it into two path
  // segments. The revisions 3 and 5 are those the lists came with.
  EXPECT_EQ(cloud.sent, (std::vector<std::string>{R"(POST /projects/a%2Fb%20c/archive {"revision":3})",
                                                  R"(POST /projects/old/restore {"revision":5})"}));
  // A revision that is not an integer of 0 or more is never sent.
  cloud.sent.clear();
  // Entry "bad" has the text "3" as its revision, which is not converted. Entry "nover" below has
  // none at all.
  runTask(page.remove(page.active()[1]));
  EXPECT_EQ(page.errorText(), QString(t::kNoRevision));
  runTask(page.restore(page.archived()[2]));
  EXPECT_EQ(page.errorText(), QString(t::kNoRevision));
  EXPECT_TRUE(cloud.sent.empty());
  EXPECT_FALSE(page.busy());
}

TEST(ArchiveCloud, WithoutVersionChecksTheListsShowButNothingMoves) {
  struct Case {
    const char* name;
    std::function<void(Cloud&)> setup;
    bool supported;
  };
  // Another version, a failed read and a reply of the wrong type all count as no support, and none
  // of them is reported as an error. At the demo base an empty config is enough.
  const Case cases[] = {
      {"version 2", [](Cloud& c) { c.replies["GET /config"] = Json{{"archive_revision_version", 2}}; }, false},
      {"config fails", [](Cloud& c) { c.failing.insert("GET /config"); }, false},
      {"config not a map", [](Cloud& c) { c.replies["GET /config"] = Json::array(); }, false},
      {"demo base", [](Cloud& c) {
         c.replies["GET /config"] = Json::object();
         c.demoBase = c.api->base;
       }, true},
  };
  for (const Case& c : cases) {
    // A new Cloud for each case, so neither changed replies nor logged writes carry over.
    Cloud cloud;
    c.setup(cloud);
    ProjectArchiveScreen page = cloud.screen();
    runTask(page.load());
    EXPECT_EQ(page.errorText(), QString()) << c.name;
    EXPECT_EQ(page.active().size(), 2u) << c.name;
    EXPECT_EQ(page.canEdit(), c.supported) << c.name;
    EXPECT_EQ(page.versionNotice().isEmpty(), c.supported) << c.name;
    if (!c.supported) {
      EXPECT_EQ(page.versionNotice(), QString(t::kNeedsVersions));
      // The confirm callback would say yes here, so an empty log means that the missing support
      // stops the removal.
      runTask(page.remove(page.active()[0]));
      EXPECT_TRUE(cloud.sent.empty()) << c.name;
    }
  }
}

TEST(ArchiveCloud, AWrongShapeOrAFailedReadKeepsTheLists) {
  Cloud cloud;
  ProjectArchiveScreen page = cloud.screen();
  runTask(page.load());
  ASSERT_EQ(page.active().size(), 2u);
  // An object in place of the list, a list of numbers, and a list holding a list: the entries must
  // be maps as well. The counts of 2 and 3 below are from the first load.
  for (Json shape : {Json::object(), Json::array({1, 2}), Json::array({Json::array()})}) {
    cloud.replies["GET /projects?archived"] = shape;
    runTask(page.load());
    EXPECT_EQ(page.errorText(), QString(t::kWrongShape)) << shape.dump();
    EXPECT_EQ(page.active().size(), 2u);
    EXPECT_EQ(page.archived().size(), 3u);
  }
  // The archived reply still has the last wrong shape, yet the message of the failed read is the
  // one shown.
  cloud.failing.insert("GET /projects");
  runTask(page.load());
  EXPECT_EQ(page.errorText(), QString("Refused by the account."));
  EXPECT_EQ(page.versionNotice(), QString());  // the error explains instead
  EXPECT_EQ(page.archived().size(), 3u);

  // Both lists empty: both empty states.
  Cloud none;
  none.replies["GET /projects"] = Json::array();
  none.replies["GET /projects?archived"] = Json::array();
  ProjectArchiveScreen empty = none.screen();
  runTask(empty.load());
  EXPECT_TRUE(empty.activeRows().isEmpty());
  EXPECT_TRUE(empty.archivedRows().isEmpty());
  EXPECT_EQ(empty.errorText(), QString());
}

TEST(ArchiveDeviceShapes, ConflictsNeedTextIdAndReason) {
  // An id that is a number, a missing reason, and an object in place of the list. The other
  // requests answer with an empty list, so the error can come from the conflicts alone.
  for (Json conflicts : {Json::array({{{"id", 3}, {"reason", "x"}}}), Json::array({{{"id", "p"}}}), Json::object()}) {
    auto api = KorvelApi::create({.base = "http://127.0.0.1:9", .token = "", .fingerprint = std::nullopt, .diagnostics = nullptr});
    // This coroutine does use a capture, which lives in the hook that api holds; api must
    // therefore stay alive until the load has ended.
    api->requestHook = [conflicts](std::string, std::string path, std::optional<KorvelQuery>, Json) -> Task<Json> {
      if (path == "/project-archive/conflicts") co_return conflicts;
      co_return Json::array();
    };
    ProjectArchiveContext context;
    context.api = api;
    ProjectArchiveScreen page(std::move(context));
    runTask(page.load());
    EXPECT_EQ(page.errorText(), QString(t::kWrongShape)) << conflicts.dump();
  }
}

// A load that ends after the page closed touches nothing of it.
TEST(ArchivePage, ALoadEndingAfterThePageClosedChangesNothing) {
  Completer<Json> reply;
  auto api = KorvelApi::create({.base = "http://127.0.0.1:9", .token = "", .fingerprint = std::nullopt, .diagnostics = nullptr});
  // The hook waits on its own copy of reply, and completing the outer one must release it, so both
  // share one pending result.
  api->requestHook = [reply](std::string, std::string, std::optional<KorvelQuery>, Json) { return reply.wait(); };
  ProjectArchiveContext context;
  context.api = api;
  auto page = std::make_unique<ProjectArchiveScreen>(std::move(context));
  testing::PendingTask<void> loading(page->load());
  // Shows that the load has started and is waiting, so the reset below really happens in the
  // middle of it.
  EXPECT_TRUE(page->busy());
  // The page must go before the reply arrives; the other way round the load could end while the
  // page still exists. Processing events then lets the waiting coroutine go on, and it has to
  // finish without an exception.
  page.reset();
  reply.complete(Json::array());
  testing::processEvents();
  EXPECT_TRUE(loading.done());
  EXPECT_FALSE(loading.failed());
}

TEST(ArchivePage, RequestIdsAndMargins) {
  const std::string a = archiveRequestId(), b = archiveRequestId();
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(QString::fromStdString(a)).hasMatch());
  EXPECT_NE(a, b);
  // The widths sit at the steps: 359 gives 14 and 360 gives 18, 899 gives 24 and 900 gives 32.
  EXPECT_EQ(archivePageMargin(359), 14);
  EXPECT_EQ(archivePageMargin(360), 18);
  EXPECT_EQ(archivePageMargin(519), 18);
  EXPECT_EQ(archivePageMargin(899), 24);
  EXPECT_EQ(archivePageMargin(900), 32);
}

}  // namespace
}  // namespace korvel
