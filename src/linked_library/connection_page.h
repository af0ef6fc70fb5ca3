#pragma once
// The Connections page's state: on a computer, letting nearby phones request pairing through this
// computer's own back end (polled every 3 s, one poll at a time), reviewing requests and revoking
// allowed devices; the NAS entry, the manual settings and, with a linked library, the processing
// panel above the device section. Names and texts from the LAN and servers are plain text.

#include "api/korvel_api.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/task.h"
#include "linked_library/connection_status_panel.h"
#include "linked_library/nearby_mac.h"
#include "linked_library/paired_connection.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace korvel {

namespace connection_page_texts {
inline constexpr const char* kNeedsAttention = "Connection needs attention.";
inline constexpr const char* kSharingUnavailable =
    "Pairing is unavailable on this computer. Start its local backend or use Advanced connection settings.";
inline constexpr const char* kVersion = "Korvel 1.250.18 (307)";
inline constexpr const char* kSecureStorage = "Secure storage is unavailable. Unlock this computer's keyring and try again.";
inline constexpr const char* kNoMacs =
    "No computers found. Wake the other computer, turn on Allow device pairing there, and check that both devices "
    "use the same non-guest network. Allow local network access and check that computer's firewall.";
inline constexpr const char* kDiscoveryFailed = "Discovery could not start. Check local network permission and Wi-Fi, then retry.";
}  // namespace connection_page_texts

// What a notice shows of a message: its first sentence (up to the first white space after ".", "!"
// or "?"), or "Connection needs attention." when that sentence is longer than 160 UTF-16 units.
QString connectionNoticeText(const QString& message);

// The handle of the page's "Connect or manage devices" section, made afresh each time the page
// opens: the page gives it the way to expand that section (the home's PC action uses it).
struct ConnectionDeviceController {
  std::function<void()> expand;
};

// What the opener gives the page.
struct ConnectionPageInputs {
  std::shared_ptr<KorvelApi> api;
  std::function<Task<>()> manualSettings;
  // Opens the NAS sign-in page; true when a NAS was connected. Empty: no NAS entry.
  std::function<Task<bool>()> connectNas;
  std::shared_ptr<ConnectionStatusPanel> statusPanel;
  bool liveProgress = false;  // the live progress entry comes first
  std::shared_ptr<ConnectionDeviceController> deviceManagerController;
  std::function<void(const NearbyMac&)> foundComputer;
  std::optional<bool> desktop;  // none counts as true
  bool connectPc = false;
  bool syncInBackground = false;
  std::function<std::set<std::string>()> connectedComputerIds;
  // Asks the user about one pairing request; no answer when it could not be asked.
  std::function<Task<std::optional<bool>>(Json request, std::string fingerprint)> approvePhone;
  std::shared_ptr<DnsSd> dnsSd;  // none: the platform's browser
};

