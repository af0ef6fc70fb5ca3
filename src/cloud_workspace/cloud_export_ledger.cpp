/*
 * Keeps one account's list of exports: each new one is written to disk as an intent, posted to the
 * server until it is confirmed or refused, and merged with the server's own history for display.
 * `pending_` holds the intents and `confirmed_` what the server lists; publish() joins them into
 * `entries_` and tells the listeners. File changes are queued by actions that run inside onDisk(),
 * so the helpers that queue them must be called from there. The coroutines hold a shared pointer
 * to the ledger and check active() after waits, since the session may change meanwhile.
 */
#include "cloud_workspace/cloud_export_ledger.h"

#include "base/api_exception.h"
#include "base/format_exception.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/standard_folders.h"
#include "base/text_units.h"
#include "cloud/cloud_session.h"
#include "runtime/file_pool.h"
#include "library/dashboard_projection.h"
#include "overlay/model/export_images.h"
#include "overlay/model/photo_callout.h"
#include "overlay/model/slide_overlay.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <unistd.h>

namespace korvel {

namespace {

// Matches lower-case hex alone; an upper-case UUID is refused wherever isUuid() guards an id.
const KorvelRegex& uuidPattern() {
  static const KorvelRegex& pattern = korvelPattern<R"(^[0-9a-f]{8}(?:-[0-9a-f]{4}){3}-[0-9a-f]{12}$)">();
  return pattern;
}

bool isUuid(const std::string& value) { return uuidPattern().test(std::string_view(value)); }

std::string withoutAssetsPrefix(std::string value) {
  if (value.starts_with("assets/")) value.erase(0, 7);
  return value;
}

// An overlay draft wins. Without one, the saved overlay counts if it was made for the asset the
// slide shows now, so after a photo is replaced the old photo's overlay is left out. With neither,
// the result is an empty array.
Json onScreenLayers(const Json& slide) {
  Json source = currentOverlayDraft(slide);
  if (!source.is_object()) {
    const Json& overlay = field(slide, "overlay");
    if (overlay.is_object() && korvelValuesEqual(field(overlay, "source_asset"), field(slide, "asset"))) source = overlay;
  }
  Json layers = Json::array();
  if (!source.is_object()) return layers;
  for (const PhotoCallout& callout : parseCallouts(field(source, "layers"), /*allowEmptyText=*/true))
    layers.push_back(callout.toJson());
  return layers;
}

[[noreturn]] void throwAccountChanged() { throw ApiException(kMediaAccountChanged); }

CloudMediaSession processSession() {
  const CloudSession& session = CloudSession::instance();
  return {session.accountId(), session.token(), session.origin()};
}

// A file that cannot be opened throws, while an empty result stands for contents that did not
// parse; readSavedLedger() and recordOn() treat the two differently.
std::optional<Json> readJsonFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("export ledger file not readable");
  return parseJson(file.readAll().toStdString());
}

// These answers mark an export as blocked, and it is not sent again. An empty status equals none
// of them, so a failure without a status is left for a retry.
bool blocksForGood(std::optional<int> status) {
  return status == 400 || status == 404 || status == 409 || status == 413;
}

}  // namespace

// --- the record ------------------------------------------------------------------------------

std::string cloudExportId(const std::string& exportId) {
  if (isUuid(exportId)) return exportId;
  static const KorvelRegex& local = korvelPattern<R"(^export-[0-9]+-[0-9]+$)">();
  if (!local.test(std::string_view(exportId))) throw FormatException(kExportInvalidId);
  // Part of the hash input: another value here would give the same local ids new UUIDs, and saved
  // intents would no longer match them.
  static const QByteArray space = QUuid(QStringLiteral("dbeae9a9-9fd1-5ff1-9d4f-21c490ef188d")).toRfc4122();
  QByteArray digest =
      QCryptographicHash::hash(space + QByteArray::fromStdString(exportId), QCryptographicHash::Sha1).left(16);
  // Sets the version digit to 5 and, below, the variant bits to binary 10, as name-based SHA-1
  // UUIDs require: 0xA7 becomes 0x57 and 0xFF becomes 0xBF.
  digest[6] = char((quint8(digest[6]) & 0x0F) | 0x50);
  digest[8] = char((quint8(digest[8]) & 0x3F) | 0x80);
  const std::string hex = digest.toHex().toStdString();
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20, 12);
}

