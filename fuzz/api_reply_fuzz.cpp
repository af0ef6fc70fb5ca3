// decodeReply of the API client on a server reply: the first line of the input is the content
// type (an empty line: no header), the rest the body. A body that does not decode is the
// incomplete-reply error, or the too-deep one, and nothing else; one that decodes, written as
// UTF-8 JSON and decoded again, gives an equal value.

#include "api/korvel_api.h"
#include "api/korvel_send.h"
#include "base/api_exception.h"
#include "base/json.h"

#include "fuzz_support.h"

namespace {

korvel::HttpReply replyOf(std::string_view input) {
  korvel::HttpReply reply;
  reply.statusCode = 200;
  const auto newline = input.find('\n');
  const std::string_view type = newline == std::string_view::npos ? std::string_view{} : input.substr(0, newline);
  const std::string_view body = newline == std::string_view::npos ? input : input.substr(newline + 1);
  if (!type.empty()) reply.headers.emplace_back("content-type", std::string(type));
  reply.body = QByteArray(body.data(), static_cast<qsizetype>(body.size()));
  return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  static const auto api = KorvelApi::create();
  std::exception_ptr error;
  const auto decoded = fuzz::runToEnd(api->decodeReply(replyOf(fuzz::asText(data, size))), &error);
  if (!decoded) {
    try {
      std::rethrow_exception(error);
    } catch (const ApiException& refusal) {
      KORVEL_FUZZ_CHECK(std::string(refusal.what()) == korvel_texts::kIncompleteReply ||
                            std::string(refusal.what()) == korvel_texts::kTooDeepReply,
                        refusal.what());
    } catch (const std::exception& other) {
      fuzz::fail("a reply failed with another error than the incomplete reply", other.what());
    }
    return 0;
  }
  const std::string written = writeJson(*decoded);
  const auto again = fuzz::runToEnd(api->decodeReply(replyOf("application/json\n" + written)), &error);
  KORVEL_FUZZ_CHECK(again.has_value(), written);
  KORVEL_FUZZ_CHECK(*again == *decoded, written);
  return 0;
}
