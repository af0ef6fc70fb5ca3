#include "linked_library/connection_page.h"

#include "base/canonical_json.h"
#include "base/korvel_path.h"
#include "base/platform/app_lifecycle.h"
#include "base/task_failures.h"
#include "base/text_units.h"

#include <algorithm>
#include <chrono>

namespace korvel {

namespace t = connection_page_texts;

namespace {

constexpr auto kPoll = std::chrono::seconds(3);

QString q(const std::string& text) { return QString::fromStdString(text); }

// A request's or device's name as the LAN sent it, else the fallback.
QString nameOf(const Json& record, const char* fallback) {
  const Json& name = field(record, "name");
  if (name.is_string() && !name.get<std::string>().empty()) return q(name.get<std::string>());
  if (!name.is_null() && !name.is_string()) return q(textForm(name));
  return QString::fromLatin1(fallback);
}

bool isSpace(QChar c) { return c.isSpace(); }

// A record's id as text: a text as it is, a number in decimal, anything else none.
std::string idOf(const Json& record) {
  const Json& id = field(record, "id");
  if (id.is_string()) return id.get<std::string>();
  if (id.is_number_integer()) return textForm(id);
  return {};
}

}  // namespace

QString connectionNoticeText(const QString& message) {
  qsizetype end = message.size();
  for (qsizetype i = 0; i + 1 < message.size(); ++i) {
    const QChar c = message[i];
    if ((c == u'.' || c == u'!' || c == u'?') && isSpace(message[i + 1])) {
      end = i + 1;
      break;
    }
  }
  const QString sentence = message.left(end);
  // QString counts UTF-16 units.
  if (sentence.size() > 160) return QString::fromLatin1(t::kNeedsAttention);
  return sentence;
}

std::shared_ptr<ConnectionPage> ConnectionPage::create(ConnectionPageInputs inputs) {
  auto page = std::shared_ptr<ConnectionPage>(new ConnectionPage(std::move(inputs)));
  if (auto controller = page->inputs_.deviceManagerController) {
    std::weak_ptr<ConnectionPage> weak = page;
    controller->expand = [weak] {
      if (auto self = weak.lock()) self->setExpanded(true);
    };
  }
  return page;
}

ConnectionPage::ConnectionPage(ConnectionPageInputs inputs)
    : inputs_(std::move(inputs)), desktop_(inputs_.desktop.value_or(true)) {}

ConnectionPage::~ConnectionPage() { close(); }

void ConnectionPage::start() {
  if (started_ || !open_) return;
  started_ = true;
  std::weak_ptr<ConnectionPage> self = weak_from_this();
  lifecycle_ = QObject::connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this,
                                [self](AppLifecycleState state) {
                                  auto page = self.lock();
                                  if (!page) return;
                                  if (state == AppLifecycleState::resumed) page->resume();
                                  else if (state == AppLifecycleState::paused) page->pause();
                                });
  ignoringFailure(loadOn(weak_from_this()));
  if (!desktop_) return;
  refreshSharing();
  timer_ = appClock().createTimer();
  std::weak_ptr<ConnectionPage> weak = weak_from_this();
  timer_->start(kPoll, true, [weak] {
    if (auto self = weak.lock()) self->refreshSharing();
  });
}

void ConnectionPage::close() {
  if (!open_) return;
  open_ = false;
  QObject::disconnect(lifecycle_);
  if (timer_) timer_->stop();
  ++generation_;
  if (inputs_.api && refreshing_) inputs_.api->cancelReadRequests({"/sharing"});
  stopDiscovery();
  if (inputs_.statusPanel) inputs_.statusPanel->dispose();
}

void ConnectionPage::pause() {
  ++generation_;
  stopDiscovery();
}

void ConnectionPage::resume() {
  if (!busy_ && sectionShown()) scan();
}

void ConnectionPage::stopDiscovery() {
  if (discovery_) ignoringFailure(discovery_->stop());
  if (scanning_) {
    scanning_ = false;
    if (open_) redraw();
  }
}

