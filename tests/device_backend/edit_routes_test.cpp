/*
 * Sends edits to the device library through the same client calls a screen would use, and checks
 * the reply, the live project and the stored state. Each test prepares the project in memory,
 * sends a request, and for a refusal compares the exact message and then the project with a copy
 * taken before. Many requests name the photo, revision or reference list the sender last saw, and
 * must be refused once that has moved on. Edits that wait for a download or an image decode are
 * held halfway, so that the project can change before their second check. Process-wide hooks
 * replace the slow steps and are cleared after each test.
 */
#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/http_client.h"
#include "base/completer.h"
#include "base/json_values.h"
#include "device_backend/device_routes.h"
#include "device_backend/mobile_korvel.h"
#include "overlay/model/photo_callout.h"
#include "overlay/model/slide_overlay.h"
#include "runtime/short_lived_worker.h"
#include "store/device_store.h"

#include "device_backend/scripted_job_steps.h"
#include "support/async.h"
#include "support/fake_http_server.h"
#include "support/memory_platform.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace korvel {
namespace {

using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::PendingTask;
using testing::runTask;
using testing::TestCertificate;

// The edit routes through a client whose local store is the library, on a real store, over one
// project of three slides; listing photos come from a loopback HTTPS host.
class EditRoutesTest : public ::testing::Test {
 public:
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir dir;
  // Issued for the host name in the photo URLs and declared before the server, which takes it in
  // its initialiser.
  TestCertificate certificate = TestCertificate::issuedFor({"photos.test"});
  // The server's handler reads this for each request, so a test can change the reply by setting it
  // before the edit is sent.
  FakeResponse photoReply;
  FakeHttpServer photos{[this](const FakeRequest&) { return photoReply; }, certificate};
  std::shared_ptr<MobileKorvel> library;
  std::shared_ptr<KorvelApi> api = KorvelApi::create();

  void SetUp() override {
    photoReply.headers.emplace_back("Content-Type", "image/png");
    photoReply.body = testing::smallPng();
    HttpClientOptions options;
    options.trustedRootPem = certificate.authorityPem;
    // Connections are sent to the loopback port, while the URL keeps the name photos.test, the one
    // the certificate was issued for.
    options.connectTo = {"::127.0.0.1:" + std::to_string(photos.port())};
    MobileKorvel::resetForTests();
    MobileKorvel::setContextHttpClient(HttpClient::create(options));
    library = runTask(MobileKorvel::open(dir.path(), Json::object()));
    library->referenceHosts = {"photos.test"};
    library->credentials = Json{{"gemini", "test-key"}};
    library->jobSteps = nullptr;
    // From here on the client's requests are answered by this library. TearDown has to drop this
    // reference as well as the fixture's own.
    api->localStore = library;
    // Both photos of s1 get files, but assets/p1/ref.png, which the project names as its
    // reference, is left out. The tests that need it write it themselves, and one first checks the
    // refusal without it.
    writeAsset("assets/p1/a.png");
    writeAsset("assets/p1/b.png");
    // The slides cover three cases: s1 has a current photo, an earlier one and an approval; s2 has
    // a photo without history; s3 is a draft with no photo. The low updated value lets a test see
    // that a save raised it.
    library->storeProject(
        "p1", Json{{"id", "p1"},
                   {"name", "Mug"},
                   {"product", {{"title", "Mug"}, {"references", {"https://photos.test/front.png"}}}},
                   {"variant", {{"id", ""}, {"name", "As pictured in the listing"}}},
                   {"references", {"assets/p1/ref.png"}},
                   {"slides",
                    {Json{{"id", "s1"}, {"prompt", "Hold it"}, {"status", "complete"}, {"asset", "assets/p1/b.png"},
                          {"history", {"assets/p1/a.png"}}, {"approved", true}},
                     Json{{"id", "s2"}, {"prompt", "Pour it"}, {"status", "complete"}, {"asset", "assets/p1/a.png"}},
                     Json{{"id", "s3"}, {"prompt", "Store it"}, {"status", "draft"}}}},
                   {"updated", 1.0}});
    // Puts the project on disk before the test starts, so stored() has a state to compare with
    // even when the first edit is refused.
    runTask(library->persist());
  }

  // The library references go before the reset. The rules, decoder and probe are set for the whole
  // process, so one left behind would reach the next test, perhaps with captures that no longer
  // exist.
  void TearDown() override {
    api->localStore.reset();
    library.reset();
    MobileKorvel::resetForTests();
    device_routes::setBatchPhotoRules({});
    device_routes::setTextSaveDecoder({});
    setShortLivedWorkerProbe({});
  }

  void writeAsset(const std::string& path) {
    const QString file = dir.path() + "/" + QString::fromStdString(path);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(testing::smallPng());
  }

