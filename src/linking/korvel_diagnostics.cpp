/*
 * Keeps a bounded list of filtered events in memory and saves it as JSON text in the preferences.
 * Events enter through record, which drops unlisted fields, trims the list and starts a save at
 * most every three seconds. Flushing, clearing and exporting each wait for initialize first, so
 * the saved events are back before the list is rewritten, emptied or shown. The coroutines reach
 * the log through a QPointer and check it again after a wait, because the object may be gone by
 * then.
 */
#include "linking/korvel_diagnostics.h"

#include "base/clock.h"
#include "base/platform/preference_store.h"
#include "base/shared_operation.h"
#include "base/text_units.h"
#include "cloud/account_state.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <algorithm>
#include <array>
#include <cctype>

namespace korvel {

namespace {

constexpr std::size_t kMaxTextLength = 120;
constexpr std::size_t kMaxSavedLength = 262'144;
constexpr std::size_t kMaxPeers = 64;
constexpr std::int64_t kFlushIntervalMs = 3000;
constexpr std::int64_t kSyncRepeatMicros = 30'000'000;

// Besides "time" and "event", the only field names an event keeps. The array size must match the
// list: spare slots would be empty strings and let an empty key through.
constexpr std::array<std::string_view, 40> kWhitelist = {
    "peer", "project", "executor", "previous", "direction", "elapsed_ms", "images_copied", "bytes_copied",
    "assets_checked", "unchanged", "method", "active_jobs", "ready_kind", "changed_projects", "local_projects",
    "remote_projects", "reason", "status_code", "force", "retained_last_verified", "kind", "was_online", "changed",
    "failed", "peers_online", "health_online", "pending_local", "pending_remote", "blocked_projects",
    "settings_pending", "phase", "origin_count", "revision_count", "retry_ms", "events", "delivered", "applied",
    "image_parts", "input_bytes", "high_detail_parts"};

bool whitelisted(std::string_view key) {
  return std::find(kWhitelist.begin(), kWhitelist.end(), key) != kWhitelist.end();
}

bool validName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
  });
}

bool validStatus(const Json& value) {
  if (!value.is_number_integer()) return false;
  const auto status = value.get<std::int64_t>();
  return status >= 100 && status <= 599;
}

// Objects and arrays are refused, and a string over 120 code points is dropped rather than
// shortened. A status_code must be an integer from 100 to 599, so 0 or "404" leaves the field out.
bool keptValue(const std::string& key, const Json& value) {
  if (key == "status_code") return validStatus(value);
  if (value.is_null() || value.is_number() || value.is_boolean()) return true;
  if (value.is_string()) return codePointLength(value.get_ref<const std::string&>()) <= kMaxTextLength;
  return false;
}

// Microseconds appear only when there are some: 1'500'042 gives 1970-01-01T00:00:01.500042Z, while
// 1'500'000 ends in .500Z.
std::string utcTime(std::int64_t micros) {
  const std::int64_t ms = micros / 1000;
  const int extra = int(micros % 1000);
  QString text = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  if (extra != 0) text += QStringLiteral("%1").arg(extra, 3, 10, QLatin1Char('0'));
  return utf8(text) + "Z";
}

// Anything but a number counts as 0. Clamping comes before the cast because converting a double
// beyond the int64 range is undefined; -3 gives 0.
std::int64_t clampCount(const Json& event, std::string_view key) {
  const Json& value = field(event, key);
  if (!value.is_number()) return 0;
  const double n = value.get<double>();
  return std::int64_t(std::clamp(n, 0.0, 1'000'000.0));
}

KorvelAccountState<KorvelDiagnostics>& currentCell() {
  static KorvelAccountState<KorvelDiagnostics> cell([] { return std::make_shared<KorvelDiagnostics>(); });
  return cell;
}

}  // namespace

KorvelDiagnostics::KorvelDiagnostics() : KorvelDiagnostics(Options{}) {}

KorvelDiagnostics::KorvelDiagnostics(Options options)
    : preferences_(options.preferences ? std::move(options.preferences) : captureKorvelPreferences()),
      limit_(std::max(options.limit, 0)),
      started_(appClock().monotonic().count()) {}

