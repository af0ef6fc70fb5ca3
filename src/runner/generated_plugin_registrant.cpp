#include "runner/main_window.h"

#include "shell/ui/korvel_engine.h"

namespace korvel {

// DNS-SD, file choosers, WebRTC and the share sheet join this list when their layers exist.
void RegisterGeneratedPlugins(KorvelEngine& registry) {
  registerSecureStoragePlugin(registry.registrarForPlugin(QStringLiteral("SecureStoragePlugin")));
  registerPreferencesPlugin(registry.registrarForPlugin(QStringLiteral("PreferencesPlugin")));
  registerStandardFoldersPlugin(registry.registrarForPlugin(QStringLiteral("StandardFoldersPlugin")));
}

}  // namespace korvel
