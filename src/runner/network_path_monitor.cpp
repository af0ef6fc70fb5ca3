#include "runner/network_path_monitor.h"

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
    if (!info) return path;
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

bool systemLowPowerMode() { return false; }

}  // namespace korvel