  Json send(const std::string& method, const std::string& path, Json body) {
    return runTask(api->write(method, path, std::move(body)));
  }
  // Gives the message of the refusal, or "accepted", so that a comparison with the expected text
  // fails legibly when the edit went through. Exceptions of other types are not caught and fail
  // the test.
  std::string refusal(const std::string& method, const std::string& path, Json body) {
    try {
      runTask(api->write(method, path, std::move(body)));
      return "accepted";
    } catch (const ApiException& e) {
      return e.message();
    }
  }
  // A live reference to the library's record: writing through it prepares a state without using a
  // route or saving it. Ask for it again after the project was replaced or removed, and copy it to
  // keep an earlier state.
  Json& project() { return library->project("p1"); }
  // Reads the store from disk at each call, so it shows what was saved rather than what the
  // library holds in memory.
  Json stored() const { return readKorvelState(dir.path()); }
};

TEST_F(EditRoutesTest, ProjectEditsCheckOrderAndLimitAndChangeNothingWhenRefused) {
  struct Case {
    const char* name;
    Json body;
    std::string shown;
  };
  // An order must name s1, s2 and s3 exactly once each: the first row has the right length but
  // repeats s1 and lacks s2. The limit must be a JSON integer, so 1.0 is refused although its
  // value lies in the range.
  const Case refused[] = {
      {"an id twice", Json{{"order", {"s1", "s1", "s3"}}}, "Include every slide once."},
      {"an unknown id", Json{{"order", {"s1", "s2", "s9"}}}, "Include every slide once."},
      {"too few", Json{{"order", {"s1", "s2"}}}, "Include every slide once."},
      {"limit 0", Json{{"max_image_requests", 0}}, "Choose an image-request limit between 1 and 500."},
      {"limit 501", Json{{"max_image_requests", 501}}, "Choose an image-request limit between 1 and 500."},
      {"limit 1.0", Json{{"max_image_requests", 1.0}}, "Choose an image-request limit between 1 and 500."},
      {"hands as text", Json{{"allow_hands", "yes"}}, "Invalid hands preference."},
      {"another provider", Json{{"image_provider", "dall-e"}}, "Choose Gemini for image generation."},
  };
  // A real copy is needed; a reference would change along with the project and make the
  // comparisons below pass regardless.
  const Json before = MobileKorvel::copy(project());
  for (const Case& c : refused) {
    EXPECT_EQ(refusal("PATCH", "/projects/p1", c.body), c.shown) << c.name;
    EXPECT_TRUE(korvelJsonValuesEqual(project(), before)) << c.name;
  }
  // Both ends of the range are accepted, against the refused 0 and 501 above.
  for (int limit : {1, 500}) EXPECT_EQ(send("PATCH", "/projects/p1", Json{{"max_image_requests", limit}})["max_image_requests"], limit);
  // Clearing wins when the same edit also sends a limit, so 5 is dropped and null remains.
  EXPECT_TRUE(send("PATCH", "/projects/p1", Json{{"clear_request_limit", true}, {"max_image_requests", 5}})["max_image_requests"].is_null());

  // A partial edit may carry several fields; the new order and the new name must arrive together.
  const Json reordered = send("PATCH", "/projects/p1", Json{{"order", {"s3", "s1", "s2"}}, {"name", "Big mug"}});
  EXPECT_EQ(reordered["slides"][0]["id"], "s3");
  EXPECT_EQ(reordered["name"], "Big mug");
  EXPECT_EQ(reordered["scene_first"], false);
  EXPECT_EQ(stored()["projects"]["p1"]["slides"][0]["id"], "s3");

  // One queued slide is enough to block a change of product facts. After the reorder, index 0 is
  // s3.
  project()["slides"][0]["status"] = "queued";
  EXPECT_EQ(refusal("PATCH", "/projects/p1", Json{{"product_facts", "New"}}),
            "Wait for image generation before changing product facts or slide order.");
}

TEST_F(EditRoutesTest, ANewPromptWithdrawsApprovalUnlessTheEditApprovesAgain) {
  struct Case {
    const char* name;
    Json body;
    bool approved;
  };
  const Case cases[] = {
      {"same prompt", Json{{"prompt", "Hold it"}}, true},
      {"new prompt", Json{{"prompt", "Shake it"}}, false},
      {"new prompt approved", Json{{"prompt", "Stir it"}, {"approved", true}}, true},
  };
  // The rows share one slide and must keep their order: the prompt is still "Hold it" for the
  // first row, and the second row changes it. The approval is set again before each row so that
  // every row starts from an approved slide.
  for (const Case& c : cases) {
    project()["slides"][0]["approved"] = true;
    EXPECT_EQ(send("PATCH", "/projects/p1/slides/s1", c.body)["slides"][0]["approved"], c.approved) << c.name;
  }
  // The slide s3 has no asset, so there is nothing that could be approved.
  EXPECT_EQ(refusal("PATCH", "/projects/p1/slides/s3", Json{{"approved", true}}), "Generate an image before approving it.");
  EXPECT_EQ(refusal("PATCH", "/projects/p1/slides/nope", Json{{"title", "X"}}), "Slide not found.");
}

TEST_F(EditRoutesTest, AnApprovalOfAReplacedPhotoIsRefusedAndChangesNothing) {
  project()["slides"][0]["approved"] = false;
  const Json before = stored();
  // Stays empty if the edit is accepted, so the comparison with 409 fails in that case too.
  std::optional<int> status;
  try {
    // The sender saw a.png, but the slide now shows b.png, so the approval would be given to a
    // photo nobody looked at.
    runTask(api->write("PATCH", "/projects/p1/slides/s1", Json{{"approved", true}, {"expected_asset", "assets/p1/a.png"}}));
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), "The source photo changed. Review it before approving again.");
    status = e.statusCode();
  }
  EXPECT_EQ(status, 409);
  EXPECT_EQ(project()["slides"][0]["approved"], false);
  EXPECT_TRUE(korvelValuesEqual(stored(), before));

  const Json reply = send("PATCH", "/projects/p1/slides/s1", Json{{"approved", true}, {"expected_asset", "assets/p1/b.png"}});
  EXPECT_EQ(reply["slides"][0]["approved"], true);
  // The expected asset is a condition of the edit and must not be saved as a field of the slide.
  EXPECT_FALSE(reply["slides"][0].contains("expected_asset"));
}

