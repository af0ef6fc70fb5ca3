#pragma once
// Shared by the fuzz targets of the sync exchange's readers: this device's real library over a
// small state on one side, and on the other a peer that answers from the fuzz input, so that
// every page the exchange reads from a peer and every receipt it reads back is the input's.
//
// The input is a JSON map from "METHOD /path" (the path without its query) to the peer's replies
// in order, the last one repeated; a reply {"$base64": text} is the body of an image read, and
// {"$status": n} fails the request with that status (one that is never tried again). A route
// the input does not name is answered from the target's own defaults, else refused with 404.

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/format_exception.h"
#include "base/http_client.h"
#include "base/json.h"
#include "base/json_values.h"
#include "base/state_exception.h"
#include "device_backend/mobile_korvel.h"
#include "network_sync/network_sync.h"

#include "fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>

namespace korvel::fuzz {

class ScriptedPeer final : public LocalImageStore {
 public:
  explicit ScriptedPeer(Json script) : script_(std::move(script)) {}

  // Replies for routes the input leaves out.
  std::map<std::string, Json> defaults;
  // Every request heard, as "METHOD /path".
  std::vector<std::string> heard;

  bool handles(const std::string&) const override { return true; }

  Task<Json> request(std::string method, std::string path, Body body, std::optional<KorvelQuery>) override {
    const Json reply = next(method + " " + path);
    heard.push_back(method + " " + path);
    (void)body;
    return answer(reply);
  }

  Task<QByteArray> bytes(std::string path) override { return bytesOf(next("GET " + path)); }

 private:
  Json next(const std::string& route) {
    const std::string key = route.substr(0, route.find('?'));
    const Json& replies = field(script_, key);
    if (replies.is_array() && !replies.empty()) {
      std::size_t& at = positions_[key];
      const Json reply = replies[std::min(at, replies.size() - 1)];
      ++at;
      return reply;
    }
    if (!replies.is_null() && !replies.is_array()) return replies;
    if (auto it = defaults.find(key); it != defaults.end()) return it->second;
    return Json{{"$status", 404}};
  }

  static int statusOf(const Json& reply) {
    const auto status = strictInteger(field(reply, "$status"));
    // Statuses the sync tries again would only add its pauses.
    if (!status || *status < 400 || *status > 599 || *status == 408 || *status == 425 || *status >= 500) return 404;
    return int(*status);
  }

  static Task<Json> answer(Json reply) {
    if (reply.is_object() && reply.contains("$status"))
      throw ApiException("The peer refused.", {.statusCode = statusOf(reply), .transportFailure = std::nullopt});
    co_return reply;
  }

  static Task<QByteArray> bytesOf(Json reply) {
    if (reply.is_object() && reply.contains("$status"))
      throw ApiException("The peer refused.", {.statusCode = statusOf(reply), .transportFailure = std::nullopt});
    co_return QByteArray::fromBase64(QByteArray::fromStdString(text(reply, "$base64")));
  }

  Json script_;
  std::map<std::string, std::size_t> positions_;
};

// The peer's configuration as a current device library gives it.
inline Json peerConfig() {
  return Json{{"server_id", "peer"},
              {"network_snapshot_guard_version", 1},
              {"network_deletions_version", 1},
              {"network_sync_version", 3},
              {"network_edit_journal_version", 4},
              {"callout_identity_version", 1},
              {"edit_journal_id", "peer-journal"}};
}

// p1 was made here; p2 came from the peer ("peer:1") and is unchanged since; one deletion record
// (of a project no longer here) waits to be delivered.
inline Json deviceLibraryState() {
  const Json slide{{"id", "s1"}, {"status", "complete"}, {"asset", "assets/s1.png"}, {"title", "Dock"}};
  return Json{{"source_id", "dev"},
              {"projects",
               Json{{"p1", Json{{"id", "p1"}, {"name", "One"}, {"updated", 1.0}, {"slides", Json::array({slide})}}},
                    {"p2", Json{{"id", "p2"}, {"name", "Two"}, {"updated", 2.0}, {"_network_origin", "peer:1"},
                                {"slides", Json::array()}}}}},
              {"products", Json::object()},
              {"jobs", Json::object()},
              {"requests", Json::object()},
              {"deletions", Json{{std::string(32, 'f'), Json{{"id", std::string(32, 'f')},
                                                              {"origin", "dev:gone"},
                                                              {"revisions", Json::array({std::string(64, 'e')})}}}}}};
}

// One exchange's two sides, made fresh for each input.
struct SyncSides {
  explicit SyncSides(Json script) : peer(std::make_shared<ScriptedPeer>(std::move(script))) {
    ensureApplication();
    static QTemporaryDir folder;
    QDir(folder.path()).removeRecursively();
    MobileKorvel::resetForTests();
    auto client = HttpClient::create();
    client->close();
    MobileKorvel::setContextHttpClient(client);
    library = std::make_shared<MobileKorvel>(folder.path(), Json::object(), deviceLibraryState(), true);
    local = KorvelApi::create();
    local->localStore = library;
    remote = KorvelApi::create();
    remote->localStore = peer;
    peer->defaults["GET /config"] = peerConfig();
  }
  ~SyncSides() {
    // What the exchange left running finishes before the next library takes its place.
    for (int i = 0; i < 8; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    local->close();
    remote->close();
    library.reset();
    MobileKorvel::resetForTests();
  }

  std::shared_ptr<ScriptedPeer> peer;
  std::shared_ptr<MobileKorvel> library;
  std::shared_ptr<KorvelApi> local, remote;
};

// Runs `task`; a failure other than the API's own errors or a format error is a broken promise.
template <typename T>
std::optional<T> runExpectingOnlyRefusals(Task<T> task, const char* what) {
  std::exception_ptr error;
  std::optional<T> result = runToEnd(std::move(task), &error);
  if (result) return result;
  try {
    std::rethrow_exception(error);
  } catch (const ApiException&) {
  } catch (const FormatException&) {
  } catch (const StateException&) {
  } catch (const std::exception& other) {
    fail(what, other.what());
  }
  return std::nullopt;
}

}  // namespace korvel::fuzz
