#pragma once
// The WebRTC engine over GStreamer's webrtcbin: one pipeline per peer connection, holding nothing
// but the webrtcbin element (data channels only, no media). webrtcbin calls back on its own
// streaming threads: each signal's data is copied there and handed to the UI loop, where the
// connection's handlers run; promises are awaited the same way. Tearing a pipeline down can block,
// so it runs on a short-lived worker.

#include "base/platform/platform_plugins.h"
#include "base/platform/web_rtc.h"

#include <memory>

namespace korvel {

// A connection fails (std::runtime_error) when GStreamer or its webrtcbin element is missing.
std::shared_ptr<WebRtcEngine> makeGstWebRtcEngine();

void registerWebRtcPlugin(const PluginRegistrar& registrar);

}  // namespace korvel