TEST_F(EditRoutesTest, RestoringAnEarlierPhotoSwapsItWithTheCurrentOne) {
  // A finished review is put in place so that the null below proves the restore withdrew it: it
  // judged the photo that was swapped out.
  project()["quality_review"] = Json{{"status", "complete"}};
  // The history holds one photo, so 0 is its last valid index. The real number 0.0 is refused as
  // an index just as 1 is.
  EXPECT_EQ(refusal("POST", "/projects/p1/slides/s1/restore", Json{{"history_index", 0.0}}),
            "That image version is unavailable.");
  EXPECT_EQ(refusal("POST", "/projects/p1/slides/s1/restore", Json{{"history_index", 1}}),
            "That image version is unavailable.");
  const Json reply = send("POST", "/projects/p1/slides/s1/restore", Json{{"history_index", 0}});
  const Json& slide = reply["slides"][0];
  EXPECT_EQ(slide["asset"], "assets/p1/a.png");
  // The current photo takes the place of the restored one, so b.png moves into the history and
  // restoring index 0 again would bring it back.
  EXPECT_EQ(slide["history"], Json::array({"assets/p1/b.png"}));
  EXPECT_EQ(slide["approved"], false);
  EXPECT_TRUE(reply["quality_review"].is_null());
  EXPECT_EQ(stored()["projects"]["p1"]["slides"][0]["asset"], "assets/p1/a.png");

  // The index is valid here, but no such file was written. That case has its own message, apart
  // from that of a bad index.
  project()["slides"][1]["history"] = Json::array({"assets/p1/gone.png"});
  EXPECT_EQ(refusal("POST", "/projects/p1/slides/s2/restore", Json{{"history_index", 0}}),
            "Earlier image file is unavailable.");
}

TEST_F(EditRoutesTest, AHandEditedCaptionKeepsTheOldOneInTheHistory) {
  project()["caption"] = Json{{"title", "Old"}, {"description", "Old text #mug"}};
  project()["caption_status"] = "failed";
  // Saving the same words counts as accepting the caption: the failed status becomes complete, and
  // no history entry is made because nothing was replaced.
  const Json same = send("PATCH", "/projects/p1/caption", Json{{"title", "Old"}, {"description", "Old text #mug"}});
  EXPECT_EQ(same["caption_status"], "complete");
  EXPECT_FALSE(same.contains("caption_history"));
  const Json edited = send("PATCH", "/projects/p1/caption", Json{{"title", "  New  "}, {"description", "New text #mug"}});
  EXPECT_EQ(edited["caption"]["title"], "New");
  EXPECT_EQ(edited["caption"]["checked"], false);
  // The entry must equal the old caption exactly, so the earlier unchanged save may not have added
  // fields such as checked to it.
  EXPECT_EQ(edited["caption_history"], Json::array({Json{{"title", "Old"}, {"description", "Old text #mug"}}}));
  EXPECT_EQ(refusal("PATCH", "/projects/p1/caption", Json{{"title", ""}, {"description", "x"}}),
            "Title must contain 1–90 characters.");
}

TEST_F(EditRoutesTest, ABatchReviewOfOlderPhotosApprovesNothing) {
  project()["batch_mode"] = true;
  // Takes out the draft slide, which has no photo, so that the slides left to review are both
  // complete.
  project()["slides"].erase(2);
  project()["slides"][0]["approved"] = false;
  // Replaces the second rule with a simple stamp: a list of id and asset for each slide. The route
  // compares the stamp the reviewer sends with the one computed now.
  device_routes::setBatchPhotoRules({nullptr, [](const Json& p) {
                                       Json stamp = Json::array();
                                       for (const Json& s : p["slides"]) stamp.push_back(Json::array({s["id"], s["asset"]}));
                                       return stamp;
                                     }});
  // Differs from the current stamp in the photo of s1 alone, a.png instead of b.png; one outdated
  // photo refuses the whole review.
  const Json older = Json::array({Json::array({"s1", "assets/p1/a.png"}), Json::array({"s2", "assets/p1/a.png"})});
  EXPECT_EQ(refusal("POST", "/projects/p1/batch-review", Json{{"photos", older}}),
            "The photos changed or are still processing. Review the current photos before approving them.");
  EXPECT_EQ(project()["slides"][0]["approved"], false);
  const Json current = Json::array({Json::array({"s1", "assets/p1/b.png"}), Json::array({"s2", "assets/p1/a.png"})});
  const Json reply = send("POST", "/projects/p1/batch-review", Json{{"photos", current}});
  EXPECT_EQ(reply["slides"][0]["approved"], true);
  // The accepted stamp is kept with the project, which records the exact photos that were
  // approved.
  EXPECT_EQ(reply["batch_review"], current);
}

