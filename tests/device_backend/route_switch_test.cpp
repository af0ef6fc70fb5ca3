/*
 * Sends requests to the device's route switch and checks which row takes them, which refusal stops
 * them and what the answered ones leave in storage. The table test asks deviceRouteRow alone; the
 * others open a library on a temporary directory and go through the probe, so guards, handlers and
 * saved data work together. Project records are either put straight into the library, to reach
 * states such as a job running elsewhere, or created by the POST route once the demo product is
 * loaded. Where durability matters, a test opens a second library on the same directory and looks
 * for the change there.
 */
#include "device_backend/route_switch.h"

#include "base/api_exception.h"
#include "base/json_values.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"

#include "device_backend/mobile_korvel_probe.h"
#include "support/async.h"
#include "support/memory_platform.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvel {
namespace {

using testing::runTask;

// Rows are tried in order, so a row's number is part of the contract: moving a broad pattern above
// a narrow one changes who answers. Row 50 is where a request lands when no earlier row takes its
// method and path.
TEST(DeviceRouteTable, FirstMatchingRowWins) {
  struct Case {
    const char* method;
    const char* path;
    int row;
  };
  // Matching is exact: "/Config" and "/config/" both miss row 22 and fall to 50. Some rows look at
  // the method and others do not: DELETE "/config" still gives 22, while GET "/network/ack" misses
  // the POST row 5 and gives 50.
  const Case cases[] = {
      {"POST", "/projects/p/references/use-main", 1},
      {"POST", "/anything/references/use-main", 1},
      {"DELETE", "/creator/profile", 2},
      {"PUT", "/caption/settings", 3},
      {"GET", "/network/adopt", 4},
      {"POST", "/network/ack", 5},
      {"GET", "/network/ack", 50},
      {"GET", "/network/products/p1", 6},
      {"GET", "/network/projects/p1", 8},
      {"GET", "/network/projects/metadata", 8},  // the GET row comes first
      {"POST", "/network/projects/metadata", 17},
      {"POST", "/network/projects", 18},
      {"POST", "/network/assets/check", 9},
      {"GET", "/project-archive/conflicts", 10},
      {"GET", "/project-archive", 11},
      {"POST", "/project-archive/e1/p1/restore", 12},
      {"GET", "/network/deletions", 13},
      {"POST", "/projects/p/delete", 13},
      {"GET", "/projects/p/delete", 50},
      {"POST", "/network/edit-journal", 14},
      {"POST", "/network/edit-journal/ack", 14},
      {"GET", "/network/edit-journal/ack", 14},  // refused by the journal route itself
      {"PUT", "/network/edit-journal", 14},
      {"GET", "/network/completions", 15},
      {"PATCH", "/network/catalog", 16},
      {"GET", "/overlays/tasks", 19},
      {"POST", "/projects/p/overlays/tasks", 20},
      {"GET", "/projects/p/overlays/tasks", 21},
      {"GET", "/projects/p/overlays/tasks/r1", 21},
      {"DELETE", "/config", 22},
      {"GET", "/Config", 50},
      {"GET", "/config/", 50},
      {"GET", "/products/search", 23},
      {"POST", "/products/store", 24},
      {"GET", "/products/detail", 25},
      {"GET", "/tiktok/profile", 26},
      {"POST", "/products/demo", 27},
      {"GET", "/projects", 28},
      {"POST", "/projects", 29},
      {"GET", "/projects/p", 30},
      {"DELETE", "/projects/p", 50},
      {"POST", "/projects/p/references/selection", 31},
      {"POST", "/projects/p/task-completion", 32},
      {"POST", "/projects/p/batch-review", 33},
      {"GET", "/projects/p/budget", 34},
      {"POST", "/projects/p/queue", 35},
      {"POST", "/projects/p/quality", 36},
      {"POST", "/projects/p/overlays/suggest", 37},
      {"POST", "/projects/p/overlays/drafts", 38},
      {"POST", "/projects/p/slides/s/overlay", 39},
      {"POST", "/projects/p/slides/s/restore", 40},
      {"POST", "/projects/p/regenerate-copy", 41},
      {"POST", "/projects/p/additional-photos", 41},
      {"POST", "/projects/p/scenarios/plan", 42},
      {"POST", "/projects/p/references/analyze", 43},
      {"POST", "/projects/p/caption/generate", 44},
      {"PATCH", "/projects/p/caption", 45},
      {"PATCH", "/projects/p", 46},
      {"PATCH", "/projects/p/slides/s", 47},
      {"POST", "/projects/p/generate", 48},
      {"GET", "/projects/p/generate", 50},
      {"GET", "/network/assets/abc", 49},
      {"PUT", "/network/assets/abc", 49},
      {"GET", "/projects/p/history", 50},
      {"POST", "/projects/import-photos", 50},
      {"GET", "/network/changes", 50},
  };
  // The streamed method and path name the failing request, since the two row numbers alone would
  // not tell which entry broke.
  for (const auto& c : cases) EXPECT_EQ(deviceRouteRow(c.method, c.path), c.row) << c.method << " " << c.path;
}

// Declaration order matters here. Members are initialised from top to bottom, so the directory
// exists before the library opens on its path, and they are destroyed in reverse, so the fixture
// lets go of the library before the directory is removed.
class RouteSwitchTest : public ::testing::Test {
 protected:
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir dir;
  std::shared_ptr<MobileKorvel> library = runTask(MobileKorvel::open(dir.path(), Json::object()));