KorvelDiagnostics::~KorvelDiagnostics() = default;

std::shared_ptr<KorvelDiagnostics> KorvelDiagnostics::current() { return currentCell().value(); }

void KorvelDiagnostics::trim() {
  // The constructor raises a negative limit to 0; without that, the unsigned cast would turn it
  // into a huge number and nothing would be trimmed.
  if (events_.size() > std::size_t(limit_)) events_.erase(events_.begin(), events_.end() - limit_);
}

void KorvelDiagnostics::record(const std::string& name, const Json& fields) {
  if (!validName(name)) return;
  Json event = Json::object();
  event["time"] = utcTime(appClock().sinceEpoch().count());
  event["event"] = name;
  if (fields.is_object()) {
    for (const auto& [key, value] : fields.items()) {
      // The list holds neither "time" nor "event", so a caller's fields cannot overwrite the two
      // set above.
      if (whitelisted(key) && keptValue(key, value)) event[key] = value;
    }
  }
  events_.push_back(std::move(event));
  trim();
  dirty_ = true;
  const std::int64_t now = (appClock().monotonic().count() - started_) / 1000;
  // lastFlushMs_ starts at -3000, so the first event is due at once. After a flush at 1000 ms, an
  // event at 3900 ms starts none and one at 4000 ms does; events in between stay unsaved until a
  // later record or another flush call.
  if (now - lastFlushMs_ >= kFlushIntervalMs) {
    lastFlushMs_ = now;
    flush();  // runs on by itself
  }
  Q_EMIT changed();
}

Task<> KorvelDiagnostics::initialize() {
  // A second restore would insert the saved events twice, so the one operation is kept even after
  // it finishes.
  if (!restore_) restore_ = std::make_shared<SharedOperation<void>>(restoreOn(QPointer(this), preferences_));
  return restore_->wait();
}

Task<> KorvelDiagnostics::restoreOn(QPointer<KorvelDiagnostics> self, PreferencesOpener open) {
  std::optional<QString> saved;
  try {
    auto store = open();
    if (store) saved = store->getString(QString::fromLatin1(kDiagnosticsPreference));
  } catch (...) {
    co_return;  // an unreadable log is ignored
  }
  if (!self || !saved) co_return;
  const std::string text = utf8(*saved);
  if (codePointLength(text) > kMaxSavedLength) co_return;
  auto decoded = parseJson(text);
  if (!decoded || !decoded->is_array()) co_return;
  std::vector<Json> kept;
  for (const auto& element : *decoded) {
    if (!element.is_object() || !field(element, "event").is_string()) continue;
    Json event = Json::object();
    for (const auto& [key, value] : element.items()) {
      if (key == "status_code" && !validStatus(value)) continue;
      if (key == "time" || key == "event" || whitelisted(key)) event[key] = value;
    }
    kept.push_back(std::move(event));
  }
  // Events recorded while the restore ran are newer, so the saved ones go in front. With a limit
  // of 300, 295 saved and 10 new events make 305, and trim drops the 5 oldest saved ones.
  self->events_.insert(self->events_.begin(), kept.begin(), kept.end());
  self->trim();
  if (!kept.empty()) Q_EMIT self->changed();
}

Task<> KorvelDiagnostics::flush() { return flushOn(QPointer(this)); }

Task<> KorvelDiagnostics::flushOn(QPointer<KorvelDiagnostics> self) {
  if (!self) co_return;
  // Writing before the restore finished would replace the saved log with just the events recorded
  // since the start.
  auto restoring = self->initialize();
  co_await std::move(restoring);
  if (!self) co_return;
  // The running write carries an older text; waiting for it keeps that text from landing on top of
  // the newer one.
  if (auto writing = self->writing_) {
    auto waiting = writing->wait();
    co_await std::move(waiting);
    if (!self) co_return;
  }
  if (!self->dirty_) co_return;
  // Cleared before the wait, so an event recorded during the write sets it again and a later flush
  // saves that event. Clearing it afterwards would lose the mark.
  self->dirty_ = false;
  const std::string text = writeJson(Json(self->events_));
  auto write = std::make_shared<SharedOperation<void>>(writeOn(self, self->preferences_, text));
  self->writing_ = write;
  auto waiting = write->wait();
  co_await std::move(waiting);
  // Another flush may have put its own write here by now, and later flushes must still find that
  // one.
  if (self && self->writing_ == write) self->writing_.reset();
}

