#pragma once
// Settings fixed when Korvel is built, shared by the App library and the executable.

namespace korvel {

// Host of the product's account web site and account server.
inline constexpr const char* kAccountWebHost = KORVEL_ACCOUNT_WEB_HOST;

}  // namespace korvel
