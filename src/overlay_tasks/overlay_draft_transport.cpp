/*
 * Adapts the API client to the two functions the draft writer calls, each holding its own
 * reference to the client.
 */
#include "overlay_tasks/overlay_draft_transport.h"

#include "api/korvel_api.h"

namespace korvel {

namespace {

// The client is taken by value, so the coroutine keeps it alive until the post has ended.
Task<Json> postThrough(std::shared_ptr<KorvelApi> api, std::string path, Json body) {
  co_return co_await api->post(std::move(path), std::move(body));
}

}  // namespace

OverlayDraftTransport overlayDraftTransport(std::shared_ptr<KorvelApi> api) {
  OverlayDraftTransport transport;
  transport.post = [api](std::string path, Json body) { return postThrough(api, std::move(path), std::move(body)); };
  transport.handlesLocally = [api](const std::string& path) { return api->handlesLocally(path); };
  return transport;
}

}  // namespace korvel
