// The "/network/" routes a peer uses to treat this library like a server: the catalog, project
// packets, content-addressed images, adoption of legacy projects and acknowledgements of pushes.

#include "device_backend/device_routes.h"
#include "device_backend/network_sync.h"

#include "base/api_exception.h"
#include "base/file_system_exception.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "device_backend/device_assets.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/network_image_receipt.h"
#include "device_backend/route_rules.h"
#include "runtime/file_pool.h"
#include "runtime/json_codecs.h"
#include "store/file_digest_index.h"
#include "sync/field_checkpoint.h"
#include "sync/project_records.h"

#include <QFileInfo>

#include <algorithm>

namespace korvel {

namespace {

// Counted in UTF-16 units by peerText: an origin of 300 units passes, while 301 units or an empty
// one is refused.
constexpr std::size_t kMaxCatalogOrigin = 300;
// Applies to the list as sent, before repeats are skipped, so 513 entries are refused even when
// they name one image.
constexpr std::size_t kMaxDigestCheck = 512;
// Both upload bounds are inclusive and count bytes: 8 and 20,000,000 pass this test, 7 and
// 20,000,001 do not. image() applies them to the body and refusalOf() to what the receipt
// measured.
constexpr int kMinUpload = 8;
constexpr int kMaxUpload = 20'000'000;
constexpr const char* kUploadRefused = "Shared image checksum or size is invalid.";

// The digest is the file name, so equal images share one stored file. It goes into the path
// unchecked here; callers must have passed it through invalidDigest first.
std::string networkPath(const std::string& digest) { return "assets/network/" + digest + ".png"; }

// The mere presence of "_network_origin" ends legacy status, whatever its value. adopt() and
// acknowledge() both write that key, so a project they have marked is not legacy afterwards.
bool legacyProject(const Json& project) {
  return fieldIsTrue(project, "phone_owned") && !project.contains("_network_origin");
}

// A function-local static, built on first use, so a signature can be installed at any point of
// start-up. There is one for the whole process, not one for each library.
MobileKorvel::MediaSignature& mediaSignatureSeam() {
  static MobileKorvel::MediaSignature seam;
  return seam;
}

}  // namespace

namespace network_sync {

// The length is taken after conversion to QString, so it counts neither bytes nor visible
// characters: "é" is one unit, an emoji outside the basic plane two. Missing fields that read as
// null fail at the type check.
bool peerText(const Json& value, std::size_t maxUnits) {
  if (!value.is_string()) return false;
  const QString q = qtext(value.get_ref<const std::string&>());
  return !q.isEmpty() && static_cast<std::size_t>(q.size()) <= maxUnits;
}

bool deviceName(const Json& value) {
  if (!peerText(value, 64)) return false;
  // Tabs, line breaks and other control characters would spoil the name where it is displayed;
  // letters of any script pass.
  for (const QChar c : qtext(value.get_ref<const std::string&>()))
    if (c.category() == QChar::Other_Control) return false;
  return true;
}

}  // namespace network_sync

void MobileKorvel::setMediaSignature(MediaSignature signature) { mediaSignatureSeam() = std::move(signature); }

// Without an installed signature the result is empty, and the size reply of packet() then carries
// an empty "asset_signature".
std::string MobileKorvel::mediaSignature(const Json& project) {
  const auto& seam = mediaSignatureSeam();
  return seam ? seam(project) : std::string();
}

// ---- Reached by the route switch ----

struct NetworkRoutes {
  static Task<Json> catalog(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
    // The projects are read only after this wait. It is the reading side of the rule acknowledge()
    // keeps when it sets annotations and queues their commit together.
    Task<> durable = library->awaitDurableProjectSnapshots_();
    co_await std::move(durable);
    std::optional<std::string> origin;
    // An absent origin leaves the filter unset, but "origin=" with no value is refused, because
    // peerText does not accept an empty text.
    if (auto found = call.query.find("origin"); found != call.query.end()) {
      if (!network_sync::peerText(Json(found->second), kMaxCatalogOrigin)) throw ApiException("Invalid project origin.");
      origin = found->second;
    }
    const std::string source = library->sourceId();
    const Json& projects = library->section(device_section::kProjects);
    const std::vector<const Json*> rows = route_rules::catalogRows(projects, source, origin);
    const auto units = library->catalogImageRequestUnits();
    // Entry and path list i both belong to rows[i]. They hold their own copies because the row
    // pointers lead into the library's projects, which another request may change during the waits
    // below; rows must not be read after those waits.
    std::vector<Json> entries;
    std::vector<std::vector<std::string>> paths;
    for (const Json* row : rows) {
      const std::string id = text(*row, "id");
      const auto found = units.find(id);
      Json entry = Json::object();
      entry["id"] = cloneKorvelValue(field(*row, "id"));
      entry["name"] = cloneKorvelValue(field(*row, "name"));
      entry["legacy"] = legacyProject(*row);
      // A project without an entry in the units map counts as 0 image requests.
      entry["usage"] = library->imageUsage(*row, found == units.end() ? 0 : found->second);
      entries.push_back(std::move(entry));
      paths.push_back(projectAssets(*row));
    }
    // The lookup must not keep the library alive, so it holds a weak pointer and returns null once
    // the library is gone. It finds the record again by id, which gives its present state or null
    // instead of a stale row pointer.
    std::weak_ptr<MobileKorvel> weak = library;
    Task<Json> snapshotting = library->catalogCache.snapshots(
        rows, source, !origin, [weak](const std::string& id) -> const Json* {
          auto self = weak.lock();
          return self ? route_rules::currentRecord(self->section(device_section::kProjects), id) : nullptr;
        });
    const Json snapshots = co_await std::move(snapshotting);
    // All rows are checked together and share one path-to-readiness map, so an image used by
    // several projects is looked up in the same answer.
    Task<std::map<std::string, bool>> checking = library->catalogAssetReadiness_(paths);
    const std::map<std::string, bool> readiness = co_await std::move(checking);
    Json list = Json::array();
    // Snapshots are matched by position, so they must come back in the order of rows.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      Json& entry = entries[i];
      const Json& snapshot = snapshots.at(i);
      // Snapshot keys replace equal keys set earlier, such as "name"; "assets_ready" is written
      // afterwards and therefore wins.
      for (auto it = snapshot.begin(); it != snapshot.end(); ++it) entry[it.key()] = it.value();
      entry["assets_ready"] = route_rules::rowAssetsReady(paths[i], readiness);
      list.push_back(std::move(entry));
    }
    co_return list;
  }

