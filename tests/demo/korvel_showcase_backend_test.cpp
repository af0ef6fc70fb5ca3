/*
 * Sends requests to the demo backend by method and path, the way a client does, and checks the
 * JSON or the exceptions that come back. Most tests write through one route and read through
 * another, so they see what was stored and not just what was answered. The fixture gives each of
 * them a new backend and a fake clock, which makes ids and times exact numbers. Because new
 * project ids come from that clock, tests that create several projects move it forward in between.
 * A last kind of test goes through a real client object and the process-wide backend instead.
 */
#include "demo/korvel_showcase_backend.h"

#include "base/api_exception.h"
#include "base/assets.h"
#include "base/format_exception.h"
#include "base/json_values.h"
#include "api/korvel_api.h"
#include "overlay/model/photo_callout.h"
#include "overlay/model/slide_overlay.h"
#include "support/async.h"
#include "support/fake_clock.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace korvel {

using testing::FakeClock;
using testing::ScopedAppClock;
using testing::runTask;

// Each test gets a library of its own; the process-wide one would carry changes between tests.
class ShowcaseBackendTest : public ::testing::Test {
 protected:
  // The clock stands at 1,800,000,000 seconds until a test advances it. Expected times below are
  // written as offsets from that number, and new project ids hold it in milliseconds.
  ShowcaseBackendTest() : clock_(std::chrono::seconds(1'800'000'000)), scoped_(clock_) {}

  KorvelShowcaseBackend& demo() { return *backend_; }
  // The query travels as a separate map and is absent by default, which differs from writing it
  // into the path.
  Json get(const std::string& path, std::optional<ShowcaseQuery> query = std::nullopt) {
    return runTask(backend_->request("GET", path, Json(), std::move(query)));
  }
  // The default body is an empty object and not a null value. Tests for bodies that are no map
  // pass one explicitly.
  Json send(const std::string& method, const std::string& path, Json body = Json::object()) {
    return runTask(backend_->request(method, path, std::move(body)));
  }
  QByteArray bytes(const std::string& path) { return runTask(backend_->assetBytes(path)); }
  // Counts the stored assets, which lets a test tell a repeated load from a cache hit and see that
  // a failure stored nothing.
  std::size_t cachedAssets() const { return backend_->assetCache_.size(); }
  // Seeding happens on demand, so this and stored() trigger it first and can be called before any
  // request.
  const std::vector<Json>& products() {
    backend_->ensureSeeded();
    return backend_->products_;
  }
  // The index is a position in the backend's current list, not a fixed name. At the start 0 is the
  // berry mix and 2 the tote, but each project created at the front pushes them back by one. The
  // result refers to the backend's own record, unlike a reply.
  const Json& stored(int index) {
    backend_->ensureSeeded();
    return backend_->projects_.at(index);
  }

  // Keeps the order of the list, so comparing the result checks the order as well as the content.
  static std::vector<std::string> ids(const Json& list) {
    std::vector<std::string> out;
    for (const Json& p : list) out.push_back(p["id"].get<std::string>());
    return out;
  }

  // The order of these members matters: the clock exists before it is installed as the app clock,
  // and both are in place before the backend is built. Destruction runs the other way round.
  FakeClock clock_;
  ScopedAppClock scoped_;
  std::unique_ptr<KorvelShowcaseBackend> backend_{new KorvelShowcaseBackend()};
};

TEST_F(ShowcaseBackendTest, SeedsOnceWithFourActiveAndOneArchivedProject) {
  EXPECT_EQ(demo().activeProjects().size(), 4u);
  ASSERT_EQ(demo().archivedProjects().size(), 1u);
  EXPECT_EQ((*demo().archivedProjects()[0])["id"], "showcase-draft-drink");

  // A second seeding would bring the old name back. The renamed tote still being there five
  // minutes and one read later shows that the seed ran once and that time does not undo edits.
  send("PATCH", "/projects/showcase-tote", {{"name", "My tote"}});
  clock_.advance(std::chrono::minutes(5));
  EXPECT_EQ(get("/projects/showcase-tote")["name"], "My tote");
  EXPECT_EQ(ids(get("/projects")),
            (std::vector<std::string>{"showcase-berry-protein-mix", "showcase-pocket-vlog-camera", "showcase-tote",
                                      "showcase-morning-hydration"}));
}

TEST_F(ShowcaseBackendTest, SeededSlidesFollowTheirProjects) {
  const Json projects = get("/projects");
  const std::set<std::string> examples(std::begin(kShowcaseExampleImages), std::end(kShowcaseExampleImages));
  struct Expect {
    int slides, complete, approved;
    bool overlay, draft;
    double updatedAgo, createdAgo;
    int revision;
  };
  // Rows follow the order of the active list: berry mix, camera, tote, hydration bundle. The first
  // row reads as five slides, all complete and approved, with saved overlays and no drafts,
  // updated 18 minutes and created 4 hours before the clock's time, at revision 4.
  const Expect table[] = {{5, 5, 5, true, false, 18 * 60, 4 * 3600, 4},
                          {4, 4, 4, false, true, 42 * 60, 6 * 3600, 2},
                          {4, 4, 0, false, false, 4 * 60, 12 * 60, 1},
                          {4, 3, 0, false, false, 2 * 60, 9 * 60, 1}};
  const double now = 1'800'000'000.0;
  for (int p = 0; p < 4; ++p) {
    SCOPED_TRACE(projects[p]["id"].get<std::string>());
    const Json& project = projects[p];
    const Expect& e = table[p];
    EXPECT_DOUBLE_EQ(project["updated"].get<double>(), now - e.updatedAgo);
    EXPECT_DOUBLE_EQ(project["created"].get<double>(), now - e.createdAgo);
    EXPECT_EQ(project["revision"], e.revision);
    // The chosen variant has to be the first one of the product.
    EXPECT_EQ(project["variant"]["id"], project["product"]["variants"][0]["id"]);
    ASSERT_EQ(project["slides"].size(), std::size_t(e.slides));
    int complete = 0, approved = 0;
    for (const Json& slide : project["slides"]) {
      // Only complete slides have an asset to check. The running one in the last project is left
      // out here and checked on its own below.
      if (slide["status"] == "complete") {
        ++complete;
        EXPECT_TRUE(examples.count(slide["asset"].get<std::string>())) << slide["asset"];
        // A seeded slideshow shows its own product only (the bundle is the drink's).
        const Json& references = p == 3 ? projects[0]["references"] : project["references"];
        EXPECT_NE(std::find(references.begin(), references.end(), slide["asset"]), references.end()) << slide["asset"];
        EXPECT_EQ(slide["grid_version"], 1);
      }
      approved += slide["approved"].get<bool>();
      EXPECT_EQ(slide["overlay"].is_object(), e.overlay);
      EXPECT_EQ(slide.contains("overlay_draft"), e.draft);
      // A saved overlay is taken first, then a draft, and otherwise a null value, which makes the
      // block below skip the slide. The tote and the bundle have neither.
      const Json& record = e.overlay ? slide["overlay"] : e.draft ? slide["overlay_draft"] : Json();
      if (record.is_object()) {
        // The seeded records must pass the strict checks the screens use.
        EXPECT_EQ(parseCallouts(record["layers"]).size(), 2u);
        EXPECT_NO_THROW(e.overlay ? validateSavedOverlay(record) : validateOverlayDraft(record));
        if (e.draft) {
          EXPECT_TRUE(currentOverlayDraft(slide).is_object());
        }
        // The record names the photo it was laid out on, so it has to match the slide's asset.
        EXPECT_EQ(record["source_asset"], slide["asset"]);
        EXPECT_EQ(record["revision"], 1);
      }
    }
    EXPECT_EQ(complete, e.complete);
    EXPECT_EQ(approved, e.approved);
  }
  // This slide is why the last row expects three complete out of four: it is still running, so it
  // has neither a photo nor a grid version.
  const Json& running = projects[3]["slides"][3];
  EXPECT_EQ(running["status"], "running");
  EXPECT_TRUE(running["asset"].is_null());
  EXPECT_FALSE(running.contains("grid_version"));
  // The review reason belongs to the camera's third slide alone, and its neighbour must not have
  // the key at all.
  EXPECT_EQ(projects[1]["slides"][2]["overlay_review_reason"], "One secondary label pointer needs confirmation.");
  EXPECT_FALSE(projects[1]["slides"][1].contains("overlay_review_reason"));

  // The last slide's arrow sits low on the left; the others point at the middle.
  const Json& layers = projects[0]["slides"][4]["overlay"]["layers"];
  EXPECT_EQ(layers[0]["text"], "Grab yours on\nTikTok Shop");
  EXPECT_EQ(layers[0]["arrow"]["sx"], 0.26);
  EXPECT_EQ(layers[1]["text"], "Tap cart below");
  // Callout ids are built from the project id, the slide's number counted from 1 and a letter for
  // the layer, so the first layer of the first slide ends in 1-a.
  EXPECT_EQ(projects[0]["slides"][0]["overlay"]["layers"][0]["callout_id"],
            "showcase-berry-protein-mix-callout-1-a");
}

// Changes the reply at the top level and deep inside a slide. A shallow copy would pass the first
// check and fail the second.
TEST_F(ShowcaseBackendTest, RepliesAreCopies) {
  Json project = get("/projects/showcase-tote");
  project["name"] = "changed";
  project["slides"][0]["title"] = "changed";
  EXPECT_NE(get("/projects/showcase-tote")["name"], "changed");
  EXPECT_NE(get("/projects/showcase-tote")["slides"][0]["title"], "changed");
}

// Compares with the file read straight from the assets folder, so the answer is checked against
// the real bytes and not only against another spelling.
TEST_F(ShowcaseBackendTest, AssetSpellingsOfOneExampleGiveItsBytes) {
  QFile file(assetPath("overlay_examples/held-drink.jpg"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray expected = file.readAll();
  for (const char* path : {"/assets/assets/overlay_examples/held-drink.jpg", "assets/overlay_examples/held-drink.jpg",
                           "overlay_examples/held-drink.jpg", "/overlay_examples/held-drink.jpg"})
    EXPECT_EQ(bytes(path), expected) << path;
  // Four spellings leave one entry, so the cache has to be keyed by the resolved path and not by
  // the text that was asked for.
  EXPECT_EQ(cachedAssets(), 1u);

  // Every example is a portrait photo that decodes.
  for (const char* path : kShowcaseExampleImages) {
    const QImage image = QImage::fromData(bytes(path));
    EXPECT_FALSE(image.isNull()) << path;
    EXPECT_GT(image.height(), image.width()) << path;
  }
}

// Each of these paths has to resolve to a member of the example list, and its bytes have to be
// those of that member. The empty path is treated like the rest.
TEST_F(ShowcaseBackendTest, OtherPathsStayInsideTheExampleSet) {
  const std::set<std::string> examples(std::begin(kShowcaseExampleImages), std::end(kShowcaseExampleImages));
  std::set<std::string> seen;
  for (const char* path : {"assets/generated/slide-9.png", "/assets/assets/some/photo.png", "",
                           // Ways out of the folder map to a sample photo like any unknown path.
                           "assets/overlay_examples/../fonts/LICENSE.txt", "overlay_examples/../../etc/passwd",
                           "/assets/overlay_examples/./held-drink.jpg", "assets/overlay_examples//etc/passwd",
                           "assets/overlay_examples/..\\..\\secret", "//etc/passwd", "/etc/passwd"}) {
    const std::string resolved = KorvelShowcaseBackend::resolveAssetPath(path);
    EXPECT_TRUE(examples.count(resolved)) << path << " -> " << resolved;
    // Resolving twice must give the same example, or a photo would change between two draws of the
    // same slide.
    EXPECT_EQ(KorvelShowcaseBackend::resolveAssetPath(path), resolved) << path;
    EXPECT_EQ(bytes(path), bytes(resolved)) << path;
    seen.insert(resolved);
  }
  EXPECT_GT(seen.size(), 1u);  // the hash spreads paths over the set
}

TEST_F(ShowcaseBackendTest, MissingExampleFailsAndIsNotCached) {
  // A plain file name in the examples folder is not swapped for a sample the way unknown paths
  // are. It is looked up as it stands, fails when the file is absent, and the failure must not
  // leave an empty entry behind.
  EXPECT_THROW(bytes("assets/overlay_examples/missing.jpg"), ApiException);
  EXPECT_EQ(cachedAssets(), 0u);
}

TEST_F(ShowcaseBackendTest, ListsReadsAndFixedRoutes) {
  // The whole reply is compared, so an extra or missing key fails this as well.
  EXPECT_EQ(get("/health"), (Json{{"ok", true}, {"mode", "showcase"}, {"version", "2.0.0"}}));
  EXPECT_EQ(get("/config")["server_id"], "showcase-korvel-2");
  EXPECT_EQ(get("/caption/settings")["hashtags"], 4);
  // A query string in the path is ignored; only the query map counts.
  EXPECT_EQ(get("/projects?archived=1").size(), 4u);
  // Both "true" and "1" switch to the archived list, which holds one project against four active
  // ones.
  EXPECT_EQ(ids(get("/projects", ShowcaseQuery{{"archived", "true"}})),
            std::vector<std::string>{"showcase-draft-drink"});
  EXPECT_EQ(get("/projects", ShowcaseQuery{{"archived", "1"}}).size(), 1u);
  // Path parts are percent-decoded before the lookup: %2D is a hyphen, so this finds
  // showcase-tote.
  EXPECT_EQ(get("/projects/showcase%2Dtote")["id"], "showcase-tote");
  // The network form of the path has to answer with the very same record.
  EXPECT_EQ(get("/network/projects/showcase-tote"), get("/projects/showcase-tote"));
  EXPECT_EQ(get("/overlays/tasks"), (Json{{"tasks", Json::array()}}));
  EXPECT_EQ(get("/projects/showcase-tote/overlays/tasks", ShowcaseQuery{{"limit", "100"}}), (Json{{"tasks", Json::array()}}));
}

// What the demo does not know it refuses in a sentence, never with a success, and changes nothing.
TEST_F(ShowcaseBackendTest, UnknownRoutesAreRefusedInASentence) {
  // Taken before the refused calls and compared at the end, so a route that throws after it has
  // already changed something is caught too.
  const Json before = get("/projects");
  struct Case {
    const char* method;
    const char* path;
    const char* words;
  };
  // The first case differs from a known route only by its trailing slash, and the others pair a
  // method or a last path part with a project that does exist. The profile request has a sentence
  // of its own.
  for (const Case& c : {Case{"GET", "/projects/showcase-tote/", "cannot do this"},
                        Case{"GET", "/anything/else", "cannot do this"},
                        Case{"DELETE", "/projects/showcase-tote", "cannot do this"},
                        Case{"GET", "/projects/showcase-tote/tasks/abc", "cannot do this"},
                        Case{"PATCH", "/projects/showcase-tote/overlays/approvals", "cannot do this"},
                        Case{"GET", "/tiktok/profile", "cannot sync a TikTok profile"}}) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    try {
      send(c.method, c.path);
      // Reached only when no exception came. It records the failure and lets the remaining cases
      // run.
      ADD_FAILURE() << "answered as if it had done it";
    } catch (const ApiException& e) {
      EXPECT_NE(e.message().find(c.words), std::string::npos) << e.message();
    }
  }
  EXPECT_EQ(get("/projects"), before);
}

TEST_F(ShowcaseBackendTest, UnknownProjectsAndBrokenPathsFail) {
  // The project is looked up before the rest of the path matters: deleting slide x of an unknown
  // project reports the project and not the slide.
  for (auto [method, path] : {std::pair{"GET", "/projects/unknown"}, {"PATCH", "/projects/unknown"},
                              {"POST", "/projects/unknown/generate"}, {"DELETE", "/projects/unknown/slides/x"}}) {
    try {
      send(method, path);
      ADD_FAILURE() << method << " " << path;
    } catch (const ApiException& e) {
      EXPECT_EQ(e.message(), "Project not found in demo.");
      EXPECT_EQ(e.statusCode(), 404);
    }
  }
  // A cut-off escape and one with letters that are no hex digits raise a format error and not the
  // 404 above, so decoding comes before the project lookup.
  EXPECT_THROW(get("/projects/showcase%2"), FormatException);
  EXPECT_THROW(send("POST", "/projects/show%zzcase/generate"), FormatException);
}

TEST_F(ShowcaseBackendTest, ProductSearchAndDetail) {
  auto search = [&](const std::string& key, const std::string& text) {
    return get("/products/search", ShowcaseQuery{{key, text}});
  };
  // The words are trimmed and compared without regard to case, so " TOTE " finds the one canvas
  // tote.
  const Json tote = search("query", " TOTE ");
  ASSERT_EQ(tote["products"].size(), 1u);
  EXPECT_EQ(tote["products"][0]["id"], "prod-everyday-canvas-tote");
  EXPECT_EQ(tote["has_more"], false);
  EXPECT_EQ(tote["cursor"], "");
  // "q" is accepted as a second name for "query".
  EXPECT_EQ(search("q", "lumen")["products"][0]["title"], "Pocket Vlog Camera 4K");  // seller match
  // When nothing matches, the search answers with all four samples instead of an empty list. The
  // notice checked below tells the two situations apart.
  EXPECT_EQ(search("query", "no such product")["products"].size(), 4u);
  EXPECT_EQ(get("/products/store")["products"].size(), 4u);
  // Results that stand in for the words say so; a match needs no word.
  EXPECT_FALSE(tote.contains("notice"));
  EXPECT_NE(text(search("query", "@@@###"), "notice").find("No sample product matches \u201c@@@###\u201d"),
            std::string::npos);
  EXPECT_NE(text(get("/products/store", ShowcaseQuery{{"url", "@@@###"}}), "notice").find("looks up no shops"),
            std::string::npos);

  const Json camera = search("query", "camera")["products"][0];
  // The upper-case copy, with spaces in front in the first call, still has to find its product. An
  // exact match carries no notice.
  const std::string shouted = QString::fromStdString(camera["url"].get<std::string>()).toUpper().toStdString();
  EXPECT_EQ(get("/products/detail", ShowcaseQuery{{"url", "  " + shouted}})["id"], camera["id"]);
  EXPECT_FALSE(get("/products/detail", ShowcaseQuery{{"url", shouted}}).contains("notice"));
  // An address that matches nothing gives the same product as /products/demo, with a notice added.
  const Json standIn = get("/products/detail", ShowcaseQuery{{"url", "nowhere"}});
  EXPECT_EQ(standIn["id"], get("/products/demo")["id"]);
  EXPECT_FALSE(text(standIn, "notice").empty()) << "the stand-in product does not say it stands in";
}

TEST_F(ShowcaseBackendTest, ShotSuggestions) {
  struct Case {
    Json body;
    std::size_t count;
  };
  // The count is held between 3 and 7, so 12 gives 7 shots and 1 gives 3. A missing count, a null
  // one or a body that is no map gives 5.
  const Case cases[] = {{{{"count", 12}}, 7}, {{{"count", 1}}, 3}, {Json::object(), 5}, {{{"count", nullptr}}, 5},
                        {Json("not a map"), 5}};
  for (const Case& c : cases) EXPECT_EQ(send("POST", "/scenarios", c.body)["shots"].size(), c.count) << c.body;

  const Json shots = send("POST", "/scenarios", {{"count", 7}, {"product", {{"title", "Tote"}}}})["shots"];
  // The seventh shot is the last one possible. Its title is numbered from 1 and the product's
  // title is worked into the prompt.
  EXPECT_EQ(shots[6], (Json{{"title", "Slide 7"}, {"prompt", "Clean side-profile comparison shot for Tote"}}));
  // Without a product the prompt falls back to a general name.
  EXPECT_EQ(send("POST", "/scenarios")["shots"][0]["prompt"],
            "Opening hero bundle in warm natural light for Featured Product");
  // A count with a fraction is an error and is not rounded to a whole number.
  EXPECT_THROW(send("POST", "/scenarios", {{"count", 4.5}}), FormatException);
}

TEST_F(ShowcaseBackendTest, CreatesProjectsAtTheFront) {
  const Json created = send("POST", "/projects", {{"variant", "Olive"}});
  // The id is the clock in milliseconds after a fixed prefix: 1,800,000,000 seconds become
  // 1800000000000.
  EXPECT_EQ(created["id"], "showcase-1800000000000");
  EXPECT_EQ(created["name"], "Peakform Protein Drink Mix");
  EXPECT_EQ(created["scene"], "Cozy home");
  // A variant sent as plain text turns into a record with that text as both id and name.
  EXPECT_EQ(created["variant"], (Json{{"id", "Olive"}, {"name", "Olive"}}));
  EXPECT_EQ(created["storage_location"], "Demo Showcase");
  ASSERT_EQ(created["slides"].size(), 5u);
  for (int i = 0; i < 5; ++i) {
    const Json& slide = created["slides"][i];
    EXPECT_EQ(slide["id"], "showcase-1800000000000-slide-" + std::to_string(i + 1));
    EXPECT_EQ(slide["status"], "complete");
    // Five slides share four examples, so the fifth, at i = 4, starts again with example 0.
    EXPECT_EQ(slide["asset"], kShowcaseExampleImages[i % 4]) << "the drink's four examples, by position";
    // Only the first two slides of a new project start out approved.
    EXPECT_EQ(slide["approved"], i < 2);
    EXPECT_EQ(slide["title"], "Slide " + std::to_string(i + 1));
  }
  EXPECT_EQ(get("/projects")[0]["id"], created["id"]);
  EXPECT_EQ(get("/projects").size(), 5u);

  // One millisecond is enough to give the next project an id different from the first.
  clock_.advance(std::chrono::milliseconds(1));
  // The second entry is no map, yet it still makes a slide, filled with a default prompt. A list
  // of two shots therefore gives two slides and not one.
  const Json shots = Json::array({{{"title", "Hero"}, {"prompt", "A"}}, "not a map"});
  const Json second = send("POST", "/projects", {{"shots", shots}, {"product", {{"title", "Mug"}}}});
  EXPECT_EQ(second["name"], "Mug");
  EXPECT_TRUE(second["variant"].is_null());
  ASSERT_EQ(second["slides"].size(), 2u);
  EXPECT_EQ(second["slides"][0]["title"], "Hero");
  EXPECT_EQ(second["slides"][1]["prompt"], "Editorial product framing");
  // Two projects now stand in front of the seeded ones, so index 2 is the berry mix here, while
  // before any creation it is the tote. The product sent has a title only, so the references come
  // from that sample.
  EXPECT_EQ(second["references"], stored(2)["product"]["references"]);  // the first sample's

  // A shots value that is no list fails before anything is added: four seeded projects and the two
  // made above still make six.
  EXPECT_THROW(send("POST", "/projects", {{"shots", "three"}}), FormatException);
  EXPECT_EQ(get("/projects").size(), 6u);
}

TEST_F(ShowcaseBackendTest, TheWizardsProductAndVariantIdsNameTheSampleShown) {
  // The second sample and its last variant are used on purpose, because the first sample is also
  // the fallback and would hide an id that was ignored.
  const Json sample = products().at(1);
  const Json option = arr(sample["variants"]).back();
  const Json made = send("POST", "/projects", {{"product_id", sample["id"]}, {"variant_id", option["id"]}});
  EXPECT_EQ(made["product"]["id"], sample["id"]);
  EXPECT_EQ(made["name"], sample["title"]);
  EXPECT_EQ(made["variant"]["id"], option["id"]);
  EXPECT_EQ(made["variant"]["name"], option["name"]);
  EXPECT_EQ(made["references"], sample["references"]);
  EXPECT_TRUE(made["demo"].get<bool>());

  clock_.advance(std::chrono::milliseconds(1));
  // Unknown ids do not fail. The product falls back to the first sample, and the variant becomes
  // null and does not borrow one of its options.
  const Json unknown = send("POST", "/projects", {{"product_id", "no-such"}, {"variant_id", "none"}});
  EXPECT_EQ(unknown["product"]["id"], products().front()["id"]);
  EXPECT_TRUE(unknown["variant"].is_null());
}

TEST_F(ShowcaseBackendTest, ABatchRequestMakesItsProjectUnderItsRequestIdOnce) {
  // The request id becomes the project id and the prefix of its slide ids, so a client can find
  // its project again by the id it chose.
  const Json request = {{"request_id", "batch-setup-01"}, {"batch_mode", true}, {"scene", "Desk"}};
  const Json made = send("POST", "/projects", request);
  EXPECT_EQ(made["id"], "batch-setup-01");
  EXPECT_EQ(made["batch_mode"], true);
  EXPECT_EQ(made["slides"][0]["id"], "batch-setup-01-slide-1");
  // Repeated, even with other settings, it answers the stored project and makes none.
  clock_.advance(std::chrono::milliseconds(1));
  const Json again = send("POST", "/projects", {{"request_id", "batch-setup-01"}, {"batch_mode", true}, {"scene", "Park"}});
  // Equality with the first reply covers the scene too, which stays "Desk" although the repeat
  // sent "Park". The count is five: four seeded and one made.
  EXPECT_EQ(again, made);
  EXPECT_EQ(get("/projects").size(), 5u);

  // Without batch mode, or with an id that is no text, the request id names nothing.
  struct Case {
    const char* name;
    Json body;
  };
  // The first two cases reuse an id that is already stored. They must still get a project of their
  // own with an id from the clock, and not the stored batch project.
  for (const Case& c : {Case{"not batch", {{"request_id", "batch-setup-01"}}},
                        Case{"batch false", {{"request_id", "batch-setup-01"}, {"batch_mode", false}}},
                        Case{"numeric id", {{"request_id", 7}, {"batch_mode", true}}},
                        Case{"empty id", {{"request_id", ""}, {"batch_mode", true}}}}) {
    SCOPED_TRACE(c.name);
    clock_.advance(std::chrono::milliseconds(1));
    const Json other = send("POST", "/projects", c.body);
    EXPECT_TRUE(other["id"].get<std::string>().starts_with("showcase-"));
    EXPECT_FALSE(other.contains("batch_mode"));
  }
}

TEST_F(ShowcaseBackendTest, ProjectAndSlideEdits) {
  // Read as a number before the clock moves, so the check below compares with the seeded time.
  const double seededUpdated = stored(2)["updated"].get<double>();
  clock_.advance(std::chrono::seconds(10));
  // A body that is no map changes nothing, not even `updated`.
  EXPECT_EQ(send("PATCH", "/projects/showcase-tote", Json("x"))["updated"], seededUpdated);

  // The request id and the guard steer the write and are not part of the slide, so they must be
  // taken out before the fields are merged in.
  const Json patched = send("PATCH", "/projects/showcase-tote/slides/showcase-tote-slide-2",
                            {{"approved", true}, {"request_id", "r1"}, {"_guard", {{"revision", 1}}}});
  const Json& slide = patched["slides"][1];
  EXPECT_EQ(slide["approved"], true);
  EXPECT_FALSE(slide.contains("request_id"));
  EXPECT_FALSE(slide.contains("_guard"));
  EXPECT_EQ(patched["slides"][0]["approved"], false);
  // The seed time plus the ten seconds advanced above. The slide edit sets the project's time but
  // leaves its revision at 1.
  EXPECT_DOUBLE_EQ(patched["updated"].get<double>(), 1'800'000'010.0);
  EXPECT_EQ(patched["revision"], 1);

  // Values are treated by key: a null caption is stored as null, a slides value that is no list is
  // passed over and the four slides stay, and the name in the same body is still applied.
  Json edit = {{"caption", nullptr}, {"slides", "not a list"}, {"name", "Tote"}};
  const Json project = send("PATCH", "/projects/showcase-tote", edit);
  EXPECT_TRUE(project["caption"].is_null());
  EXPECT_EQ(project["slides"].size(), 4u);
  EXPECT_EQ(project["name"], "Tote");

  // The stamp is made from the project as it is now. Sending it back approves the whole set,
  // including the fourth slide that no edit has touched.
  const Json current = demoPhotoStamp(get("/projects/showcase-tote"));
  EXPECT_EQ(send("POST", "/projects/showcase-tote/batch-review", Json{{"photos", current}})["slides"][3]["approved"],
            true);
}

// A photo's Regenerate names its slide: the waiting fourth photo must not be filled nor the review
// moved there, and the named photo is made again from another example of its product.
TEST_F(ShowcaseBackendTest, GenerateNamingItsSlidesLeavesTheOthersAlone) {
  // The named slide already has a finished photo, so naming it is what makes it again. Its old
  // photo moves to the history and its approval is dropped, since nobody has approved the new one.
  const Json one = send("POST", "/projects/showcase-morning-hydration/generate",
                        Json{{"slide_ids", Json::array({"showcase-hydration-slide-1"})}});
  EXPECT_EQ(one["slides"][0]["status"], "complete");
  EXPECT_NE(one["slides"][0]["asset"], "assets/overlay_examples/pour-drink.jpg");
  EXPECT_EQ(one["slides"][0]["history"], Json::array({"assets/overlay_examples/pour-drink.jpg"}));
  EXPECT_EQ(one["slides"][0]["approved"], false);
  EXPECT_EQ(one["slides"][3]["status"], "running");
  EXPECT_TRUE(one["slides"][3]["asset"].is_null());
  EXPECT_EQ(one["slides"][1], get("/projects/showcase-morning-hydration")["slides"][1]) << "another photo changed";
}

TEST_F(ShowcaseBackendTest, WorkFinishesAtOnce) {
  // Without slide ids only the missing photo is made: the fourth slide is completed, and the
  // finished first one keeps its asset.
  const Json generated = send("POST", "/projects/showcase-morning-hydration/generate");
  const Json& last = generated["slides"][3];
  EXPECT_EQ(last["status"], "complete");
  EXPECT_EQ(last["grid_version"], 1);
  EXPECT_EQ(generated["slides"][0]["asset"], "assets/overlay_examples/pour-drink.jpg");  // kept


  EXPECT_EQ(send("POST", "/projects/showcase-tote/scenarios/plan")["scenario_plan"], (Json{{"status", "complete"}}));
  EXPECT_EQ(send("POST", "/projects/showcase-tote/references/analyze")["reference_analysis"]["status"], "complete");
  // The caption reply carries the title, the caption and the changed project together, and the
  // copy inside the project has to agree with the one beside it.
  const Json caption = send("POST", "/projects/showcase-tote/caption");
  EXPECT_EQ(caption["title"], "Wait until you see how clean this everyday setup looks?");
  EXPECT_EQ(caption["project"]["caption"], caption["caption"]);
  EXPECT_EQ(caption["project"]["caption_status"], "complete");
  EXPECT_EQ(send("POST", "/projects/showcase-tote/caption/generate")["project"]["caption"]["title"],
            "Wait until you see how clean this everyday setup looks?");
  // Planning overlays answers with the project record itself and not with a task.
  EXPECT_EQ(send("POST", "/projects/showcase-tote/overlays/plan")["id"], "showcase-tote");
}

// Photos picture the slideshow's product: made with the project, made where one was missing, added
// later or made again. A bundle of the drink is the drink; the tote has one example only.
TEST_F(ShowcaseBackendTest, PhotosPictureTheSlideshowsProduct) {
  // The example list is grouped by product: positions 0 to 3 show the drink, 4 and 5 the camera
  // and 6 the tote.
  const std::set<std::string> drink = {kShowcaseExampleImages[0], kShowcaseExampleImages[1], kShowcaseExampleImages[2],
                                       kShowcaseExampleImages[3]};
  const std::set<std::string> camera = {kShowcaseExampleImages[4], kShowcaseExampleImages[5]};
  const std::set<std::string> tote = {kShowcaseExampleImages[6]};
  // Slides without a photo are skipped, so the length of the result also tells how many slides are
  // filled.
  auto assets = [](const Json& project) {
    std::vector<std::string> out;
    for (const Json& slide : project["slides"])
      if (slide["asset"].is_string()) out.push_back(slide["asset"].get<std::string>());
    return out;
  };
  struct Case {
    const char* product;
    const std::set<std::string>* examples;
  };
  for (const Case& c : {Case{"prod-berry-protein-mix", &drink}, Case{"prod-pocket-vlog-camera", &camera},
                        Case{"prod-everyday-canvas-tote", &tote}, Case{"prod-morning-hydration-bundle", &drink}}) {
    SCOPED_TRACE(c.product);
    // Each round creates a project, and the step keeps their ids apart.
    clock_.advance(std::chrono::milliseconds(1));
    const Json made = send("POST", "/projects", {{"product_id", c.product}});
    for (const std::string& asset : assets(made)) EXPECT_TRUE(c.examples->contains(asset)) << asset;
    const std::string path = "/projects/" + made["id"].get<std::string>();
    send("POST", path + "/additional-photos", Json{{"request_id", "more"}, {"count", 2}});
    const Json grown = send("POST", path + "/generate");
    // Five slides come with the project and two are added. All seven have a photo only because the
    // generate call filled the two that were waiting.
    ASSERT_EQ(assets(grown).size(), 7u);
    for (const std::string& asset : assets(grown)) EXPECT_TRUE(c.examples->contains(asset)) << asset;
    // Made again: another example when the product has one, the earlier photo in the history.
    const std::string first = grown["slides"][0]["asset"];
    const Json again = send("POST", path + "/generate", Json{{"slide_ids", Json::array({grown["slides"][0]["id"]})}});
    const std::string fresh = again["slides"][0]["asset"];
    EXPECT_TRUE(c.examples->contains(fresh)) << fresh;
    // Checks both directions at once. With one example, as for the tote, the photo has to stay the
    // same; with several it has to change.
    EXPECT_EQ(fresh == first, c.examples->size() == 1) << first << " -> " << fresh;
    EXPECT_EQ(again["slides"][0]["history"].back(), first);
  }
  // The seeded hydration bundle's waiting photo is the drink example it does not show yet, not a
  // copy of its first photo.
  const Json filled = send("POST", "/projects/showcase-morning-hydration/generate",
                           Json{{"slide_ids", Json::array({"showcase-hydration-slide-4"})}});
  EXPECT_EQ(filled["slides"][3]["asset"], "assets/overlay_examples/bundle-intro.jpg");
}

// The post copy sheet's two writes: the caption answers the project; the hashtag settings keep what
// a save sends, starting from the demo's two tags.
TEST_F(ShowcaseBackendTest, CaptionSavesAndHashtagSettingsAreKept) {
  // The expected caption only accompanies the write. The stored caption must hold just the title
  // and the description.
  const Json saved = send("PATCH", "/projects/showcase-tote/caption",
                          {{"title", "Carry it all"}, {"description", "Roomy. #tote"},
                           {"expected_caption", {{"title", "old"}, {"description", "old"}}}});
  EXPECT_EQ(saved["id"], "showcase-tote");
  EXPECT_EQ(saved["caption"], (Json{{"title", "Carry it all"}, {"description", "Roomy. #tote"}}));
  EXPECT_EQ(get("/projects/showcase-tote")["caption"]["title"], "Carry it all");

  EXPECT_EQ(get("/caption/settings")["custom_tags"], Json::array({"#tiktokshopfinds", "#dailyessentials"}));
  EXPECT_EQ(get("/caption/settings")["tag_bank"], Json::array());
  // The two lists sent replace the old ones whole: the demo's two tags are gone and "#fyp" stands
  // alone. The reply holds these two keys and nothing else.
  const Json kept = send("PATCH", "/caption/settings",
                         {{"custom_tags", Json::array({"#fyp"})}, {"tag_bank", Json::array({"#fyp", "#viral"})}});
  EXPECT_EQ(kept, (Json{{"custom_tags", Json::array({"#fyp"})}, {"tag_bank", Json::array({"#fyp", "#viral"})}}));
  EXPECT_EQ(get("/caption/settings")["custom_tags"], Json::array({"#fyp"}));
  send("PATCH", "/caption/settings", {{"custom_tags", "not a list"}});
  EXPECT_EQ(get("/caption/settings")["custom_tags"], Json::array({"#fyp"})) << "a value that is not a list is ignored";
}

TEST_F(ShowcaseBackendTest, DraftSavesCountRevisions) {
  // The second entry names a slide of the camera project. Posted to the tote it must be passed
  // over without failing the write, and the first entry is still stored.
  const Json drafts = {{"drafts", Json::array({{{"slide_id", "showcase-tote-slide-1"}, {"layers", Json::array()}},
                                               {{"slide_id", "showcase-pocket-vlog-camera-slide-1"}}})}};
  send("POST", "/projects/showcase-tote/overlays/drafts", drafts);
  const Json tote = send("POST", "/projects/showcase-tote/overlays/drafts", drafts);
  const Json& saved = tote["slides"][0]["overlay_draft"];
  // The entry gave no source photo, so the slide's own asset is filled in. Without it the draft
  // could not be matched to the photo it belongs to.
  EXPECT_EQ(saved["source_asset"], "assets/overlay_examples/detail-tote.jpg");
  // The tote had no draft, so the first save makes revision 1 and the second, with the same
  // content, revision 2.
  EXPECT_EQ(saved["revision"], 2);
  EXPECT_EQ(saved["layers"], Json::array());
  // The editor takes the stored draft as the slide's current one.
  EXPECT_TRUE(currentOverlayDraft(tote["slides"][0]).is_object());
  EXPECT_FALSE(tote["slides"][1].contains("overlay_draft"));

  // The camera's slide is seeded with a draft at revision 1, so two saves bring it to 3. A source
  // photo sent with the entry is kept as it is.
  const Json one = {{"drafts", Json::array({{{"slide_id", "showcase-pocket-vlog-camera-slide-1"},
                                             {"source_asset", "assets/x.png"}}})}};
  send("POST", "/projects/showcase-pocket-vlog-camera/overlays/drafts", one);
  const Json camera = send("POST", "/projects/showcase-pocket-vlog-camera/overlays/drafts", one);
  EXPECT_EQ(camera["slides"][0]["overlay_draft"]["revision"], 3);
  EXPECT_EQ(camera["slides"][0]["overlay_draft"]["source_asset"], "assets/x.png");

  // A write's request id and layout job mark every entry it carries, so the writer knows its own drafts.
  const Json marked = send("POST", "/projects/showcase-tote/overlays/drafts",
                           {{"request_id", "draft-run-1"}, {"layout_job", "seed-1"}, {"drafts", drafts["drafts"]}});
  // Both marks are sent once at the top level of the body and have to be copied into the entry.
  // This is the tote's third save, hence revision 3 below.
  EXPECT_EQ(marked["slides"][0]["overlay_draft"]["request_id"], "draft-run-1");
  EXPECT_EQ(marked["slides"][0]["overlay_draft"]["layout_job"], "seed-1");
  EXPECT_EQ(get("/projects/showcase-tote")["slides"][0]["overlay_draft"]["revision"], 3);

  // A drafts value that is no list fails and changes nothing.
  EXPECT_THROW(send("POST", "/projects/showcase-tote/overlays/drafts", {{"drafts", "x"}}), FormatException);
  EXPECT_EQ(get("/projects/showcase-tote")["slides"][0]["overlay_draft"]["revision"], 3);
}

TEST_F(ShowcaseBackendTest, ArchiveAndRestoreMoveBetweenLists) {
  // The reply is a bare flag without the project, so the lists have to be read again to see the
  // move.
  EXPECT_EQ(send("POST", "/projects/showcase-tote/archive"), (Json{{"ok", true}}));
  const ShowcaseQuery archived{{"archived", "1"}};
  EXPECT_EQ(get("/projects").size(), 3u);
  // The tote comes before the project that was archived from the start.
  EXPECT_EQ(ids(get("/projects", archived)), (std::vector<std::string>{"showcase-tote", "showcase-draft-drink"}));
  EXPECT_EQ(send("POST", "/projects/showcase-draft-drink/restore"), (Json{{"ok", true}}));
  EXPECT_EQ(ids(get("/projects", archived)), std::vector<std::string>{"showcase-tote"});
  EXPECT_EQ(get("/projects").size(), 4u);
  // With the tote gone, three projects stay active and the restored one joins them in last place,
  // at index 3.
  EXPECT_EQ(get("/projects")[3]["id"], "showcase-draft-drink");
}

TEST_F(ShowcaseBackendTest, SampleExportOfTheFirstProject) {
  // Asked for twice, three seconds apart, the sample keeps its id, but its creation time follows
  // the clock and moves by 3000 milliseconds. It is worked out from the time of the call, not
  // fixed at seeding.
  const Json first = demo().sampleExports();
  clock_.advance(std::chrono::seconds(3));
  const Json second = demo().sampleExports();
  ASSERT_EQ(first.size(), 1u);
  const Json& record = first[0];
  EXPECT_EQ(record["id"], second[0]["id"]);
  EXPECT_EQ(second[0]["created"].get<std::int64_t>() - record["created"].get<std::int64_t>(), 3000);
  // In milliseconds, unlike the project times, which are in seconds. The export is dated 25
  // minutes before now: 25 × 60 × 1000 = 1,500,000.
  EXPECT_EQ(record["created"], 1'800'000'000'000 - 1'500'000);
  EXPECT_EQ(record["project_id"], "showcase-berry-protein-mix");
  // One numbered file for each of the five slides, in slide order.
  EXPECT_EQ(record["files"], (Json{"01.png", "02.png", "03.png", "04.png", "05.png"}));
  EXPECT_EQ(record["slide_ids"][4], "showcase-berry-protein-mix-slide-5");
  // The last slide's layer has a line break between "on" and "TikTok Shop", while the export's
  // text is one line with a space there.
  EXPECT_EQ(record["text"],
            "25g clean protein per scoop. Smooth mixability in cold water. Transparent daily nutrition facts. "
            "Zero chalky aftertaste. Grab yours on TikTok Shop.");
  // The description has to come without hashtags.
  EXPECT_EQ(record["description"].get<std::string>().find('#'), std::string::npos);
  EXPECT_EQ(record["title"], stored(0)["caption"]["title"]);
}

// The process-wide demo answers a client through its hooks, without any network.
TEST(ShowcaseBackendInstall, AnswersThroughTheClientHooks) {
  auto api = KorvelApi::create();
  installShowcaseBackend(*api);
  EXPECT_EQ(runTask(api->get("/health"))["mode"], "showcase");
  EXPECT_EQ(runTask(api->get("/projects", KorvelQuery{{"archived", "1"}})).size(), 1u);
  EXPECT_EQ(runTask(api->post("/scenarios", {{"count", 12}}))["shots"].size(), 7u);
  const QByteArray bytes = runTask(api->bytes("/assets/assets/overlay_examples/held-drink.jpg"));
  // Loads the same picture through the client and directly from the instance, under two spellings,
  // and both have to give the same bytes.
  EXPECT_EQ(bytes, runTask(KorvelShowcaseBackend::instance().assetBytes("overlay_examples/held-drink.jpg")));
  EXPECT_FALSE(bytes.isEmpty());
}


// The review's follow-up routes answer with the project record (or the copy) and keep what they
// were sent, so the review shows the saved result.
TEST_F(ShowcaseBackendTest, FollowUpRoutesKeepWhatTheyWereSent) {
  const std::string p = "/projects/showcase-berry-protein-mix";
  const Json before = get(p);
  const std::string first = before["slides"][0]["id"], second = before["slides"][1]["id"];
  // The order lists all five slide ids with the first two swapped. Other fields in the same body,
  // such as allow_hands, are stored along with it.
  const Json moved = send("PATCH", p, Json{{"order", {second, first, before["slides"][2]["id"], before["slides"][3]["id"],
                                                       before["slides"][4]["id"]}},
                                           {"allow_hands", true}});
  EXPECT_EQ(moved["slides"][0]["id"], second);
  EXPECT_EQ(moved["allow_hands"], true);
  // An order that does not name all the slides is refused, since the slides left out would have no
  // place.
  EXPECT_THROW(send("PATCH", p, Json{{"order", {first}}}), ApiException);

  EXPECT_EQ(send("POST", p + "/queue", Json{{"paused", true}})["queue_paused"], true);
  EXPECT_EQ(send("POST", p + "/queue", Json{{"paused", false}})["queue_paused"], false);

  const Json grown = send("POST", p + "/additional-photos", Json{{"request_id", "r1"}, {"count", 2}, {"prompt", "Lid"}});
  ASSERT_EQ(grown["slides"].size(), 7u);
  // The batch is reported complete as soon as its slides exist, although the slides themselves are
  // only queued. Their photos come with a later generate call.
  EXPECT_EQ(grown["slides"][6]["status"], "queued");
  const Json batch = grown["additional_batches"]["r1"];
  EXPECT_EQ(batch["status"], "complete");
  EXPECT_EQ(batch["slide_ids"], (Json{grown["slides"][5]["id"], grown["slides"][6]["id"]}));
  // The same request id again adds nothing: seven slides stay seven, so a client can repeat the
  // call after a lost reply.
  EXPECT_EQ(send("POST", p + "/additional-photos", Json{{"request_id", "r1"}, {"count", 2}})["slides"].size(), 7u);

  // The copy is a project of its own with all seven slides queued again. It takes over the prompts
  // in the current order, so its first prompt is that of the slide moved to the front.
  const Json copy = send("POST", p + "/regenerate-copy", Json{{"request_id", "r2"}});
  EXPECT_NE(copy["id"], before["id"]);
  EXPECT_EQ(copy["slides"].size(), 7u);
  EXPECT_EQ(copy["slides"][0]["status"], "queued");
  EXPECT_EQ(copy["slides"][0]["prompt"], moved["slides"][0]["prompt"]);
  // Repeating the request id answers the copy made before and does not make a second one.
  EXPECT_EQ(send("POST", p + "/regenerate-copy", Json{{"request_id", "r2"}})["id"], copy["id"]);
  EXPECT_EQ(get("/projects/" + copy["id"].get<std::string>())["id"], copy["id"]);

  // A regenerated photo keeps the one it replaced; restoring swaps them back.
  const Json slide = get(p)["slides"][0];
  // The history is written through a slide edit, which gives the restore one known entry to work
  // with.
  Json history = Json::array({"assets/overlay_examples/pour-drink.jpg"});
  send("PATCH", p + "/slides/" + slide["id"].get<std::string>(), Json{{"history", history}});
  const Json restored = send("POST", p + "/slides/" + slide["id"].get<std::string>() + "/restore", Json{{"history_index", 0}});
  EXPECT_EQ(restored["slides"][0]["asset"], "assets/overlay_examples/pour-drink.jpg");
  // The photo that was showing takes the place of the restored one, so the history still has one
  // entry and the step can be undone.
  EXPECT_EQ(restored["slides"][0]["history"], Json::array({slide["asset"]}));
  // With one entry in the history only index 0 exists, so 3 is refused.
  EXPECT_THROW(send("POST", p + "/slides/" + slide["id"].get<std::string>() + "/restore", Json{{"history_index", 3}}),
               ApiException);

}

// A batch approval names the photos shown now: a stale stamp, an unfinished set or a slideshow
// outside the batch is refused and nothing is written; the current stamp is stored.
TEST_F(ShowcaseBackendTest, BatchApprovalStoresOnlyTheCurrentStamp) {
  const std::string tote = "/projects/showcase-tote";
  const std::string refused =
      "The photos changed or are still processing. Review the current photos before approving them.";
  const Json current = demoPhotoStamp(get(tote));
  ASSERT_EQ(current.size(), 4u);
  // In each entry of the stamp position 1 is the asset. Changing it for the second slide alone
  // leaves the length right, so only a comparison of the content can refuse it.
  Json stale = current;
  stale[1][1] = "assets/overlay_examples/older.jpg";
  struct Case {
    const char* name;
    std::string path;
    Json photos;
  } cases[] = {
      {"a stale stamp", tote, stale},
      {"no stamp", tote, nullptr},
      {"not a batch slideshow", "/projects/showcase-morning-hydration",
       demoPhotoStamp(get("/projects/showcase-morning-hydration"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read again for each case, because the cases name different projects.
    const Json before = get(c.path);
    try {
      send("POST", c.path + "/batch-review", Json{{"photos", c.photos}});
      ADD_FAILURE() << "accepted";
    } catch (const ApiException& e) {
      EXPECT_EQ(e.message(), refused);
    }
    // Compares the whole record as text, so an approval, a stored stamp or a new update time would
    // all show.
    EXPECT_EQ(writeJson(get(c.path)), writeJson(before));
  }
  // The stamp taken at the start still fits, because the refused calls above changed nothing.
  const Json approved = send("POST", tote + "/batch-review", Json{{"photos", current}});
  EXPECT_EQ(approved["batch_review"], current);
  for (const Json& slide : approved["slides"]) EXPECT_EQ(slide["approved"], true);
}

}  // namespace korvel

namespace korvel {

TEST_F(ShowcaseBackendTest, TaskCompletionStoresTheMarkedWorkAndAnswersTheProject) {
  const std::string path = "/projects/showcase-tote/task-completion";
  const Json marked = send("POST", path, {{"complete", true}, {"reason", "manual"}, {"work_ids", {"w2", "w1", "w2"}}});
  EXPECT_EQ(marked["id"], "showcase-tote");
  // The ids sent as w2, w1, w2 are stored sorted and without the repeat, with "initial" added in
  // front.
  EXPECT_EQ(marked["task_completion"]["completed_work_ids"], (Json{"initial", "w1", "w2"}));
  EXPECT_EQ(get("/projects/showcase-tote")["task_completion"], marked["task_completion"]);
  // Anything but a completion stores nothing.
  EXPECT_EQ(send("POST", "/projects/showcase-morning-hydration/task-completion", {{"complete", false}}), (Json{{"ok", true}}));
  EXPECT_TRUE(get("/projects/showcase-morning-hydration")["task_completion"].is_null());
}

}  // namespace korvel
