/*
 * Turns the linked library's processor rows into what the panel displays and starts the user's
 * actions on them. The free functions order the rows by kind, fill in placeholders, and derive the
 * next processor, a status line and an advice text from each row. The panel's getters recompute
 * from the library on every read, and the library's change signal is passed on so that the page
 * reads them again. User actions run as coroutines that hold only a weak reference to the panel.
 * They share one message, and two flags, one for library work and one for opening a connection,
 * stop the same sort of action from starting twice.
 */
#include "linked_library/connection_status_panel.h"

#include "base/korvel_regex.h"
#include "base/task_failures.h"
#include "base/text_units.h"
#include "linked_library/linked_korvel.h"
#include "linking/korvel_diagnostics.h"

#include <array>
#include <initializer_list>

namespace korvel {

namespace {

// This order is also the priority order: panelProcessors() emits rows in it and nextProcessor()
// takes the first row that fits, so moving an entry changes which device is announced for the next
// job.
constexpr std::array<const char*, 3> kKinds = {"nas", "mac", "device"};
// Marks a row made up by panelProcessors(). processorMissing() recognises it by this id prefix
// alone, so a real processor whose id began with it would be shown as not connected.
constexpr const char* kPlaceholder = "unconfigured-";

// The pieces must be lower case, because only the searched text has been lowered. An empty list
// matches nothing.
bool containsAny(const std::string& lower, std::initializer_list<const char*> pieces) {
  for (const char* piece : pieces)
    if (lower.find(piece) != std::string::npos) return true;
  return false;
}

// The answer is derived from the issue text on each call, so the status line, the button label and
// the offered action agree for the same row.
bool asksReconnect(const KorvelProcessorStatus& row) { return row.issue && ProcessorIssue::from(*row.issue).reconnect; }

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Groups are tried from top to bottom and the first one with a matching piece wins, so their order
// matters. "Certificate update timed out" holds pieces of three groups, yet yields the identity
// advice with reconnect set, because that group comes before the update and timeout ones.
ProcessorIssue ProcessorIssue::from(const std::string& issue) {
  const std::string lower = utf8(qtext(issue).toLower());
  struct Group {
    std::initializer_list<const char*> pieces;
    const char* text;
    bool reconnect;
  };
  // Only the first two groups set reconnect; the others describe something the user settles
  // without linking again. Put narrower wording above the last group, whose pieces such as
  // "connection" and "unavailable" occur in many messages.
  static const std::array<Group, 7> groups = {{
      {{"401", "403", "token", "sign-in", "unauthorized", "credential"},
       "Sign-in needs attention. Reconnect this korvel before sending another job.", true},
      {{"identity", "fingerprint", "certificate", "tls"},
       "This korvel\u2019s identity needs to be verified again. Reconnect it before sending photos.", true},
      {{"storage", "disk", "free space"}, "This korvel needs more free storage. Existing projects are kept.", false},
      {{"not on", "home network", "home wi-fi", "tailscale", "outside"},
       "Connect to your home network or Tailscale, then refresh the connection.", false},
      {{"update", "version", "restart"}, "Update and restart this korvel, then refresh the connection.", false},
      {{"not configured", "api key", "ai service", "missing gemini"},
       "Set up Gemini on this korvel before starting a new AI job.", false},
      {{"timeout", "timed out", "cannot reach", "unavailable", "socket", "refused", "connection"},
       "This korvel is not reachable. Check that it is awake and connected, then refresh.", false},
  }};
  for (const auto& group : groups)
    if (containsAny(lower, group.pieces)) return {group.text, group.reconnect};
  // Outside text of any size: a long one says nothing the user can act on.
  if (utf16Length(issue) > 240) return {panel_texts::kCouldNotCheck, false};
  // No group matched and the text is short enough to show as it is, minus one leading exception
  // name: "Exception: Busy" becomes "Busy". The pattern is anchored, so the same word later in the
  // text stays.
  static const KorvelRegex& prefix = korvelPattern<"^(ApiException|Exception):\\s*">();
  return {prefix.replaceFirst(issue, std::string_view()), false};
}

// Any kind other than "nas" and "mac", including an unknown one, is labelled "Local".
std::string processorKindLabel(const std::string& kind) {
  if (kind == "nas") return "NAS";
  if (kind == "mac") return "PC";
  return "Local";
}

bool processorMissing(const KorvelProcessorStatus& row) { return row.id.starts_with(kPlaceholder); }

// Either of the two capabilities is enough, and a key absent from the map counts as off. A row
// with only "scrape" on is therefore not ready.
bool processorReady(const KorvelProcessorStatus& row) {
  auto on = [&](const char* key) {
    auto it = row.capabilities.find(key);
    return it != row.capabilities.end() && it->second;
  };
  return on("gemini") || on("text");
}

// Within a kind the library's own order is kept, and rows of a kind outside kKinds are dropped.
// Given one "mac" row, the result is a NAS placeholder, that row and a device placeholder, so each
// known kind has at least one row.
std::vector<KorvelProcessorStatus> panelProcessors(const std::vector<KorvelProcessorStatus>& rows) {
  std::vector<KorvelProcessorStatus> out;
  for (const char* kind : kKinds) {
    bool any = false;
    for (const auto& row : rows)
      if (row.kind == kind) {
        out.push_back(row);
        any = true;
      }
    if (!any) {
      KorvelProcessorStatus placeholder;
      placeholder.id = std::string(kPlaceholder) + kind;
      placeholder.label = processorKindLabel(kind);
      placeholder.kind = kind;
      // Only the device placeholder is allowed. It still cannot become the next processor unless
      // it is also connected and ready.
      placeholder.allowed = std::string(kind) == "device";
      out.push_back(std::move(placeholder));
    }
  }
  return out;
}

// Takes the first suitable row, so the caller's order decides the preference; the panel passes
// rows already sorted by panelProcessors().
std::optional<KorvelProcessorStatus> nextProcessor(const std::vector<KorvelProcessorStatus>& rows,
                                                   KorvelExecutionPolicy policy) {
  for (const auto& row : rows) {
    if (!row.connected || !row.allowed || !processorReady(row)) continue;
    const bool device = row.kind == "device";
    // A row counts as local by its flag or by being the "device" kind. A "mac" row with the flag
    // set therefore passes localOnly and is refused by remoteOnly.
    if (policy == KorvelExecutionPolicy::localOnly && !row.local && !device) continue;
    if (policy == KorvelExecutionPolicy::remoteOnly && (row.local || device)) continue;
    return row;
  }
  return std::nullopt;
}

// Several rows of a kind share one line, and the best one represents them: a usable row first,
// then the first connected one, then the first of all. With an offline row followed by a connected
// but not ready one, the second is returned.
std::optional<KorvelProcessorStatus> selectedProcessor(const std::vector<KorvelProcessorStatus>& rows,
                                                       const std::string& kind) {
  const KorvelProcessorStatus* connected = nullptr;
  const KorvelProcessorStatus* first = nullptr;
  for (const auto& row : rows) {
    if (row.kind != kind) continue;
    if (row.connected && row.allowed && processorReady(row)) return row;
    if (!connected && row.connected) connected = &row;
    if (!first) first = &row;
  }
  if (connected) return *connected;
  if (first) return *first;
  return std::nullopt;
}

// The checks run from the strongest reason to the weakest, so the order is part of the result. A
// delayed check shows "Checking connection" only while the row is connected, otherwise "Offline"
// wins, and a row that is not allowed reads "Sync only" even when it is ready.
std::string processorStatusText(const KorvelProcessorStatus& row) {
  if (processorMissing(row)) return row.kind == "mac" ? "Not paired" : "Not connected";
  if (asksReconnect(row)) return "Reconnect needed";
  if (row.issue && row.issue->starts_with("Disconnected by you")) return "Disconnected";
  if (!row.connected) return "Offline";
  if (row.issue && row.issue->find("Connection check delayed") != std::string::npos) return "Checking connection";
  if (!row.allowed) return "Sync only";
  if (processorReady(row)) return "Ready";
  return "Gemini setup needed";
}

// ---- The panel ----

std::shared_ptr<ConnectionStatusPanel> ConnectionStatusPanel::create(std::shared_ptr<LinkedKorvel> library, NasAction nas,
                                                                     ProcessorAction processor, Opener diagnostics) {
  return std::shared_ptr<ConnectionStatusPanel>(
      new ConnectionStatusPanel(std::move(library), std::move(nas), std::move(processor), std::move(diagnostics)));
}

ConnectionStatusPanel::ConnectionStatusPanel(std::shared_ptr<LinkedKorvel> library, NasAction nas,
                                             ProcessorAction processor, Opener diagnostics)
    : library_(std::move(library)),
      nas_(std::move(nas)),
      processor_(std::move(processor)),
      diagnostics_(std::move(diagnostics)) {
  // The handler captures the bare panel pointer, so the connection must not outlive the panel;
  // dispose() and the destructor both cut it.
  listening_ = QObject::connect(library_.get(), &LinkedKorvel::changed, this, [this] {
    if (shown_) Q_EMIT changed();
  });
}

ConnectionStatusPanel::~ConnectionStatusPanel() { QObject::disconnect(listening_); }

// Clearing shown_ also makes an action still in flight finish without writing to the panel or
// emitting, since runOn() tests it after the wait.
void ConnectionStatusPanel::dispose() {
  shown_ = false;
  QObject::disconnect(listening_);
}

std::vector<KorvelProcessorStatus> ConnectionStatusPanel::processors() const {
  return panelProcessors(library_->processors());
}

KorvelExecutionPolicy ConnectionStatusPanel::policy() const { return library_->executionPolicy; }

// True as well while the library refreshes its processors on its own, even if the panel did not
// ask for it.
bool ConnectionStatusPanel::busy() const { return busy_ || library_->refreshingProcessors; }

QString ConnectionStatusPanel::nextText() const {
  const auto next = nextProcessor(processors(), policy());
  return next ? QStringLiteral("Next: ") + q(processorKindLabel(next->kind)) : QString::fromLatin1(panel_texts::kWaiting);
}

bool ConnectionStatusPanel::localNote() const {
  const auto next = nextProcessor(processors(), policy());
  return next && next->kind == "device";
}

// Highlighting needs only connected and allowed, not ready, so a line reading "Gemini setup
// needed" can still be highlighted.
QVariantList ConnectionStatusPanel::kinds() const {
  const auto rows = processors();
  QVariantList out;
  for (const char* kind : kKinds) {
    const auto row = selectedProcessor(rows, kind);
    if (!row) continue;
    const QString label = q(processorKindLabel(kind));
    QString action;
    if (rowActionOf(*row)) action = asksReconnect(*row) ? QStringLiteral("Reconnect") : QStringLiteral("Connect");
    out.push_back(QVariantMap{{"kind", QString::fromLatin1(kind)},
                              {"label", label},
                              {"status", q(processorStatusText(*row))},
                              {"highlighted", row->connected && row->allowed},
                              {"action", action},
                              {"detailsTooltip", label + QStringLiteral(" details")}});
  }
  return out;
}

QString ConnectionStatusPanel::syncStatus() const { return q(library_->syncStatus); }

// An empty function means no button. For a placeholder only the NAS has an action, and only if the
// opener supplied one. A real row gets one when it is offline or needs reconnecting.
ConnectionStatusPanel::Action ConnectionStatusPanel::rowActionOf(const KorvelProcessorStatus& row) const {
  if (processorMissing(row)) {
    if (row.kind == "nas" && nas_) return nas_;
    return {};
  }
  // The row and the callback are copied into the action, so it stays usable if the library's rows
  // change or the panel goes away while it runs.
  if ((!row.connected || asksReconnect(row)) && processor_) return [processor = processor_, row] { return processor(row); };
  return {};
}

// Unlike the button on the line, this also offers an action for a healthy connected row, which
// details() labels "Connection settings". The device kind never gets one.
ConnectionStatusPanel::Action ConnectionStatusPanel::detailsActionOf(const KorvelProcessorStatus& row) const {
  if (row.kind == "device") return {};
  if (processorMissing(row)) return row.kind == "nas" ? nas_ : Action();
  if (!processor_) return {};
  return [processor = processor_, row] { return processor(row); };
}

// The index is cast straight to the policy, so the enumerators must keep the order of the choices
// on the page. Values outside 0 to 2 are ignored.
void ConnectionStatusPanel::choosePolicy(int index) {
  if (index < 0 || index > 2) return;
  const auto chosen = KorvelExecutionPolicy(index);
  auto library = library_;
  run([library, chosen] { return library->setExecutionPolicy(chosen); });
}

void ConnectionStatusPanel::refresh() {
  auto library = library_;
  run([library] { return library->refreshProcessors(); });
}

void ConnectionStatusPanel::rowAction(const QString& kind) {
  if (busy()) return;
  const auto row = selectedProcessor(processors(), kind.toStdString());
  if (!row) return;
  if (auto action = rowActionOf(*row)) openConnection(std::move(action));
}

QVariantMap ConnectionStatusPanel::details(const QString& kind) const {
  QVariantList entries;
  const std::string k = kind.toStdString();
  for (const auto& row : processors()) {
    if (row.kind != k) continue;
    QStringList lines;
    // An issue outranks the other explanations, and the first matching branch supplies the single
    // line. "Connection check delayed", for instance, gives the "not reachable" advice even on a
    // connected row.
    if (row.issue) lines << q(ProcessorIssue::from(*row.issue).text);
    else if (processorMissing(row))
      lines << QStringLiteral("Connect this korvel once to make it available for future jobs and project sync.");
    else if (!row.connected) lines << QStringLiteral("Check that this korvel is awake and connected to your network.");
    else if (row.allowed && processorReady(row))
      lines << (k == "device"
                    ? QStringLiteral("Local phone jobs need the app to remain open. Other screens are available while processing.")
                    : QStringLiteral("New jobs can keep running here when you leave the app."));
    else if (row.allowed) lines << QStringLiteral("Set up Gemini on this korvel before starting a new AI job.");
    else
      lines << QStringLiteral(
          "This korvel still syncs project copies. The selected processing mode uses another device for new jobs.");
    if (k == "device")
      lines << QStringLiteral(
          "To enable local Gemini AI, pair with your Mac and sync its Gemini key. NAS keys stay on the NAS.");
    if (row.connected && !row.capabilities.empty()) {
      auto state = [&](const char* key) {
        auto it = row.capabilities.find(key);
        return it != row.capabilities.end() && it->second ? QStringLiteral("Ready") : QStringLiteral("Setup needed");
      };
      lines << QStringLiteral("Gemini photos: ") + state("gemini") << QStringLiteral("Text & arrows: ") + state("text")
            << QStringLiteral("Product search: ") + state("scrape");
    }
    QString action;
    if (detailsActionOf(row)) {
      if (processorMissing(row)) action = QStringLiteral("Connect ") + q(processorKindLabel(k));
      else if (asksReconnect(row)) action = QStringLiteral("Reconnect");
      else action = QStringLiteral("Connection settings");
    }
    entries.push_back(QVariantMap{{"label", q(row.label)}, {"lines", lines}, {"action", action}});
  }
  return {{"title", q(processorKindLabel(k)) + QStringLiteral(" details")}, {"rows", entries}};
}

// The index counts rows of this kind only, in the order details() lists them, and not the position
// in the whole list. An index beyond the last row does nothing.
void ConnectionStatusPanel::detailsAction(const QString& kind, int index) {
  if (!shown_) return;
  int at = 0;
  for (const auto& row : processors()) {
    if (row.kind != kind.toStdString()) continue;
    if (at++ != index) continue;
    if (auto action = detailsActionOf(row)) openConnection(std::move(action));
    return;
  }
}

QStringList ConnectionStatusPanel::processingSheet() const {
  return {QStringLiteral("Gemini runs all AI features. This setting chooses the device that performs the work."),
          QStringLiteral("Automatic: NAS, then PC, then Local. A new job uses the first connected device with Gemini ready."),
          QStringLiteral("NAS/PC only waits for a connected korvel. Local only keeps new jobs on this device; on a Mac, its "
                         "local korvel can keep running separately."),
          QStringLiteral("For local phone jobs, keep the app open and the screen awake. You can use other screens while it "
                         "works."),
          QStringLiteral("Accepted jobs stay on their original processor when you switch screens or change this "
                         "preference. Reconnect there to collect their results.")};
}

QStringList ConnectionStatusPanel::syncSheet() const {
  QStringList lines{syncStatus()};
  // The library may have no diagnostics, and a null state or an empty summary adds no line.
  if (library_->diagnostics) {
    const Json latest = library_->diagnostics->latestSyncState();
    if (!latest.is_null()) {
      const std::string summary = syncDiagnosticSummary(latest);
      if (!summary.empty()) lines << q(summary);
    }
  }
  for (const auto& peer : library_->peers)
    if (peer->syncIssue) lines << q(peer->name) + QStringLiteral(": ") + q(*peer->syncIssue);
  lines << QStringLiteral("Sync transfers saved photos, text edits and project details between connected devices. It "
                          "is separate from the processor used for new AI jobs.")
        << QStringLiteral("Your device copies remain available while a korvel is disconnected. Refresh connections or "
                          "reopen the app when that korvel is available again.");
  return lines;
}

void ConnectionStatusPanel::openDiagnostics() {
  if (diagnostics_) ignoringFailure(diagnostics_());
}

// Emits before the action starts so the page can disable its controls at once. The flag is cleared
// again by runOn().
void ConnectionStatusPanel::run(Action action) {
  // The library's own check counts too: its controls are disabled meanwhile.
  if (busy() || !shown_) return;
  busy_ = true;
  message_.clear();
  Q_EMIT changed();
  ignoringFailure(runOn(weak_from_this(), std::move(action), &ConnectionStatusPanel::busy_));
}

// The panel is not kept alive during the wait, and is locked only afterwards to record the result.
// The action lives in this coroutine's frame, which keeps its captures valid until it ends.
Task<> ConnectionStatusPanel::runOn(std::weak_ptr<ConnectionStatusPanel> weak, Action action,
                                    bool ConnectionStatusPanel::*flag) {
  bool failed = false;
  try {
    // Called inside the try block so that an action which throws before returning its task is
    // reported like one that fails later.
    auto acting = action();
    co_await std::move(acting);
  } catch (...) {
    failed = true;
  }
  auto self = weak.lock();
  if (!self || !self->shown_) co_return;
  self.get()->*flag = false;
  if (failed) self->message_ = QString::fromLatin1(panel_texts::kFailed);
  Q_EMIT self->changed();
}

// Uses its own flag, so opening a connection does not make busy() true. It does not test busy()
// either; rowAction() does that before calling, detailsAction() does not.
void ConnectionStatusPanel::openConnection(Action action) {
  if (opening_ || !shown_) return;
  opening_ = true;
  message_.clear();
  Q_EMIT changed();
  ignoringFailure(runOn(weak_from_this(), std::move(action), &ConnectionStatusPanel::opening_));
}

}  // namespace korvel