TEST_F(EditRoutesTest, AGenerateAcceptedDuringAReferenceDownloadFailsTheEdit) {
  photoReply.sendBodyBytes = 0;  // the head goes out; the body waits for the test
  // Changing the supporting references makes the edit download the listing photo. The task starts
  // here and is still waiting while the test goes on.
  PendingTask<Json> editing(api->write("PATCH", "/projects/p1", Json{{"supporting_references", Json::array()}}));
  // Turns the event loop until the server holds the reply. The bound of 400 turns makes a request
  // that never arrives end in the assertion below rather than in a hang.
  for (int turn = 0; turn < 400 && photos.heldReplies() == 0; ++turn) testing::spin(5);
  ASSERT_EQ(photos.heldReplies(), 1);
  ASSERT_FALSE(editing.done());
  const Json before = MobileKorvel::copy(project());

  const Json accepted = runTask(api->post("/projects/p1/generate", Json{{"request_id", "request-0009"}, {"slide_ids", {"s3"}}}));
  EXPECT_EQ(accepted["slides"][2]["status"], "queued");
  // Taken after the generate was accepted. The failed edit must leave this state, not the one
  // before it, or it would undo the queued slide.
  const Json queued = MobileKorvel::copy(project());

  // Sends the held body and ends the reply, so the edit resumes with a good download and has only
  // the queued generation to fail on.
  photos.feed(testing::smallPng(), true);
  ASSERT_TRUE(editing.waitDone());
  ASSERT_TRUE(editing.errorAs<ApiException>());
  EXPECT_EQ(editing.errorAs<ApiException>()->message(),
            "Generation started while references downloaded. Try again after it finishes.");
  EXPECT_TRUE(korvelJsonValuesEqual(project(), queued));
  EXPECT_EQ(project()["references"], before["references"]);
}


// ---- References and completion ----

TEST_F(EditRoutesTest, UseMainRefusesAMismatchAndLeavesAStalePlanWithOnlyItsReason) {
  // The capitals are part of the test: the mismatch must be found in the error text whatever its
  // case. A main photo of the wrong variant must not be used as the identity photo.
  project()["reference_analysis"] = Json{{"status", "failed"}, {"error", "The variant DOES NOT MATCH the listing."}};
  EXPECT_EQ(refusal("POST", "/projects/p1/references/use-main", Json::object()),
            "Recheck the selected product option before using its identity photo.");
  // Another failure does not block the step by itself. It passes the mismatch check and is refused
  // because ref.png is not on disk yet.
  project()["reference_analysis"] = Json{{"status", "failed"}, {"error", "No reply."}};
  EXPECT_EQ(refusal("POST", "/projects/p1/references/use-main", Json::object()),
            "The saved main product photo is unavailable. Reconnect to its source before continuing.");

  writeAsset("assets/p1/ref.png");
  // The plan gets shots and a fingerprint so that the comparison below can show both are gone: the
  // stale plan holds its status and reason and nothing else.
  project()["scenario_plan"] = Json{{"status", "complete"}, {"shots", Json::array()}, {"fingerprint", "f"}};
  const Json reply = send("POST", "/projects/p1/references/use-main", Json::object());
  EXPECT_EQ(reply["references"], Json::array({"assets/p1/ref.png"}));
  EXPECT_EQ(reply["reference_views"],
            Json::array({Json{{"path", "assets/p1/ref.png"}, {"role", "identity"}, {"source", "selected-product"}}}));
  EXPECT_EQ(reply["reference_analysis"]["fallback"], "main-product-photo");
  EXPECT_EQ(reply["scenario_plan"],
            (Json{{"status", "stale"},
                  {"error", "Reference recovery changed the available views. Prepare the shot plan when ready."}}));
  // Automatic views are switched off in the store too, so the choice of the main photo holds after
  // a restart.
  EXPECT_EQ(stored()["projects"]["p1"]["auto_reference_views"], false);
}

TEST_F(EditRoutesTest, AReferenceSelectionChecksWhatTheClientSawAndEachUploadsDigest) {
  writeAsset("assets/p1/ref.png");
  // The client claims to have seen old.png, while the project's reference is ref.png.
  const Json listing{{"inputs", {"https://photos.test/front.png"}}, {"expected_reference_paths", {"assets/p1/old.png"}}};
  try {
    runTask(api->post("/projects/p1/references/selection", listing));
    ADD_FAILURE() << "accepted";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), "References changed on another screen or device. Reopen reference selection.");
    EXPECT_EQ(e.statusCode(), 409);
  }
  // The check of what the client saw must come before the downloads; an outdated selection causes
  // no request at all.
  EXPECT_TRUE(photos.requests().empty());

  // A device photo stored under a name that is not its digest.
  const std::string upload = "assets/network/" + std::string(64, 'a') + ".png";
  // The bytes are a valid PNG, so the refusal can come only from the name: 64 letters a are not
  // the digest of this content.
  writeAsset(upload);
  const Json before = MobileKorvel::copy(project());
  EXPECT_EQ(refusal("POST", "/projects/p1/references/selection",
                    Json{{"inputs", {upload}}, {"expected_reference_paths", {"assets/p1/ref.png"}}}),
            "Selected reference checksum did not match. Upload it again.");
  EXPECT_TRUE(korvelJsonValuesEqual(project(), before));

  const Json reply = send("POST", "/projects/p1/references/selection",
                          Json{{"inputs", {"https://photos.test/front.png"}}, {"expected_reference_paths", {"assets/p1/ref.png"}}});
  // The kept reference and the new download are both candidates. The download does not become a
  // reference by being selected: the references still list ref.png alone.
  ASSERT_EQ(reply["reference_candidates"].size(), 2u);
  const std::string downloaded = reply["reference_candidates"][1]["path"].get<std::string>();
  EXPECT_TRUE(downloaded.starts_with("assets/network/"));
  EXPECT_EQ(reply["references"], Json::array({"assets/p1/ref.png"}));
  EXPECT_EQ(reply["auto_reference_views"], true);
}

