#pragma once
// Downloads the creator's TikTok avatar picture: https only, hosts of TikTok's image delivery only,
// redirects followed by hand, a small size limit and time limits on the app clock.

#include "base/http_client.h"
#include "base/task.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel {

// TikTok's image and content delivery domains; a host equal to one or below one is allowed.
extern const std::vector<std::string> kCreatorAvatarDomains;

struct CreatorAvatarDownloadOptions {
  std::vector<std::string> allowedDomains = kCreatorAvatarDomains;
  HttpClientOptions client;  // no fingerprint: the platform's roots (or a test root)
};

// Whether `url` may be fetched: https, no user information, no IP literal, an allowed host.
bool creatorAvatarAddressAllowed(const std::string& url, const std::vector<std::string>& allowedDomains);

// The picture as standard Base64 when it downloads whole and passes validCreatorAvatar; nullopt for
// every refused address, timeout, transport failure or unusable picture.
Task<std::optional<std::string>> downloadCreatorAvatar(std::string url, CreatorAvatarDownloadOptions options);

}  // namespace korvel