QString ConnectionPage::title() const {
  return inputs_.connectPc ? QStringLiteral("Connect a PC") : QStringLiteral("Connections");
}

QString ConnectionPage::sharingSubtitle() const {
  if (!sharing_) return QStringLiteral("Checking this computer…");
  return sharingEnabled() ? QStringLiteral("Discoverable on this network") : QStringLiteral("Not discoverable");
}

bool ConnectionPage::sharingEnabled() const { return sharing_ && truth(*sharing_, "enabled", false); }

QVariantList ConnectionPage::requests() const {
  QVariantList out;
  if (!sharing_) return out;
  const Json& list = field(*sharing_, "requests");
  if (!list.is_array()) return out;
  for (const Json& request : list) {
    if (!request.is_object()) continue;
    out.push_back(QVariantMap{{"id", q(idOf(request))}, {"name", nameOf(request, "Paired device")}});
  }
  return out;
}

QVariantList ConnectionPage::pairedDevices() const {
  QVariantList out;
  if (!desktop_) {
    // Remembered computers by id, the primary record in place of a listed one, without those
    // listed as nearby.
    std::vector<Json> records = pairings_;
    if (pairing_) {
      bool replaced = false;
      for (auto& r : records)
        if (idOf(r) == idOf(*pairing_)) {
          r = *pairing_;
          replaced = true;
        }
      if (!replaced) records.push_back(*pairing_);
    }
    const auto visible = visibleNearby(nearby_);
    const std::set<std::string> shown(visible.begin(), visible.end());
    const std::set<std::string> connected =
        inputs_.connectedComputerIds ? inputs_.connectedComputerIds() : std::set<std::string>();
    for (const Json& record : records) {
      const std::string id = idOf(record);
      if (id.empty() || shown.contains(id)) continue;
      const bool named = field(record, "name").is_string() && !text(record, "name").empty();
      out.push_back(QVariantMap{
          {"id", q(id)},
          {"key", QStringLiteral("saved-peer-") + q(id)},
          {"manageKey", QStringLiteral("manage-peer-") + q(id)},
          {"name", nameOf(record, "Paired device")},
          {"status", connected.contains(id) ? QStringLiteral("Connected") : QStringLiteral("Paired")},
          {"connect", inputs_.connectPc && !connected.contains(id)},
          {"connectKey", QStringLiteral("connect-saved-peer-") + q(id)},
          {"tooltip", QStringLiteral("Manage ") + (named ? nameOf(record, "") : QStringLiteral("device"))}});
    }
    return out;
  }
  if (!sharing_) return out;
  const Json& list = field(*sharing_, "devices");
  if (!list.is_array()) return out;
  const std::set<std::string> connected = inputs_.connectedComputerIds ? inputs_.connectedComputerIds() : std::set<std::string>();
  for (const Json& entry : list) {
    if (!entry.is_object()) continue;
    const std::string id = idOf(entry);
    const bool named = field(entry, "name").is_string() && !text(entry, "name").empty();
    out.push_back(QVariantMap{
        {"id", q(id)},
        {"key", QStringLiteral("allowed-device-") + q(id)},
        {"manageKey", QStringLiteral("manage-device-") + q(id)},
        {"name", nameOf(entry, "Paired device")},
        {"status", connected.contains(id) ? QStringLiteral("Connected") : QStringLiteral("Paired")},
        {"tooltip", QStringLiteral("Manage ") + (named ? nameOf(entry, "") : QStringLiteral("device"))}});
  }
  return out;
}

QString ConnectionPage::notice() const {
  if (message_) return connectionNoticeText(*message_);
  if (sharingError_) return connectionNoticeText(*sharingError_);
  return {};
}

QString ConnectionPage::details() const {
  if (message_) return *message_;
  return sharingError_.value_or(QString());
}

QString ConnectionPage::busyNotice() const {
  if (!busy_) return {};
  return code_.isEmpty() ? QStringLiteral("Connecting and syncing korvel…")
                         : QStringLiteral("Waiting for approval on the other device…");
}

