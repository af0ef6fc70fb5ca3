#pragma once
// The platform services that the executable's plug-ins provide to the App library.
// The executable registers them at start; tests register in-memory ones.

#include <QString>

#include <memory>
#include <stdexcept>

namespace korvel {

class ChannelMessenger;
class DnsSd;
class PreferenceStore;
class SecureStore;
class StandardFolders;
class WebRtcEngine;

class MissingPlugin : public std::runtime_error {
 public:
  explicit MissingPlugin(const char* what) : std::runtime_error(std::string("No plug-in registered for ") + what) {}
};

class PlatformPlugins {
 public:
  static PlatformPlugins& instance();

  void setPreferences(std::shared_ptr<PreferenceStore> store) { preferences_ = std::move(store); }
  void setSecureStore(std::shared_ptr<SecureStore> store) { secureStore_ = std::move(store); }
  void setFolders(std::shared_ptr<StandardFolders> folders) { folders_ = std::move(folders); }
  void setDnsSd(std::shared_ptr<DnsSd> dnsSd) { dnsSd_ = std::move(dnsSd); }
  void setWebRtc(std::shared_ptr<WebRtcEngine> engine) { webRtc_ = std::move(engine); }

  // Each throws MissingPlugin when nothing was registered.
  std::shared_ptr<PreferenceStore> preferences() const;
  std::shared_ptr<SecureStore> secureStore() const;
  std::shared_ptr<StandardFolders> folders() const;
  std::shared_ptr<DnsSd> dnsSd() const;
  std::shared_ptr<WebRtcEngine> webRtc() const;

  // Drops every registration (the end of a test).
  void clear();

 private:
  std::shared_ptr<PreferenceStore> preferences_;
  std::shared_ptr<SecureStore> secureStore_;
  std::shared_ptr<StandardFolders> folders_;
  std::shared_ptr<DnsSd> dnsSd_;
  std::shared_ptr<WebRtcEngine> webRtc_;
};

// What one plug-in gets at registration: its key, the engine's messenger for channels of
// its own, and the services table it fills.
struct PluginRegistrar {
  QString key;
  ChannelMessenger* messenger = nullptr;
  PlatformPlugins* plugins = nullptr;
};

class PluginRegistry {
 public:
  virtual ~PluginRegistry() = default;
  virtual PluginRegistrar registrarForPlugin(const QString& key) = 0;
};

// The Linux plug-ins.
void registerPreferencesPlugin(const PluginRegistrar& registrar);
void registerSecureStoragePlugin(const PluginRegistrar& registrar);
void registerStandardFoldersPlugin(const PluginRegistrar& registrar);

}  // namespace korvel