TEST_F(EditRoutesTest, CompletionChecksItsWorkIdsAndReopeningReachesEveryVersion) {
  // One known piece of work that is not finished. The id gen-9 sent below is well formed but not
  // in this list, while bad/id is not a usable id; both get the same answer.
  project()["task_completion"] = Json{{"work_ids", {"gen-1"}}, {"completed_work_ids", Json::array()}};
  Json other = MobileKorvel::copy(project());
  other["id"] = "p1-copy";
  // This origin, the library's source id and the project id joined by a colon, is what makes the
  // copy a version of p1. The unrelated project has none and must stay untouched.
  other["_network_origin"] = library->sourceId() + ":p1";
  library->storeProject("p1-copy", other);
  library->storeProject("unrelated", Json{{"id", "unrelated"}, {"slides", Json::array()}});

  EXPECT_EQ(refusal("POST", "/projects/p1/task-completion", Json{{"complete", "yes"}}),
            "Choose whether this slideshow is complete.");
  EXPECT_EQ(refusal("POST", "/projects/p1/task-completion", Json{{"complete", true}, {"work_ids", {"gen-9"}}}),
            "This slideshow changed. Refresh its saved tasks before marking it complete.");
  EXPECT_EQ(refusal("POST", "/projects/p1/task-completion", Json{{"complete", true}, {"work_ids", {"bad/id"}}}),
            "This slideshow changed. Refresh its saved tasks before marking it complete.");

  // No work ids are sent, so all of the project's work is marked complete: the listed gen-1 and
  // the id initial.
  const Json done = send("POST", "/projects/p1/task-completion", Json{{"complete", true}});
  EXPECT_EQ(done["task_completion"]["completed_work_ids"], Json::array({"gen-1", "initial"}));
  EXPECT_EQ(library->project("p1-copy")["task_completion"]["completed_work_ids"], Json::array({"gen-1", "initial"}));

  // Reopening adds a new id instead of removing finished ones: work_ids becomes gen-1 and an id
  // beginning with manual-, which is not among the completed ids.
  const Json reopened = send("POST", "/projects/p1/task-completion", Json{{"complete", false}});
  const Json& ids = reopened["task_completion"]["work_ids"];
  ASSERT_EQ(ids.size(), 2u);
  const std::string manual = ids[1].get<std::string>();
  EXPECT_TRUE(manual.starts_with("manual-")) << manual;
  // The copy must get the same new id and the same time. Separate ids would make two versions of
  // one slideshow disagree about what is unfinished.
  EXPECT_EQ(stored()["projects"]["p1-copy"]["task_completion"]["work_ids"], ids);
  EXPECT_EQ(stored()["projects"]["p1-copy"]["updated"], reopened["updated"]);
  EXPECT_FALSE(library->project("unrelated").contains("task_completion"));
}

// ---- Draft save ----