std::vector<std::string> ConnectionPage::visibleNearby(const std::vector<NearbyMac>& nearby) const {
  const std::string self = sharing_ ? text(*sharing_, "id") : std::string();
  const std::set<std::string> connected = inputs_.connectedComputerIds ? inputs_.connectedComputerIds() : std::set<std::string>();
  std::vector<std::string> out;
  for (const auto& mac : nearby)
    if ((self.empty() || mac.id != self) && !connected.contains(mac.id)) out.push_back(mac.id);
  return out;
}

void ConnectionPage::redraw() {
  ++redraws_;
  Q_EMIT changed();
}

void ConnectionPage::setExpanded(bool expanded) {
  if (expanded == expanded_ || !open_) return;
  expanded_ = expanded;
  redraw();
  if (expanded) {
    scan();
  } else {
    ++generation_;
    stopDiscovery();
  }
}

// ---- Actions ----

void ConnectionPage::run(Action action) {
  if (busy_ || !open_) return;
  busy_ = true;
  message_.reset();
  redraw();
  ignoringFailure(runOn(weak_from_this(), std::move(action)));
}

Task<> ConnectionPage::runOn(std::weak_ptr<ConnectionPage> weak, Action action) {
  // The page stays alive for the action; a closed page takes no result.
  std::optional<QString> failure;
  try {
    auto acting = action();
    co_await std::move(acting);
  } catch (...) {
    failure = failureText(std::current_exception(), QString::fromLatin1(panel_texts::kFailed));
  }
  auto self = weak.lock();
  if (!self || !self->open_) co_return;
  self->busy_ = false;
  self->code_.clear();
  self->identity_.clear();
  if (failure) self->message_ = *failure;
  self->redraw();
}

void ConnectionPage::openNas() {
  if (!showNasEntry()) return;
  std::weak_ptr<ConnectionPage> weak = weak_from_this();
  run([weak] { return nasOn(weak); });
}

Task<> ConnectionPage::nasOn(std::weak_ptr<ConnectionPage> weak) {
  auto self = weak.lock();
  if (!self) co_return;
  ++self->generation_;
  self->stopDiscovery();
  auto connect = self->inputs_.connectNas;
  self.reset();
  auto connecting = connect();
  const bool connected = co_await std::move(connecting);
  self = weak.lock();
  if (connected && self && self->open_) Q_EMIT self->done();
}

namespace {

Task<> postSharing(std::shared_ptr<KorvelApi> api, bool enabled) {
  Json body = Json::object();
  body["enabled"] = enabled;
  co_await api->post("/sharing", body);
}

Task<> decide(std::shared_ptr<KorvelApi> api,
              std::function<Task<std::optional<bool>>(Json, std::string)> approve, Json request,
              std::string fingerprint) {
  std::optional<bool> answer;
  if (approve) {
    auto asking = approve(request, fingerprint);
    answer = co_await std::move(asking);
  }
  // The id comes from the LAN: one encoded path segment, never more.
  const std::string id = idOf(request);
  if (answer && !id.empty()) {
    Json body = Json::object();
    body["approve"] = *answer;
    const std::string path = korvelPath({"pairing", id, "decision"});
    co_await api->post(path, body);
  }
}

Task<> revoke(std::shared_ptr<KorvelApi> api, std::string id) {
  const std::string path = korvelPath({"sharing", "devices", id});
  co_await api->delete_(path);
}

Task<> askManual(std::function<Task<>()> manual) {
  if (!manual) co_return;
  auto asking = manual();
  co_await std::move(asking);
}

}  // namespace

Task<> ConnectionPage::thenRefresh(std::weak_ptr<ConnectionPage> weak, Task<> work, bool refresh) {
  co_await std::move(work);
  if (refresh) co_await refreshOn(weak);
}

