#include "runner/gst_web_rtc.h"
#include "runner/main_window.h"
#include "runner/system_dns_sd.h"

#include "shell/ui/korvel_engine.h"

namespace korvel {

// File choosers and the share sheet join this list when their layers exist.
void RegisterGeneratedPlugins(KorvelEngine& registry) {
  registerSecureStoragePlugin(registry.registrarForPlugin(QStringLiteral("SecureStoragePlugin")));
  registerPreferencesPlugin(registry.registrarForPlugin(QStringLiteral("PreferencesPlugin")));
  registerStandardFoldersPlugin(registry.registrarForPlugin(QStringLiteral("StandardFoldersPlugin")));
  registerDnsSdPlugin(registry.registrarForPlugin(QStringLiteral("DnsSdPlugin")));
  registerWebRtcPlugin(registry.registrarForPlugin(QStringLiteral("WebRtcPlugin")));
}

}  // namespace korvel