TEST_F(EditRoutesTest, ADraftSaveChecksEveryDraftBeforeStoringAny) {
  // Builds one draft entry. The expected draft revision is the one the sender last loaded, with 0
  // for a slide that has no draft yet.
  auto draft = [](const char* slide, const char* asset, int expectedDraft) {
    return Json{{"slide_id", slide},
                {"source_asset", asset},
                {"expected_revision", 0},
                {"expected_draft_revision", expectedDraft},
                {"layers", Json::array({Json{{"text", "Big handle"}, {"x", 0.3}, {"y", 0.4}, {"width", 0.5}, {"size", 0.06}, {"rotation", 0}}})}};
  };
  Json many = Json::array();
  for (int i = 0; i < 21; ++i) many.push_back(draft("s1", "assets/p1/b.png", 0));
  struct Case {
    const char* name;
    Json body;
    std::string shown;
  };
  // In the last row the draft for s2 is good and comes first, and the one for s1 is outdated. The
  // project must still be unchanged, so a route that stored each draft as soon as it was checked
  // would fail here.
  const Case refused[] = {
      {"21 drafts", Json{{"request_id", "draft-0001"}, {"drafts", many}}, "Invalid text draft save."},
      {"two for one slide",
       Json{{"request_id", "draft-0001"}, {"drafts", {draft("s1", "assets/p1/b.png", 0), draft("s1", "assets/p1/b.png", 0)}}},
       "Invalid text draft save."},
      {"no request id", Json{{"drafts", {draft("s1", "assets/p1/b.png", 0)}}}, "Invalid text draft save."},
      {"an older photo", Json{{"request_id", "draft-0001"}, {"drafts", {draft("s1", "assets/p1/a.png", 0)}}},
       "The photo changed. Refresh before saving this text draft."},
      {"revision 2 against 3",
       Json{{"request_id", "draft-0001"}, {"drafts", {draft("s2", "assets/p1/a.png", 0), draft("s1", "assets/p1/b.png", 2)}}},
       "This text draft changed on another screen or device. Reopen it to load the latest edits."},
  };
  // Gives s1 a draft at revision 3, the number the last refused row and the accepted save below
  // are measured against.
  project()["slides"][0]["overlay_draft"] = Json{{"version", 1}, {"revision", 3}, {"base_revision", 0}};
  const Json before = MobileKorvel::copy(project());
  for (const Case& c : refused) {
    EXPECT_EQ(refusal("POST", "/projects/p1/overlays/drafts", c.body), c.shown) << c.name;
    EXPECT_TRUE(korvelJsonValuesEqual(project(), before)) << c.name;
  }

  Json layers = Json::array({Json{{"text", "Big handle"}, {"x", 0.3}, {"y", 0.4}, {"width", 0.5}, {"size", 0.06}, {"rotation", 0}}});
  const Json body{{"request_id", "draft-0002"}, {"drafts", {draft("s2", "assets/p1/a.png", 0), draft("s1", "assets/p1/b.png", 3)}}};
  const Json reply = send("POST", "/projects/p1/overlays/drafts", body);
  const Json& saved = reply["slides"][0]["overlay_draft"];
  // The save expected 3 and stores 4. The slide s2 had no draft, was saved with 0 and gets 1.
  EXPECT_EQ(saved["revision"], 4);
  EXPECT_EQ(saved["base_revision"], 0);
  EXPECT_EQ(saved["request_id"], "draft-0002");
  // The saved layers depend on the request id and the slide id as well as on the input, so the
  // expected value is built with the same two functions.
  EXPECT_EQ(saved["layers"], savedCalloutLayers(parseCallouts(layers, true), "draft-0002", "s1"));
  EXPECT_EQ(reply["slides"][1]["overlay_draft"]["revision"], 1);
  // A resend changes nothing.
  const Json again = send("POST", "/projects/p1/overlays/drafts", body);
  EXPECT_EQ(again["slides"][0]["overlay_draft"], saved);
  EXPECT_EQ(stored()["projects"]["p1"]["slides"][0]["overlay_draft"]["revision"], 4);
}

// ---- Text save ----

const char* const kPreview = "assets/network/1111111111111111111111111111111111111111111111111111111111111111.png";
// Written as 1080 by 1920, one row less than the photo's 1921.
const char* const kNarrowPreview =
    "assets/network/2222222222222222222222222222222222222222222222222222222222222222.png";
// Filled with the PNG signature followed by plain text, so it looks like a PNG at its start but
// has no image to decode.
const char* const kBrokenPreview =
    "assets/network/3333333333333333333333333333333333333333333333333333333333333333.png";

Json oneCallout() {
  return Json::array({Json{{"text", "Big handle"}, {"x", 0.3}, {"y", 0.4}, {"width", 0.5}, {"size", 0.06}, {"rotation", 0}}});
}

// A save that is right for a fresh s1: its current photo, and revision 0 because no text was saved
// yet. The refusal cases each change one part of it.
Json textSave(const char* requestId, Json layers, Json rendered) {
  return Json{{"request_id", requestId}, {"source_asset", "assets/p1/b.png"}, {"expected_revision", 0},
              {"layers", std::move(layers)},  {"rendered_asset", std::move(rendered)}};
}

// Stands in for the decoder and does not finish until the test completes hold. It then reports one
// size for both images, so the dimension check passes and a refusal must come from the check after
// the decode. The parameters are taken by value because the coroutine outlives the call that
// started it.
Task<device_routes::DecodedSizes> heldSizes(Completer<void> hold, QSize size) {
  Task<> waiting = hold.wait();
  co_await std::move(waiting);
  co_return device_routes::DecodedSizes{size, size};
}

// Adds real images to the edit fixture, since a text save compares the size of its preview with
// that of the photo. The photo of s1 is replaced by one of 1080 by 1921, which the small PNG from
// the base SetUp could not serve for.
class TextSaveTest : public EditRoutesTest {
 public:
  void SetUp() override {
    EditRoutesTest::SetUp();
    writeImage("assets/p1/b.png", 1080, 1921);
    writeImage(kPreview, 1080, 1921);
    writeImage(kNarrowPreview, 1080, 1920);
    // Creates the folder and a valid file first; the lines below truncate it and write the broken
    // content.
    writeAsset(kBrokenPreview);
    QFile broken(dir.path() + "/" + kBrokenPreview);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("\x89PNG\r\n\x1a\n not an image");
  }
  void writeImage(const std::string& path, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QString file = dir.path() + "/" + QString::fromStdString(path);
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_TRUE(image.save(file, "PNG"));
  }
  // Looks the slide up again at each call, so it stays usable after a test has replaced the
  // project.
  Json& slide1() { return project()["slides"][0]; }
};