void ConnectionPage::setSharing(bool enabled) {
  if (!desktop_ || !sharing_) return;
  auto api = inputs_.api;
  std::weak_ptr<ConnectionPage> weak = weak_from_this();
  run([api, weak, enabled] { return thenRefresh(weak, postSharing(api, enabled)); });
}

void ConnectionPage::review(const QString& requestId) {
  if (!sharing_ || busy_) return;
  std::optional<Json> request;
  const Json& list = field(*sharing_, "requests");
  if (list.is_array())
    for (const Json& r : list)
      if (r.is_object() && q(idOf(r)) == requestId) request = r;
  if (!request) return;
  auto api = inputs_.api;
  auto approve = inputs_.approvePhone;
  const std::string fingerprint = text(*sharing_, "fingerprint");
  std::weak_ptr<ConnectionPage> weak = weak_from_this();
  run([api, approve, weak, request = *request, fingerprint] {
    return thenRefresh(weak, decide(api, approve, request, fingerprint));
  });
}

Json ConnectionPage::device(const QString& id) const {
  if (!desktop_) {
    if (pairing_ && q(idOf(*pairing_)) == id) return *pairing_;
    for (const Json& r : pairings_)
      if (q(idOf(r)) == id) return r;
    return Json();
  }
  if (!sharing_) return Json();
  const Json& list = field(*sharing_, "devices");
  if (list.is_array())
    for (const Json& d : list)
      if (d.is_object() && q(idOf(d)) == id) return d;
  return Json();
}

void ConnectionPage::forgetDevice(const QString& deviceId) {
  if (!open_ || device(deviceId).is_null()) return;
  auto api = inputs_.api;
  std::weak_ptr<ConnectionPage> weak = weak_from_this();
  const std::string id = deviceId.toStdString();
  if (!desktop_) {
    const Json record = device(deviceId);
    run([weak, record] {
      auto self = weak.lock();
      return forgetComputer(self, record);
    });
    return;
  }
  run([api, weak, id] { return thenRefresh(weak, revoke(api, id)); });
}

QVariantMap ConnectionPage::deviceDetails(const QString& deviceId) const {
  const Json record = device(deviceId);
  QStringList lines{QStringLiteral("This device is remembered for project sync. Forgetting it keeps your saved projects "
                                   "and leaves accepted jobs on their original device.")};
  if (field(record, "base").is_string()) lines << q(text(record, "base"));
  if (field(record, "fp").is_string()) lines << QStringLiteral("Identity: ") + qtext(firstUtf16Units(text(record, "fp"), 12));
  return {{"title", nameOf(record, "Paired device")}, {"lines", lines}};
}

void ConnectionPage::manualConnection() {
  auto manual = inputs_.manualSettings;
  const bool desktop = desktop_;
  std::weak_ptr<ConnectionPage> weak = weak_from_this();
  run([manual, desktop, weak] { return thenRefresh(weak, askManual(manual), desktop); });
}

QStringList ConnectionPage::pairingSheet() const {
  QStringList lines{
      QStringLiteral("Turn this on to let nearby phones request a connection. You approve each new device on this computer."),
      QStringLiteral("This computer must be awake with Korvel running. Turning discovery off does not delete "
                     "paired devices or saved projects.")};
  if (sharing_) {
    if (field(*sharing_, "name").is_string()) lines << QStringLiteral("Computer: ") + q(text(*sharing_, "name"));
    if (field(*sharing_, "fingerprint").is_string())
      lines << QStringLiteral("Identity: ") + q(text(*sharing_, "fingerprint"));
  }
  return lines;
}

QStringList ConnectionPage::helpSheet() const {
  return {QStringLiteral("NAS: stores your projects and keeps jobs running when you close the app."),
          QStringLiteral("Phone: choose this computer on the phone, then approve its request here. Computers connect to the "
                         "NAS, not to each other."),
          QStringLiteral("Use the same Wi-Fi, or your saved Tailscale connection. Guest networks and local network "
                         "permissions can prevent discovery."),
          QStringLiteral("Already paired devices reconnect automatically when available. Saved projects remain on this "
                         "device while offline.")};
}

