#pragma once
// A unified library over a recording device store, with preferences in memory, a diagnostics
// log of its own and a fixed list of network interfaces.

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "linked_library/linked_korvel.h"
#include "linked_library/tailscale_network.h"
#include "linking/korvel_diagnostics.h"

#include "support/async.h"
#include "support/memory_platform.h"

#include <QHostAddress>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvel::testing {

// The device side: logs each call with its body and query, and fails the methods it is told to.
class RecordingStore final : public LocalImageStore {
 public:
  struct Call {
    std::string method, path;
    Body body;
    std::optional<KorvelQuery> query;
  };
  bool handles(const std::string&) const override { return true; }
  Task<Json> request(std::string method, std::string path, Body body, std::optional<KorvelQuery> query) override {
    calls.push_back({method, path, body, query});
    if (auto it = replies.find(path); it != replies.end() && !failing.contains(method)) return answer(false, path, it->second);
    return answer(failing.contains(method), path);
  }
  Task<QByteArray> bytes(std::string path) override { co_return QByteArray::fromStdString(path); }

  std::vector<Call> calls;
  std::set<std::string> failing;
  // What a path answers instead of its own path.
  std::map<std::string, Json> replies;

 private:
  static Task<Json> answer(bool fail, std::string path, Json reply = Json()) {
    if (fail) throw ApiException("The device refused.", {.statusCode = 409, .transportFailure = std::nullopt});
    if (!reply.is_null()) co_return reply;
    co_return Json{{"path", path}};
  }
};

// Interfaces as the platform would list them: name and addresses.
inline NetworkInterfaceLister interfaces(std::vector<std::pair<std::string, std::vector<std::string>>> list) {
  return [list] {
    std::vector<NetworkInterfaceEntry> out;
    for (const auto& [name, addresses] : list) {
      NetworkInterfaceEntry entry{name, {}};
      for (const auto& a : addresses) entry.addresses.emplace_back(QString::fromStdString(a));
      out.push_back(std::move(entry));
    }
    return out;
  };
}

struct LinkedFixture {
  LinkedFixture() {
    device->localStore = store;
    setNetworkInterfaceLister(interfaces({{"en0", {"192.168.1.7"}}}));
    runTask(library->restore());
  }
  ~LinkedFixture() {
    library->dispose();
    setNetworkInterfaceLister({});
  }

  std::shared_ptr<LinkedPeer> addPeer(std::string id, std::string base, std::string token = "t",
                                      std::optional<std::string> fingerprint = std::nullopt, bool nas = false) {
    auto client = KorvelApi::create({std::move(base), std::move(token), std::move(fingerprint), diagnostics});
    auto peer = std::make_shared<LinkedPeer>(client, id, id, std::nullopt, nas);
    library->addPeer(peer);
    return peer;
  }

  std::shared_ptr<MemoryPreferenceStore> preferences = std::make_shared<MemoryPreferenceStore>();
  std::shared_ptr<KorvelDiagnostics> diagnostics = std::make_shared<KorvelDiagnostics>(
      KorvelDiagnostics::Options{.preferences = [p = preferences] { return p; }});
  std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
  std::shared_ptr<KorvelApi> device = KorvelApi::create();
  std::shared_ptr<LinkedKorvel> library = std::make_shared<LinkedKorvel>(
      device, "src-1", LinkedKorvelOptions{.openPreferences = [p = preferences] { return p; }, .diagnostics = diagnostics});
};

inline const std::string kPin(64, 'a');

}  // namespace korvel::testing