TEST_F(TextSaveTest, RefusalsWriteNothing) {
  struct Case {
    const char* name;
    std::string path;
    Json body;
    std::string shown;
  };
  Json olderPhoto = textSave("save-0001", oneCallout(), kPreview);
  olderPhoto["source_asset"] = "assets/p1/a.png";
  Json draftMoved = textSave("save-0001", oneCallout(), kPreview);
  // The stored draft set below is at revision 2, so a sender that expects 1 is behind.
  draftMoved["expected_draft_revision"] = 1;
  Json negative = textSave("save-0001", Json::array(), nullptr);
  negative["expected_revision"] = -1;
  Json real = textSave("save-0001", Json::array(), nullptr);
  real["expected_revision"] = 1.0;
  Json ahead = textSave("save-0001", Json::array(), nullptr);
  // The slide has no saved text, which counts as revision 0. A number ahead of that is refused
  // like one behind it.
  ahead["expected_revision"] = 1;
  const std::string edited = "These callouts were edited elsewhere. Reopen Text & arrows to load the saved version.";
  const std::string dimensions = "Text preview dimensions must match the original photo.";
  const std::string upload = "Upload the finished text preview before saving.";
  // One row sends an expected draft revision. The others leave it out and reach their own check
  // although a draft at revision 2 exists, so that field is optional. A preview must be an
  // uploaded file under assets/network; b.png exists but does not qualify.
  const Case refused[] = {
      {"unknown slide", "/projects/p1/slides/s9/overlay", textSave("save-0001", Json::array(), nullptr), "Slide not found."},
      {"short request id", "/projects/p1/slides/s1/overlay", textSave("save", Json::array(), nullptr),
       "Invalid text save request."},
      {"draft moved on", "/projects/p1/slides/s1/overlay", draftMoved,
       "This text draft changed elsewhere. Reopen it before exporting these edits."},
      {"older photo", "/projects/p1/slides/s1/overlay", olderPhoto,
       "The photo changed. Reopen Text & arrows to place your callouts on the current photo."},
      {"revision -1", "/projects/p1/slides/s1/overlay", negative, edited},
      {"revision 1.0", "/projects/p1/slides/s1/overlay", real, edited},
      {"revision ahead", "/projects/p1/slides/s1/overlay", ahead, edited},
      {"callout without text", "/projects/p1/slides/s1/overlay",
       textSave("save-0001", Json::array({Json{{"text", ""}, {"x", 0.3}, {"y", 0.4}}}), kPreview),
       "Use up to four callouts with valid text and positions."},
      {"no preview", "/projects/p1/slides/s1/overlay", textSave("save-0001", oneCallout(), nullptr), upload},
      {"preview outside the uploads", "/projects/p1/slides/s1/overlay",
       textSave("save-0001", oneCallout(), "assets/p1/b.png"), upload},
      {"preview never uploaded", "/projects/p1/slides/s1/overlay",
       textSave("save-0001", oneCallout(),
                "assets/network/4444444444444444444444444444444444444444444444444444444444444444.png"),
       upload},
      {"preview a row short", "/projects/p1/slides/s1/overlay", textSave("save-0001", oneCallout(), kNarrowPreview),
       dimensions},
      {"preview will not decode", "/projects/p1/slides/s1/overlay",
       textSave("save-0001", oneCallout(), kBrokenPreview), dimensions},
  };
  slide1()["overlay_draft"] = Json{{"version", 1}, {"revision", 2}};
  // Saves the draft just added in memory, so that the stored project is compared from the same
  // starting point as the live one.
  runTask(library->persist());
  const Json before = MobileKorvel::copy(project());
  const Json storedBefore = stored()["projects"]["p1"];
  for (const Case& c : refused) {
    EXPECT_EQ(refusal("POST", c.path, c.body), c.shown) << c.name;
    EXPECT_TRUE(korvelJsonValuesEqual(project(), before)) << c.name;
  }
  EXPECT_EQ(stored()["projects"]["p1"], storedBefore);

  // The asset is still the same, but a running slide is about to get another photo, so the save is
  // refused with the message for a changed photo.
  slide1()["status"] = "running";
  EXPECT_EQ(refusal("POST", "/projects/p1/slides/s1/overlay", textSave("save-0001", Json::array(), nullptr)),
            "The photo changed. Reopen Text & arrows to place your callouts on the current photo.");
}