std::string cloudExportTime(std::int64_t epochMicros) {
  // Rounds down for times before 1970 as well, so `micros` stays within 0 to 999: -1 gives millis
  // -1 and micros 999, where plain division would give 0 and -1.
  const std::int64_t millis = epochMicros / 1000 - (epochMicros % 1000 < 0 ? 1 : 0);
  const int micros = int(epochMicros - millis * 1000);
  std::string out = QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC)
                        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
                        .toStdString();
  // The microseconds are appended when they are not zero: 1500000 ends in "01.500Z" and 1500007 in
  // "01.500007Z". The zero padding matters, since 7 must read as 007.
  if (micros != 0) out += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0')).toStdString();
  return out + "Z";
}

// Builds the record that is both stored as the intent's recipe and posted to the server. Any rule
// it breaks throws before anything is written, and one slide without a UUID asset refuses the
// whole export. Texts are cut to length rather than refused.
Json cloudExportSnapshot(std::int64_t epochMicros, const std::string& destination, const std::string& exportId,
                         bool includeOverlays, const Json& project, const std::vector<std::string>& slideIds) {
  const Json& projectId = field(project, "id");
  if (!projectId.is_string() || !isUuid(projectId.get<std::string>())) throw FormatException(kExportNotCloud);
  const std::vector<Json> chosen = exportSlides(field(project, "slides"), slideIds);
  if (chosen.size() > kExportPhotoLimit) throw FormatException(kExportTooManyPhotos);

  Json record = Json::object();
  record["id"] = cloudExportId(exportId);
  record["project_id"] = projectId;
  record["title"] = firstCodePoints(korvelProjectName(project), 120);
  const Json& caption = field(project, "caption");
  if (caption.is_object()) {
    record["caption"] = Json{{"title", firstCodePoints(text(caption, "title"), 90)},
                             {"description", firstCodePoints(text(caption, "description"), 4000)}};
  }
  Json slides = Json::array();
  for (const Json& slide : chosen) {
    const Json& asset = field(slide, "asset");
    const std::string source = asset.is_string() ? withoutAssetsPrefix(asset.get<std::string>()) : std::string();
    if (!isUuid(source)) throw FormatException(kExportOriginalUnavailable);
    slides.push_back(Json{{"id", field(slide, "id")},
                          {"source_asset", source},
                          {"layers", includeOverlays ? onScreenLayers(slide) : Json::array()}});
  }
  record["slides"] = std::move(slides);
  record["include_overlays"] = includeOverlays;
  record["destination"] = firstCodePoints(trimText(destination), 80);
  record["format"] = "png";
  record["exported_at"] = cloudExportTime(epochMicros);
  // Checked on the finished record, because the layers of many slides can exceed the byte limit
  // even when the title and caption have been cut.
  if (writeJson(record).size() > kExportRecordBytes) throw FormatException(kExportTooMuchText);
  return record;
}

// --- the ledger ------------------------------------------------------------------------------

void CloudExportLedger::OrderedEntries::put(const std::string& id, CloudExportEntry entry) {
  if (!byId.contains(id)) order.push_back(id);
  byId[id] = std::make_shared<const CloudExportEntry>(std::move(entry));
}

void CloudExportLedger::OrderedEntries::erase(const std::string& id) {
  if (byId.erase(id)) order.erase(std::find(order.begin(), order.end(), id));
}

std::shared_ptr<CloudExportLedger> CloudExportLedger::create(std::shared_ptr<KorvelApi> api,
                                                             CloudExportLedgerOptions options) {
  // The ledger must be owned by a shared pointer, because its methods call shared_from_this().
  return std::make_shared<CloudExportLedger>(Token{}, std::move(api), std::move(options));
}

CloudExportLedger::CloudExportLedger(Token, std::shared_ptr<KorvelApi> api, CloudExportLedgerOptions options)
    : api_(std::move(api)), options_(std::move(options)) {
  if (!options_.session) options_.session = processSession;
  const CloudMediaSession session = options_.session();
  // The account and token are taken once. active() compares them with the live session from then
  // on, so a ledger never moves to another account; a new sign-in needs a new ledger.
  account_ = session.accountId;
  token_ = session.token;
}

CloudExportLedger::~CloudExportLedger() = default;

// True while the session, the api's token and the api's address all still belong to the account
// this ledger was made for. The null checks come first because the later lines dereference these
// members. The account id becomes a folder name, and the pattern admits 64 lower-case hex digits
// and nothing else.
bool CloudExportLedger::active() const {
  if (disposed_ || !account_ || !token_ || !api_) return false;
  static const KorvelRegex& accountPattern = korvelPattern<R"(^[0-9a-f]{64}$)">();
  if (!accountPattern.test(std::string_view(*account_))) return false;
  const CloudMediaSession session = options_.session();
  return session.accountId == account_ && session.token == token_ && api_->token == *token_ &&
         api_->base == session.origin + "/api/korvel";
}

