#pragma once
// The three outside services the device back end calls with the user's own keys, and the
// failures of those calls. The calls themselves are MobileKorvel::provider.

#include "base/api_exception.h"
#include "base/json.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace korvel {

// The one place the services' hosts are named. Tests keep them and send them to loopback fakes.
inline constexpr const char* kGeminiHost = "generativelanguage.googleapis.com";
inline constexpr const char* kOpenAiHost = "api.openai.com";
inline constexpr const char* kProductServiceHost = "api.scrapecreators.com";
inline constexpr const char* kOpenAiResponsesPath = "/v1/responses";

// Limits to the response head and again to the whole body.
inline constexpr std::chrono::seconds kLookupLimit{65};
inline constexpr std::chrono::seconds kStructuredLimit{300};
inline constexpr std::chrono::seconds kImageLimit{600};
// No provider reply legitimately comes near this; a larger one is refused as a client failure.
inline constexpr std::int64_t kProviderReplyMaxBytes = 64LL * 1024 * 1024;

namespace provider_text {
inline constexpr const char* kHostDisabled = "This AI provider is no longer enabled. No new request was sent.";
inline constexpr const char* kOpenAiOnlyTextArrows = "OpenAI is enabled only for Text & Arrows. No AI request was sent.";
inline constexpr const char* kKeyMissing =
    "The provider key is missing. Return to your Mac’s network to sync its configured keys.";
inline constexpr const char* kProductBilling =
    "ScrapeCreators reports a billing or credit problem (HTTP 402). Check that account before searching again. Saved "
    "projects remain available.";
inline constexpr const char* kProductUnreachable = "Product service is unreachable. Check Wi-Fi or mobile data.";
inline constexpr const char* kUnusableImage =
    "The provider returned an unusable image response. Your existing photos are kept. No automatic retry was made; "
    "review usage before requesting a new image.";
inline constexpr const char* kLegacyRequest =
    "This saved request belongs to the previous AI provider. It was not resubmitted. Your saved photos and results are "
    "kept; explicitly start a new Gemini request when ready.";
inline constexpr const char* kInvalidReceipt = "Invalid response receipt path.";
}  // namespace provider_text

// A provider call that ended without a confirmed result, with what the transport said.
class MobileProviderFailure : public ApiException {
 public:
  MobileProviderFailure(std::string message, std::string transportCode, std::string exceptionKind,
                        std::optional<int> osErrorCode)
      : ApiException(std::move(message)),
        transportCode_(std::move(transportCode)),
        exceptionKind_(std::move(exceptionKind)),
        osErrorCode_(osErrorCode) {}

  const std::string& transportCode() const noexcept { return transportCode_; }
  const std::string& exceptionKind() const noexcept { return exceptionKind_; }
  std::optional<int> osErrorCode() const noexcept { return osErrorCode_; }

 private:
  std::string transportCode_;
  std::string exceptionKind_;
  std::optional<int> osErrorCode_;
};

// A paid image reply that is not usable: it did not decode into a JSON object (`decodeFailure`),
// or it decoded and carried no image.
class UnusableImageResponse : public ApiException {
 public:
  explicit UnusableImageResponse(bool decodeFailure)
      : ApiException(provider_text::kUnusableImage), decodeFailure_(decodeFailure) {}
  bool decodeFailure() const noexcept { return decodeFailure_; }

 private:
  bool decodeFailure_;
};

// Saved work of an earlier AI provider, which is never resubmitted.
class LegacyAiRequest : public ApiException {
 public:
  explicit LegacyAiRequest(std::string message = provider_text::kLegacyRequest) : ApiException(std::move(message)) {}
};

// {transport_code, exception_kind, os_error_code (only when known)} of any thrown value.
Json mobileProviderFailureDiagnostics(std::exception_ptr error);
// The category recorded for a failed image job: the transport code of the same table.
std::string mobileProviderFailureCategory(std::exception_ptr error);

}  // namespace korvel