// ---- The sharing status ----

void ConnectionPage::refreshSharing() {
  if (!desktop_ || !open_ || refreshing_) return;
  ignoringFailure(refreshOn(weak_from_this()));
}

Task<> ConnectionPage::refreshOn(std::weak_ptr<ConnectionPage> weak) {
  auto self = weak.lock();
  if (!self || !self->open_ || !self->desktop_ || self->refreshing_) co_return;
  self->refreshing_ = true;
  auto api = self->inputs_.api;
  self.reset();
  std::optional<Json> reply;
  try {
    auto reading = api->get("/sharing");
    reply = co_await std::move(reading);
  } catch (...) {
  }
  self = weak.lock();
  if (!self) co_return;
  self->refreshing_ = false;
  if (!self->open_) co_return;
  if (!reply) {
    const QString unavailable = QString::fromLatin1(t::kSharingUnavailable);
    if (self->sharingError_ != unavailable) {
      self->sharingError_ = unavailable;
      self->redraw();
    }
    co_return;
  }
  const std::string replyText = orderedJsonText(*reply);
  const Json& error = field(*reply, "error");
  const std::optional<QString> replyError =
      error.is_string() ? std::optional<QString>(q(error.get<std::string>())) : std::nullopt;
  if (self->sharing_ && replyText == self->sharingText_ && replyError == self->sharingError_) co_return;
  self->sharing_ = std::move(*reply);
  self->sharingText_ = replyText;
  self->sharingError_ = replyError;
  self->redraw();
}

// ---- Phone mode ----

Task<> ConnectionPage::loadOn(std::weak_ptr<ConnectionPage> weak) {
  auto self = weak.lock();
  if (!self) co_return;
  const bool desktop = self->desktop_;
  self.reset();
  std::optional<Json> primary;
  std::vector<Json> all;
  bool failed = false;
  if (!desktop) {
    try {
      auto reading = PairedConnection::read();
      primary = co_await std::move(reading);
      auto listing = PairedConnection::readAll();
      all = co_await std::move(listing);
    } catch (...) {
      failed = true;
    }
  }
  self = weak.lock();
  if (!self || !self->open_) co_return;
  if (failed) self->message_ = QString::fromLatin1(t::kSecureStorage);
  self->pairing_ = std::move(primary);
  self->pairings_ = std::move(all);
  self->redraw();
  if (self->sectionShown()) self->scan();
}

Task<> ConnectionPage::reloadPairings() {
  std::weak_ptr<ConnectionPage> weak = weak_from_this();
  auto reading = PairedConnection::read();
  std::optional<Json> primary = co_await std::move(reading);
  auto listing = PairedConnection::readAll();
  std::vector<Json> all = co_await std::move(listing);
  auto self = weak.lock();
  if (!self || !self->open_) co_return;
  self->pairing_ = std::move(primary);
  self->pairings_ = std::move(all);
  self->redraw();
}

Task<> ConnectionPage::setPrimary(Json record) {
  pairing_ = std::move(record);
  auto reloading = reloadPairings();
  co_await std::move(reloading);
}

void ConnectionPage::showCode(const std::string& code, const std::string& identity) {
  if (!open_) return;
  code_ = q(code);
  identity_ = q(identity);
  redraw();
}

void ConnectionPage::setMessage(const std::string& message) {
  if (!open_) return;
  message_ = q(message);
  redraw();
}

void ConnectionPage::close(bool result) {
  if (!open_) return;
  Q_EMIT closedWith(result);
}

void ConnectionPage::setDeviceName(const QString& name) {
  const QString kept = name.left(64);
  if (kept == deviceName_ || busy_) return;
  deviceName_ = kept;
  Q_EMIT changed();
}

