#pragma once
// The "Connect to your NAS" page's state: the NAS servers found nearby or at a typed address, the
// one "Connect and remember" uses, the sign-in with the connection code, the reconnection with the
// remembered record and the import of a connection file. It ends with a record for the home to
// verify and save, or with none when the user leaves. Texts from the network are plain text.

#include "base/platform/dns_sd.h"
#include "base/task.h"
#include "linked_library/nas_connection.h"
#include "linked_library/nearby_mac.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace korvel {

namespace nas_page_texts {
inline constexpr const char* kUnlock = "Unlock this device to read its saved NAS connection.";
inline constexpr const char* kAllowLocal =
    "Allow local network access and use your home Wi-Fi, or enter the NAS address below.";
inline constexpr const char* kSelectFirst = "Select a nearby NAS or enter its address first.";
inline constexpr const char* kSmallFile = "Choose the small NAS connection file.";
inline constexpr const char* kUnreachable = "Could not reach your NAS. Check home Wi-Fi or Tailscale and try again.";
}  // namespace nas_page_texts

// What the page calls outside itself; tests give fakes.
struct NasSignInServices {
  std::shared_ptr<NasConnectionStore> store;
  std::shared_ptr<DnsSd> dnsSd;  // none: the registered platform browser
  std::function<Task<NearbyMac>(std::string address)> identify;
  std::function<Task<std::shared_ptr<NasConnection>>(NearbyMac, std::string code, std::string deviceName)> login;
  // GET "/config" with the record's device token (`NasConnection::verify`).
  std::function<Task<Json>(std::shared_ptr<NasConnection>)> verify;
  // The NAS's GET "/nas/login/setup" through a client pointed at the current record.
  std::function<Task<Json>(std::shared_ptr<NasConnection>)> setup;
  // Every service left empty is the real one.
  static NasSignInServices real(NasSignInServices given = {});
};

class NasSignInPage final : public QObject, public std::enable_shared_from_this<NasSignInPage> {
  Q_OBJECT
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(bool offersCode READ offersCode CONSTANT)
  Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
  Q_PROPERTY(QVariantMap rememberedCard READ rememberedCard NOTIFY changed)
  Q_PROPERTY(bool noneFound READ noneFound NOTIFY changed)
  Q_PROPERTY(bool canReconnect READ canReconnect NOTIFY changed)
  Q_PROPERTY(bool canConnect READ canConnect NOTIFY changed)
  Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
  Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)
  Q_PROPERTY(QString deviceName READ deviceName WRITE setDeviceName NOTIFY changed)
  Q_PROPERTY(bool choosingFile READ choosingFile NOTIFY changed)
  Q_PROPERTY(QString setupCode READ setupCode NOTIFY changed)

 public:
  // `current`: the record the device is connected to now, or none.
  static std::shared_ptr<NasSignInPage> create(std::shared_ptr<NasConnection> current, NasSignInServices services);
  ~NasSignInPage() override;

  // Reads the remembered record when none was given, selects it, then searches and checks its address.
  Task<> start();
  // The page went away: the discovery stops and nothing later touches the page.
  void dispose();

  bool busy() const { return busy_; }
  bool scanning() const { return scanning_; }
  QString message() const { return message_; }
  bool offersCode() const { return current_ != nullptr; }
  QVariantList cards() const;
  QVariantMap rememberedCard() const;
  bool noneFound() const { return !scanning_ && found_.empty(); }
  bool canReconnect() const;
  bool canConnect() const { return !busy_ && selected_.has_value(); }
  QString code() const { return code_; }
  QString address() const { return address_; }
  QString deviceName() const { return deviceName_; }
  bool choosingFile() const { return choosingFile_; }
  QString setupCode() const { return setupCode_; }
  void setCode(const QString& code);
  void setAddress(const QString& address);
  void setDeviceName(const QString& name);

  // The record the page ended with; none until it closed with one.
  std::shared_ptr<NasConnection> result() const { return result_; }

  Q_INVOKABLE void scan();
  Q_INVOKABLE void select(int index);
  Q_INVOKABLE void connect(bool saved = false);
  // Enter in the code field: "Connect and remember" when it may run.
  Q_INVOKABLE void submitCode();
  Q_INVOKABLE void findAtAddress();
  Q_INVOKABLE void importFile();
  // The file chooser's answer: a local path or URL, empty when the user chose none.
  Q_INVOKABLE void fileChosen(const QString& path);
  Q_INVOKABLE void showCode();
  Q_INVOKABLE bool copyCode();
  Q_INVOKABLE void closeCode();

 Q_SIGNALS:
  void changed();
  // The page closes itself with `result`.
  void done();

 private:
  NasSignInPage(std::shared_ptr<NasConnection> current, NasSignInServices services);
  using Action = std::function<Task<>()>;
  void run(Action action);
  static Task<> runOn(std::weak_ptr<NasSignInPage> weak, Action action);
  static Task<> scanOn(std::weak_ptr<NasSignInPage> weak);
  static Task<> probeOn(std::weak_ptr<NasSignInPage> weak);
  void report(const NearbyMac& nas);
  void finish(std::shared_ptr<NasConnection> record);
  void stopDiscovery();
  bool matchesSelection(const NearbyMac& nas) const;

  NasSignInServices services_;
  std::shared_ptr<NasConnection> current_;
  std::shared_ptr<NasConnection> known_;
  std::shared_ptr<MacDiscovery> discovery_;
  // Found servers in the order found, one per (id, fp): a second advertisement of an id with another
  // certificate is its own entry, so it can never hide the server the user knows.
  std::vector<NearbyMac> found_;
  std::optional<NearbyMac> selected_;
  std::shared_ptr<NasConnection> result_;
  std::shared_ptr<std::function<void(QString)>> chosen_;
  std::shared_ptr<std::function<void()>> codeClosed_;
  QString code_, address_, deviceName_ = QStringLiteral("My computer"), message_, setupCode_;
  bool busy_ = false, scanning_ = false, choosingFile_ = false, shown_ = true;
};

}  // namespace korvel