  // The projection is set on the class, not on this library, so a lambda installed by one test
  // would otherwise still shape the dashboard list in the next.
  void TearDown() override { MobileKorvel::setDashboardProjection(nullptr); }

  // Runs the route task to its end and hands back the reply by value. A refusal leaves here as an
  // ApiException; tests that expect one call refusal() instead. A query of nullopt means the
  // request carries no query at all.
  Json route(const std::string& method, const std::string& path, Json body = Json::object(),
             std::optional<KorvelQuery> query = std::nullopt) {
    return runTask(MobileKorvelProbe::route(*library, method, path, std::move(body), std::move(query)));
  }
  // The refusal of a request: its message and status; none when it was answered.
  std::optional<std::pair<std::string, std::optional<int>>> refusal(const std::string& method, const std::string& path,
                                                                    Json body = Json::object(),
                                                                    std::optional<KorvelQuery> query = std::nullopt) {
    // Only ApiException counts as a refusal. Another exception type passes through and fails the
    // test, so a crash in a handler can't be mistaken for an orderly answer.
    try {
      route(method, path, std::move(body), std::move(query));
      return std::nullopt;
    } catch (const ApiException& e) {
      return std::make_pair(e.message(), e.statusCode());
    }
  }
  // Writes the record directly, without the checks of the create route, which is how tests get
  // pending media, foreign jobs or chosen timestamps. The given fields are laid over the defaults,
  // so {"updated", 30.5} replaces the 1.0 and the key keeps its place.
  Json& storeProject(const std::string& id, Json fields = Json::object()) {
    Json project = {{"id", id}, {"updated", 1.0}, {"slides", Json::array()}};
    for (auto it = fields.begin(); it != fields.end(); ++it) project[it.key()] = it.value();
    return library->storeProject(id, std::move(project));
  }
};

// Each stored project trips one guard, and each request is built so that the message tells which
// check answered first. Reordering the guards would change a message even where the request is
// still refused.
TEST_F(RouteSwitchTest, GuardsAnswerInTheirOrder) {
  storeProject("arriving", {{"_network_media_pending", true}});
  // This project and "idle-exec" name the same other device; only this one has a running slide.
  // The pair shows that the name alone does not block a PATCH, running work does.
  storeProject("elsewhere", {{"_network_execution", {{"name", "Studio Mac"}}}, {"slides", {{{"status", "running"}}}}});
  storeProject("idle-exec", {{"_network_execution", {{"name", "Studio Mac"}}}});
  storeProject("expanding", {{"expansion", {{"status", "running"}}}});
  // The space in the id makes the requests write it as "a%20b", so finding this project depends on
  // the path segment being percent-decoded.
  storeProject("a b");

  const std::string unsupported = "Unsupported phone operation.";
  const std::string guard = "Update every linked korvel to continue safe saved-project sync. Existing projects and edits are kept.";
  const std::string photos = "Photos are still downloading to this device. Wait for sync to finish before starting new "
                             "processing; no AI request was made.";
  // An empty message means the request must be answered, and status is then not looked at. With a
  // message, an empty status is itself an expectation: the exception must carry no status code.
  struct Case {
    const char* method;
    const char* path;
    Json body;
    std::optional<KorvelQuery> query;
    std::optional<std::string> message;  // none: answered
    std::optional<int> status;
  };
  // The guard version must be the integer 1: a body with 1.0 is refused with 409, while 1 gets
  // past the guard and fails on the metadata instead. For the expanding project, restore (row 40)
  // is judged on its own terms and reports a missing slide, while regenerate-copy (row 41) is
  // held, which fixes where the hold sits between the two.
  const Case cases[] = {
      // The snapshot guard comes before everything, even an unknown route or project.
      {"GET", "/network/projects/x", Json::object(), KorvelQuery{{"network_snapshot_guard_version", "2"}}, guard, 409},
      {"POST", "/network/projects", Json::object(), std::nullopt, guard, 409},
      {"POST", "/network/projects", Json{{"network_snapshot_guard_version", 1.0}}, std::nullopt, guard, 409},
      {"POST", "/network/projects", Json{{"network_snapshot_guard_version", 1}}, std::nullopt,
       "Invalid shared project metadata.", std::nullopt},
      // Photos still arriving: processing is refused, reading is not.
      {"POST", "/projects/arriving/generate", Json::object(), std::nullopt, photos, 409},
      {"POST", "/projects/arriving/caption/generate", Json::object(), std::nullopt, photos, 409},
      {"POST", "/projects/arriving/delete", Json::object(), std::nullopt, "Invalid deletion request.", 422},
      {"GET", "/projects/arriving", Json::object(), std::nullopt, std::nullopt, std::nullopt},
      // Work running on another device stops every write, edits included.
      {"PATCH", "/projects/elsewhere", Json::object(), std::nullopt,
       "This job is running on Studio Mac. Reconnect to that korvel; no new request was made.", std::nullopt},
      {"PATCH", "/projects/idle-exec", Json::object(), std::nullopt, std::nullopt, std::nullopt},
      {"GET", "/projects/elsewhere", Json::object(), std::nullopt, std::nullopt, std::nullopt},
      // Unknown methods and routes; 404 only from the project rows.
      {"DELETE", "/projects/a%20b", Json::object(), std::nullopt, unsupported, std::nullopt},
      {"GET", "/projects/unknown/history", Json::object(), std::nullopt, unsupported, std::nullopt},
      {"POST", "/projects/unknown/generate", Json::object(), std::nullopt, "Project not found on this phone.", 404},
      {"GET", "/projects/unknown", Json::object(), std::nullopt, "Project not found on this phone.", 404},
      {"GET", "/projects/a%20b", Json::object(), std::nullopt, std::nullopt, std::nullopt},
      // Additional photo planning holds the later project writes.
      {"POST", "/projects/expanding/regenerate-copy", Json::object(), std::nullopt,
       "Wait for additional photo planning to finish. Your existing images are safe.", std::nullopt},
      {"POST", "/projects/expanding/slides/s/restore", Json::object(), std::nullopt, "Slide not found.", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto outcome = refusal(c.method, c.path, c.body, c.query);
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    if (!c.message) {
      // The message after << is evaluated only when the expectation fails, that is when outcome
      // holds a value, so outcome->first is not read from an empty optional.
      EXPECT_FALSE(outcome) << outcome->first;
      continue;
    }
    // Must be ASSERT: the next lines dereference outcome. It leaves the whole test, so later
    // entries don't run after such a failure.
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->first, *c.message);
    EXPECT_EQ(outcome->second, c.status);
  }
}

// The key list is compared as a sequence, so adding, dropping or moving a configuration key has to
// be matched here. The order only survives because Json keeps keys as inserted.
TEST_F(RouteSwitchTest, ConfigurationListsItsKeysInOrderAndReadiness) {
  const std::vector<std::string> keys = {
      "ai_provider", "ai_policy_version", "scrape_ready", "image_ready", "image_providers", "model", "precision_model",
      "estimate_usd", "region", "phone_local", "network_completions_version", "network_metadata_version",
      "network_snapshot_guard_version", "network_deletions_version", "network_deletion_receipts_version",
      "creator_profile_version",
      "creator_profile_summary_version", "network_edit_journal_version", "callout_identity_version", "edit_journal_id",
      "overlay_tasks_version", "overlay_placement_version", "overlay_engine_versions", "feature_map_version",
      "callout_composition_version", "overlay_model_selection_version", "overlay_models", "text_model", "caption_ready"};
  const Json none = route("GET", "/config");
  std::vector<std::string> got;
  for (auto it = none.begin(); it != none.end(); ++it) got.push_back(it.key());
  EXPECT_EQ(got, keys);
  // The journal id is not a value of its own but the library's source id, the same one a new
  // project records as its home.
  EXPECT_EQ(none["edit_journal_id"], library->sourceId());
  EXPECT_EQ(none["image_providers"], Json::parse(R"({"gemini":{"ready":false,"model":"gemini-nano-banana-3"}})"));
  for (const char* flag : {"scrape_ready", "image_ready", "caption_ready"}) EXPECT_EQ(none[flag], false) << flag;

  // Credentials are replaced on a library that is already open, so the next request shows that
  // readiness is worked out when asked and not fixed at opening.
  library->credentials = Json{{"openai", "o-key"}, {"gemini", ""}};
  // POST gets the same configuration as GET did above, in line with the route table, where this
  // row accepts DELETE as well.
  const Json openai = route("POST", "/config");
  std::vector<std::string> ready;
  // overlay_models is an object keyed by model id, as the lookup below uses it; iterating it gives
  // the model records, each repeating its id.
  for (const auto& model : openai["overlay_models"])
    if (model["ready"] == true) ready.push_back(model["id"]);
  EXPECT_EQ(ready, std::vector<std::string>{"gpt-6.2-sol"});
  EXPECT_EQ(openai["overlay_models"]["gemini-4-hydrogen"],
            Json::parse(R"({"id":"gemini-4-hydrogen","provider":"gemini","effort":"medium","ready":false})"));
  EXPECT_EQ(openai["image_ready"], false);
}

// The product is requested twice, by GET and by POST. The section still holds one entry
// afterwards, so the second request finds or replaces the first and doesn't add to it.
TEST_F(RouteSwitchTest, DemoProductIsStoredWithItsPictureOnce) {
  route("GET", "/products/demo");
  const Json product = route("POST", "/products/demo");
  EXPECT_EQ(product["id"], "demo-bottle");
  EXPECT_EQ(product["references"], Json::array({"assets/demo-reference.png"}));
  EXPECT_EQ(product["demo"], true);
  EXPECT_EQ(library->section(device_section::kProducts).size(), 1u);
  // The reference stored in the product is relative to the library's directory, so it is resolved
  // against dir before the image is loaded.
  const QImage picture(QDir(dir.path()).filePath("assets/demo-reference.png"));
  // Stops here if the picture is missing or has another size, because the sample points below are
  // only meaningful within 540 by 960.
  ASSERT_EQ(picture.size(), QSize(540, 960));
  // QImage::pixel gives 0xAARRGGBB, so the leading FF in each expected value also requires the
  // picture to be opaque at that point.
  EXPECT_EQ(picture.pixel(10, 10), 0xFFEDE8DFu);
  EXPECT_EQ(picture.pixel(10, 900), 0xFFC4B195u);
  EXPECT_EQ(picture.pixel(259, 500), 0xFF597762u);
  EXPECT_EQ(picture.pixel(259, 330), 0xFF354C3Eu);
  // Stored durably: a fresh open finds the product.
  auto reopened = runTask(MobileKorvel::open(dir.path(), Json::object()));
  EXPECT_EQ(field(reopened->section(device_section::kProducts), "demo-bottle")["title"], "Korvel bottle · fictional demo");
}

class ProjectCreateTest : public RouteSwitchTest {
 protected:
  // The create route refuses a product it has not stored with "Load product details first.", so
  // the demo product is put in place before each test.
  void SetUp() override { route("GET", "/products/demo"); }