// Owns its opener and text, so the write can go on after the log is destroyed. A null store, a
// false result and an exception all count as not stored.
Task<> KorvelDiagnostics::writeOn(QPointer<KorvelDiagnostics> self, PreferencesOpener open, std::string text) {
  bool stored = false;
  try {
    auto store = open();
    if (store) {
      auto setting = store->setString(QString::fromLatin1(kDiagnosticsPreference), qtext(text));
      stored = co_await std::move(setting);
    }
  } catch (...) {
    stored = false;
  }
  if (!stored && self) self->dirty_ = true;  // the next save retries
}

Json KorvelDiagnostics::latestSyncState() const {
  for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
    if (text(*it, "event") == "sync.reconciled") return *it;
  }
  return nullptr;
}

Task<> KorvelDiagnostics::clear() { return clearOn(QPointer(this)); }

Task<> KorvelDiagnostics::clearOn(QPointer<KorvelDiagnostics> self) {
  if (!self) co_return;
  // Without this wait, a restore still running would put the old events back after the clear.
  auto restoring = self->initialize();
  co_await std::move(restoring);
  if (!self) co_return;
  self->events_.clear();
  // Forgetting the peers lets an unchanged sync state be recorded again at once instead of being
  // held back as a repeat.
  self->peers_.clear();
  self->dirty_ = true;
  auto flushing = self->flush();
  co_await std::move(flushing);
  if (self) Q_EMIT self->changed();
}

Task<std::string> KorvelDiagnostics::export_() { return exportOn(QPointer(this)); }

Task<std::string> KorvelDiagnostics::exportOn(QPointer<KorvelDiagnostics> self) {
  if (!self) co_return std::string();
  auto restoring = self->initialize();
  co_await std::move(restoring);
  if (!self) co_return std::string();
  // A failed save does not stop the export: writeOn catches the error, and the document is built
  // from the events in memory.
  auto flushing = self->flush();
  co_await std::move(flushing);
  if (!self) co_return std::string();
  Json document = Json::object();
  document["format"] = "slideshow-connection-diagnostics-v1";
  document["note"] = "IDs are hashed. No photos, project titles, prompts, tokens or addresses are recorded.";
  document["events"] = Json(self->events_);
  std::string text = document.dump(2);
  co_return text;
}

void KorvelDiagnostics::recordSyncState(const std::string& peer, std::int64_t pendingLocal, std::int64_t pendingRemote,
                                        std::int64_t blockedProjects, bool settingsPending, const std::string& reason) {
  static const std::array<std::string_view, 8> kReasons = {"checked", "converged", "transfers_pending", "asset_repair",
                                                           "settings_pending", "connection_changed", "interrupted", "failed"};
  const bool known = std::find(kReasons.begin(), kReasons.end(), reason) != kReasons.end();
  auto clamp = [](std::int64_t n) { return std::clamp<std::int64_t>(n, 0, 1'000'000); };
  const std::string hashed = id(peer);
  Json fields = Json::object();
  fields["peer"] = hashed;
  fields["pending_local"] = clamp(pendingLocal);
  fields["pending_remote"] = clamp(pendingRemote);
  fields["blocked_projects"] = clamp(blockedProjects);
  fields["settings_pending"] = settingsPending;
  fields["reason"] = known ? reason : "unknown";
  const std::string textForm = writeJson(fields);
  const std::int64_t now = appClock().monotonic().count();
  auto it = std::find_if(peers_.begin(), peers_.end(), [&](const auto& entry) { return entry.first == hashed; });
  // An unchanged state is logged at most once in 30 seconds per peer. Returning here leaves the
  // stored time alone, so a state reported every 10 seconds is logged at 0, 30 and 60 seconds. A
  // change in one of the fields is logged at once.
  if (it != peers_.end() && it->second.first == textForm && now - it->second.second < kSyncRepeatMicros) return;
  if (it != peers_.end()) {
    it->second = {textForm, now};
  } else {
    peers_.emplace_back(hashed, std::make_pair(textForm, now));
    // Updated entries keep their place, so the 65th peer pushes out the one added first, even if
    // that one was active recently.
    if (peers_.size() > kMaxPeers) peers_.erase(peers_.begin());
  }
  record("sync.reconciled", fields);
}