void CloudExportLedger::requireActive() const {
  if (!active()) throwAccountChanged();
}

QString CloudExportLedger::folder() const {
  if (!folder_.isEmpty() || !account_) return folder_;
  const QString support = options_.supportFolder.isEmpty()
                              ? PlatformPlugins::instance().folders()->applicationSupport()
                              : options_.supportFolder;
  // Computed on first use and kept. The path contains the account id, so two accounts on one
  // device have separate ledgers.
  const_cast<CloudExportLedger*>(this)->folder_ =
      support + QStringLiteral("/cloud-workspaces/") + QString::fromStdString(*account_) + QStringLiteral("/export-ledger");
  return folder_;
}

int CloudExportLedger::listen(std::function<void()> listener) {
  listeners_[nextListener_] = std::move(listener);
  return nextListener_++;
}

void CloudExportLedger::unlisten(int id) { listeners_.erase(id); }

// The action runs on this thread and queues its file steps; they run in order on the file pool,
// each write to a temporary file made durable and renamed over the target. `commit` runs only
// once every step is on disk.
Task<> CloudExportLedger::onDisk(std::function<void()> action, std::function<void()> commit) {
  std::shared_ptr<CloudExportLedger> self = shared_from_this();
  std::function<Task<>()> run = [self, action = std::move(action), commit = std::move(commit)]() -> Task<> {
    // Drops steps left behind by an earlier action that threw halfway; otherwise they would be
    // written along with this one's.
    self->steps_.clear();
    action();
    std::vector<FileStep> steps = std::exchange(self->steps_, {});
    if (!steps.empty()) {
      const QString folder = self->folder();
      std::function<bool()> writing = [folder, steps = std::move(steps)] { return writeSteps(folder, steps); };
      auto waiting = runOnFilePool(std::move(writing));
      const bool written = co_await std::move(waiting);
      if (!written) throw std::runtime_error("export ledger file not written");
      // The files are written by now, but the account changed during the wait, so `commit` is
      // skipped and the state in memory stays as it was.
      if (!self->active()) co_return;
    }
    if (commit) commit();
  };
  return disk_.run(std::move(run));
}

// Runs on a pool thread and works from its arguments alone, never from the ledger's members. It
// stops at the first failure and leaves the earlier steps in place, so the order in which an
// action queues its steps decides what a partial run leaves on disk.
bool CloudExportLedger::writeSteps(const QString& folder, const std::vector<FileStep>& steps) {
  if (!QDir().mkpath(folder)) return false;
  for (const FileStep& step : steps) {
    if (!step.bytes) {
      // A file that is already gone counts as removed, which lets a removal be repeated.
      if (QFileInfo::exists(step.path) && !QFile::remove(step.path)) return false;
      continue;
    }
    // A leftover after a crash ends in ".tmp", not ".intent.json", so readSavedLedger() passes
    // over it.
    const QString pending = step.path + QStringLiteral(".") + QString::fromStdString(CloudSession::requestId()) +
                            QStringLiteral(".tmp");
    bool written = false;
    {
      // The block closes the file before the rename. The fsync comes first so that the new name
      // cannot reach the disk ahead of the contents.
      QFile file(pending);
      if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        written = file.write(*step.bytes) == step.bytes->size() && file.flush() && ::fsync(file.handle()) == 0;
    }
    // rename(2) replaces the target in one step, so a reader sees the old file or the new one.
    if (!written || ::rename(QFile::encodeName(pending).constData(), QFile::encodeName(step.path).constData()) != 0) {
      QFile::remove(pending);
      return false;
    }
  }
  return true;
}

// Serialises the value now, so changes made to the ledger before the write happens do not reach
// this file.
void CloudExportLedger::writeAtomic(const QString& target, const Json& value) {
  steps_.push_back(FileStep{target, QByteArray::fromStdString(writeJson(value))});
}

void CloudExportLedger::removeFile(const QString& path) { steps_.push_back(FileStep{path, std::nullopt}); }

// Stores confirmed exports; unsent ones live in their own intent files. The count is kept at least
// as large as the list, since the server's total may cover pages not loaded yet.
void CloudExportLedger::saveIndex() {
  Json exports = Json::array();
  for (const std::string& id : confirmed_.order) exports.push_back(confirmed_.byId.at(id)->json);
  const std::int64_t count = std::max<std::int64_t>(count_.value_or(0), std::int64_t(confirmed_.order.size()));
  writeAtomic(folder() + QStringLiteral("/history.json"), Json{{"exports", std::move(exports)}, {"count", count}});
}

