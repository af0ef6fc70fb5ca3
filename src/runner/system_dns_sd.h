#pragma once
// The DNS-SD browser over the system's mDNS daemon, through the DNS-SD C API. Each browse and
// resolve has its own connection to the daemon, watched on the UI loop; a resolved host name
// becomes IPv4 addresses on a short-lived worker (".local" names go through the system resolver).

#include "base/platform/dns_sd.h"
#include "base/platform/platform_plugins.h"

#include <memory>

namespace korvel {

std::shared_ptr<DnsSd> makeSystemDnsSd();

void registerDnsSdPlugin(const PluginRegistrar& registrar);

}  // namespace korvel
