#pragma once
// The version line every screen that names the build shows.

namespace korvel {

inline constexpr const char* kKorvelVersionLine = "Korvel 1.250.18 (307)";

}  // namespace korvel
