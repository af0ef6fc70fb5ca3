/*
 * Posts overlay drafts and remembers the last body until its outcome is known. A save first
 * resends a leftover body, then moves the new drafts on to the revisions that resend produced, and
 * only then posts them under a fresh request id. The running tasks hold the state through a shared
 * pointer, so they do not depend on the writer object staying alive.
 */
#include "overlay/model/overlay_draft_writer.h"

#include "base/api_exception.h"
#include "base/json_values.h"
#include "base/korvel_path.h"
#include "overlay/model/slide_overlay.h"

#include <exception>

namespace korvel {

namespace {

// A failure after which sending the same body again cannot succeed: the server (or the
// in-process handler) answered and refused it. A lost or timed-out reply is not one.
bool refused(const std::exception_ptr& error, bool local) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& failure) {
    if (failure.transportFailure()) return false;
    if (const auto status = failure.statusCode()) return *status >= 400 && *status < 500 && *status != 408 && *status != 429;
    return local;
  } catch (...) {
    return false;
  }
}

bool conflict(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& failure) {
    return failure.statusCode() == 409;
  } catch (...) {
    return false;
  }
}

}  // namespace

OverlayDraftWriter::OverlayDraftWriter(OverlayDraftTransport transport, std::string projectId)
    : state_(std::make_shared<State>(State{std::move(transport), std::move(projectId), nullptr})) {}

Task<Json> OverlayDraftWriter::save(Json drafts) { return saveWith(state_, std::move(drafts)); }

Task<Json> OverlayDraftWriter::send(std::shared_ptr<State> state, std::shared_ptr<const Json> body) {
  const std::string path = korvelPath({"projects", state->projectId, "overlays", "drafts"});
  std::exception_ptr error;
  Json reply;
  try {
    // The transport takes the body by value, so the pending one stays unchanged for a later
    // resend.
    Task<Json> posting = state->transport.post(path, *body);
    reply = co_await std::move(posting);
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    const bool local = state->transport.handlesLocally && state->transport.handlesLocally(path);
    // A refused write is dropped once reported, or it would be resent before, and block, every
    // later save of this editor.
    if (state->pending == body && (conflict(error) || refused(error, local))) state->pending = nullptr;
    std::rethrow_exception(error);
  }
  // Compares pointers, since another save may have stored its own body during the wait. Clearing
  // comes before the shape check because even an odd reply means the write was answered.
  if (state->pending == body) state->pending = nullptr;
  if (!reply.is_object()) throw ApiException("The draft save returned an unexpected reply.");
  Json copy = obj(reply);
  co_return copy;
}

Task<Json> OverlayDraftWriter::saveWith(std::shared_ptr<State> state, Json drafts) {
  // The round trip through text gives a separate tree, whose revisions are edited below.
  Json fresh = Json::parse(writeJson(drafts));
  if (const std::shared_ptr<const Json> earlier = state->pending) {
    // If the resend fails, its exception leaves this function and the new drafts are not posted.
    Task<Json> resending = send(state, earlier);
    const Json reply = co_await std::move(resending);
    const Json& earlierDrafts = field(*earlier, "drafts");
    // The resend already saved exactly these drafts, so a second write is unnecessary.
    if (writeJson(earlierDrafts) == writeJson(fresh)) co_return reply;
    for (Json& entry : fresh) {
      if (!entry.is_object()) continue;
      const Json& slideId = field(entry, "slide_id");
      const Json* before = nullptr;
      for (const Json& old : arr(earlierDrafts))
        if (korvelValuesEqual(field(old, "slide_id"), slideId)) {
          before = &old;
          break;
        }
      if (!before) continue;
      const Json* saved = nullptr;
      for (const Json& slide : arr(field(reply, "slides")))
        if (korvelValuesEqual(field(slide, "id"), slideId)) {
          saved = &slide;
          break;
        }
      // Only an entry built on the same revision as the earlier one is moved on. If both expected
      // 3 and the reply says 4, the new entry now expects 4; had it expected 5, it would stay at
      // 5.
      if (!saved || !korvelValuesEqual(field(entry, "expected_draft_revision"), field(*before, "expected_draft_revision")))
        continue;
      const Json& revision = field(field(*saved, "overlay_draft"), "revision");
      entry["expected_draft_revision"] = revision.is_null() ? Json(0) : cloneKorvelValue(revision);
    }
  }
  auto body = std::make_shared<const Json>(Json{{"request_id", newDraftRequestId()}, {"drafts", std::move(fresh)}});
  // Stored before sending, so a lost reply leaves the body here for the next save.
  state->pending = body;
  Task<Json> sending = send(state, body);
  Json reply = co_await std::move(sending);
  co_return reply;
}

}  // namespace korvel