class ConnectionPage final : public QObject, public PairingPage, public std::enable_shared_from_this<ConnectionPage> {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(bool desktop READ desktop CONSTANT)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool hasPanel READ hasPanel CONSTANT)
  Q_PROPERTY(QObject* panel READ panel CONSTANT)
  Q_PROPERTY(bool liveProgress READ liveProgress CONSTANT)
  Q_PROPERTY(bool showNasEntry READ showNasEntry CONSTANT)
  Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
  Q_PROPERTY(QString sharingSubtitle READ sharingSubtitle NOTIFY changed)
  Q_PROPERTY(bool sharingEnabled READ sharingEnabled NOTIFY changed)
  Q_PROPERTY(bool sharingSwitchEnabled READ sharingSwitchEnabled NOTIFY changed)
  Q_PROPERTY(QVariantList requests READ requests NOTIFY changed)
  Q_PROPERTY(QVariantList pairedDevices READ pairedDevices NOTIFY changed)
  Q_PROPERTY(QString notice READ notice NOTIFY changed)
  Q_PROPERTY(QString details READ details NOTIFY changed)
  Q_PROPERTY(QString busyNotice READ busyNotice NOTIFY changed)
  Q_PROPERTY(QString version READ version CONSTANT)
  Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
  Q_PROPERTY(QVariantList nearbyRows READ nearbyRows NOTIFY changed)
  Q_PROPERTY(bool noNearby READ noNearby NOTIFY changed)
  Q_PROPERTY(QString deviceNameText READ deviceNameText WRITE setDeviceName NOTIFY changed)
  Q_PROPERTY(QString code READ code NOTIFY changed)
  Q_PROPERTY(QString computerIdentity READ computerIdentity NOTIFY changed)

 public:
  static std::shared_ptr<ConnectionPage> create(ConnectionPageInputs inputs);
  ~ConnectionPage() override;

  // Refreshes the sharing status and starts the 3 s poll (desktop mode).
  void start();
  // The page closed: the poll stops, the pending GET "/sharing" is cancelled, the discovery stops,
  // nothing later touches it.
  void close();
  // The application went to the background.
  void pause();
  void resume();

  QString title() const;
  bool busy() const { return busy_; }
  bool hasPanel() const { return inputs_.statusPanel != nullptr; }
  QObject* panel() const { return inputs_.statusPanel.get(); }
  bool liveProgress() const { return inputs_.liveProgress && !inputs_.connectPc; }
  bool showNasEntry() const { return !inputs_.connectPc && inputs_.connectNas != nullptr; }
  bool expanded() const { return expanded_; }
  QString sharingSubtitle() const;
  bool sharingEnabled() const;
  bool sharingSwitchEnabled() const { return !busy_ && sharing_.has_value(); }
  // {id, name} per pending request.
  QVariantList requests() const;
  // {id, key, manageKey, name, status, tooltip} per allowed device.
  QVariantList pairedDevices() const;
  QString notice() const;
  QString details() const;
  QString busyNotice() const;
  QString version() const { return QString::fromLatin1(connection_page_texts::kVersion); }
  // The stored sharing status ("none" until one arrived) and how often the page redrew.
  const std::optional<Json>& sharing() const { return sharing_; }
  int redraws() const { return redraws_; }
  bool refreshing() const { return refreshing_; }
  // Ids of nearby computers the page would list: not this computer itself, not a connected one.
  std::vector<std::string> visibleNearby(const std::vector<NearbyMac>& nearby) const;

  Q_INVOKABLE void setExpanded(bool expanded);
  Q_INVOKABLE void openNas();
  Q_INVOKABLE void setSharing(bool enabled);
  Q_INVOKABLE void review(const QString& requestId);
  // The details sheet closed with "Forget device".
  Q_INVOKABLE void forgetDevice(const QString& deviceId);
  // {title, lines} of the details sheet of an allowed device.
  Q_INVOKABLE QVariantMap deviceDetails(const QString& deviceId) const;
  Q_INVOKABLE void manualConnection();
  Q_INVOKABLE QStringList pairingSheet() const;
  Q_INVOKABLE QStringList helpSheet() const;
  // Runs one sharing refresh now (what the poll does).
  Q_INVOKABLE void refreshSharing();

  // ---- Phone mode ----
  bool scanning() const { return scanning_; }
  // {id, key, name, status, button} per visible nearby computer.
  QVariantList nearbyRows() const;
  bool noNearby() const;
  QString deviceNameText() const { return deviceName_; }
  void setDeviceName(const QString& name);
  QString code() const { return code_; }
  QString computerIdentity() const { return identity_; }
  const std::vector<Json>& pairings() const { return pairings_; }
  // Browses for computers nearby (nothing in desktop mode).
  Q_INVOKABLE void scan();
  // "Connect" or "Reconnect" of a nearby computer.
  Q_INVOKABLE void pair(const QString& id);
  // "Connect" of a remembered computer that is not connected ("Connect a PC").
  Q_INVOKABLE void connectSaved(const QString& id);

  // ---- What the pairing exchange asks of the page ----
  bool open() const override { return open_; }
  bool desktop() const override { return desktop_; }
  bool syncInBackground() const override { return inputs_.syncInBackground; }
  std::string deviceName() const override { return deviceName_.toStdString(); }
  std::shared_ptr<KorvelApi> api() override { return inputs_.api; }
  void showCode(const std::string& code, const std::string& identity) override;
  void setMessage(const std::string& message) override;
  Task<> setPrimary(Json record) override;
  std::optional<Json> primary() const override { return pairing_; }
  Task<> reloadPairings() override;
  void close(bool result) override;

 Q_SIGNALS:
  void changed();
  // The page closes itself: after the NAS action connected a NAS (no result), or with true after a
  // pairing in phone mode.
  void done();
  void closedWith(bool result);

 private:
  explicit ConnectionPage(ConnectionPageInputs inputs);
  using Action = std::function<Task<>()>;
  void run(Action action);
  void redraw();
  Json device(const QString& id) const;
  bool sectionShown() const { return !inputs_.statusPanel || expanded_; }
  static Task<> loadOn(std::weak_ptr<ConnectionPage> weak);
  static Task<> scanOn(std::weak_ptr<ConnectionPage> weak);
  void stopDiscovery();
  static Task<> runOn(std::weak_ptr<ConnectionPage> weak, Action action);
  static Task<> refreshOn(std::weak_ptr<ConnectionPage> weak);
  static Task<> nasOn(std::weak_ptr<ConnectionPage> weak);
  static Task<> thenRefresh(std::weak_ptr<ConnectionPage> weak, Task<> work, bool refresh = true);

  ConnectionPageInputs inputs_;
  bool desktop_ = true;
  std::optional<Json> sharing_;
  std::string sharingText_;
  std::optional<QString> sharingError_;
  std::optional<QString> message_;
  bool busy_ = false, refreshing_ = false, expanded_ = false, open_ = true, started_ = false;
  std::int64_t generation_ = 0;
  int redraws_ = 0;
  std::unique_ptr<Timer> timer_;
  QMetaObject::Connection lifecycle_;
  // Phone mode.
  std::shared_ptr<MacDiscovery> discovery_;
  std::vector<NearbyMac> nearby_;
  std::optional<Json> pairing_;
  std::vector<Json> pairings_;
  QString deviceName_ = QStringLiteral("My Android phone");
  QString code_, identity_;
  bool scanning_ = false;
};

}  // namespace korvel
