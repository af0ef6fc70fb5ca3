/*
 * Reads the network state from Qt's process-wide QNetworkInformation and the power profile over
 * D-Bus, both afresh on each call. start() loads the backend that currentPath() then queries; the
 * monitor itself holds no state. For power, a missing bus, an error reply or a timeout becomes an
 * empty profile, which counts as not saving power.
 */
#include "runner/network_path_monitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QNetworkInformation>

namespace korvel {

namespace {

class SystemNetworkPathMonitor final : public NetworkPathMonitor {
 public:
  void start() override {
    if (!QNetworkInformation::instance()) QNetworkInformation::loadDefaultBackend();
  }

  NetworkPath currentPath() const override {
    NetworkPath path;
    auto* info = QNetworkInformation::instance();
    // Without a loaded backend every flag keeps its false default.
    if (!info) return path;
    // Only Online counts: Local, Site, Disconnected and Unknown all read as unsatisfied.
    path.satisfied = info->reachability() == QNetworkInformation::Reachability::Online;
    path.expensive = info->isMetered();
    const auto medium = info->transportMedium();
    path.usesWifi = medium == QNetworkInformation::TransportMedium::WiFi;
    path.usesWiredEthernet = medium == QNetworkInformation::TransportMedium::Ethernet;
    return path;
  }
};

}  // namespace

std::unique_ptr<NetworkPathMonitor> makeSystemNetworkPathMonitor() {
  return std::make_unique<SystemNetworkPathMonitor>();
}

QString activePowerProfile() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return {};
  // The daemon's older name; newer ones answer it too.
  QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("net.hadess.PowerProfiles"),
                                                    QStringLiteral("/net/hadess/PowerProfiles"),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << QStringLiteral("net.hadess.PowerProfiles") << QStringLiteral("ActiveProfile");
  // Blocks the calling thread for up to 500 ms; a timeout comes back as an error message, not a
  // reply.
  const QDBusMessage reply = bus.call(get, QDBus::Block, 500);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  // Properties.Get wraps the value in a D-Bus variant, hence the two steps to the string.
  return reply.arguments().first().value<QDBusVariant>().variant().toString();
}

bool savesPower(const QString& powerProfile) { return powerProfile == QLatin1String("power-saver"); }

bool systemLowPowerMode() { return savesPower(activePowerProfile()); }

}  // namespace korvel
