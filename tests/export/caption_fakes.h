#pragma once
// The post copy screens' test doubles: an in-process handler that records every call and answers
// from a script (maps, failures with a status, replies held until the test lets them go), and a
// clipboard that keeps what was written or refuses.

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/completer.h"
#include "base/platform/clipboard.h"
#include "support/fake_clock.h"
#include "support/memory_platform.h"

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel::testing {

class RecordingHandler final : public LocalImageStore {
 public:
  struct Call {
    std::string method;
    std::string path;
    Json body;
  };
  struct Reply {
    Json value = Json::object();
    std::optional<int> status;  // set: fails with this status
    std::string message = "The server could not finish this request.";
    std::optional<Completer<void>> gate;  // set: answers once completed
  };
  static Reply ok(Json value) { return Reply{std::move(value)}; }
  static Reply failure(int status, std::string message = "The server could not finish this request.") {
    Reply r;
    r.status = status;
    r.message = std::move(message);
    return r;
  }

  bool handles(const std::string&) const override { return true; }
  Task<Json> request(std::string method, std::string path, Body body, std::optional<KorvelQuery>) override {
    calls.push_back({method, path, std::holds_alternative<Json>(body) ? std::get<Json>(body) : Json()});
    const std::string key = method + " " + path;
    Reply reply;
    if (auto it = queued.find(key); it != queued.end() && !it->second.empty()) {
      reply = it->second.front();
      it->second.pop_front();
    } else if (auto s = standing.find(key); s != standing.end()) {
      reply = s->second;
    } else {
      reply = failure(404, "Not here.");
    }
    return answer(std::move(reply));
  }
  Task<QByteArray> bytes(std::string) override { return noBytes(); }

  // Calls of one method and path, in order.
  std::vector<Call> callsTo(const std::string& method, const std::string& path) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.method == method && c.path == path) out.push_back(c);
    return out;
  }

  std::vector<Call> calls;
  std::map<std::string, std::deque<Reply>> queued;
  std::map<std::string, Reply> standing;

 private:
  static Task<Json> answer(Reply reply) {
    if (reply.gate) {
      auto waiting = reply.gate->wait();
      co_await std::move(waiting);
    }
    if (reply.status) throw ApiException(reply.message, {.statusCode = reply.status, .transportFailure = std::nullopt});
    co_return reply.value;
  }
  static Task<QByteArray> noBytes() { co_return QByteArray(); }
};

class FakeClipboard final : public Clipboard {
 public:
  FakeClipboard() { setAppClipboard(this); }
  ~FakeClipboard() override { setAppClipboard(nullptr); }
  bool writeText(const QString& text) override {
    if (refuseAfter && int(writes.size()) >= *refuseAfter) return false;
    writes.push_back(text);
    return true;
  }
  std::vector<QString> writes;
  std::optional<int> refuseAfter;  // set: writes after this many fail
};

// What the post copy screens run in: in-memory platform services, a fake clock as the app's, the
// recording clipboard and an API answered by the recording handler.
struct PostCopySurroundings {
  PostCopySurroundings() { api->localStore = handler; }

  ScopedMemoryPlatform platform;
  FakeClock clock;
  ScopedAppClock scopedClock{clock};
  FakeClipboard clipboard;
  std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
};

}  // namespace korvel::testing