// A string is hashed without JSON quotes, other values as their JSON text. Equal values give equal
// ids, so events about one peer can be matched without its name.
std::string KorvelDiagnostics::id(const Json& value) {
  if (value.is_null()) return "none";
  const std::string textForm = value.is_string() ? value.get<std::string>() : writeJson(value);
  return QCryptographicHash::hash(QByteArray::fromStdString(textForm), QCryptographicHash::Sha256)
      .toHex()
      .left(12)
      .toStdString();
}

// The first match wins, so the order of the tests matters: "Connection timed out" contains both
// "timed out" and "connection" and gives "timeout". Only the class is returned, not the message
// text.
std::string KorvelDiagnostics::failure(const std::exception& error) {
  std::string message = error.what();
  std::transform(message.begin(), message.end(), message.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  auto any = [&](std::initializer_list<std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(), [&](std::string_view n) { return message.find(n) != std::string::npos; });
  };
  if (any({"identity", "certificate", "fingerprint"})) return "identity";
  if (any({"401", "403", "approval", "revoked"})) return "authorization";
  if (any({"timed out", "timeout"})) return "timeout";
  if (any({"not on the current network", "not reachable on this network"})) return "network_changed";
  if (any({"storage", "disk", "remember sync"})) return "storage";
  if (any({"image", "checksum", "manifest"})) return "asset_transfer";
  if (any({"cannot reach", "socket", "connection"})) return "network";
  return "request";
}

std::string KorvelDiagnostics::failure(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return failure(e);
  } catch (...) {
  }
  return "request";
}

// Counts go before the reason: pending_remote 2 and blocked_projects 1 give "Last sync check: 2 to
// this device · 1 saved copy needs image repair." even when the reason is "failed". Zero counts
// are left out.
std::string syncDiagnosticSummary(const Json& event) {
  std::vector<std::string> parts;
  if (auto n = clampCount(event, "pending_remote")) parts.push_back(std::to_string(n) + " to this device");
  if (auto n = clampCount(event, "pending_local")) parts.push_back(std::to_string(n) + " to the connected korvel");
  if (auto n = clampCount(event, "blocked_projects")) {
    parts.push_back(std::to_string(n) + " saved " + (n == 1 ? "copy needs" : "copies need") + " image repair");
  }
  if (field(event, "settings_pending") == Json(true)) parts.push_back("caption settings need syncing");
  if (!parts.empty()) {
    std::string line = "Last sync check: ";
    for (std::size_t i = 0; i < parts.size(); ++i) line += (i ? " · " : "") + parts[i];
    return line + ".";
  }
  const std::string reason = text(event, "reason");
  if (reason == "failed" || reason == "interrupted" || reason == "connection_changed" || reason == "unknown") {
    return "Last sync check did not finish. Saved device copies are kept.";
  }
  return "Last sync check: no project changes waiting.";
}

std::string diagnosticEventTitle(const std::string& name) {
  static const std::map<std::string, std::string> kTitles = {
      {"sync.reconciled", "Project sync checked"},
      {"ui.project_open", "Opened saved project"},
      {"image.slow_first_frame", "Photo took longer to display"},
      {"overlay.recovery_paused", "Saved text-plan recovery paused"},
      {"sync.catalog", "Compared saved project lists"},
      {"sync.plan", "Prepared project transfers"},
      {"sync.finished", "Sync pass finished"},
      {"sync.paused", "Sync paused"},
      {"sync.visible", "Updated the open project"},
      {"sync.visible_checked", "Checked the open project"},
  };
  // A name without an entry is shown as it is.
  auto it = kTitles.find(name);
  return it == kTitles.end() ? name : it->second;
}

}  // namespace korvel