// Rebuilds `entries_` and `total_` from both lists, newest first. An export present in both is
// shown once, as confirmed.
void CloudExportLedger::publish() {
  if (!active()) return;
  std::vector<std::shared_ptr<const CloudExportEntry>> shown;
  std::size_t unconfirmed = 0;
  for (const std::string& id : pending_.order) {
    if (confirmed_.contains(id)) continue;
    shown.push_back(pending_.byId.at(id));
    ++unconfirmed;
  }
  for (const std::string& id : confirmed_.order) shown.push_back(confirmed_.byId.at(id));
  std::vector<std::pair<std::int64_t, std::shared_ptr<const CloudExportEntry>>> timed;
  for (auto& entry : shown) {
    const auto created = entry->created();
    // An entry without a creation time gets 0 and sorts to the end.
    timed.emplace_back(created ? created->toMSecsSinceEpoch() : 0, std::move(entry));
  }
  // Stable, so at equal times unconfirmed entries stay ahead of confirmed ones.
  std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  entries_.clear();
  for (auto& [time, entry] : timed) entries_.push_back(std::move(entry));
  if (!count_ && entries_.empty()) {
    total_.reset();
  } else {
    // With a count of 40, 20 confirmed entries loaded and 2 unconfirmed, the total is 42. It is
    // left empty while no count is known and there is nothing to show.
    total_ = std::max<std::int64_t>(count_.value_or(0), std::int64_t(confirmed_.order.size())) +
             std::int64_t(unconfirmed);
  }
  // A listener may add or remove listeners during the call, so the loop walks a copy and looks
  // each id up again before calling; one removed by an earlier listener is not called.
  auto copy = listeners_;
  for (auto& [id, listener] : copy)
    if (listeners_.contains(id)) listener();
}

// Takes in one page of the server's history, or the saved index, which has the same shape. A page
// without an array of exports or a valid count is ignored whole. `more` appends to the confirmed
// list; otherwise the page replaces it.
void CloudExportLedger::apply(const Json& page, bool more) {
  const Json& exports = field(page, "exports");
  const std::optional<std::int64_t> count = strictInteger(field(page, "count"));
  if (!exports.is_array() || !count || *count < 0) return;
  const OrderedEntries old = confirmed_;
  if (!more) confirmed_.clear();
  for (const Json& item : exports) {
    if (!item.is_object()) continue;
    const std::string id = text(item, "id");
    if (!isUuid(id)) continue;
    Json merged = Json::object();
    if (auto was = old.byId.find(id); was != old.byId.end()) {
      // Slides fetched earlier by detail() are carried over when the page lists the export without
      // them. The page's own keys are written on top and win where both have one.
      const Json& slides = field(was->second->json, "slides");
      if (slides.is_array() && !slides.empty()) merged = was->second->json;
    }
    for (const auto& [key, value] : item.items()) merged[key] = value;
    confirmed_.put(id, CloudExportEntry{std::move(merged), false, false});
  }
  count_ = *count;
  // Counts the items received, skipped ones included, because this number is the offset of the
  // next page.
  loaded_ = more ? loaded_ + std::int64_t(exports.size()) : std::int64_t(exports.size());
  publish();
}

// An intent whose export the server already lists is done: its file goes, and so does the entry.
void CloudExportLedger::dropConfirmedIntents() {
  // The ids are gathered first because erase() changes `order` while it would be walked. The
  // removals are merely queued, so this must run inside an onDisk() action.
  std::vector<std::string> done;
  for (const std::string& id : pending_.order)
    if (confirmed_.contains(id)) done.push_back(id);
  for (const std::string& id : done) {
    removeFile(folder() + "/" + QString::fromStdString(id) + ".intent.json");
    pending_.erase(id);
  }
}

void CloudExportLedger::confirm(const std::string& id, const Json& server) {
  requireActive();
  // Tells a refresh that is already under way that its page is out of date; refreshPage() compares
  // this number.
  ++revision_;
  if (!confirmed_.contains(id) && count_) ++*count_;
  confirmed_.put(id, CloudExportEntry{server, false, false});
  // The index is queued before the intent's removal. If the run stops between the two, the export
  // is on disk twice and hydrate() drops the intent at the next start; the other order could lose
  // it from disk.
  saveIndex();
  removeFile(folder() + "/" + QString::fromStdString(id) + ".intent.json");
}

