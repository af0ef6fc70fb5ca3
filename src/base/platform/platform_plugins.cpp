/*
 * One process-wide table holds the shared platform services: registration functions fill it, and
 * the getters hand out what it holds or throw.
 */
#include "base/platform/platform_plugins.h"

#include "base/platform/dns_sd.h"
#include "base/platform/preference_store.h"
#include "base/platform/secure_store.h"
#include "base/platform/standard_folders.h"
#include "base/platform/web_rtc.h"

namespace korvel {

PlatformPlugins& PlatformPlugins::instance() {
  static PlatformPlugins plugins;
  return plugins;
}

// The returned shared_ptr keeps the store alive for its holder, even after clear() or a new
// registration.
std::shared_ptr<PreferenceStore> PlatformPlugins::preferences() const {
  if (!preferences_) throw MissingPlugin("preferences");
  return preferences_;
}

std::shared_ptr<SecureStore> PlatformPlugins::secureStore() const {
  if (!secureStore_) throw MissingPlugin("secure storage");
  return secureStore_;
}

// PreferenceStore::asideFolder() catches this MissingPlugin and falls back to the temporary
// folder, so the exception type matters.
std::shared_ptr<StandardFolders> PlatformPlugins::folders() const {
  if (!folders_) throw MissingPlugin("standard folders");
  return folders_;
}

std::shared_ptr<DnsSd> PlatformPlugins::dnsSd() const {
  if (!dnsSd_) throw MissingPlugin("DNS-SD");
  return dnsSd_;
}

std::shared_ptr<WebRtcEngine> PlatformPlugins::webRtc() const {
  if (!webRtc_) throw MissingPlugin("WebRTC");
  return webRtc_;
}

// Releases only the table's own references; afterwards each getter throws until its service is set
// again.
void PlatformPlugins::clear() {
  dnsSd_.reset();
  webRtc_.reset();
  preferences_.reset();
  secureStore_.reset();
  folders_.reset();
}

// registrar.plugins is dereferenced unchecked and defaults to nullptr, so it must be set first.
// Registering again replaces the earlier store.
void registerPreferencesPlugin(const PluginRegistrar& registrar) {
  registrar.plugins->setPreferences(std::make_shared<SettingsPreferenceStore>());
}

void registerSecureStoragePlugin(const PluginRegistrar& registrar) {
  registrar.plugins->setSecureStore(std::make_shared<SystemSecureStore>());
}

void registerStandardFoldersPlugin(const PluginRegistrar& registrar) {
  registrar.plugins->setFolders(std::make_shared<SystemStandardFolders>());
}

}  // namespace korvel
