// MobileKorvel::decodeImageReply on stored reply bytes. Bytes that are not a JSON object fail with
// UnusableImageResponse marked as a decode failure and nothing else; bytes that are a JSON object
// decode to it, and the decoded object written and decoded again is equal.

#include "base/json.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/provider_calls.h"

#include "fuzz_support.h"

namespace {

korvel::Task<korvel::Json> decode(std::string_view bytes) {
  return korvel::MobileKorvel::decodeImageReply(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const std::string_view bytes = fuzz::asText(data, size);
  std::exception_ptr error;
  const auto decoded = fuzz::runToEnd(decode(bytes), &error);
  if (!decoded) {
    try {
      std::rethrow_exception(error);
    } catch (const UnusableImageResponse& refusal) {
      KORVEL_FUZZ_CHECK(refusal.decodeFailure(), "a reply that did not decode was not marked as such");
    } catch (const std::exception& other) {
      fuzz::fail("stored bytes failed with another error than the unusable image reply", other.what());
    }
    const auto parsed = parseJson(bytes);
    KORVEL_FUZZ_CHECK(!(parsed && parsed->is_object()), "a JSON object was refused");
    return 0;
  }
  KORVEL_FUZZ_CHECK(decoded->is_object(), writeJson(*decoded));
  const std::string written = writeJson(*decoded);
  const auto again = fuzz::runToEnd(decode(written), &error);
  KORVEL_FUZZ_CHECK(again.has_value() && *again == *decoded, written);
  return 0;
}