Task<> CloudExportLedger::start() {
  if (!active()) co_return;
  // The first call starts the loading and later ones wait for that same operation, so the files
  // are read once per ledger.
  if (!started_) started_ = std::make_shared<SharedOperation<void>>(hydrate(shared_from_this()));
  auto waiting = started_->wait();
  co_await std::move(waiting);
}

namespace {
// What the ledger's folder held at start, read on the file pool.
struct SavedLedger {
  bool readable = true;
  std::optional<Json> history;
  std::vector<std::pair<QString, Json>> intents;  // file name, contents
};

SavedLedger readSavedLedger(const QString& folder) {
  SavedLedger saved;
  if (!QDir().mkpath(folder)) throw std::runtime_error("export ledger folder not made");
  const QDir dir(folder);
  const QString history = dir.filePath(QStringLiteral("history.json"));
  if (QFileInfo::exists(history)) {
    saved.history = readJsonFile(history);
    if (!saved.history) {
      // A history that does not parse ends the reading here, without the intents, and hydrate()
      // reports it as an error.
      saved.readable = false;
      return saved;
    }
  }
  const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Unsorted);
  for (const QString& name : names) {
    if (!name.endsWith(QStringLiteral(".intent.json"))) continue;
    // One damaged intent is skipped so that the others still load.
    try {
      if (std::optional<Json> intent = readJsonFile(dir.filePath(name))) saved.intents.emplace_back(name, *intent);
    } catch (const std::exception&) {
    }
  }
  return saved;
}
}  // namespace

// Restores the saved state, shows it, and then turns to the network. The history is applied before
// the intents are dropped, because dropConfirmedIntents() compares the two.
Task<> CloudExportLedger::hydrate(std::shared_ptr<CloudExportLedger> self) {
  try {
    const QString folder = self->folder();
    std::function<SavedLedger()> reading = [folder] { return readSavedLedger(folder); };
    auto waiting = runOnFilePool(std::move(reading));
    const SavedLedger saved = co_await std::move(waiting);
    if (!self->active()) co_return;
    if (!saved.readable) throw FormatException(kExportHistoryUnreadable);
    if (saved.history && saved.history->is_object()) self->apply(*saved.history, false);
    for (const auto& [name, intent] : saved.intents) {
      if (!intent.is_object()) continue;
      const Json& recipe = field(intent, "recipe");
      const std::string id = text(recipe, "id");
      // The file name must match the id inside, since later writes and removals build the path
      // from the id.
      if (!recipe.is_object() || !isUuid(id) || name != QString::fromStdString(id) + ".intent.json") continue;
      self->pending_.put(id, CloudExportEntry{recipe, true, truth(intent, "blocked")});
    }
    std::function<void()> dropping = [self] { self->dropConfirmedIntents(); };
    auto storing = self->onDisk(std::move(dropping));
    co_await std::move(storing);
    if (!self->active()) co_return;
    self->publish();
  } catch (const std::exception&) {
    if (self->active()) {
      self->error_ = kExportHistoryUnreadable;
      self->publish();
    }
  }
  if (self->active()) {
    // Reached after a failed load as well, so the server's list can still fill the screen. Neither
    // call is awaited, so start() ends without waiting for the network.
    [[maybe_unused]] auto flushing = self->retryOutbox();
    [[maybe_unused]] auto refreshing = self->refresh();
  }
}

Task<> CloudExportLedger::record(std::string destination, std::string exportId, bool includeOverlays, Json project,
                                 std::vector<std::string> slideIds) {
  if (!active()) co_return;
  // Taken before the first wait, so the recorded time is that of the export rather than that of
  // the write.
  Json made = cloudExportSnapshot(appClock().epochMicros(), destination, exportId, includeOverlays, project, slideIds);
  auto recording = recordOn(shared_from_this(), std::move(made));
  co_await std::move(recording);
}