  static Task<Json> packet(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
    Task<> durable = library->awaitDurableProjectSnapshots_();
    co_await std::move(durable);
    const std::string id = call.id(call.segments.size() - 1);
    // Works on a copy: the "scene_first" change below must reach only the reply, and the stored
    // record may change while the digests are awaited.
    Json project = MobileKorvel::copy(library->project(id));
    const std::vector<std::string> paths = projectAssets(project);
    // The size question is answered before the callout check, so a peer can ask it without stating
    // a callout version. One missing or irregular file refuses the whole request instead of giving
    // a total that is too low. Files of 1,000 and 2,500 bytes give 3,500.
    if (call.queryValue("media_sizes") == "1") {
      std::int64_t total = 0;
      for (const auto& path : paths) {
        const auto status = readKorvelFileStatus(library->asset(path));
        if (!status || !status->regular) throw ApiException(device_text::kImageMissing);
        total += status->size;
      }
      co_return Json{{"project_id", id},
                     {"updated", cloneKorvelValue(field(project, "updated"))},
                     {"asset_signature", MobileKorvel::mediaSignature(project)},
                     {"media_size_bytes", total}};
    }
    // A peer that does not declare version 1 gets a 409 instead of a project whose callout ids it
    // has not said it handles. Projects without such ids go to every peer.
    if (projectHasCalloutIds(project) && call.queryValue("callout_identity_version") != "1")
      throw ApiException("Update the other device to sync these text-and-arrow edits.",
                         {.statusCode = 409, .transportFailure = std::nullopt});
    Json reply = Json::object();
    // Snapshot and usage must be taken before the next lines alter "scene_first" and move the
    // project away; otherwise the revision sent would be computed from the altered or emptied
    // copy.
    const Json snapshot = networkSnapshot(project, library->sourceId(), MobileKorvel::deviceKorvelName());
    const Json usage = library->imageUsage(project);
    project["scene_first"] = false;
    reply["project"] = std::move(project);
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it) reply[it.key()] = it.value();
    reply["usage"] = usage;
    // Every digest is asked for in one request, which the file-integrity worker hashes several
    // files at a time; the answers are taken in order.
    std::vector<Task<Json>> reading = library->assetInfos(paths);
    Json assets = Json::object();
    for (std::size_t i = 0; i < paths.size(); ++i) assets[paths[i]] = co_await std::move(reading[i]);
    reply["assets"] = std::move(assets);
    co_return reply;
  }

  static Task<Json> checkAssets(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
    // This reference stays valid across the waits because call is a by-value parameter and lives
    // in the coroutine's frame.
    const Json& digests = field(call.body, "digests");
    if (!digests.is_array() || digests.size() > kMaxDigestCheck ||
        std::any_of(digests.begin(), digests.end(), [](const Json& d) { return route_rules::invalidDigest(d); }))
      throw ApiException("Invalid image digest list.");
    Json assets = Json::object();
    for (const auto& value : digests) {
      const std::string digest = value.get<std::string>();
      // Repeats are answered once: for a, b, a the reply has two entries and two lookups are made.
      if (assets.contains(digest)) continue;
      Task<bool> checking = library->assetAvailable(digest);
      const bool exists = co_await std::move(checking);
      // The path is given for absent images too; it is where an upload with that digest will be
      // stored.
      assets[digest] = Json{{"exists", exists}, {"path", networkPath(digest)}};
    }
    co_return Json{{"assets", std::move(assets)}};
  }

  static Task<Json> image(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
    const std::string digest = call.segments.back();
    if (route_rules::invalidDigest(Json(digest))) throw ApiException("Invalid image digest.");
    const std::string path = networkPath(digest);
    // GET only asks whether the image is there; any other method is treated as an upload.
    if (call.method == "GET") {
      Task<bool> checking = library->assetAvailable(digest);
      const bool exists = co_await std::move(checking);
      co_return Json{{"exists", exists}, {"path", path}};
    }
    QByteArray bytes = call.raw;
    // These cheap checks refuse a bad body before anything is hashed or written. The digest is not
    // compared here but in refusalOf(), once the receipt has computed it.
    if (bytes.size() < kMinUpload || bytes.size() > kMaxUpload || !route_rules::pngSignature(bytes))
      throw ApiException(kUploadRefused);
    // Hashed and written on one lane while the decoder reads it on the other. An image already
    // stored is not written again, unless the stored file turns out not to be it.
    const QString file = library->asset(path);
    // The second argument turns writing on. With a file already present the receipt only checks
    // the upload, and store() falls back to the body if that file proves unusable.
    auto receipt = std::make_shared<NetworkImageReceipt>(file, !QFileInfo::exists(file));
    receipt->append(bytes);
    Task<Json> storing = store(library, digest, std::move(receipt), std::move(bytes));
    co_return co_await std::move(storing);
  }

  // The upload's checks in order (size, signature, digest, decoding), then the store unless the
  // image is already there. `bytes` is the whole body when the receipt did not write it.
  static Task<Json> store(std::shared_ptr<MobileKorvel> library, std::string digest,
                          std::shared_ptr<NetworkImageReceipt> receipt, QByteArray bytes) {
    const std::string path = networkPath(digest);
    // An image that passes and is new here is stored by the receipt's lanes as they end.
    NetworkImageReceipt::Acceptance passes = [digest](const NetworkImageReceipt::Outcome& outcome) {
      return refusalOf(outcome, digest).empty();
    };
    Task<NetworkImageReceipt::Outcome> finishing = receipt->finish(std::move(passes));
    const NetworkImageReceipt::Outcome outcome = co_await std::move(finishing);
    const QString file = library->asset(path);
    // Kept means the image passed and is already in place, so only its digest remains to be
    // recorded.
    if (outcome.kept) {
      rememberDigest(*library, path, file, digest);
      co_return Json{{"path", path}};
    }
    // The acceptance check gave the receipt only yes or no; the text for the peer is worked out
    // here. An upload that was not kept may be refused, already stored or simply not written yet.
    const std::string refused = refusalOf(outcome, digest);
    if (!refused.empty()) {
      Task<> dropping = receipt->drop();
      co_await std::move(dropping);
      throw ApiException(refused);
    }
    // The upload is good but was not kept. If the stored image is available, the received copy is
    // dropped and the answer is the same as for a new image, so sending an image twice succeeds
    // both times.
    Task<bool> checking = library->assetAvailable(digest);
    const bool stored = co_await std::move(checking);
    if (stored) {
      Task<> dropping = receipt->drop();
      co_await std::move(dropping);
      co_return Json{{"path", path}};
    }
    bool kept = false;
    // A receipt that wrote the upload can still put its copy in place, which spares a second
    // write. A receipt that did not write leaves kept false and leads to the fallback.
    if (outcome.writes) {
      Task<bool> keeping = receipt->keep();
      kept = co_await std::move(keeping);
    }
    // Last way to store the image. It needs the whole body, which storeNetworkImage() does not
    // pass; an empty body must raise an error here, or an empty file would be written under the
    // digest.
    if (!kept) {
      // The same temporary file and rename as storeAsset, on the file pool: 20 MB written and
      // flushed on the UI thread would stall it.
      if (bytes.isEmpty()) throw FileSystemException("The image " + utf8(file) + " could not be written.");
      Task<bool> writing = runOnFilePool<bool>([file, bytes] {
        writeKorvelFileAtomically(file, bytes);
        return true;
      });
      co_await std::move(writing);
    }
    rememberDigest(*library, path, file, digest);
    co_return Json{{"path", path}};
  }

  // The upload's checks in order (size, signature, digest, decoding): the refusal, or empty.
  static std::string refusalOf(const NetworkImageReceipt::Outcome& outcome, const std::string& digest) {
    // Size, signature and digest failures share one message, while a decoding failure returns the
    // decoder's own text. The decoder's error is reported only when the other checks pass.
    if (outcome.length < kMinUpload || outcome.length > kMaxUpload || !outcome.pngSignature || outcome.digest != digest)
      return kUploadRefused;
    return outcome.decodeError;
  }

  // Its digest is known: later checks of the stored file need not hash it again.
  static void rememberDigest(MobileKorvel& library, const std::string& path, const QString& file, const std::string& digest) {
    // Must run once the file is in its final place, since the stamp recorded with the digest is
    // that of the file found now. If there is no regular file, nothing is remembered.
    if (const auto status = readKorvelFileStatus(file); status && status->regular)
      library.assetInfoCache.store(path, Json{{"stamp", korvelFileStamp(*status)}, {"size", status->size}, {"digest", digest}});
  }

  static Task<Json> acknowledge(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
    const char* invalid = "Invalid synchronization acknowledgement.";
    const Json body = call.body;
    const Json& idValue = field(body, "id");
    if (!idValue.is_string()) throw ApiException(invalid);
    const std::string id = idValue.get<std::string>();
    (void)library->project(id);  // 404 first
    const Json& base = field(body, "base_revision");
    // A null or missing base means the peer knew of no earlier revision. The source name may be
    // left out, but one that is present must be valid, so null is refused.
    if (route_rules::invalidDigest(field(body, "revision")) || !network_sync::peerText(field(body, "origin"), 256) ||
        (!base.is_null() && route_rules::invalidDigest(base)) ||
        (body.contains("source_name") && !network_sync::deviceName(body["source_name"])))
      throw ApiException(invalid);
    // Reading these keys from a const object requires them to exist, which the checks above have
    // established.
    const std::string origin = body["origin"].get<std::string>();
    const std::string revision = body["revision"].get<std::string>();
    const std::string source = library->sourceId();

    // The checkpoint is computed on a copy before anything changes; the annotations are then set
    // and the commit queued without another wait, so no reply hands out annotations not yet stored.
    Json before = MobileKorvel::copy(library->project(id));
    const std::string beforeRevision = projectRevision(before);
    const Json beforeSnapshot = networkSnapshot(before, source, MobileKorvel::deviceKorvelName());
    Json checkpoint;
    // A checkpoint is worth computing only if the acknowledged revision is the one held now.
    // Otherwise it stays null and the code below does not store it.
    if (text(beforeSnapshot, "revision") == revision) {
      Task<Json> computing = library->syncFieldCheckpoint(before, revision);
      checkpoint = co_await std::move(computing);
    }

    // The record is looked up again because it may have been edited, replaced or removed during
    // the wait. From here to the queued commit there must be no other wait.
    Json& project = library->project(id);
    const Json snapshot = networkSnapshot(project, source, MobileKorvel::deviceKorvelName());
    // An acknowledgement for another origin is no error: it changes nothing and is answered with
    // "advanced" false.
    if (text(snapshot, "origin") != origin) co_return Json{{"ok", true}, {"advanced", false}};
    const Json& current = field(project, "_network_revision");
    // The base must be the stored revision, or both must be null. With A stored, base A and
    // revision B advance it to B; the same message sent again still matches, as B equals its
    // revision. With C stored it matches neither and is ignored.
    const bool matches = current.is_null() ? base.is_null() : (current == base || current == body["revision"]);
    if (!matches) co_return Json{{"ok", true}, {"advanced", false}};
    // False when the project was edited after the push. The acknowledged revision is still
    // recorded, but the received hashes and field base keep their old values, as they would
    // otherwise describe content the peer has not got.
    const bool exact = text(snapshot, "revision") == revision;
    const bool unchangedSinceCopy = projectRevision(project) == beforeRevision;

    // The revision being replaced joins the end of the list unless it is already there, and the
    // oldest leave from the front. Ancestors A, B with C stored become A, B, C.
    Json ancestors = Json::array();
    for (const auto& a : arr(field(project, "_network_ancestors"))) ancestors.push_back(a);
    if (current.is_string() && std::find(ancestors.begin(), ancestors.end(), current) == ancestors.end())
      ancestors.push_back(current);
    while (ancestors.size() > kMaxNetworkAncestors) ancestors.erase(ancestors.begin());
    project["_network_ancestors"] = std::move(ancestors);
    project["_network_origin"] = origin;
    project["_network_revision"] = revision;
    project["_network_source"] = body.contains("source_name") ? body["source_name"] : Json(MobileKorvel::deviceKorvelName());
    if (exact) {
      project["_network_received_hash"] = projectRevision(project);
      project["_network_received_content_hash"] = projectContentRevision(project);
      // A checkpoint of an older state would make a later merge lose the edit made meanwhile.
      project["_network_field_base"] = unchangedSinceCopy ? checkpoint : Json();
    }
    // Commits this project alone; success is reported only after the commit has ended.
    Task<> committing = library->persistProjects({id});
    co_await std::move(committing);
    co_return Json{{"ok", true}, {"advanced", true}};
  }

  static Task<Json> adopt(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
    const Json& catalog = field(call.body, "catalog");
    // The loop below has no wait, so no other coroutine on this thread can alter the section while
    // references into it are held.
    Json& projects = library->mutableSection(device_section::kProjects);
    for (const auto& incoming : arr(field(call.body, "projects"))) {
      if (!incoming.is_object()) continue;
      const Json& idValue = field(incoming, "id");
      if (!idValue.is_string()) continue;
      const std::string id = idValue.get<std::string>();
      // The key is tested first because indexing a missing key would insert an empty project.
      if (!projects.contains(id) || !projects[id].is_object()) continue;
      Json& stored = projects[id];
      // Makes adoption repeatable: a project adopted by an earlier call, or earlier in this list,
      // is passed over and keeps its first origin.
      if (!legacyProject(stored)) continue;
      const Json* entry = nullptr;
      // The first catalog entry with this id decides. If it fails the checks below, later entries
      // with the same id are not tried.
      for (const auto& e : arr(catalog))
        if (e.is_object() && field(e, "id") == idValue) {
          entry = &e;
          break;
        }
      if (!entry) continue;
      // Peer values are checked before they are stored; a bad entry leaves its project alone.
      if (!network_sync::peerText(field(*entry, "origin"), 256) || route_rules::invalidDigest(field(*entry, "revision")) ||
          !network_sync::deviceName(field(*entry, "source_name")))
        continue;
      try {
        // Both revisions are computed before the first write, so an exception leaves the stored
        // project untouched. Only equal content is adopted; a project that differs between the
        // devices stays legacy.
        const std::string revision = projectRevision(stored);
        if (revision != projectRevision(incoming)) continue;
        stored["_network_origin"] = (*entry)["origin"];
        stored["_network_revision"] = (*entry)["revision"];
        stored["_network_source"] = (*entry)["source_name"];
        stored["_network_received_hash"] = revision;
      } catch (const std::exception&) {
        continue;  // a record that has no revision is not adopted
      }
    }
    // Runs even when nothing was adopted, and the reply does not tell how many projects were.
    Task<> committing = library->persist();
    co_await std::move(committing);
    co_return Json{{"ok", true}};
  }
};

