// Copies one project and the images it references from one endpoint to another. Images travel
// content-addressed, so an image the target holds is never sent again and an interrupted copy
// resumes with the missing ones; with images missing the record is committed first, so the
// project shows on the target at once and fills in.

#include "network_sync/network_sync.h"
#include "network_sync/sync_connection_guard.h"
#include "network_sync/sync_steps.h"

#include "base/json_values.h"
#include "base/korvel_path.h"
#include "linking/korvel_diagnostics.h"
#include "sync/project_records.h"

#include <QString>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

namespace korvel {

using namespace network_sync_texts;
using network_sync_detail::SyncConnectionGuard;

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// Sent with value 1 in the body of each acknowledgement and commit, and as the text "1" in the
// query of a packet read.
constexpr const char* kGuardKey = "network_snapshot_guard_version";

// ---- The one-at-a-time maps ----

// Ordered by control block, never by address: a freed client's address may come back.
using IdentityLess = std::owner_less<NetworkSync::EndpointIdentity>;

// One slot per pair of endpoints and project origin. The pair is stored in one direction only;
// copyInOrder_ looks for the reverse order first, so a copy from A to B and one from B to A share
// a slot.
struct CopyKey {
  NetworkSync::EndpointIdentity first, second;
  std::string origin;
};
struct CopyKeyLess {
  bool operator()(const CopyKey& a, const CopyKey& b) const {
    IdentityLess less;
    // A strict ordering over three parts: each identity is compared both ways, and only when
    // neither comes first does the next part decide. Dropping one of the reverse tests would break
    // the ordering std::map relies on.
    if (less(a.first, b.first)) return true;
    if (less(b.first, a.first)) return false;
    if (less(a.second, b.second)) return true;
    if (less(b.second, a.second)) return false;
    return a.origin < b.origin;
  }
};
// Commits are keyed by target alone, as two copies of one project from different sources hold
// different CopyKeys and would otherwise commit to the same target at the same time.
struct CommitKey {
  NetworkSync::EndpointIdentity target;
  std::string origin;
};
struct CommitKeyLess {
  bool operator()(const CommitKey& a, const CommitKey& b) const {
    IdentityLess less;
    if (less(a.target, b.target)) return true;
    if (less(b.target, a.target)) return false;
    return a.origin < b.origin;
  }
};

// The future of one running operation; only the operation with this ticket removes it.
struct Running {
  // The map entry may have been replaced by a later operation under the same key, so the key alone
  // does not tell whose entry it is; the ticket does.
  std::uint64_t ticket = 0;
  // Waiters take a copy of this from the map while the operation completes its own, so the copies
  // have to share one state.
  Completer<void> done;
};

// Starts at 1, which leaves the default 0 of Running for an entry without a ticket. Neither this
// counter nor the maps below are locked, so the operations using them have to run on one thread.
std::uint64_t nextTicket() {
  static std::uint64_t ticket = 0;
  return ++ticket;
}

std::map<CopyKey, Running, CopyKeyLess>& copies() {
  static std::map<CopyKey, Running, CopyKeyLess> map;
  return map;
}
std::map<CommitKey, Running, CommitKeyLess>& projectCommits() {
  static std::map<CommitKey, Running, CommitKeyLess> map;
  return map;
}

// ---- Small readers ----

// An entry's `sync_version`, 1 when absent; anything but a number is a malformed reply.
double syncVersion(const Json& entry) {
  const Json& version = field(entry, "sync_version");
  if (version.is_null()) return 1;
  if (!version.is_number()) throw ApiException(kInvalidCatalog);
  // Callers compare this with 2: from 2 on an entry is read as a packet and acknowledged, while 1
  // or 1.5 takes the older path without either.
  return version.get<double>();
}

// Exactly 64 characters, and uppercase hex is refused: with one spelling per digest, the sets in
// transfer find duplicates and the asset paths built from it stay unique.
bool lowerHexDigest(const Json& value) {
  if (!value.is_string()) return false;
  const auto& digest = value.get_ref<const std::string&>();
  return digest.size() == 64 &&
         std::all_of(digest.begin(), digest.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string networkAssetPath(const std::string& digest) { return "assets/network/" + digest + ".png"; }

// "/" and the asset path with every segment encoded: a peer's path can add no segment or query.
std::string assetRequestPath(const std::string& path) {
  std::string out;
  std::size_t start = 0;
  // Splits at every slash, so empty segments survive: "a//b" is taken as "a", "" and "b". The last
  // segment has no slash after it and ends the loop.
  while (true) {
    const auto slash = path.find('/', start);
    out += "/" + korvelPathSegment(std::string_view(path).substr(start, slash == std::string::npos ? std::string::npos
                                                                                                  : slash - start));
    if (slash == std::string::npos) return out;
    start = slash + 1;
  }
}

// The digest of a path "assets/network/<64 lowercase hex>.png", else empty.
std::string contentAddressedDigest(const std::string& path) {
  constexpr std::string_view prefix = "assets/network/";
  // The length test comes first and pins the layout: 15 characters of prefix, 64 of digest and 4
  // of suffix make 83. After it the substring below is exactly the digest and no folder can sit in
  // between.
  if (path.size() != prefix.size() + 64 + 4 || !path.starts_with(prefix) || !path.ends_with(".png")) return {};
  const std::string digest = path.substr(prefix.size(), 64);
  return lowerHexDigest(Json(digest)) ? digest : std::string();
}

// Tells an endpoint that lacks a route from one that failed. Besides the status code it looks for
// "404", "405" or "Unsupported" anywhere in the message, for errors that carry the status only as
// text. An exception of another type counts as a real failure.
bool callsFor404(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& e) {
    if (e.statusCode() == 404 || e.statusCode() == 405) return true;
    const std::string& text = e.message();
    return text.find("404") != std::string::npos || text.find("405") != std::string::npos ||
           text.find("Unsupported") != std::string::npos;
  } catch (...) {
    return false;
  }
}

void record(const std::shared_ptr<KorvelApi>& target, const std::shared_ptr<KorvelApi>& source, const char* name,
            Json fields) {
  // The target's diagnostics win when both endpoints have them, so one event is recorded once;
  // with neither, the event is dropped.
  auto diagnostics = target->diagnostics ? target->diagnostics : source->diagnostics;
  if (diagnostics) diagnostics->record(name, fields);
}

// The commit payload, built fresh from the packet or entry, the project and the asset map.
Json commitPayload(const Json& entry, const Json& project, const Json& assets) {
  // The optional fields are left out when absent, whereas origin, revision and source_name are
  // always written, as null if need be, and ancestors becomes an empty array. The receiver can
  // thus tell "not given" from "empty".
  Json payload = Json::object();
  if (!field(entry, "usage").is_null()) payload["usage"] = cloneKorvelValue(field(entry, "usage"));
  if (!field(entry, "execution").is_null()) payload["execution"] = cloneKorvelValue(field(entry, "execution"));
  payload["origin"] = cloneKorvelValue(field(entry, "origin"));
  payload["revision"] = cloneKorvelValue(field(entry, "revision"));
  payload["source_name"] = cloneKorvelValue(field(entry, "source_name"));
  if (!field(entry, "base_revision").is_null()) payload["base_revision"] = cloneKorvelValue(field(entry, "base_revision"));
  const Json& ancestors = field(entry, "ancestors");
  payload["ancestors"] = ancestors.is_null() ? Json::array() : cloneKorvelValue(ancestors);
  payload["project"] = cloneKorvelValue(project);
  payload["assets"] = assets;
  return payload;
}

Json withReport(const Json& reply, std::optional<bool> pendingMedia, std::int64_t imagesCopied) {
  // Works on a clone, because the metadata reply is used again for every later progress report. A
  // reply that is not an object gives a report with only the fields added here.
  Json report = reply.is_object() ? cloneKorvelValue(reply) : Json::object();
  // Set only while the final commit is still to come; the final report passes no value, which is
  // how a listener tells the two apart.
  if (pendingMedia) report["pending_media"] = *pendingMedia;
  report["images_copied"] = imagesCopied;
  return report;
}

// ---- One transfer ----

struct TransferRun {
  // State of one transfer, held by shared_ptr because both image workers and the retry closures
  // use it across suspensions. The guards are taken at construction, so a connection that changes
  // at any later point is noticed by checkGuards.
  std::shared_ptr<KorvelApi> source, target;
  SyncConnectionGuard sourceGuard, targetGuard;
  Json project;
  Json entry;
  Json manifest;
  SyncCommitListener onCommitted;
  std::string hashedOrigin;
  Duration started{};
  std::int64_t imagesCopied = 0;
  std::int64_t bytesCopied = 0;
  std::vector<std::pair<std::string, std::string>> missing;  // digest, first path using it
  // Index of the next image nobody has taken. A worker raises it in the same step that reads it,
  // with no wait between, so two workers never fetch the same image.
  std::size_t next = 0;
  // Set by the first worker that fails; the other one sees it at its next check and takes no
  // further image.
  bool stop = false;
  // One second before the clock's zero, so that with an interval of at most a second the first
  // finished image is reported without delay.
  Duration lastReport = -duration_cast<Duration>(milliseconds(1000));
  Json metadataReply;
  // Holds the first failure only; transfer rethrows it after all workers have ended.
  std::exception_ptr workerFailure;

  // The pointers are declared before the guards and so initialised first: they copy s and t before
  // the guards move from them. Reordering the members would leave source and target empty.
  TransferRun(std::shared_ptr<KorvelApi> s, std::shared_ptr<KorvelApi> t)
      : source(s), target(t), sourceGuard(std::move(s)), targetGuard(std::move(t)) {}

  void checkGuards() const {
    sourceGuard.check();
    targetGuard.check();
  }
  std::int64_t elapsedMs() const { return duration_cast<milliseconds>(appClock().monotonic() - started).count(); }
};

// One request of a transfer: through the retry rule, both guards checked around each attempt.
template <typename T>
Task<T> guarded(std::shared_ptr<TransferRun> run, std::function<Task<T>()> action) {
  // The action is a factory that starts a new task for each attempt, since a task can be awaited
  // only once. The closure holds the run, which keeps the guards alive until the last attempt
  // ends.
  return network_sync_detail::guardedRetry<T>([run] { run->checkGuards(); }, std::move(action));
}

Task<Json> acknowledge(std::shared_ptr<TransferRun> run) {
  // Entries below version 2 come from a source that is not sent acknowledgements; for them this is
  // a no-op with a null result.
  if (syncVersion(run->entry) < 2) co_return Json();
  Json body = Json::object();
  body[kGuardKey] = 1;
  body["id"] = cloneKorvelValue(field(run->project, "id"));
  for (const char* key : {"origin", "revision", "base_revision", "source_name"})
    body[key] = cloneKorvelValue(field(run->entry, key));
  auto source = run->source;
  std::function<Task<Json>()> posting = [source, body] { return source->post("/network/ack", body); };
  auto acknowledging = guarded<Json>(run, std::move(posting));
  co_await std::move(acknowledging);
  co_return Json();
}

Task<> reportMedia(std::shared_ptr<TransferRun> run) {
  record(run->target, run->source, "sync.media_available",
         Json{{"project", run->hashedOrigin}, {"images_copied", run->imagesCopied}, {"elapsed_ms", run->elapsedMs()}});
  // Pending stays true even after the last image, because the full commit has not been made yet.
  if (run->onCommitted) run->onCommitted(withReport(run->metadataReply, true, run->imagesCopied));
  co_return;
}

// An image of the transfer read from the source, its length and digest checked against its
// manifest member.
Task<QByteArray> readChecked(std::shared_ptr<TransferRun> run, std::string digest, std::string path) {
  // Needs a manifest already validated by transfer, which refuses a missing member or a size that
  // is no integer; otherwise this conversion could throw a JSON error.
  const std::int64_t size = field(field(run->manifest, path), "size").get<std::int64_t>();
  auto source = run->source;
  const std::string readPath = assetRequestPath(path);
  std::function<Task<DigestedBytes>()> reading = [source, readPath] { return source->digestedBytes(readPath); };
  auto fetching = guarded<DigestedBytes>(run, std::move(reading));
  DigestedBytes read = co_await std::move(fetching);
  // Both values come from the manifest of the packet, so a source image edited after the packet
  // was read fails the transfer and is not stored under the old digest.
  if (read.bytes.size() != size || read.digest != digest) throw ApiException(kImageChanged);
  co_return std::move(read.bytes);
}

// One of the two image workers: they share the index, the counters, the stop flag and the last
// report time, each taking its next digest before its first wait. While one image uploads, the
// worker reads and checks the next one it takes, so that the target's answer (its check and its
// flush to disk) is not waited for with nothing else to do.
Task<> imageWorker(std::shared_ptr<TransferRun> run) {
  std::optional<Task<QByteArray>> ahead;
  std::string aheadDigest;
  try {
    // A read already started counts as work even when the index is used up. With three missing
    // images, the workers take 0 and 1, the first to finish reading takes 2 as its read ahead, and
    // the other leaves after its upload.
    while (!run->stop && (ahead || run->next < run->missing.size())) {
      std::string digest;
      std::optional<Task<QByteArray>> reading;
      if (ahead) {
        digest = std::move(aheadDigest);
        reading = std::move(ahead);
        // A moved-from optional still holds a value, so without this reset the loop would take the
        // finished read for a new one and await it twice.
        ahead.reset();
      } else {
        const auto& [taken, path] = run->missing[run->next++];
        digest = taken;
        reading = readChecked(run, taken, path);
      }
      QByteArray bytes = co_await std::move(*reading);
      // The other worker may have failed during the read; the bytes are then dropped before an
      // upload starts.
      if (run->stop) break;
      if (run->next < run->missing.size()) {
        // Taken before the upload below begins, so the read and the upload overlap. Each worker
        // holds at most two images at a time: the one uploading and the one read ahead.
        const auto& [taken, path] = run->missing[run->next++];
        aheadDigest = taken;
        ahead = readChecked(run, taken, path);
      }
      auto target = run->target;
      const std::string uploadPath = korvelPath({"network", "assets", digest});
      // The closure keeps its own handle on the bytes because a retry uploads them again;
      // QByteArray shares its data, so this copies no image.
      std::function<Task<Json>()> putting = [target, uploadPath, bytes] { return target->upload(uploadPath, bytes); };
      auto uploading = guarded<Json>(run, std::move(putting));
      co_await std::move(uploading);
      ++run->imagesCopied;
      run->bytesCopied += bytes.size();
      const Duration now = appClock().monotonic();
      // Reports are spaced by the interval for both workers together, but the last image always
      // reports, so the listener sees the full count.
      if (now - run->lastReport >= duration_cast<Duration>(NetworkSync::kProgressInterval) || run->imagesCopied == std::int64_t(run->missing.size())) {
        run->lastReport = now;
        auto reporting = reportMedia(run);
        co_await std::move(reporting);
      }
    }
  } catch (...) {
    // The exception is stored and not thrown on, so the worker task itself ends normally and
    // transfer can await every worker before it fails.
    run->stop = true;
    if (!run->workerFailure) run->workerFailure = std::current_exception();
  }
  // A read ahead that will not be uploaded ends before the worker does; its failure says nothing more.
  if (ahead) {
    // Reached with a read pending when the upload threw or the other worker set the stop flag. The
    // task is awaited so that no request goes on after the worker has ended.
    try {
      co_await std::move(*ahead);
    } catch (...) {
    }
  }
}

}  // namespace

// ---- Transfer ----

Task<Json> NetworkSync::transfer(std::shared_ptr<KorvelApi> source, std::shared_ptr<KorvelApi> target, Json project,
                                 Json entry, std::optional<Json> manifest, SyncCommitListener onCommitted) {
  // With a manifest, the path is: validate it, ask the target which digests it holds, commit the
  // record if images are missing, upload those, then commit in full. Without one, each image is
  // read and offered in turn and there is a single commit. Both branches fill the same map from
  // project path to path on the target, which the final commit sends.
  auto run = std::make_shared<TransferRun>(source, target);
  run->project = std::move(project);
  run->entry = std::move(entry);
  run->manifest = manifest ? std::move(*manifest) : Json();
  run->onCommitted = std::move(onCommitted);
  run->hashedOrigin = KorvelDiagnostics::id(field(run->entry, "origin"));
  if (!run->project.is_object()) throw ApiException(kDifferentSlideshow);

  auto peers = requireGuardedPeers(source, target);
  co_await std::move(peers);
  run->checkGuards();
  // Started after the peer check, so the recorded times cover the copy and not the handshake.
  run->started = appClock().monotonic();

  if (projectHasCalloutIds(run->project)) {
    std::function<Task<Json>()> reading = [target] { return target->get("/config"); };
    auto configuring = guarded<Json>(run, std::move(reading));
    const Json config = co_await std::move(configuring);
    // An empty optional also differs from 1, so a target that does not state this version is
    // refused along with one that states another.
    if (strictInteger(field(config, "callout_identity_version")) != 1)
      throw ApiException(kUpdateOtherDevice);
  }

  const std::vector<std::string> paths = prioritizedProjectAssets(run->project);
  if (paths.size() > kMaxTransferAssets) throw ApiException(kTooManyAssets);
  Json assets = Json::object();

  // Still engaged although its value was moved into the run above. Callers with a packet pass a
  // manifest even when the packet has no assets field: it is then null, which is accepted for a
  // project without images and refused by the first loop otherwise.
  if (manifest) {
    // Every member is checked before any image or commit moves.
    std::vector<std::string> digests;
    std::set<std::string> seen;
    for (const auto& path : paths)
      if (!run->manifest.is_object() || !run->manifest.contains(path)) throw ApiException(kManifestMissing);
    for (const auto& path : paths) {
      const Json& member = run->manifest[path];
      const std::optional<std::int64_t> size = strictInteger(field(member, "size"));
      if (!member.is_object() || !lowerHexDigest(field(member, "digest")) || !size || *size < 0 ||
          *size > kMaxSharedImageBytes)
        throw ApiException(kInvalidSharedImage);
      const std::string digest = member["digest"].get<std::string>();
      // Several paths may share one image. Digests a, b, a are asked as a, b, in the order of the
      // prioritised paths.
      if (seen.insert(digest).second) digests.push_back(digest);
    }

    Json answers = Json::object();
    // The failure is carried out of the handler because C++ allows no co_await inside a catch
    // block, and the fallback below has to wait for requests.
    std::exception_ptr checkFailure;
    try {
      Json body = Json::object();
      body["digests"] = digests;
      std::function<Task<Json>()> checking = [target, body] { return target->post("/network/assets/check", body); };
      auto asking = guarded<Json>(run, std::move(checking));
      const Json checked = co_await std::move(asking);
      answers = obj(field(checked, "assets"));
    } catch (...) {
      checkFailure = std::current_exception();
    }
    if (checkFailure) {
      // Only a missing route leads to the single questions; a network or permission error ends the
      // transfer here, before anything has been written to the target.
      if (!callsFor404(checkFailure)) std::rethrow_exception(checkFailure);
      // A target without the batch check: one question per digest.
      for (const auto& digest : digests) {
        const std::string path = korvelPath({"network", "assets", digest});
        std::function<Task<Json>()> asking = [target, path] { return target->get(path); };
        auto one = guarded<Json>(run, std::move(asking));
        answers[digest] = co_await std::move(one);
      }
    }

    std::set<std::string> listed;
    for (const auto& path : paths) {
      const std::string digest = run->manifest[path]["digest"].get<std::string>();
      // Every path is mapped, including those whose image is still missing, as the target path
      // follows from the digest alone and can be committed before the upload.
      assets[path] = networkAssetPath(digest);
      // A digest the target gave no answer for counts as missing and is sent.
      if (fieldIsTrue(field(answers, digest), "exists")) continue;
      if (listed.insert(digest).second) run->missing.emplace_back(digest, path);
    }

    if (!run->missing.empty()) {
      const Json payload = commitPayload(run->entry, run->project, assets);
      std::function<Task<Json>()> committing = [target, payload] { return commitProject_(target, payload, true); };
      auto metadata = guarded<Json>(run, std::move(committing));
      run->metadataReply = co_await std::move(metadata);
      // Listeners are told here and again after the final commit, with the same origin and
      // revision, so they have to accept a repeat.
      NetworkSync::committed_(*source, *target, payload);
      auto acknowledging = acknowledge(run);
      co_await std::move(acknowledging);
      // Called before the first image is read, with a count of 0, so the caller can show the
      // project as arriving.
      if (run->onCommitted) run->onCommitted(withReport(run->metadataReply, true, 0));
      record(target, source, "sync.metadata_committed",
             Json{{"project", run->hashedOrigin}, {"elapsed_ms", run->elapsedMs()}});

      run->next = 0;
      run->stop = false;
      run->lastReport = -duration_cast<Duration>(milliseconds(1000));
      std::vector<Task<>> workers;
      for (std::size_t i = 0; i < std::min(kImageWorkers, run->missing.size()); ++i) workers.push_back(imageWorker(run));
      // Each worker keeps its failure to itself, so this loop reaches them all. Only then is the
      // first failure rethrown, which keeps the full commit from being sent while images are
      // missing.
      for (auto& worker : workers) co_await std::move(worker);
      if (run->workerFailure) std::rethrow_exception(run->workerFailure);
    }
  } else {
    // A source without packets: every image is read, and the target asked by its digest.
    for (const auto& path : paths) {
      // The path itself names the digest, so the target can be asked first and the read from the
      // source is saved when it has the image.
      if (const std::string known = contentAddressedDigest(path); !known.empty()) {
        const std::string asked = korvelPath({"network", "assets", known});
        std::function<Task<Json>()> asking = [target, asked] { return target->get(asked); };
        auto checking = guarded<Json>(run, std::move(asking));
        const Json answer = co_await std::move(checking);
        if (fieldIsTrue(answer, "exists")) {
          // The path already has the form used on the target and is kept unchanged.
          assets[path] = path;
          continue;
        }
      }
      const std::string readPath = assetRequestPath(path);
      std::function<Task<DigestedBytes>()> reading = [source, readPath] { return source->digestedBytes(readPath); };
      auto fetching = guarded<DigestedBytes>(run, std::move(reading));
      const DigestedBytes read = co_await std::move(fetching);
      const QByteArray& bytes = read.bytes;
      // No manifest gives the size in advance, so the limit can be applied only after the read.
      if (bytes.size() > kMaxSharedImageBytes) throw ApiException(kLegacyImageTooLarge);
      // Counts images read in this branch, also those the target turns out to hold; the workers
      // count an image only once it is uploaded.
      ++run->imagesCopied;
      run->bytesCopied += bytes.size();
      const std::string& digest = read.digest;
      const std::string imagePath = korvelPath({"network", "assets", digest});
      std::function<Task<Json>()> asking = [target, imagePath] { return target->get(imagePath); };
      auto checking = guarded<Json>(run, std::move(asking));
      Json answer = co_await std::move(checking);
      if (!fieldIsTrue(answer, "exists")) {
        std::function<Task<Json>()> putting = [target, imagePath, bytes] { return target->upload(imagePath, bytes); };
        auto uploading = guarded<Json>(run, std::move(putting));
        answer = co_await std::move(uploading);
      }
      // Both the check and the upload answer with the path under which the target keeps the image,
      // and that answer is used here. A reply without a text path stops the transfer before the
      // commit.
      const Json& stored = field(answer, "path");
      if (!stored.is_string()) throw ApiException(kInvalidSharedImage);
      assets[path] = stored;
    }
  }

  const Json payload = commitPayload(run->entry, run->project, assets);
  std::function<Task<Json>()> committing = [target, payload] { return commitProject_(target, payload, false); };
  auto final = guarded<Json>(run, std::move(committing));
  const Json reply = co_await std::move(final);
  // Runs only after the target has accepted the commit, as listeners take it as a fact that the
  // target holds this revision.
  NetworkSync::committed_(*source, *target, payload);
  record(target, source, "sync.project_committed",
         Json{{"project", run->hashedOrigin},
              {"images_copied", run->imagesCopied},
              {"bytes_copied", run->bytesCopied},
              {"assets_checked", std::int64_t(paths.size())},
              {"unchanged", fieldIsTrue(reply, "unchanged")},
              {"elapsed_ms", run->elapsedMs()}});
  if (run->onCommitted) run->onCommitted(withReport(reply, std::nullopt, run->imagesCopied));
  // Comes last, so the source is never told of a revision the target did not take. If it fails,
  // the transfer fails too, although the commit stands and has been reported.
  auto acknowledging = acknowledge(run);
  co_await std::move(acknowledging);
  co_return reply;
}

// ---- Commits, packets and the one-at-a-time order ----

Task<Json> NetworkSync::commitProject_(std::shared_ptr<KorvelApi> api, Json payload, bool metadataOnly) {
  SyncConnectionGuard guard(api);
  const CommitKey key{endpointIdentity(api), text(payload, "origin")};
  auto& map = projectCommits();
  std::optional<Completer<void>> before;
  // The latest commit under this key, if one is running. It must be looked up before the entry is
  // replaced, or this commit would wait for itself.
  if (auto it = map.find(key); it != map.end()) before = it->second.done;
  const Running mine{nextTicket(), Completer<void>()};
  // Registered before the first wait, which forms a queue: 6 waits for 5, then 7 waits for 6. When
  // 5 ends, the entry carries a later ticket and stays; 7 removes it.
  map[key] = mine;

  std::exception_ptr failure;
  Json reply;
  try {
    if (before) {
      // A predecessor that failed completes in the same way, so its failure does not stop the
      // commits behind it.
      auto waiting = before->wait();
      co_await std::move(waiting);
    }
    guard.check();
    // The target's config is read again for each commit, after the wait, since the device may have
    // changed since transfer looked at it.
    std::function<Task<Json>()> reading = [api] { return api->get("/config"); };
    auto configuring = retry_<Json>(std::move(reading));
    const Json config = co_await std::move(configuring);
    guard.check();
    requireGuardedConfigs({config});
    if (projectHasCalloutIds(field(payload, "project")) && strictInteger(field(config, "callout_identity_version")) != 1) {
      // Checked again before the refusal, so that a changed connection is reported as such and not
      // as an outdated device.
      guard.check();
      throw ApiException(kUpdateOtherDevice);
    }
    guard.check();
    Json body = Json::object();
    body[kGuardKey] = 1;
    // The payload is laid over the guard field; commitPayload never writes that key, so the 1 set
    // above stays.
    for (auto it = payload.begin(); it != payload.end(); ++it) body[it.key()] = it.value();
    // Sent without a retry of its own: transfer runs the whole method through guarded, and a new
    // attempt queues, reads the config and checks again.
    auto posting = api->post(metadataOnly ? "/network/projects/metadata" : "/network/projects", std::move(body));
    reply = co_await std::move(posting);
  } catch (...) {
    failure = std::current_exception();
  }
  // Looked up anew, as the entry may have been replaced during the waits. It is removed before
  // completion, so code resumed by complete() does not find this finished commit in the map.
  if (auto it = projectCommits().find(key); it != projectCommits().end() && it->second.ticket == mine.ticket)
    projectCommits().erase(it);
  mine.done.complete();
  if (failure) std::rethrow_exception(failure);
  co_return reply;
}

Task<Json> NetworkSync::readPacket_(std::shared_ptr<KorvelApi> api, std::string id,
                                    std::optional<std::string> expectedOrigin) {
  SyncConnectionGuard guard(api);
  std::function<Task<Json>()> reading = [api] { return api->get("/config"); };
  auto configuring = retry_<Json>(std::move(reading));
  const Json config = co_await std::move(configuring);
  requireGuardedConfigs({config});
  guard.check();

  const std::string path = korvelPath({"network", "projects", id});
  std::function<Task<Json>()> fetch = [api, path, guard] {
    // Checked at each attempt, so a retry does not go out over a connection that changed after the
    // first try.
    guard.check();
    return api->get(path, KorvelQuery{{kGuardKey, "1"}, {"callout_identity_version", "1"}});
  };
  auto fetching = retry_<Json>(std::move(fetch));
  const Json reply = co_await std::move(fetching);
  // A reply that is no object becomes null and then fails the project check below.
  Json packet = reply.is_object() ? cloneKorvelValue(reply) : Json();
  guard.check();
  const Json& project = field(packet, "project");
  // The reply has to carry the id that was asked for and, when the caller knows it, the origin;
  // otherwise another project would be copied under this one's name.
  if (!project.is_object() || !fieldIsText(project, "id", id) ||
      (expectedOrigin && !fieldIsText(packet, "origin", *expectedOrigin)))
    throw ApiException(kDifferentSlideshow);
  co_return packet;
}

Task<Json> NetworkSync::copyInOrder_(std::shared_ptr<KorvelApi> source, std::shared_ptr<KorvelApi> target,
                                     std::string origin, std::function<Task<Json>()> action) {
  const EndpointIdentity a = endpointIdentity(source), b = endpointIdentity(target);
  auto& map = copies();
  // The reverse order is tried first. With a copy from A to B stored as {A, B}, a copy from B to A
  // builds {A, B} here, finds it and waits; a second copy from A to B misses with {B, A} and falls
  // back to {A, B}.
  CopyKey key{b, a, origin};
  if (!map.contains(key)) key = CopyKey{a, b, origin};
  std::optional<Completer<void>> before;
  if (auto it = map.find(key); it != map.end()) before = it->second.done;
  const Running mine{nextTicket(), Completer<void>()};
  map[key] = mine;
  SyncConnectionGuard sourceGuard(source), targetGuard(target);

  std::exception_ptr failure;
  Json result;
  try {
    if (before) {
      auto waiting = before->wait();
      co_await std::move(waiting);
    }
    // The wait may have been long, so both connections are checked before the action sends its
    // first request.
    sourceGuard.check();
    targetGuard.check();
    // The action is started only now, so whatever it reads is the state left by the copy before
    // it.
    auto acting = action();
    result = co_await std::move(acting);
  } catch (...) {
    failure = std::current_exception();
  }
  if (auto it = copies().find(key); it != copies().end() && it->second.ticket == mine.ticket) copies().erase(it);
  mine.done.complete();
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

Task<Json> NetworkSync::copyEntry_(std::shared_ptr<KorvelApi> source, std::shared_ptr<KorvelApi> target, Json entry,
                                   SyncCommitListener onCommitted) {
  const Json& idValue = field(entry, "id");
  if (!idValue.is_string()) throw ApiException(kDifferentSlideshow);
  const std::string id = idValue.get<std::string>();
  if (syncVersion(entry) >= 2) {
    // An entry without an origin leaves it empty, and readPacket_ then checks the id alone.
    std::optional<std::string> origin = optionalText(entry, "origin");
    auto reading = readPacket_(source, id, origin);
    Json packet = co_await std::move(reading);
    // Project and manifest are cloned before the packet is moved into transfer as the entry that
    // supplies origin and revision. readPacket_ has made sure that the project is an object.
    Json project = cloneKorvelValue(packet["project"]);
    Json manifest = cloneKorvelValue(field(packet, "assets"));
    auto transferring = transfer(source, target, std::move(project), std::move(packet), std::move(manifest),
                                 std::move(onCommitted));
    Json reply = co_await std::move(transferring);
    co_return reply;
  }
  const std::string path = korvelPath({"projects", id});
  std::function<Task<Json>()> fetch = [source, path] { return source->get(path); };
  auto reading = retry_<Json>(std::move(fetch));
  const Json record = co_await std::move(reading);
  if (!record.is_object() || !fieldIsText(record, "id", id)) throw ApiException(kDifferentSlideshow);
  // The older source gives only the bare project, so the catalog entry supplies origin, revision
  // and source name, and the empty manifest selects the branch that reads every image.
  auto transferring = transfer(source, target, cloneKorvelValue(record), std::move(entry), std::nullopt,
                               std::move(onCommitted));
  Json reply = co_await std::move(transferring);
  co_return reply;
}

namespace {

Task<Json> copyProjectAction(std::shared_ptr<KorvelApi> source, std::shared_ptr<KorvelApi> target, std::string id,
                             std::string origin, SyncCommitListener onCommitted) {
  // Read again: a copy that had to wait sends the latest state.
  auto reading = NetworkSync::readPacket_(source, id, origin);
  Json packet = co_await std::move(reading);
  Json project = cloneKorvelValue(packet["project"]);
  Json manifest = cloneKorvelValue(field(packet, "assets"));
  // The packet serves as the entry here, so the commit names the revision just read and not the
  // one seen before the wait.
  auto transferring = NetworkSync::transfer(source, target, std::move(project), std::move(packet), std::move(manifest),
                                            std::move(onCommitted));
  Json reply = co_await std::move(transferring);
  co_return reply;
}

Task<Json> copyEntryAction(std::shared_ptr<KorvelApi> source, std::shared_ptr<KorvelApi> target, Json entry,
                           std::shared_ptr<SyncCopyState> state) {
  const std::string name = text(entry, "name").empty() ? "Slideshow" : text(entry, "name");
  SyncCommitListener progress = [state, name](const Json& report) {
    // Shows the name while images are on their way without raising the count; copyEntries raises
    // it once the entry is complete.
    if (fieldIsTrue(report, "pending_media") && state->onProgress) state->onProgress(state->done, state->planned, name);
  };
  auto copying = NetworkSync::copyEntry_(source, target, std::move(entry), std::move(progress));
  Json reply = co_await std::move(copying);
  co_return reply;
}

}  // namespace

Task<Json> NetworkSync::copyProject(std::shared_ptr<KorvelApi> source, std::shared_ptr<KorvelApi> target, std::string id,
                                    std::optional<std::string> expectedOrigin, SyncCommitListener onCommitted) {
  SyncConnectionGuard sourceGuard(source), targetGuard(target);
  auto peers = requireGuardedPeers(source, target);
  co_await std::move(peers);
  auto reading = readPacket_(source, id, expectedOrigin);
  // This first packet serves only to learn the origin, which is needed for the slot in
  // copyInOrder_. The action reads the packet again and refuses it if the origin has changed by
  // then.
  const Json packet = co_await std::move(reading);
  sourceGuard.check();
  targetGuard.check();
  const Json& origin = field(packet, "origin");
  if (!origin.is_string()) throw ApiException(kDifferentSlideshow);
  std::function<Task<Json>()> action = [source, target, id, origin = origin.get<std::string>(), onCommitted] {
    return copyProjectAction(source, target, id, origin, onCommitted);
  };
  auto ordered = copyInOrder_(source, target, origin.get<std::string>(), std::move(action));
  Json reply = co_await std::move(ordered);
  co_return reply;
}

Task<> NetworkSync::copyEntries(std::shared_ptr<SyncCopyState> state, std::shared_ptr<KorvelApi> source,
                                std::shared_ptr<KorvelApi> target, Json entries, Json targetCatalog) {
  for (const Json& entry : arr(entries)) {
    // Asked between entries only, so a stop lets the entry in progress finish.
    if (state->continueTest && !state->continueTest()) co_return;
    if (knowsRevision(entry, targetCatalog)) continue;
    const std::string shownName = text(entry, "name").empty() ? "Slideshow" : text(entry, "name");
    // Only an explicit false counts; an entry that does not mention the field is copied.
    if (fieldEquals(entry, "assets_ready", false)) {
      // A source that lacks images of its own project is not copied from.
      state->repairNames.insert(shownName);
      continue;
    }
    std::exception_ptr failure;
    try {
      std::function<Task<Json>()> action = [source, target, entry, state] {
        return copyEntryAction(source, target, entry, state);
      };
      auto ordered = copyInOrder_(source, target, text(entry, "origin"), std::move(action));
      co_await std::move(ordered);
    } catch (...) {
      // Kept per entry, so one failed project is listed and the loop goes on with the next.
      failure = std::current_exception();
    }
    if (!failure) {
      state->changed = true;
      if (state->onProgress) {
        ++state->done;
        state->onProgress(state->done, state->planned, shownName);
      }
      continue;
    }
    std::string label = text(entry, "name").empty() ? "Project" : text(entry, "name");
    try {
      std::rethrow_exception(failure);
    } catch (const ApiException& e) {
      // Recognised by the wording of the message, so a change to that text has to be made here as
      // well. The message then replaces the project's name in the list, as it tells the user what
      // to do.
      if (e.message().find("Update the other device") != std::string::npos) label = e.message();
    } catch (...) {
    }
    state->failures.push_back(label);
  }
}

namespace {
std::map<std::uint64_t, NetworkSync::CommitListener>& commitListeners() {
  static std::map<std::uint64_t, NetworkSync::CommitListener> listeners;
  return listeners;
}
}  // namespace

// Ids start at 1 and are never reused, so 0 can stand for "not listening" and a late stop cannot
// remove another listener.
std::uint64_t NetworkSync::listenToCommits(CommitListener listener) {
  static std::uint64_t next = 0;
  commitListeners().emplace(++next, std::move(listener));
  return next;
}

// An unknown or already removed id changes nothing.
void NetworkSync::stopListeningToCommits(std::uint64_t id) { commitListeners().erase(id); }

void NetworkSync::committed_(const KorvelApi& source, const KorvelApi& target, const Json& payload) {
  const Json& origin = field(payload, "origin");
  const Json& revision = field(payload, "revision");
  // Without both texts there is no revision to name, and the listeners are not told.
  if (!origin.is_string() || !revision.is_string()) return;
  // A listener may stop listening while it is told: the calls run over a copy.
  const auto listeners = commitListeners();
  // Called in order of registration, as the map is sorted by rising id. A listener removed by an
  // earlier one in this round is still called once more from the copy.
  for (const auto& [id, listener] : listeners) listener(source, target, origin.get<std::string>(), revision.get<std::string>());
}

// Counts slots and not operations: three copies queued under one key count as 1, and the same
// holds for the commits below.
std::size_t NetworkSync::runningCopies_() { return copies().size(); }
std::size_t NetworkSync::runningCommits_() { return projectCommits().size(); }

}  // namespace korvel