// Waits for start() first, because the checks below need the saved exports in memory. The intent
// is on disk before the entry is shown or sent, so an export survives a crash from that point on.
Task<> CloudExportLedger::recordOn(std::shared_ptr<CloudExportLedger> self, Json record) {
  auto starting = self->start();
  co_await std::move(starting);
  if (!self->active()) co_return;
  const std::string id = text(record, "id");
  // Carries the blocked flag from the action, which reads the file, to the commit, which runs
  // after the write.
  auto kept = std::make_shared<bool>(false);
  std::function<void()> store = [self, id, record, kept] {
    self->requireActive();
    const QString path = self->folder() + "/" + QString::fromStdString(id) + ".intent.json";
    bool blocked = false;
    if (QFileInfo::exists(path)) {
      const std::optional<Json> saved = readJsonFile(path);
      const Json& recipe = saved ? field(*saved, "recipe") : field(Json(), "recipe");
      // The whole serialised text is compared, so a difference in any field, the export time
      // included, makes it another recipe. One id can never stand for two different records.
      if (!saved || !saved->is_object() || !recipe.is_object() || writeJson(recipe) != writeJson(record))
        throw FormatException(kExportOtherRecipe);
      // The file keeps a refusal for good; the same recipe again does not undo it.
      blocked = truth(*saved, "blocked");
    } else if (!self->confirmed_.contains(id)) {
      self->writeAtomic(path, Json{{"recipe", record}, {"blocked", false}});
    }
    *kept = blocked;
  };
  std::function<void()> keep = [self, id, record, kept] {
    if (!self->confirmed_.contains(id)) self->pending_.put(id, CloudExportEntry{record, true, *kept});
  };
  auto storing = self->onDisk(std::move(store), std::move(keep));
  co_await std::move(storing);
  self->publish();
  [[maybe_unused]] auto flushing = self->retryOutbox();
}

Task<Json> CloudExportLedger::requestOn(std::shared_ptr<CloudExportLedger> self, std::string method, std::string path,
                                        std::optional<Json> body, std::optional<KorvelQuery> query) {
  // Checked again after the reply, so an answer that arrives once the account has changed is
  // thrown away instead of entering this ledger.
  self->requireActive();
  auto asking = self->api_->wireRequest(std::move(method), std::move(path), std::move(body), std::move(query));
  Json reply = co_await std::move(asking);
  self->requireActive();
  if (!reply.is_object()) throw FormatException(kExportHistoryInvalid);
  co_return reply;
}

// One flush runs at a time. flushLoop() works from a list made at its start, so a call during a
// flush sets `flushAgain_` to have later intents picked up by another round.
Task<> CloudExportLedger::retryOutbox() {
  if (!active()) co_return;
  if (flushing_ && !flushing_->done()) {
    flushAgain_ = true;
  } else {
    flushing_ = std::make_shared<SharedOperation<void>>(flushOn(shared_from_this()));
  }
  auto op = flushing_;
  auto waiting = op->wait();
  co_await std::move(waiting);
}

Task<> CloudExportLedger::flushOn(std::shared_ptr<CloudExportLedger> self) {
  for (;;) {
    auto flushing = flushLoop(self);
    co_await std::move(flushing);
    if (!self->flushAgain_ || !self->active()) break;
    self->flushAgain_ = false;
  }
  self->flushAgain_ = false;
}

// After a 409 the server may hold this very export already (a reply lost on the way back made the
// client send it again): it is confirmed then rather than blocked.
Task<bool> CloudExportLedger::settleConflict(std::shared_ptr<CloudExportLedger> self, std::string id) {
  Json reply;
  // A failed lookup returns false, and flushLoop() then goes on to block the export.
  try {
    auto asking = requestOn(self, "GET", "/exports/" + id, std::nullopt, std::nullopt);
    reply = co_await std::move(asking);
  } catch (const std::exception&) {
    co_return false;
  }
  const Json& server = field(reply, "export");
  if (!server.is_object() || text(server, "id") != id) co_return false;
  std::function<void()> confirming = [self, id, server] { self->confirm(id, server); };
  auto storing = self->onDisk(std::move(confirming), [self, id] { self->pending_.erase(id); });
  co_await std::move(storing);
  co_return true;
}

