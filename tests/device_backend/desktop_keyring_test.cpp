// The provider keys as a person stores them with the desktop's own keyring tools, read by the
// device library through the system keychain. The test runs a keyring of its own: a private
// session bus that starts no services, the desktop's keyring daemon on it with a new login keyring
// in a temporary home, and secret-tool storing the item as the README says. The library's side
// runs in a child copy of this program, whose only session bus is that one.
#include "base/json.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/secure_store.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/provider_credentials.h"
#include "api/korvel_api.h"

#include "support/async.h"
#include "support/memory_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

namespace korvel {
namespace {

constexpr const char* kChildVariable = "KORVEL_KEYRING_CHILD";
constexpr const char* kUserKeys = R"({"gemini":"user-gemini-key","scrape":"user-service-key"})";

// A Secret Service that only this test talks to.
class PrivateKeyring {
 public:
  // Empty when every program it needs is installed.
  static QString missingProgram() {
    for (const char* program : {"dbus-daemon", "gnome-keyring-daemon", "secret-tool"})
      if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) return QString::fromLatin1(program);
    return {};
  }

  PrivateKeyring() {
    QDir(root_.path()).mkpath("home");
    QDir(root_.path()).mkpath("run");
    QFile::setPermissions(root_.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment_ = QProcessEnvironment::systemEnvironment();
    const QString home = root_.filePath("home");
    environment_.insert("HOME", home);
    environment_.insert("XDG_DATA_HOME", home + "/.local/share");
    environment_.insert("XDG_CONFIG_HOME", home + "/.config");
    environment_.insert("XDG_CACHE_HOME", home + "/.cache");
    environment_.insert("XDG_RUNTIME_DIR", root_.filePath("run"));
    // The keychain's choice of keyring follows the desktop: here the Secret Service of a desktop
    // that names none.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "QTKEYCHAIN_BACKEND"})
      environment_.remove(name);
  }
  ~PrivateKeyring() {
    for (QProcess* process : {&keyring_, &bus_}) {
      if (process->state() == QProcess::NotRunning) continue;
      process->terminate();
      if (!process->waitForFinished(3000)) {
        process->kill();
        process->waitForFinished(3000);
      }
    }
  }

  // The bus, then the daemon with its login keyring unlocked by a password on its input.
  bool start() {
    QFile config(root_.filePath("bus.conf"));
    if (!config.open(QIODevice::WriteOnly)) return false;
    config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                     .arg(root_.filePath("run"))
                     .toUtf8());
    config.close();
    bus_.setProcessEnvironment(environment_);
    bus_.start("dbus-daemon", {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
    if (!bus_.waitForStarted(5000) || !bus_.waitForReadyRead(5000)) return false;
    const QString address = QString::fromUtf8(bus_.readLine()).trimmed();
    if (address.isEmpty()) return false;
    environment_.insert("DBUS_SESSION_BUS_ADDRESS", address);

    keyring_.setProcessEnvironment(environment_);
    keyring_.setProcessChannelMode(QProcess::MergedChannels);
    keyring_.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
    if (!keyring_.waitForStarted(5000)) return false;
    keyring_.write("keyring-test-password");
    keyring_.waitForBytesWritten(3000);
    keyring_.closeWriteChannel();
    // Ready once its login keyring takes an item (one of its own service, which no test reads).
    for (int i = 0; i < 100; ++i) {
      if (secretTool({"store", "--label=probe", "server", "korvel-keyring-test", "user", "probe"}, "ready")) return true;
      QThread::msleep(50);
    }
    return false;
  }

  // secret-tool's output, or nullopt when it failed.
  std::optional<QByteArray> secretTool(const QStringList& arguments, const QByteArray& input = {}) const {
    QProcess tool;
    tool.setProcessEnvironment(environment_);
    tool.start("secret-tool", arguments);
    if (!tool.waitForStarted(5000)) return std::nullopt;
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
      lastError_ = tool.readAllStandardError().toStdString();
      return std::nullopt;
    }
    return tool.readAllStandardOutput();
  }

  const QProcessEnvironment& environment() const { return environment_; }
  // What the daemons said, for a failure message.
  std::string transcript() {
    return "bus: " + bus_.readAllStandardError().toStdString() + "\nkeyring: " + keyring_.readAll().toStdString() +
           "\naddress: " + environment_.value("DBUS_SESSION_BUS_ADDRESS").toStdString() +
           "\nsecret-tool: " + lastError_;
  }

 private:
  QTemporaryDir root_;
  QProcessEnvironment environment_;
  QProcess bus_;
  QProcess keyring_;
  mutable std::string lastError_;
};

// The README's command for the provider keys: a text item of the keychain's schema.
const QStringList kStoreAsText = {"store", "--label=Korvel provider keys", "xdg:schema", "org.qt.keychain",
                                  "server", "Korvel", "user", "korvel-provider-credentials", "type", "plaintext"};
// The same item as an earlier Korvel wrote it: base64 text of the bytes.
const QStringList kStoreAsBinary = {"store", "--label=Korvel", "xdg:schema", "org.qt.keychain", "server", "Korvel",
                                    "user", "korvel-provider-credentials", "type", "base64"};

// Runs this program's child test against the keyring; its transcript, and whether it passed.
std::pair<bool, std::string> runChild(const PrivateKeyring& keyring) {
  QProcess child;
  QProcessEnvironment environment = keyring.environment();
  environment.insert(kChildVariable, "1");
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=DesktopKeyringChild.*"});
  const bool finished = child.waitForStarted(10000) && child.waitForFinished(60000);
  if (!finished) child.kill();
  const std::string transcript = child.readAll().toStdString();
  return {finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
              transcript.find("[  PASSED  ] 1 test") != std::string::npos,
          transcript};
}

TEST(DesktopKeyring, ProviderKeysStoredWithTheKeyringToolsAreReadByTheLibrary) {
  const QString missing = PrivateKeyring::missingProgram();
  if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString() << " is not installed (scripts/install-deps installs it)";
  struct Case {
    const char* name;
    QStringList store;
    QByteArray secret;
  };
  const Case cases[] = {
      {"stored as text, as the README says", kStoreAsText, QByteArray(kUserKeys)},
      {"written by an earlier Korvel as base64", kStoreAsBinary, QByteArray(kUserKeys).toBase64()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.start()) << "the private keyring did not start:\n" << keyring.transcript();
    ASSERT_TRUE(keyring.secretTool(c.store, c.secret)) << "secret-tool could not store the item";

    const auto [passed, transcript] = runChild(keyring);
    EXPECT_TRUE(passed) << transcript;

    // The library completed the map with its model choices and wrote it back as one text item,
    // the item a person edits in the keyring's window.
    const std::optional<QByteArray> stored =
        keyring.secretTool({"lookup", "server", "Korvel", "user", "korvel-provider-credentials", "type", "plaintext"});
    ASSERT_TRUE(stored) << "no text item after the library's start";
    const std::optional<Json> map = parseJson(stored->toStdString());
    ASSERT_TRUE(map && map->is_object()) << stored->toStdString();
    EXPECT_EQ(writeJson(*map), writeJson(currentImageCredentials(Json::parse(kUserKeys))));
    const std::optional<QByteArray> texts = keyring.secretTool(
        {"search", "--all", "server", "Korvel", "user", "korvel-provider-credentials", "type", "plaintext"});
    ASSERT_TRUE(texts);
    EXPECT_EQ(("\n" + *texts).count("\n[/"), 1) << "the library left a second text item beside the stored one:\n" << texts->toStdString();
  }
}

// The library's side, in the child: the system keychain (only the private keyring's session bus
// is there), a documents folder of its own, and the device library's start.
TEST(DesktopKeyringChild, ReadsTheStoredKeys) {
  if (qEnvironmentVariableIsEmpty(kChildVariable)) GTEST_SKIP() << "runs only as the child of DesktopKeyring";
  testing::ScopedMemoryPlatform platform;
  PlatformPlugins::instance().setSecureStore(std::make_shared<SystemSecureStore>());
  MobileKorvel::resetForTests();
  auto api = KorvelApi::create();
  testing::runTask(MobileKorvel::restore(api));
  std::shared_ptr<MobileKorvel> library = MobileKorvel::instance();
  ASSERT_TRUE(library) << "the library did not open";
  EXPECT_EQ(text(library->credentials, "gemini"), "user-gemini-key");
  EXPECT_EQ(text(library->credentials, "scrape"), "user-service-key");
  testing::spinUntil([&] { return !library->working; }, 10000);
  MobileKorvel::resetForTests();
}

}  // namespace
}  // namespace korvel
