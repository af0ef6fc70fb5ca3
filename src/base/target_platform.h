#pragma once
// The platform the interface is designed for. Korvel ships its macOS layouts on every build, so
// runs on Linux show what the product shows; tests may pick another.

namespace korvel {

enum class TargetPlatform { macOS, iOS, android, linux, windows };

TargetPlatform targetPlatform();
void setTargetPlatform(TargetPlatform platform);
// A computer with a mouse and a keyboard, as against a phone.
inline bool desktopTarget() {
  const TargetPlatform p = targetPlatform();
  return p == TargetPlatform::macOS || p == TargetPlatform::linux || p == TargetPlatform::windows;
}

}  // namespace korvel