QVariantList ConnectionPage::nearbyRows() const {
  QVariantList out;
  const auto visible = visibleNearby(nearby_);
  for (const auto& mac : nearby_) {
    if (std::find(visible.begin(), visible.end(), mac.id) == visible.end()) continue;
    bool paired = false;
    for (const Json& r : pairings_) paired = paired || mac.matches(r);
    if (pairing_) paired = paired || mac.matches(*pairing_);
    out.push_back(QVariantMap{{"id", q(mac.id)},
                              {"key", QStringLiteral("nearby-mac-") + q(mac.id)},
                              {"name", q(mac.name)},
                              {"status", paired ? QStringLiteral("Paired \u00b7 nearby") : QStringLiteral("Available")},
                              {"button", paired && !inputs_.connectPc ? QStringLiteral("Reconnect") : QStringLiteral("Connect")}});
  }
  return out;
}

bool ConnectionPage::noNearby() const {
  return !desktop_ && !scanning_ && nearbyRows().isEmpty() && !(message_ && message_->startsWith(QStringLiteral("No computers found")));
}

void ConnectionPage::scan() {
  if (desktop_ || scanning_ || busy_ || !open_) return;
  ignoringFailure(scanOn(weak_from_this()));
}

Task<> ConnectionPage::scanOn(std::weak_ptr<ConnectionPage> weak) {
  auto self = weak.lock();
  if (!self) co_return;
  const std::int64_t g = ++self->generation_;
  self->scanning_ = true;
  self->nearby_.clear();
  self->message_.reset();
  self->redraw();
  if (!self->discovery_) self->discovery_ = std::make_shared<MacDiscovery>(self->inputs_.dnsSd);
  auto discovery = self->discovery_;
  self.reset();
  auto stopping = discovery->stop();
  co_await std::move(stopping);
  self = weak.lock();
  if (!self || !self->open_ || self->generation_ != g) co_return;
  self.reset();
  MacDiscovery::Found found = [weak, g](const NearbyMac& mac) {
    auto page = weak.lock();
    if (!page || !page->open_ || page->generation_ != g || mac.nas) return;
    bool replaced = false;
    for (auto& known : page->nearby_)
      if (known.id == mac.id) {
        known = mac;
        replaced = true;
      }
    if (!replaced) page->nearby_.push_back(mac);
    if (page->inputs_.foundComputer) page->inputs_.foundComputer(mac);
    page->redraw();
  };
  MacDiscovery::Done done = [weak, g] {
    auto page = weak.lock();
    if (!page || !page->open_ || page->generation_ != g) return;
    page->scanning_ = false;
    if (page->nearby_.empty()) page->message_ = QString::fromLatin1(t::kNoMacs);
    page->redraw();
  };
  bool failed = false;
  try {
    auto starting = discovery->start(found, done);
    co_await std::move(starting);
  } catch (...) {
    failed = true;
  }
  self = weak.lock();
  if (!failed || !self || self->generation_ != g) co_return;
  self->scanning_ = false;
  self->message_ = QString::fromLatin1(t::kDiscoveryFailed);
  self->redraw();
}

void ConnectionPage::connectSaved(const QString& id) {
  if (desktop_ || !inputs_.connectPc) return;
  const Json record = device(id);
  if (record.is_null()) return;
  NearbyMac mac;
  mac.id = idOf(record);
  mac.name = text(record, "name").empty() ? "Paired computer" : text(record, "name");
  mac.base = text(record, "base");
  mac.fp = text(record, "fp");
  std::weak_ptr<ConnectionPage> weak = weak_from_this();
  run([weak, mac] {
    auto self = weak.lock();
    return pairWithComputer(self, mac);
  });
}

void ConnectionPage::pair(const QString& id) {
  std::optional<NearbyMac> chosen;
  for (const auto& mac : nearby_)
    if (q(mac.id) == id) chosen = mac;
  if (!chosen) return;
  std::weak_ptr<ConnectionPage> weak = weak_from_this();
  run([weak, mac = *chosen] {
    auto self = weak.lock();
    return pairWithComputer(self, mac);
  });
}

}  // namespace korvel