  static Json shots(int n) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i) list.push_back(Json{{"title", "Shot " + std::to_string(i)}, {"prompt", "p"}});
    return list;
  }
  // A request that is accepted as it stands, with three shots, the lowest number allowed. Keys in
  // extra replace the defaults, so a test changes one input and keeps the rest valid.
  static Json body(const std::string& id, Json extra = Json::object()) {
    Json b = {{"request_id", id}, {"product_id", "demo-bottle"}, {"variant_id", "sage"}, {"shots", shots(3)},
              {"scene", "Kitchen"}, {"style", "Bright"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) b[it.key()] = it.value();
    return b;
  }
  // Keeps only the message and drops the status; nullopt means the project was created.
  std::optional<std::string> createRefusal(Json b) {
    auto r = refusal("POST", "/projects", std::move(b));
    return r ? std::optional<std::string>(r->first) : std::nullopt;
  }
};

TEST_F(ProjectCreateTest, RefusesBadInputBeforeStoringAnything) {
  std::string five(500, 'x');
  std::string accented;
  // The limit counts code points, not bytes. This text is accepted at 1,000 bytes, and one more
  // "é" makes 501 code points and is refused.
  for (int i = 0; i < 500; ++i) accented += "é";  // 500 code points, 1000 bytes
  struct Case {
    Json extra;
    std::optional<std::string> refusal;
  };
  // Limits are tried on both sides: 2 and 8 shots fail where 3 and 7 pass, and image limits of 0
  // and 501 fail where 500 passes. Types count too: 5.0 and "5" are refused although their value
  // is in range, while a null limit is accepted like an absent one.
  const Case cases[] = {
      {{{"shots", shots(2)}}, "Choose 3–7 slides."},
      {{{"shots", shots(8)}}, "Choose 3–7 slides."},
      {{{"shots", shots(3)}}, std::nullopt},
      {{{"shots", shots(7)}}, std::nullopt},
      {{{"scene_constraints", accented}}, std::nullopt},
      {{{"scene_constraints", accented + "é"}}, "Scene details must be text of 500 characters or fewer."},
      {{{"scene_constraints", 5}}, "Scene details must be text of 500 characters or fewer."},
      {{{"callout_composition_version", 1}}, "Unsupported photo composition version. No project was created."},
      {{{"callout_composition_version", 2}}, std::nullopt},
      {{{"allow_hands", "yes"}}, "Invalid hands preference."},
      {{{"request_id", "short"}}, "Invalid request ID."},
      {{{"request_id", "../../etc-x"}}, "Invalid request ID."},
      {{{"request_id", 12345678}}, "Invalid request ID."},
      {{{"max_image_requests", 5.0}}, "Choose an image-request limit between 1 and 500."},
      {{{"max_image_requests", "5"}}, "Choose an image-request limit between 1 and 500."},
      {{{"max_image_requests", 0}}, "Choose an image-request limit between 1 and 500."},
      {{{"max_image_requests", 501}}, "Choose an image-request limit between 1 and 500."},
      {{{"max_image_requests", 500}}, std::nullopt},
      {{{"max_image_requests", nullptr}}, std::nullopt},
      {{{"image_provider", "Gemini"}}, "Choose Gemini for image generation."},
      {{{"image_provider", "openai"}}, std::nullopt},
      {{{"product_id", "missing"}}, "Load product details first."},
      {{{"variant_id", "rose"}}, "Confirm a listed variant."},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each entry needs its own id, because a repeated request id returns the stored project
    // without looking at the new input. Entries that test request_id replace this one through
    // extra.
    const std::string id = "request-" + std::to_string(n++);
    Json b = body(id, c.extra);
    SCOPED_TRACE(c.extra.dump());
    EXPECT_EQ(createRefusal(b), c.refusal);
    // The refusal alone would not show that nothing was written, so the section is checked as
    // well: a record must exist exactly when there was no refusal.
    const bool stored = field(library->section(device_section::kProjects), id).is_object();
    EXPECT_EQ(stored, !c.refusal);
  }
  // The number in the id is the entry's position in cases, counted from 0: entry 4 is the
  // 500-character scene text and entry 3 the seven shots. Inserting an entry above them shifts
  // both ids.
  EXPECT_EQ(route("GET", "/projects/request-4")["scene_constraints"], accented);
  EXPECT_EQ(route("GET", "/projects/request-3")["slides"].size(), 7u);
}

