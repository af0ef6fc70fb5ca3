#pragma once
// Settings fixed when Korvel is built, shared by the App library and the executable.

namespace korvel {

// Host of the product's account web site and account server.
inline constexpr const char* kAccountWebHost = KORVEL_ACCOUNT_WEB_HOST;
// Address of the product's terms page, shown under the terms text.
inline constexpr const char* kTermsPageUrl = KORVEL_TERMS_PAGE_URL;
// The version line shown in the navigation rail and the settings.
inline constexpr const char* kKorvelVersionLine = "Korvel 1.250.18 (307)";

}  // namespace korvel