// Returns null for an invalid digest, so the caller must test the result. Writing is on even if
// the image exists, because an upload received this way has no whole body to fall back on.
std::shared_ptr<NetworkImageReceipt> MobileKorvel::networkImageReceipt(const std::string& digest) const {
  if (route_rules::invalidDigest(Json(digest))) return nullptr;
  return std::make_shared<NetworkImageReceipt>(asset(networkPath(digest)), true);
}

// The receipt must not be null, as store() uses it at once. The library must be owned by a shared
// pointer; the running task then keeps it alive.
Task<Json> MobileKorvel::storeNetworkImage(std::string digest, std::shared_ptr<NetworkImageReceipt> receipt) {
  if (route_rules::invalidDigest(Json(digest))) throw ApiException("Invalid image digest.");
  Task<Json> storing = NetworkRoutes::store(shared_from_this(), std::move(digest), std::move(receipt), QByteArray());
  co_return co_await std::move(storing);
}

namespace device_routes {

// This and the following functions are plain forwards, not coroutines: library and call are moved
// into the handler's own parameters, which last until its task ends.
Task<Json> networkCatalog(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  return NetworkRoutes::catalog(std::move(library), std::move(call));
}
Task<Json> networkPacket(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  return NetworkRoutes::packet(std::move(library), std::move(call));
}
Task<Json> networkAssetsCheck(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  return NetworkRoutes::checkAssets(std::move(library), std::move(call));
}
Task<Json> networkImage(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  return NetworkRoutes::image(std::move(library), std::move(call));
}
Task<Json> networkAcknowledge(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  return NetworkRoutes::acknowledge(std::move(library), std::move(call));
}
Task<Json> networkAdopt(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  return NetworkRoutes::adopt(std::move(library), std::move(call));
}

}  // namespace device_routes

}  // namespace korvel
