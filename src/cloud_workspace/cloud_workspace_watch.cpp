/*
 * Keeps one long poll at a time running against the account server and reports through two
 * callbacks: whether the server answers, and each new cursor above the last one seen. `start`
 * launches `listen`, which loops over `poll`, waits in `pause` after a failure and ends once
 * `current` no longer holds. Going to the background or disposing bumps `generation_`, aborts the
 * poll and wakes the pause, so the old loop finds itself outdated and leaves. `cursor_` outlives
 * each loop, so the next one asks only for what came after it.
 */
#include "cloud_workspace/cloud_workspace_watch.h"

#include "api/korvel_send.h"
#include "base/cancel_signal.h"
#include "base/json.h"
#include "cloud/cloud_session.h"
#include "runtime/json_codecs.h"

#include <QString>

#include <algorithm>
#include <stdexcept>

namespace korvel {

namespace {

constexpr std::int64_t kWatchReplyLimit = 65'536;

// A poll that answered 401: the session decides what the token is worth.
struct Unauthorized {};

}  // namespace

// `start` calls `shared_from_this`, which throws unless a shared_ptr already owns the object, so
// the watch is built with make_shared.
std::shared_ptr<CloudWorkspaceWatch> CloudWorkspaceWatch::create(std::function<void(bool)> online,
                                                                 std::function<void(std::int64_t)> changed,
                                                                 CloudWatchOptions options) {
  return std::make_shared<CloudWorkspaceWatch>(Token{}, std::move(online), std::move(changed), std::move(options));
}

CloudWorkspaceWatch::CloudWorkspaceWatch(Token, std::function<void(bool)> online,
                                         std::function<void(std::int64_t)> changed, CloudWatchOptions options)
    : online_(std::move(online)), changed_(std::move(changed)), options_(std::move(options)) {
  // This clock serves both the back-off and the limit on each attempt, so a clock passed in the
  // options governs every wait of the watch.
  clock_ = options_.clock ? options_.clock : &appClock();
  if (!options_.identity) options_.identity = currentCloudSessionIdentity;
  if (options_.origin.empty()) options_.origin = CloudSession::instance().origin();
  if (!options_.makeClient) {
    // Run once per listen, so a session client replaced in the meantime lends its options to the
    // next listen.
    options_.makeClient = [] {
      const auto& session = CloudSession::instance().client();
      return HttpClient::create(session ? session->options() : HttpClientOptions{});
    };
  }
  if (!options_.forcedRefresh) options_.forcedRefresh = [] { return CloudSession::instance().refresh(true); };
  backoff_ = clock_->createTimer();
}

// A running `listen` holds a shared_ptr to the watch, so letting go of the owner's pointer does
// not end the polling; `dispose` does.
CloudWorkspaceWatch::~CloudWorkspaceWatch() {
  if (client_) client_->close();
}

void CloudWorkspaceWatch::start() {
  // A set `client_` means a listen is running, so repeated calls do not open a second poll.
  if (disposed_ || !foreground_ || client_) return;
  ++generation_;
  listen(shared_from_this(), generation_);
}

void CloudWorkspaceWatch::setForeground(bool foreground) {
  if (foreground == foreground_) return;
  foreground_ = foreground;
  if (foreground) {
    start();
    return;
  }
  // The bump comes before the close and the wake: whatever they resume must already see its
  // generation as outdated, or it would count the abort as a failure and back off.
  ++generation_;
  closeClient();
  wake();
  if (online_) online_(false);
}

void CloudWorkspaceWatch::dispose() {
  disposed_ = true;
  ++generation_;
  closeClient();
  wake();
  if (online_) online_(false);
}

void CloudWorkspaceWatch::closeClient() {
  auto client = std::move(client_);
  client_.reset();
  // Moving from an optional leaves it engaged, hence the separate reset below.
  if (auto polling = std::move(polling_)) polling->complete();
  polling_.reset();
  if (client) client->close();
}

// Two generations are compared: the watch's own, bumped by each start, stop and dispose, and the
// session's, captured when the listen began. A new token alone also ends the loop.
bool CloudWorkspaceWatch::current(std::int64_t generation, const Captured& captured) const {
  if (disposed_ || !foreground_ || generation_ != generation) return false;
  const CloudSessionIdentity now = options_.identity();
  return now.generation == captured.generation && now.token == captured.token && now.accountId == captured.accountId;
}

// A back-off wait that dispose and the background cut short.
Task<> CloudWorkspaceWatch::pause(Duration delay) {
  Completer<void> done;
  waking_ = done;
  backoff_->start(delay, false, [done] {
    // The timer and `wake` can both reach this completer; whichever comes second must find it
    // completed and do nothing.
    if (!done.isCompleted()) done.complete();
  });
  auto waiting = done.wait();
  co_await std::move(waiting);
}

void CloudWorkspaceWatch::wake() {
  backoff_->stop();
  if (waking_ && !waking_->isCompleted()) waking_->complete();
  waking_.reset();
}

Task<std::int64_t> CloudWorkspaceWatch::poll(std::shared_ptr<CloudWorkspaceWatch> self,
                                            std::shared_ptr<HttpClient> client, std::string token) {
  HttpRequest request;
  request.method = "GET";
  request.url = self->options_.origin + "/api/korvel/changes?after=" + std::to_string(self->cursor_) + "&wait=18";
  request.headers = {{"Authorization", "Bearer " + token}};
  CancelSignal signal;
  self->polling_ = signal;
  bool timedOut = false;
  auto limit = self->clock_->createTimer();
  // The callback writes to this coroutine's own `timedOut`, so the timer is stopped on both ways
  // out of the send. The flag tells a timeout from an abort by `closeClient`, as both complete the
  // same signal.
  limit->start(kWatchAttemptLimit, false, [signal, &timedOut] {
    timedOut = true;
    signal.complete();
  });
  HttpReply reply;
  try {
    // The attempt's own limit rules; the exchange's budgets only back it up.
    auto sending = korvelSend(client, std::move(request), signal, kWatchAttemptLimit + std::chrono::seconds(5),
                              kWatchAttemptLimit + std::chrono::seconds(5), kWatchReplyLimit);
    reply = co_await std::move(sending);
  } catch (...) {
    limit->stop();
    if (timedOut) throw std::runtime_error(kWatchTimedOut);
    throw;
  }
  limit->stop();
  if (reply.statusCode == 401) throw Unauthorized{};
  if (reply.statusCode != 200) throw std::runtime_error(kWatchUnavailable);
  std::optional<QString> contentType;
  if (auto type = reply.header("content-type")) contentType = QString::fromStdString(*type);
  Json body;
  try {
    auto decoding = decodeKorvelHttpJson(reply.body, contentType);
    body = co_await std::move(decoding);
  } catch (...) {
    throw std::runtime_error(kWatchInvalidCursor);
  }
  const Json& cursor = field(body, "cursor");
  // `changed` must be a boolean, but its value is not used: `listen` goes by the cursor alone. A
  // cursor of -1, 5.0 or "5" is refused.
  const bool counts = body.is_object() && field(body, "changed").is_boolean() &&
                      (cursor.is_number_unsigned() || (cursor.is_number_integer() && cursor.get<std::int64_t>() >= 0));
  if (!counts) throw std::runtime_error(kWatchInvalidCursor);
  // An unsigned cursor beyond the signed range is clamped: 9223372036854775808 becomes
  // 9223372036854775807 instead of turning negative.
  co_return cursor.is_number_unsigned() ? std::int64_t(std::min<std::uint64_t>(cursor.get<std::uint64_t>(), INT64_MAX))
                                        : cursor.get<std::int64_t>();
}

Task<> CloudWorkspaceWatch::listen(std::shared_ptr<CloudWorkspaceWatch> self, std::int64_t generation) {
  const CloudSessionIdentity identity = self->options_.identity();
  // Signed out: `client_` is still unset here, so a later `start` can try again.
  if (!identity.token || !identity.accountId) co_return;
  const Captured captured{identity.token, identity.accountId, identity.generation};
  auto client = self->options_.makeClient();
  self->client_ = client;
  int failures = 0;
  while (self->current(generation, captured)) {
    bool failed = false;
    bool unauthorized = false;
    std::int64_t cursor = 0;
    try {
      auto polling = poll(self, client, *captured.token);
      cursor = co_await std::move(polling);
    } catch (const Unauthorized&) {
      unauthorized = true;
    } catch (...) {
      failed = true;
    }
    // Checked before the outcome is used, so a poll aborted by the background or a changed account
    // reports neither a failure nor a cursor.
    if (!self->current(generation, captured)) break;
    if (unauthorized) {
      // The forced refresh may keep this very identity (the token was fine after all): then the
      // changes of other devices must keep coming, after the usual back-off.
      bool refreshed = false;
      try {
        auto refreshing = self->options_.forcedRefresh();
        co_await std::move(refreshing);
        refreshed = true;
      } catch (...) {
      }
      if (!refreshed || !self->current(generation, captured)) break;
      failed = true;
    }
    if (failed) {
      if (self->online_) self->online_(false);
      ++failures;
      // Waits 2, 4, 6 seconds and so on, and 20 from the tenth failure in a row; one good reply
      // starts the count again.
      auto pausing = self->pause(std::chrono::seconds(std::min(2 * failures, 20)));
      co_await std::move(pausing);
      continue;
    }
    if (self->online_) self->online_(true);
    // With `cursor_` at 0, a reply of 7 calls `changed_(7)`; a following 7 or 5 only confirms that
    // the server answers.
    if (cursor > self->cursor_) {
      self->cursor_ = cursor;
      if (self->changed_) self->changed_(cursor);
    }
    failures = 0;
  }
  client->close();
  // After a quick trip to the background and back, `client_` may already belong to a newer listen,
  // which must keep it. For the same reason the offline report below is left to the current
  // generation; `setForeground` and `dispose` have already sent theirs.
  if (self->client_ == client) self->client_.reset();
  if (self->generation_ == generation && self->online_) self->online_(false);
}

}  // namespace korvel
