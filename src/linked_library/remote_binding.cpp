// A device project's copy on a linked server: found or uploaded, bound under the request key, and
// brought back when the server's work is done.

#include "base/api_exception.h"
#include "base/json_values.h"
#include "base/korvel_path.h"
#include "linked_library/linked_korvel.h"
#include "linked_library/request_destinations.h"
#include "linked_library/routing_values.h"
#include "network_sync/network_sync.h"
#include "sync/project_records.h"

namespace korvel {

namespace {

namespace t = destination_texts;

using routing_values::savedText;

// Accepts 17 as "17" but refuses null, fractions and everything else, so an unusable id is never
// saved as a binding.
std::string idOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return value.dump();
  throw ApiException(t::kNoRemoteId);
}

// The logical origin and revision of the device's project, as its catalog entry gives them.
Task<Json> deviceEntry(std::shared_ptr<LinkedKorvel> self, std::string projectId) {
  auto reading = self->device->get(korvelPath({"projects", projectId}));
  const Json project = co_await std::move(reading);
  co_return networkSnapshot(project, self->sourceId, t::kThisDeviceName);
}

// The server's catalog entries that are copies of `origin`.
Task<std::vector<Json>> copiesOf(std::shared_ptr<LinkedPeer> server, std::string origin) {
  // Reads the server's whole catalog and filters here, so the result may be empty or hold several
  // copies; the callers decide what each count means.
  auto reading = server->api->get("/network/catalog");
  const Json catalog = co_await std::move(reading);
  std::vector<Json> copies;
  for (const Json& entry : maps(catalog))
    if (fieldIsText(entry, "origin", origin)) copies.push_back(entry);
  co_return copies;
}

}  // namespace

// Gives the id of the server's copy that this request works on, and saves it under the request key
// so that a repeated send reaches the same copy. A saved binding is returned without asking the
// server anything.
Task<std::string> LinkedKorvel::boundRemoteProject(std::shared_ptr<LinkedPeer> server, std::string deviceProjectId,
                                                   std::string requestKey, bool recoveryOnly, bool resend) {
  auto self = shared_from_this();
  const std::string bindingKey = requestKey + ":project";
  if (auto bound = savedText(operations, bindingKey)) co_return *bound;
  // A resend may have left a copy on the server before its binding was saved, so existing copies
  // are looked for before any upload. One copy is bound; several are refused, as nothing tells
  // which was used; none leads to an upload unless recoveryOnly forbids it.
  if (resend) {
    auto entering = deviceEntry(self, deviceProjectId);
    const Json entry = co_await std::move(entering);
    auto listing = copiesOf(server, text(entry, "origin"));
    const std::vector<Json> copies = co_await std::move(listing);
    if (copies.size() == 1) {
      auto saving = assign(bindingKey, idOf(field(copies.front(), "id")));
      co_return co_await std::move(saving);
    }
    if (copies.size() > 1) throw ApiException(t::kSeveralLegacy);
    if (recoveryOnly) throw ApiException(t::kLegacyNotFound);
  }
  auto finding = ensureRemote(server, deviceProjectId);
  const std::string remoteId = co_await std::move(finding);
  auto saving = assign(bindingKey, remoteId);
  // Returns what assign reports rather than remoteId: if another call bound the key during the
  // waits, its value is kept and used here too.
  co_return co_await std::move(saving);
}

