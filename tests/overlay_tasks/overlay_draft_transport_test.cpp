/*
 * Checks the transport that carries the saves of OverlayDraftWriter through KorvelApi, once
 * answered in process by a fake image store and once over HTTP by a fake server. Both tests look
 * at the method and path that arrive, as the path is built from the project id.
 */
#include "overlay_tasks/overlay_draft_transport.h"

#include "api/korvel_api.h"
#include "support/async.h"
#include "support/fake_http_server.h"
#include "support/fake_image_store.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace korvel {
namespace {

Json drafts(int expectedDraftRevision) {
  return Json::array({{{"slide_id", "s1"},
                       {"source_asset", "p.png"},
                       {"expected_revision", 0},
                       {"expected_draft_revision", expectedDraftRevision},
                       {"layers", Json::array({{{"text", "Crunchy"}}})}}});
}

TEST(OverlayDraftWriter, PostsThroughTheApiClientToItsInProcessHandler) {
  auto store = std::make_shared<testing::FakeImageStore>(std::vector<std::string>{"/projects/"});
  // The reply stands for the project after the write, and save hands it back to the caller.
  store->reply = {{"id", "p1"}, {"slides", Json::array({{{"id", "s1"}, {"overlay_draft", {{"revision", 4}}}}})}};
  auto api = KorvelApi::create();
  api->localStore = store;
  OverlayDraftWriter writer(overlayDraftTransport(api), "p1");
  Json project = testing::runTask(writer.save(drafts(3)));
  EXPECT_EQ(project["id"], "p1");
  ASSERT_EQ(store->calls.size(), 1u);
  EXPECT_EQ(store->calls[0].method, "POST");
  EXPECT_EQ(store->calls[0].path, "/projects/p1/overlays/drafts");
  EXPECT_TRUE(writer.pending().is_null()) << "a confirmed write leaves nothing pending";
}

// The id stays one path segment whatever it contains: slash, question mark and hash are
// percent-encoded, so none of them can end the segment or begin a query. A bare `..` has no
// reserved character, so its dots have to be encoded as well.
TEST(OverlayDraftWriter, AProjectIdNeverMovesTheWriteToAnotherPath) {
  testing::ScopedMemoryPlatform platform;
  testing::FakeHttpServer server([](const testing::FakeRequest&) { return testing::FakeResponse::json(R"({"id":"p"})"); });
  KorvelApiOptions options;
  options.base = server.base();
  options.token = "secret";
  auto api = KorvelApi::create(options);
  struct Case {
    const char* projectId;
    const char* target;
  } cases[] = {
      {"../config?x=", "/projects/..%2Fconfig%3Fx%3D/overlays/drafts"},
      {"p1/../../health#", "/projects/p1%2F..%2F..%2Fhealth%23/overlays/drafts"},
      {"..", "/projects/%2E%2E/overlays/drafts"},
  };
  for (const auto& c : cases) {
    OverlayDraftWriter writer(overlayDraftTransport(api), c.projectId);
    testing::runTask(writer.save(drafts(1)));
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().back().method, "POST");
    EXPECT_EQ(server.requests().back().target.toStdString(), c.target) << c.projectId;
  }
  // One request per id: none was refused beforehand or sent twice.
  EXPECT_EQ(server.requests().size(), std::size(cases));
}

}  // namespace
}  // namespace korvel