// Sends the unblocked intents one by one in the order they were added. A refusal for good blocks
// that export and moves on to the next; any other failure ends the round and leaves the rest to
// the retry timer. A 413 blocks, for instance, while a 503 stops the round.
Task<> CloudExportLedger::flushLoop(std::shared_ptr<CloudExportLedger> self) {
  // Holds shared pointers to the entries, because `pending_` can change during the waits below.
  std::vector<std::shared_ptr<const CloudExportEntry>> queue;
  for (const std::string& id : self->pending_.order) queue.push_back(self->pending_.byId.at(id));
  bool confirmedAny = false;
  for (const auto& entry : queue) {
    if (!self->active()) break;
    if (entry->blocked) continue;
    const std::string id = entry->id();
    // C++ does not allow co_await inside a catch handler, so the handlers set these flags and the
    // waiting is done after them.
    bool stop = false;
    bool block = false;
    bool conflict = false;
    try {
      auto posting = requestOn(self, "POST", "/exports", entry->json, std::nullopt);
      Json reply = co_await std::move(posting);
      const Json& server = field(reply, "export");
      // A reply without this export's id is no confirmation; the throw leaves the intent in place
      // to be sent again.
      if (!server.is_object() || text(server, "id") != id) throw FormatException(kExportNotConfirmed);
      std::function<void()> confirming = [self, id, server] { self->confirm(id, server); };
      auto storing = self->onDisk(std::move(confirming), [self, id] { self->pending_.erase(id); });
      co_await std::move(storing);
      self->publish();
      confirmedAny = true;
    } catch (const ApiException& failure) {
      if (!self->active()) break;
      block = blocksForGood(failure.statusCode());
      conflict = failure.statusCode() == 409;
      stop = !block;
    } catch (const std::exception&) {
      stop = true;
    }
    if (conflict) {
      bool settled = false;
      try {
        auto settling = settleConflict(self, id);
        settled = co_await std::move(settling);
      } catch (const std::exception&) {
      }
      if (!self->active()) break;
      if (settled) {
        self->publish();
        confirmedAny = true;
        block = false;
      }
    }
    if (stop) break;
    if (!block) continue;
    try {
      const Json record = entry->json;
      // Writes the refusal into the intent file, so the export stays blocked after a restart too.
      std::function<void()> blocking = [self, id, record] {
        self->requireActive();
        self->writeAtomic(self->folder() + "/" + QString::fromStdString(id) + ".intent.json",
                          Json{{"recipe", record}, {"blocked", true}});
      };
      std::function<void()> keep = [self, id, record] { self->pending_.put(id, CloudExportEntry{record, true, true}); };
      auto storing = self->onDisk(std::move(blocking), std::move(keep));
      co_await std::move(storing);
      self->publish();
    } catch (const std::exception&) {
      break;
    }
  }
  // The timer is needed while an unblocked intent remains; otherwise it is stopped and the delay
  // starts over.
  bool sendable = false;
  for (const std::string& id : self->pending_.order)
    if (!self->pending_.byId.at(id)->blocked) sendable = true;
  if (!self->active() || !sendable) {
    self->cancelRetry();
  } else if (!self->retryScheduled()) {
    self->scheduleRetry();
  }
  if (confirmedAny && self->active()) [[maybe_unused]] auto refreshing = self->refresh();
}

void CloudExportLedger::scheduleRetry() {
  if (!retryTimer_) retryTimer_ = appClock().createTimer();
  // Doubles from one to 32 times the base: attempts 0, 1 and 2 wait 1, 2 and 4 times as long, and
  // from attempt 5 on the factor stays at 32.
  const Duration delay = retryBase * (std::int64_t(1) << std::min<std::int64_t>(retryAttempt_, 5));
  ++retryAttempt_;
  // A weak pointer, so a waiting timer does not keep the ledger alive.
  std::weak_ptr<CloudExportLedger> weak = weak_from_this();
  retryTimer_->start(delay, false, [weak] {
    if (auto self = weak.lock()) [[maybe_unused]] auto flushing = self->retryOutbox();
  });
}

void CloudExportLedger::cancelRetry() {
  if (retryTimer_) retryTimer_->stop();
  retryAttempt_ = 0;
}

// A call made while a refresh is running waits for that one, and its own `more` then has no
// effect.
Task<> CloudExportLedger::refresh(bool more) {
  if (!active()) co_return;
  if (!refreshing_ || refreshing_->done())
    refreshing_ = std::make_shared<SharedOperation<void>>(refreshOn(shared_from_this(), more));
  auto op = refreshing_;
  auto waiting = op->wait();
  co_await std::move(waiting);
}

Task<> CloudExportLedger::refreshOn(std::shared_ptr<CloudExportLedger> self, bool more) {
  auto reading = refreshPage(self, more);
  co_await std::move(reading);
  while (self->refreshAgain_ && self->active()) {
    self->refreshAgain_ = false;
    // Starts again from the first page, since an export confirmed in the meantime shifts the
    // offsets of the later ones.
    auto again = refreshPage(self, false);
    co_await std::move(again);
  }
}

