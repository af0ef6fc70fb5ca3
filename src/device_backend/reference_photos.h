#pragma once
// Reference photos of a project: the rule of the hosts listing photos may come from, the
// first save of a project's references, and the check of a reference selection. The download
// itself (`MobileKorvel::reference`) lives on the library, which owns the HTTP client and files.

#include "base/json.h"
#include "device_backend/reference_analysis.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvel {

namespace reference_text {
inline constexpr const char* kUnsupportedHost = "Unsupported reference image host.";
inline constexpr const char* kTooManyRedirects = "Too many image redirects.";
inline constexpr const char* kUnavailable = "Reference image unavailable.";
inline constexpr const char* kTooLarge = "Reference image is too large.";
inline constexpr const char* kUndecodable = "Could not decode reference image.";
inline constexpr const char* kTooManySupporting =
    "Manual reference selection allows up to four additional photos. Use automatic reference views to let AI select "
    "them.";
inline constexpr const char* kWrongVariantPhoto = "Choose listing photos that match the selected variant.";
inline constexpr const char* kVariantPhotoFailed =
    "The selected variant photo could not be saved. Retry before using additional angles.";
inline constexpr const char* kNoUsableReferences =
    "No usable reference images. Existing references were kept. Reload details or choose another product.";
inline constexpr const char* kBadSelection = "Choose at most eleven additional reference photos, without duplicates.";
inline constexpr const char* kNoIdentity = "Save the product identity photo first.";
inline constexpr const char* kOtherOption = "This listing photo belongs to another product option.";
inline constexpr const char* kUnknownKey = "Choose a photo from this listing or a fully uploaded device photo.";
}  // namespace reference_text

inline constexpr std::int64_t kReferenceMaxBytes = 20'000'000;
inline constexpr int kReferenceMaxSide = 2048;
inline constexpr int kReferenceMaxRedirects = 3;
inline constexpr std::size_t kMaxSupportingReferences = 4;
inline constexpr std::size_t kMaxSelectedReferences = 11;
inline constexpr std::size_t kMaxSelectionKeyLength = 8'000;

// TikTok's web domain: listing, shop and profile addresses are recognised against it.
inline constexpr const char* kTikTokWebDomain = "tiktok.com";

// The domains listing photos may be downloaded from: TikTok's site (its shop included) and the
// image hosts that serve listing photos. A host passes when it equals one or ends with "." and one.
const std::vector<std::string>& referenceImageHosts();

// https, no user information, port absent or 443, a host name (never an IP address) on the list.
bool referenceHostAllowed(const std::string& url, const std::vector<std::string>& hosts);

struct SavedReferences {
  std::vector<std::string> paths;
  Json entries = Json::array();
  std::int64_t failures = 0;
};

// The entry's `selection_key`, else its `url`, else its `path`; ApiException for an entry with none.
std::string referenceSelectionKey(const Json& entry);

// The project's new reference entries for a user's selection, identity first; ApiException
// with the texts above for a bad selection.
Json referenceSelectionSources(const Json& project, const Json& selection);


}  // namespace korvel
