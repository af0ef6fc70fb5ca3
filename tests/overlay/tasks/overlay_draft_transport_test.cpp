/*
 * Sends one slide's draft through the writer, its transport and the API client to a fake store,
 * then checks the recorded request and that nothing stays pending.
 */
#include "overlay/tasks/overlay_draft_transport.h"

#include "api/korvel_api.h"
#include "support/async.h"
#include "support/fake_image_store.h"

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
  // The reply puts s1 at draft revision 4, one past the 3 that the save below gives as expected.
  store->reply = {{"id", "p1"}, {"slides", Json::array({{{"id", "s1"}, {"overlay_draft", {{"revision", 4}}}}})}};
  auto api = KorvelApi::create();
  api->localStore = store;
  OverlayDraftWriter writer(overlayDraftTransport(api), "p1");
  Json project = testing::runTask(writer.save(drafts(3)));
  EXPECT_EQ(project["id"], "p1");
  // An ASSERT, since calls[0] below would read past the end of an empty list if no request had
  // reached the store.
  ASSERT_EQ(store->calls.size(), 1u);
  EXPECT_EQ(store->calls[0].method, "POST");
  EXPECT_EQ(store->calls[0].path, "/projects/p1/overlays/drafts");
  EXPECT_TRUE(writer.pending().is_null()) << "a confirmed write leaves nothing pending";
}

}  // namespace
}  // namespace korvel