Task<> CloudExportLedger::refreshPage(std::shared_ptr<CloudExportLedger> self, bool more) {
  const std::int64_t revision = self->revision_;
  try {
    const KorvelQuery query{{"limit", std::to_string(kExportPageSize)},
                            {"offset", std::to_string(more ? self->loaded_ : 0)}};
    auto asking = requestOn(self, "GET", "/exports", std::nullopt, query);
    Json reply = co_await std::move(asking);
    std::function<void()> applying = [self, revision, reply, more] {
      self->requireActive();
      // An export was confirmed after this page was asked for. Applying the page could drop it
      // from the list, so the page is discarded and refreshOn() asks again: asked at revision 4
      // and now at 5, for example.
      if (self->revision_ != revision) {
        self->refreshAgain_ = true;
        return;
      }
      // Comes before dropConfirmedIntents(), which needs the new confirmed list to see which
      // intents are done.
      self->apply(reply, more);
      self->dropConfirmedIntents();
      self->saveIndex();
    };
    auto storing = self->onDisk(std::move(applying));
    co_await std::move(storing);
    if (self->active()) {
      self->error_.reset();
      self->publish();
    }
  } catch (const std::exception&) {
    if (self->active()) {
      // The entries already shown stay as they are; the error stands beside them until a refresh
      // succeeds.
      self->error_ = kExportHistoryUnreachable;
      self->publish();
    }
  }
}

Task<CloudExportEntry> CloudExportLedger::detail(CloudExportEntry entry) {
  return detailOn(shared_from_this(), std::move(entry));
}

Task<CloudExportEntry> CloudExportLedger::detailOn(std::shared_ptr<CloudExportLedger> self, CloudExportEntry entry) {
  self->requireActive();
  // An entry that already has its slides needs no request.
  if (!entry.slides().empty()) co_return entry;
  const std::string id = entry.id();
  if (!isUuid(id)) throw FormatException(kExportUnavailable);
  auto asking = requestOn(self, "GET", "/exports/" + id, std::nullopt, std::nullopt);
  Json reply = co_await std::move(asking);
  const Json& server = field(reply, "export");
  if (!server.is_object() || text(server, "id") != id) throw FormatException(kExportUnavailable);
  CloudExportEntry detailed{server, false, false};
  // Kept in the confirmed list so that a later apply() carries the slides over. A failed save is
  // ignored below, because the caller already has the details.
  self->confirmed_.put(id, detailed);
  std::function<void()> saving = [self] { self->saveIndex(); };
  auto storing = self->onDisk(std::move(saving));
  try {
    co_await std::move(storing);
  } catch (const std::exception&) {
  }
  co_return detailed;
}

Task<QByteArray> CloudExportLedger::renderPhoto(CloudExportEntry entry, Json slide) {
  return renderOn(shared_from_this(), std::move(entry), std::move(slide));
}

// Draws a saved slide again from its original photo. The record is shaped like a project slide
// with an overlay draft for the same asset, so the ordinary export renderer can take it. A missing
// `layers` becomes an empty array.
Task<QByteArray> CloudExportLedger::renderOn(std::shared_ptr<CloudExportLedger> self, CloudExportEntry entry,
                                             Json slide) {
  self->requireActive();
  static const KorvelRegex& slideId = korvelPattern<R"(^[A-Za-z0-9_-]{1,120}$)">();
  const std::string source = withoutAssetsPrefix(text(slide, "source_asset"));
  const Json& id = field(slide, "id");
  if (!entry.available() || !isUuid(source) || !id.is_string() || !slideId.test(std::string_view(id.get<std::string>())))
    throw FormatException(kExportSavedOriginalUnavailable);
  const std::string asset = "assets/" + source;
  const Json& layers = field(slide, "layers");
  Json record{{"id", id},
              {"asset", asset},
              {"overlay_draft",
               {{"version", 1},
                {"source_asset", asset},
                {"revision", 1},
                {"base_revision", 0},
                {"request_id", "export:" + entry.id()},
                {"layers", layers.is_null() ? Json::array() : layers}}}};
  std::weak_ptr<KorvelApi> weakApi = self->api_;
  // Holds the api weakly, so a reader kept by a running render does not prolong the api's life;
  // once it is gone, reading fails as an account change.
  ExportAssetReader read = [weakApi](std::string path) -> Task<QByteArray> {
    auto api = weakApi.lock();
    if (!api) throwAccountChanged();
    return api->imageBytes("/" + path);
  };
  const bool overlays = truth(entry.json, "include_overlays");
  auto rendering = self->renderer ? self->renderer(std::move(record), std::move(read), overlays)
                                  : renderExportSlide(std::move(record), std::move(read), overlays);
  QByteArray png = co_await std::move(rendering);
  // The account may have changed while the picture was drawn; the caller then gets the exception
  // and not the image.
  self->requireActive();
  co_return png;
}

// From here on active() is false, so coroutines still running stop at their next check. Calling it
// again does nothing.
void CloudExportLedger::dispose() {
  if (disposed_) return;
  disposed_ = true;
  cancelRetry();
  listeners_.clear();
}

}  // namespace korvel