TEST_F(TextSaveTest, SavesTheLayerWithItsPreviewDecodedOffTheUiThreadAndAnswersAResendAlike) {
  std::vector<QString> workers;
  // Collects the name of each short-lived worker during the save. One entry is expected, so the
  // photo and the preview have to be decoded in a single worker.
  setShortLivedWorkerProbe([&workers](const QString& name) { workers.push_back(name); });
  slide1()["overlay_draft"] = Json{{"version", 1}, {"revision", 2}, {"request_id", "draft-0001"}};
  Json body = textSave("save-0001", oneCallout(), kPreview);
  body["expected_draft_revision"] = 2;
  const Json reply = send("POST", "/projects/p1/slides/s1/overlay", body);
  setShortLivedWorkerProbe({});
  EXPECT_EQ(workers, std::vector<QString>{"Decode text preview"});

  // The whole layer is compared, so a field too many fails as well. The first save takes the
  // revision from 0 to 1.
  const Json expected{{"version", 1},
                      {"revision", 1},
                      {"request_id", "save-0001"},
                      {"source_asset", "assets/p1/b.png"},
                      {"layers", savedCalloutLayers(parseCallouts(oneCallout()), "save-0001", "s1")},
                      {"rendered_asset", kPreview}};
  EXPECT_EQ(reply["slides"][0]["overlay"], expected);
  // The draft became the saved text, so it is removed; left in place it would reopen as unsaved
  // edits.
  EXPECT_FALSE(reply["slides"][0].contains("overlay_draft"));
  EXPECT_GT(reply["updated"].get<double>(), 1.0);
  EXPECT_EQ(stored()["projects"]["p1"]["slides"][0]["overlay"], expected);

  // The resend is answered with the project, even though its revision is now behind.
  const double updated = project()["updated"].get<double>();
  const Json again = send("POST", "/projects/p1/slides/s1/overlay", body);
  EXPECT_EQ(again["slides"][0]["overlay"], expected);
  // An equal time shows that the resend was recognised by its request id and did not save the
  // project again. The body still expects draft revision 2, though that draft is gone.
  EXPECT_EQ(project()["updated"].get<double>(), updated);

  // Without callouts no preview is needed and none is stored.
  Json cleared = textSave("save-0002", Json::array(), kPreview);
  // The saved text is at revision 1 now, so the next save expects 1 and stores 2. A preview is
  // sent on purpose, to show that it is dropped.
  cleared["expected_revision"] = 1;
  const Json emptied = send("POST", "/projects/p1/slides/s1/overlay", cleared);
  EXPECT_EQ(emptied["slides"][0]["overlay"]["revision"], 2);
  EXPECT_EQ(emptied["slides"][0]["overlay"]["layers"], Json::array());
  EXPECT_TRUE(emptied["slides"][0]["overlay"]["rendered_asset"].is_null());
}

TEST_F(TextSaveTest, AChangeWhileTheImagesDecodeFailsTheSecondCheck) {
  struct Case {
    const char* name;
    std::function<void(TextSaveTest&)> meanwhile;
    std::string shown;
  };
  // Each action runs while the decode is held. The second row stores an equal copy of the project
  // and is refused all the same, so the check looks at whether it is still the same stored record,
  // not at its content.
  const Case cases[] = {
      {"a draft saved on another screen",
       [](TextSaveTest& t) { t.slide1()["overlay_draft"] = Json{{"version", 1}, {"revision", 1}}; },
       "This text draft changed elsewhere. Reopen it before exporting these edits."},
      {"the project replaced by a sync",
       [](TextSaveTest& t) { t.library->storeProject("p1", MobileKorvel::copy(t.project())); },
       "This project was refreshed from another device. Reopen the editor to load its latest edits."},
      {"the project deleted",
       [](TextSaveTest& t) { t.library->removeProject("p1"); },
       "This project was refreshed from another device. Reopen the editor to load its latest edits."},
      {"a new photo", [](TextSaveTest& t) { t.slide1()["asset"] = "assets/p1/c.png"; },
       "The photo changed. Reopen Text & arrows to place your callouts on the current photo."},
      {"the text saved elsewhere", [](TextSaveTest& t) { t.slide1()["overlay"] = Json{{"revision", 1}}; },
       "These callouts were edited elsewhere. Reopen Text & arrows to load the saved version."},
  };
  const Json original = MobileKorvel::copy(project());
  for (const Case& c : cases) {
    // Puts the project back before each row, since the earlier rows changed, replaced or deleted
    // it.
    library->storeProject("p1", MobileKorvel::copy(original));
    Completer<void> hold;
    // The lambda holds a copy of the completer that shares its state with hold, so completing hold
    // below releases the waiting decoder.
    device_routes::setTextSaveDecoder(
        [hold](QString, QString) { return heldSizes(hold, QSize(1080, 1921)); });
    Json body = textSave("save-0003", oneCallout(), kPreview);
    // No draft exists, so 0 passes the first check. The first row then saves a draft at revision
    // 1, and the same number fails the second check.
    body["expected_draft_revision"] = 0;
    PendingTask<Json> saving(api->post("/projects/p1/slides/s1/overlay", body));
    // Still waiting means that the first checks were passed and the decode has begun. A refusal
    // before that would finish the task here.
    ASSERT_FALSE(saving.done()) << c.name;
    c.meanwhile(*this);
    // A deleted project has no incarnation to ask for, so an empty value is kept and the
    // comparison at the end is skipped for that row.
    const Json meanwhile = library->incarnation("p1") ? MobileKorvel::copy(project()) : Json();
    hold.complete();
    ASSERT_TRUE(saving.waitDone()) << c.name;
    ASSERT_TRUE(saving.errorAs<ApiException>()) << c.name;
    EXPECT_EQ(saving.errorAs<ApiException>()->message(), c.shown) << c.name;
    if (!meanwhile.is_null()) {
      // The change made in the meantime must stand as it was; the refused save may not write over
      // it or add to it.
      EXPECT_TRUE(korvelJsonValuesEqual(project(), meanwhile)) << c.name;
    }
  }
}

}  // namespace
}  // namespace korvel
