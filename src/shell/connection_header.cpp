/*
 * Computes the home's connection label, its sentence of detail and the peers' health, and hands
 * them to the navigation controller. `updateConnectionHeader` refreshes health first, then gathers
 * labels of running work, falls back to the next ready processor, and records an event only when
 * the label differs from the last one. `updateConnectionHealth` follows the same pattern with the
 * attention key. Data comes through the context's optional callbacks, so a missing one means less
 * information rather than an error. `openHeaderConnections` and `actionDestination` answer user
 * actions and read the current state afresh.
 */
#include "shell/connection_header.h"

#include "library/project_library.h"
#include "linking/korvel_diagnostics.h"

#include <QStringList>

namespace korvel {

namespace {

// Labels in the order of their first appearance.
void addLabel(QStringList& labels, const QString& label) {
  if (!labels.contains(label)) labels << label;
}

// One slide that is "queued" or "running" is enough. Malformed slides and non-string statuses are
// skipped, and a project without a slide array counts as idle.
bool hasActiveSlide(const Json& project) {
  auto slides = project.find("slides");
  if (slides == project.end() || !slides->is_array()) return false;
  for (const auto& slide : *slides) {
    if (!slide.is_object()) continue;
    auto status = slide.find("status");
    if (status != slide.end() && status->is_string()) {
      const auto& s = status->get_ref<const std::string&>();
      if (s == "queued" || s == "running") return true;
    }
  }
  return false;
}

// Brings ids to one comparable form: the number 12 and the string "12" both give `12`. Strings are
// returned directly because `dump` would add quotes; null gives an empty string.
std::string idText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return value.dump();
}

// Only a JSON `true` counts; 1, "true" or a missing key gives false.
bool flag(const Json& map, const char* key) {
  if (!map.is_object()) return false;
  auto it = map.find(key);
  return it != map.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

// The callback is tested before it is called and its result before the home is used, so callers
// may dereference both once this returns true.
bool ConnectionHeader::ready() const {
  return context_.navigation && context_.navigation() && context_.home && context_.home->mounted();
}

QString ConnectionHeader::peerLabel(const HeaderLibrary* library, const std::optional<std::string>& id,
                                    const std::string& name) const {
  // Without a library there are no peers to search, so a NAS cannot be recognized here and
  // anything but the device is a "PC".
  if (!library) return id && *id == "device" ? QStringLiteral("Local") : QStringLiteral("PC");
  return peerLabelIn(library->peers(), id, name);
}

QString ConnectionHeader::peerLabelIn(const std::vector<HeaderPeer>& peers, const std::optional<std::string>& id,
                                      const std::string& name) {
  if (id && *id == "device") return QStringLiteral("Local");
  {
    const HeaderPeer* found = nullptr;
    // The whole list is searched by key before identity or name is considered. Say the first peer
    // has key "a" and identity "b", and the second is a NAS with key "b": the id "b" finds the
    // second and gives "NAS", where a single mixed pass would stop at the first and give "PC".
    if (id)
      for (const auto& peer : peers)
        if (peer.id == *id) {
          found = &peer;
          break;
        }
    if (!found)
      for (const auto& peer : peers)
        if ((id && peer.identity == *id) || (!name.empty() && peer.name == name)) {
          found = &peer;
          break;
        }
    if (found && found->nas) return QStringLiteral("NAS");
  }
  // Covers both a peer that is not a NAS and an executor that no peer matches.
  return QStringLiteral("PC");
}

void ConnectionHeader::updateConnectionHeader() {
  if (!ready()) return;
  updateConnectionHealth();
  KorvelNavigationController* nav = context_.navigation();
  const HomeState& s = context_.home->state();
  auto api = context_.api ? context_.api() : nullptr;
  const auto library = context_.library ? context_.library() : nullptr;
  const bool inProcess = api && api->localStore != nullptr;
  // "PC" applies only when there is neither a library nor a local store, meaning the client works
  // through a server. This is the label used when nothing more precise is known.
  const QString plain = !library && !inProcess ? QStringLiteral("PC") : QStringLiteral("Local");

  // 2. What is processing now.
  const std::vector<HeaderPeer> peers = library ? library->peers() : std::vector<HeaderPeer>();
  auto labelOf = [&](const std::optional<std::string>& id, const std::string& name) {
    return library ? peerLabelIn(peers, id, name) : peerLabel(nullptr, id, name);
  };
  QStringList labels;
  if (context_.activeTasks) {
    for (const auto& task : context_.activeTasks()) {
      // A remote task carries only its target's name, so the lookup has no id. A task that is not
      // remote falls back to "Local".
      const std::string fallback = task.remote ? labelOf(std::nullopt, task.executionTarget).toStdString() : "Local";
      addLabel(labels, QString::fromStdString(executionMethodLabel(task.executionKind, fallback)));
    }
  }
  QStringList projectLabels;
  auto visit = [&](const Json& project) {
    if (!project.is_object() || !hasActiveSlide(project)) return;
    const Json& execution = field(project, "_network_execution");
    if (execution.is_object()) {
      // The kind inside the execution object wins; the project's own field is read only when that
      // key is absent.
      const std::string kind =
          execution.contains("kind") ? text(execution, "kind") : text(project, "_network_execution_kind");
      const Json& id = field(execution, "id");
      // A null id must become "no id" instead of an empty string, so that the lookup relies on the
      // name alone.
      const std::optional<std::string> executor = id.is_null() ? std::nullopt : std::optional<std::string>(idText(id));
      const std::string fallback = labelOf(executor, text(execution, "name")).toStdString();
      addLabel(projectLabels, QString::fromStdString(executionMethodLabel(kind, fallback)));
    } else {
      // An active project without an execution record gets the plain label. This is why `plain` is
      // part of the cache check below.
      addLabel(projectLabels, plain);
    }
  };
  // The on-device scan is the costly part: it is redone only when the library changed.
  const auto revision = library ? library->revision() : std::nullopt;
  // With labels cached for revision 7 and "Local", another update at revision 7 reuses them;
  // revision 8 or a change of `plain` forces a new scan.
  if (revision && projectLabels_ && projectLabels_->revision == *revision && projectLabels_->plain == plain) {
    projectLabels = projectLabels_->labels;
  } else if (library && library->forEachDeviceProject(visit)) {
    // A library that gives no revision is scanned at each update, since there would be no way to
    // tell when a cached list is out of date.
    if (revision) projectLabels_ = ProjectLabels{*revision, plain, projectLabels};
  } else {
    // Without a scan of the device's projects, only the project open in the home can be examined.
    // The cache is dropped so that its labels do not return later.
    projectLabels_.reset();
    if (s.project.is_object()) visit(s.project);
  }
  // Tasks come first, then projects, then the library's active executors, and `addLabel` drops
  // repeats, so the joined text keeps a steady order.
  for (const auto& label : projectLabels) addLabel(labels, label);
  if (library)
    for (const auto& key : library->activeExecutorKeys()) addLabel(labels, labelOf(key, {}));

  // 3. The next processor.
  std::optional<HeaderProcessor> next;
  std::vector<HeaderProcessor> processors;
  if (library) {
    processors = library->processors();
    // The first row that is connected, allowed and ready wins, so the order given by the library
    // decides.
    for (const auto& row : processors)
      if (row.connected && row.allowed && row.ready) {
        next = row;
        break;
      }
  }

  // 4. The label.
  QString label;
  // Running work outranks the next processor: active labels "Local" and "NAS" give "Local · NAS"
  // even if a PC would take the next job.
  if (!labels.isEmpty()) {
    label = labels.join(QStringLiteral(" · "));
  } else if (!next) {
    label = plain;
  } else {
    label = next->kind == "nas" ? QStringLiteral("NAS") : next->kind == "mac" ? QStringLiteral("PC") : QStringLiteral("Local");
  }

  // 5, 6. The detail.
  bool directReady = false;
  // Applies only without a library; with one, readiness comes from its processor rows.
  if (!library && s.connected) {
    const Json config = s.config.is_object() ? s.config : Json::object();
    const Json capabilities =
        context_.capabilities ? context_.capabilities(config) : (config.contains("capabilities") ? config["capabilities"] : Json::object());
    directReady = flag(capabilities, "text") || flag(capabilities, "gemini");
  }
  QString detail;
  if (!labels.isEmpty()) {
    detail = QStringLiteral("Processing on ") + label + QStringLiteral(". Accepted jobs stay on their original device.");
  } else if (next) {
    detail = QStringLiteral("Next processor: ") + next->label +
             QStringLiteral(". Each action checks its required provider before starting.");
  } else if (directReady) {
    detail = QStringLiteral("Next processor: ") +
             (api && api->remoteWorkspace ? QStringLiteral("your NAS") : QStringLiteral("this computer")) +
             QStringLiteral(". Gemini runs the AI features. Saved requests keep their original processor.");
  } else {
    // Reached with a library when no row qualifies, even though the label then still shows the
    // plain text.
    detail = kNoProcessorText;
  }

  // 7. Problems of the processors that are not connected.
  QStringList problems;
  // `processors` is empty without a library, so nothing is added then. A disconnected row with no
  // issue text is left out.
  for (const auto& row : processors)
    if (!row.connected && !row.issue.isEmpty()) problems << row.label + QStringLiteral(": ") + row.issue;
  if (!problems.isEmpty()) detail += QLatin1Char('\n') + problems.join(QStringLiteral(" · "));

  // 8. One event per label change.
  if (label != lastLabel_) {
    if (context_.record)
      context_.record("header.method", Json{{"method", label.toStdString()},
                                            {"active_jobs", labels.size()},
                                            {"ready_kind", next ? next->kind : std::string("none")},
                                            {"previous", lastLabel_ ? Json(lastLabel_->toStdString()) : Json()}});
    lastLabel_ = label;
  }

  // 9.
  nav->updateConnection(label, detail);
  // The callback can outlive this object, so it carries its own copy of the flag and tests it
  // before using `this`.
  auto alive = alive_;
  nav->onOpenConnections = [this, alive]() -> Task<> {
    if (!*alive) co_return;
    co_await openHeaderConnections();
  };
  nav->onRetryConnections = context_.retryConnections;
}

void ConnectionHeader::updateConnectionHealth() {
  if (!ready()) return;
  KorvelNavigationController* nav = context_.navigation();
  auto api = context_.api ? context_.api() : nullptr;
  const auto library = context_.library ? context_.library() : nullptr;
  std::vector<ConnectionPeerHealth> peers;
  if (!library) {
    // directHealth() is the record only while it belongs to the present endpoint.
    if (!(api && api->localStore) && context_.directHealth)
      if (auto health = context_.directHealth()) peers.push_back(*health);
  } else {
    for (const auto& peer : library->peers()) {
      ConnectionPeerHealth health;
      // The expected id is preferred, then the one the server reported, then the map key. With no
      // expected id, a reported "s1" and the key "p1", the result is "s1".
      health.serverId = peer.expectedServerId ? *peer.expectedServerId
                        : !peer.configServerId.empty() ? peer.configServerId
                                                       : peer.id;
      health.name = peer.name;
      health.label = peer.nas ? "NAS" : "PC";
      health.online = peer.online;
      health.disconnectedByUser = context_.disconnectedByUser && context_.disconnectedByUser(peer.id);
      health.issue = peer.issue;
      peers.push_back(std::move(health));
    }
  }
  // The list is passed on even when empty, so that peers which are gone do not linger. The
  // attention key has to be read after this call to reflect the new list.
  nav->updateConnectionHealth(peers);
  const std::optional<QString> key = nav->attention() ? std::optional<QString>(nav->attentionKey()) : std::nullopt;
  // Two empty keys are equal as well, so a state without attention is not reported again and
  // again.
  if (key == lastAttentionKey_) return;
  if (context_.record) {
    Json ids = Json::array(), reasons = Json::array();
    // When attention has ended the loop does not run, so the "cleared" event carries a count of 0
    // and empty lists.
    if (const auto& attention = nav->attention())
      for (const auto& issue : attention->issues) {
        ids.push_back(KorvelDiagnostics::id(issue.key));
        reasons.push_back(connectionIssueKindName(issue.kind).toStdString());
      }
    context_.record("header.connection_attention",
                    Json{{"state", key ? "attention" : "cleared"},
                         {"count", ids.size()},
                         {"peers", ids},
                         {"reasons", reasons}});
  }
  lastAttentionKey_ = key;
}

Task<> ConnectionHeader::openHeaderConnections() {
  if (!context_.home) co_return;
  const HomeState& s = context_.home->state();
  if (s.settingsOpen || (context_.checkingPairing && context_.checkingPairing())) co_return;
  auto alive = alive_;
  // Open pages are closed first, and if that is refused the settings do not open.
  if (KorvelNavigationController* nav = context_.navigation ? context_.navigation() : nullptr) {
    auto closing = nav->closePages();
    const bool closed = co_await std::move(closing);
    if (!closed || !*alive) co_return;
  }
  // Closing pages suspends, so the home may have been unmounted since the first checks.
  if (!context_.home->mounted() || !context_.settings) co_return;
  // The local copy keeps the function object and its captures alive until the awaited task ends,
  // even if this object goes away meanwhile.
  auto settings = context_.settings;
  co_await settings();
}

KorvelActionDestination ConnectionHeader::actionDestination(const QString& qpath) {
  // The demo is pointed at its own client before any state is read, then goes through the same
  // steps as other sessions; a cloud session returns at once.
  if (context_.session == HomeSessionKind::demo) {
    if (context_.pointAtDemo) context_.pointAtDemo();
  } else if (context_.session == HomeSessionKind::cloud) {
    return {QStringLiteral("Cloud"), kCloudDestinationDetail};
  }
  const std::string path = qpath.toStdString();
  const HomeState* s = context_.home ? &context_.home->state() : nullptr;
  Json project;
  if (path.rfind("/projects/", 0) == 0) {
    // Splitting "/projects/12/slides" gives "", "projects", "12" and "slides", so the id is at
    // index 2. The open project is used only if its id matches; otherwise `project` stays null.
    const QStringList parts = qpath.split(QLatin1Char('/'));
    const std::string id = parts.size() > 2 ? parts[2].toStdString() : std::string();
    if (s && s->project.is_object() && idText(field(s->project, "id")) == id) project = s->project;
  } else if (path == "/projects") {
    // The bare path has no project id to match, so only the product's demo flag is passed on.
    project = Json{{"demo", s && flag(s->product, "demo")}};
  }
  const auto library = context_.library ? context_.library() : nullptr;
  if (!library) {
    auto api = context_.api ? context_.api() : nullptr;
    // The demo answers in this process, so its work is this device's, never a NAS's.
    const bool inProcess = api && (api->localStore || context_.session == HomeSessionKind::demo);
    const QString label = inProcess ? QStringLiteral("Local")
                          : api && api->remoteWorkspace ? QStringLiteral("NAS")
                                                        : QStringLiteral("PC");
    return {label, QStringLiteral("Planned on ") + label + QStringLiteral(". The saved connection is checked before sending.")};
  }
  Json extra = Json::object();
  const auto ends = [&](std::string_view suffix) {
    // The size test must come first: for a path shorter than the suffix the unsigned subtraction
    // would wrap round.
    return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  if (ends("/overlays/tasks") || ends("/overlays/suggest"))
    extra["overlay_model"] = context_.overlayModel ? context_.overlayModel() : std::string();
  return library->previewAction(path, extra, project);
}

}  // namespace korvel