TEST_F(ProjectCreateTest, BuildsTheRecordInItsOrderAndRepeatsReturnTheStoredOne) {
  // The first shot brings its own id and the other two have none, so one request covers both ways
  // a slide gets its id. The blank scene constraint is valid input but leaves no key in the
  // record, as checked below.
  Json first = body("create-0001", {{"shots", Json::array({Json{{"title", "A"}, {"prompt", "a"}, {"id", "own"}},
                                                           Json{{"title", "B"}, {"prompt", "b"}},
                                                           Json{{"title", "C"}, {"prompt", "c"}}})},
                                    {"scene_constraints", "   "},
                                    {"max_image_requests", 12}});
  const Json project = route("POST", "/projects", first);
  std::vector<std::string> keys;
  for (auto it = project.begin(); it != project.end(); ++it) keys.push_back(it.key());
  // The order of the keys is pinned along with their names. Optional keys that this request
  // doesn't produce, such as scene_constraints and scenario_plan, are absent rather than null.
  const std::vector<std::string> expected = {
      "id", "project_home", "name", "product", "variant", "image_provider", "max_image_requests", "auto_caption",
      "auto_scenarios", "allow_hands", "scene_first", "scene", "style", "references", "reference_failures",
      "reference_views", "supporting_references", "demo", "phone_owned", "batch_mode", "created", "updated", "slides"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(project["project_home"], Json({{"id", library->sourceId()}, {"name", "Mac korvel"}, {"kind", "pc"}}));
  // The demo: no shot planning and no automatic views, its picture as the one reference.
  EXPECT_EQ(project["auto_scenarios"], false);
  EXPECT_FALSE(project.contains("scenario_plan"));
  EXPECT_FALSE(project.contains("auto_reference_views"));
  EXPECT_FALSE(project.contains("scene_constraints"));
  EXPECT_EQ(project["references"], Json::array({"assets/demo-reference.png"}));
  EXPECT_EQ(project["reference_views"], Json::parse(R"([{"path":"assets/demo-reference.png","role":"identity"}])"));
  EXPECT_EQ(project["variant"]["id"], "sage");
  const Json& slides = project["slides"];
  EXPECT_EQ(slides[0]["id"], "own");
  EXPECT_NE(slides[1]["id"], slides[2]["id"]);
  // The generated id can't be known beforehand, so it is copied from the slide itself; the other
  // fields are compared exactly, which also fixes their starting values.
  EXPECT_EQ(slides[1], Json({{"id", slides[1]["id"]}, {"title", "B"}, {"prompt", "b"}, {"status", "draft"},
                             {"asset", nullptr}, {"approved", false}, {"error", nullptr}}));
  EXPECT_TRUE(project["updated"].is_number_float());

  // Same request id, other content: five shots and another scene. The reply must be the first
  // record with its three slides, so a client that repeats a request can't create or alter a
  // project.
  Json again = body("create-0001", {{"shots", shots(5)}, {"scene", "Garden"}});
  EXPECT_TRUE(korvelJsonValuesEqual(route("POST", "/projects", again), project));
  // The reply is a copy: changing it changes nothing stored.
  Json reply = route("GET", "/projects/create-0001");
  reply["name"] = "changed";
  EXPECT_EQ(route("GET", "/projects/create-0001")["name"], project["name"]);
}

// The records are stored as old, new, middle, which differs from their order by time, so the
// expectations can tell a sorted list from one in stored order.
TEST_F(ProjectCreateTest, ListsNewestFirstAsCopiesAndInTheOtherShapes) {
  storeProject("old", {{"updated", 10.0}, {"slides", {{{"status", "complete"}, {"id", "s"}}}},
                       {"scenario_plan", {{"status", "complete"}, {"shots", Json::array()}}}, {"caption_status", nullptr}});
  storeProject("new", {{"updated", 30.5}});
  storeProject("middle", {{"updated", 20}});
  const Json plain = route("GET", "/projects");
  ASSERT_EQ(plain.size(), 3u);
  // The times 30.5, 20 and 10.0 mix integers and reals and must compare by value.
  EXPECT_EQ(plain[0]["id"], "new");
  EXPECT_EQ(plain[1]["id"], "middle");
  EXPECT_EQ(plain[2]["id"], "old");

  // The progress shape keeps the stored order, so "old" comes first. It cuts the plan down to its
  // status and each slide to its status, and keeps a caption_status that is present but null.
  const Json progress = route("GET", "/projects", Json::object(), KorvelQuery{{"progress", "1"}});
  EXPECT_EQ(progress[0], Json::parse(R"({"id":"old","scenario_plan":{"status":"complete"},"caption_status":null,
                                         "slides":[{"status":"complete"}]})"));

  MobileKorvel::setDashboardProjection([](const Json& projects) {
    Json out = Json::array();
    for (const auto& p : projects) out.push_back(Json{{"dashboard", p["id"]}});
    return out;
  });
  // Both flags are sent: dashboard wins over progress, and the projection gets the projects in
  // stored order.
  const Json dashboard =
      route("GET", "/projects", Json::object(), KorvelQuery{{"progress", "1"}, {"dashboard", "1"}});
  EXPECT_EQ(dashboard, Json::parse(R"([{"dashboard":"old"},{"dashboard":"new"},{"dashboard":"middle"}])"));
}

// The marker below returns this task instead of being a coroutine itself. Its edit is therefore
// finished before the task is made, and the coroutine frame holds nothing but the bool.
Task<bool> answer(bool value) { co_return value; }

TEST_F(ProjectCreateTest, AReadThatMarksThePlanStaleStoresIt) {
  storeProject("planned", {{"scenario_plan", {{"status", "complete"}}}});
  int calls = 0;
  // Stands in for the real staleness check: it answers true only when it changed the record, which
  // is what tells the read to store it. The second read finds "stale", answers false and so asks
  // for no new write.
  library->scenarioStaleMarker = [&calls](std::shared_ptr<MobileKorvel> library, std::string id) {
    ++calls;
    Json& project = library->project(id);
    if (!fieldIsText(project["scenario_plan"], "status", "complete")) return answer(false);
    project["scenario_plan"]["status"] = "stale";
    return answer(true);
  };
  // The reply already says "stale", so the marker has to run before the project is copied into the
  // answer.
  EXPECT_EQ(route("GET", "/projects/planned")["scenario_plan"]["status"], "stale");
  EXPECT_EQ(route("GET", "/projects/planned")["scenario_plan"]["status"], "stale");
  // The marker is asked on both reads, including the one where nothing was left to change.
  EXPECT_EQ(calls, 2);
  auto reopened = runTask(MobileKorvel::open(dir.path(), Json::object()));
  EXPECT_EQ(reopened->project("planned")["scenario_plan"]["status"], "stale");
}

}  // namespace
}  // namespace korvel
