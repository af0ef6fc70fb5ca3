#pragma once
// The current network path, as the cover-network check reads it.

#include <QString>

#include <memory>

namespace korvel {

struct NetworkPath {
  bool satisfied = false;
  bool expensive = false;
  bool constrained = false;  // the user asked the system to save data
  bool usesWifi = false;
  bool usesWiredEthernet = false;
};

class NetworkPathMonitor {
 public:
  virtual ~NetworkPathMonitor() = default;
  virtual void start() = 0;
  // The path at this moment; never cached by callers.
  virtual NetworkPath currentPath() const = 0;
};

// Reads Qt's network information backend; with no backend the path is unsatisfied.
std::unique_ptr<NetworkPathMonitor> makeSystemNetworkPathMonitor();

// Whether the system is saving power: the power-profiles daemon's active profile, read now.
bool systemLowPowerMode();
// The active power profile ("power-saver", "balanced", "performance"), or empty without a daemon.
QString activePowerProfile();
bool savesPower(const QString& powerProfile);

}  // namespace korvel