// Makes the server hold the device's project and returns the id there. With no copy being worked
// on, the project is copied over. Otherwise nothing is uploaded, and the busy copy is used only if
// it can be identified beyond doubt.
Task<std::string> LinkedKorvel::ensureRemote(std::shared_ptr<LinkedPeer> server, std::string deviceProjectId) {
  auto self = shared_from_this();
  auto reading = device->get(korvelPath({"projects", deviceProjectId}));
  const Json project = co_await std::move(reading);
  const Json entry = networkSnapshot(project, sourceId, t::kThisDeviceName);
  const std::string revision = text(entry, "revision");
  auto listing = copiesOf(server, text(entry, "origin"));
  const std::vector<Json> copies = co_await std::move(listing);
  std::vector<const Json*> busy;
  for (const Json& copy : copies)
    if (!field(copy, "execution").is_null()) busy.push_back(&copy);
  if (busy.empty()) {
    auto copying = NetworkSync::copyProject(device, server->api, deviceProjectId);
    const Json reply = co_await std::move(copying);
    co_return idOf(field(reply, "id"));
  }
  // With busy copies at r1 and r2 and the device at r1, the first is the match. Two busy copies
  // both at r1 count as 2 and give no match.
  const Json* match = nullptr;
  int sameRevision = 0;
  for (const Json* copy : busy)
    if (fieldIsText(*copy, "revision", revision)) {
      match = copy;
      ++sameRevision;
    }
  // A lone busy copy is accepted at a different revision, but only when it is the server's sole
  // copy. If the device is at r2, the busy copy at r1 and an idle copy lies beside it, the result
  // is null and the call is refused.
  if (sameRevision != 1) match = busy.size() == 1 && copies.size() == 1 ? busy.front() : nullptr;
  if (!match) throw ApiException(t::kSeveralVersions);
  // The device's own record must also name this server as the one executing; otherwise the busy
  // copy is not taken as this project's work.
  if (!fieldIsText(field(project, "_network_execution"), "id", server->id()))
    throw ApiException(t::kProcessingOn + server->name + t::kProcessingOnTail);
  const Json& id = field(*match, "id");
  if (!id.is_string()) throw ApiException(t::kNoRemoteId);
  co_return id.get<std::string>();
}

// Brings a server's project to the device and returns the device's record with its annotations.
Task<Json> LinkedKorvel::pull(std::shared_ptr<LinkedPeer> server, std::string remoteProjectId) {
  auto self = shared_from_this();
  std::weak_ptr<LinkedKorvel> weak = self;
  // Listeners hear of the new data when the copy is committed, without waiting for the two reads
  // that follow, and still do if one of those fails. The weak pointer keeps the listener from
  // holding the library.
  SyncCommitListener committed = [weak](const Json&) {
    if (auto library = weak.lock()) {
      ++library->libraryRevision;
      library->notify();
    }
  };
  auto copying = NetworkSync::copyProject(server->api, device, remoteProjectId, std::nullopt, std::move(committed));
  const Json reply = co_await std::move(copying);
  auto cataloguing = server->api->get("/network/catalog");
  const Json catalog = co_await std::move(cataloguing);
  // Replaced after the copy and before decorate, because annotations are worked out from the
  // peers' catalogs.
  server->catalog = maps(catalog);
  // The id comes from the reply, since the device may hold the project under another id than the
  // server does.
  auto reading = device->get(korvelPath({"projects", idOf(field(reply, "id"))}));
  const Json project = co_await std::move(reading);
  co_return decorate(project);
}

// Sees to it that the server has the product before work that refers to it. Failures are passed
// on, so a normal return means the requests below succeeded.
Task<> LinkedKorvel::ensureProduct(std::shared_ptr<LinkedPeer> server, std::string productId) {
  auto self = shared_from_this();
  Json shared;
  try {
    auto reading = device->get(korvelPath({"network", "products", productId}));
    shared = co_await std::move(reading);
  } catch (const ApiException&) {
    // Only the demo product may be missing from the device's shared products; for other ids the
    // failure goes to the caller.
    if (productId != "demo-bottle") throw;
    shared = nullptr;
  }
  // A null reply takes this path too. Both sides are asked for their demo product, and the replies
  // are not used.
  if (shared.is_null()) {
    auto onDevice = device->get("/products/demo");
    co_await std::move(onDevice);
    auto onServer = server->api->get("/products/demo");
    co_await std::move(onServer);
    co_return;
  }
  // A product marked as demo is not uploaded; the server is asked for its own instead.
  if (fieldIsTrue(field(shared, "product"), "demo")) {
    auto onServer = server->api->get("/products/demo");
    co_await std::move(onServer);
    co_return;
  }
  auto posting = server->api->post("/network/products", shared);
  co_await std::move(posting);
}

}  // namespace korvel
