#pragma once
// Saves the Text & Arrows drafts of one project's photos. A write whose reply never arrived is
// sent again, unchanged and under its own request id, before anything newer, so the server can
// recognise the repeat; a write the server refused is reported once and then dropped.

#include "base/json.h"
#include "base/task.h"

#include <functional>
#include <memory>
#include <string>

namespace korvel {

// What the writer needs of the API client.
struct OverlayDraftTransport {
  std::function<Task<Json>(std::string path, Json body)> post;
  // Whether the client answers the path in process, where a reply cannot get lost; null means
  // never. There a failure without a status is a refusal, not an unknown outcome.
  std::function<bool(const std::string& path)> handlesLocally;
};

class OverlayDraftWriter {
 public:
  OverlayDraftWriter(OverlayDraftTransport transport, std::string projectId);

  const std::string& projectId() const { return state_->projectId; }
  // The body of the last write whose reply has not arrived, or null.
  Json pending() const { return state_->pending ? *state_->pending : Json(); }

  // Posts the draft inputs and returns the project record of the reply. Failures reach the
  // caller unchanged (ApiException).
  Task<Json> save(Json drafts);

 private:
  struct State {
    OverlayDraftTransport transport;
    std::string projectId;
    std::shared_ptr<const Json> pending;
  };
  static Task<Json> saveWith(std::shared_ptr<State> state, Json drafts);
  static Task<Json> send(std::shared_ptr<State> state, std::shared_ptr<const Json> body);

  std::shared_ptr<State> state_;
};

}  // namespace korvel
