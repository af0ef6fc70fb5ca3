#pragma once
// A linked server answering in process from a script: "METHOD path" to a reply or a refusal,
// anything else to an inner device library when one is given. Every call is logged, and a
// listener hears each one as it arrives (what the library's counters read at that moment).

#include "execution_fixture.h"

#include "base/api_exception.h"
#include "device_backend/mobile_korvel.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace korvel::testing {

class ScriptedServer final : public LocalImageStore {
 public:
  explicit ScriptedServer(std::shared_ptr<LocalImageStore> inner = nullptr) : inner_(std::move(inner)) {}
  bool handles(const std::string&) const override { return true; }
  Task<Json> request(std::string method, std::string path, Body body, std::optional<KorvelQuery> query) override {
    const std::string line = method + " " + path;
    calls.push_back(line);
    const Json* json = std::get_if<Json>(&body);
    bodies.push_back(json ? *json : Json());
    if (heard) heard(line);
    if (failing.contains(line)) return refuse();
    if (auto it = replies.find(line); it != replies.end()) return answer(it->second);
    if (inner_) return inner_->request(std::move(method), std::move(path), std::move(body), std::move(query));
    return answer(Json{{"path", path}});
  }
  Task<QByteArray> bytes(std::string path) override {
    if (inner_) return inner_->bytes(std::move(path));
    return noBytes();
  }
  int count(const std::string& line) const { return int(std::count(calls.begin(), calls.end(), line)); }

  std::map<std::string, Json> replies;
  std::set<std::string> failing;
  std::vector<std::string> calls;
  std::vector<Json> bodies;
  std::function<void(const std::string&)> heard;

 private:
  static Task<Json> answer(Json reply) { co_return reply; }
  static Task<Json> refuse() {
    throw ApiException("The server refused.", {.statusCode = 500, .transportFailure = std::nullopt});
    co_return Json();
  }
  static Task<QByteArray> noBytes() { co_return QByteArray(); }
  std::shared_ptr<LocalImageStore> inner_;
};

// A server client answering through `side`, on this computer as far as reachability goes.
inline std::shared_ptr<LinkedPeer> scriptedPeer(std::shared_ptr<ScriptedServer> side, std::string configuredId,
                                                std::string name, Json config, bool nas = false) {
  auto api = KorvelApi::create();
  api->localStore = side;
  // The hook reaches the control and health channels too, which do not share the in-process store.
  std::weak_ptr<ScriptedServer> weak = side;
  api->requestHook = [weak](std::string method, std::string path, std::optional<KorvelQuery> query, Json body) {
    auto held = weak.lock();
    if (!held) throw ApiException("The server is gone.");
    return held->request(std::move(method), std::move(path), std::move(body), std::move(query));
  };
  config["server_id"] = configuredId;
  config["network_snapshot_guard_version"] = 1;
  config["network_sync_version"] = 3;
  if (nas) config["server_kind"] = "nas";
  side->replies["GET /config"] = config;
  return std::make_shared<LinkedPeer>(api, configuredId, name, std::nullopt, nas);
}

}  // namespace korvel::testing
