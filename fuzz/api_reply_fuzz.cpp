// decodeReply of the API client on a server reply: the first line of the input is the content
// type (an empty line: no header), the rest the body. A body that does not decode is the
// incomplete-reply error, or the too-deep one, and nothing else; one that decodes, written as
// UTF-8 JSON and decoded again, gives an equal value. A UTF-8 reply decodes to the very value
// the JSON library's own parser builds (the same kinds of number, the same key order), on the
// calling thread as in a task: the plain replies' fast reader must never read a text otherwise.

#include "api/korvel_api.h"
#include "api/korvel_send.h"
#include "base/api_exception.h"
#include "base/json.h"
#include "runtime/json_codecs.h"

#include "fuzz_support.h"

#include <cmath>
#include <optional>
#include <string>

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

// Equal as the parser builds values: signed, unsigned and real numbers apart, -0.0 apart from
// 0.0, keys in the same order.
bool sameJson(const korvel::Json& a, const korvel::Json& b) {
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_object()) {
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
      if (x.key() != y.key() || !sameJson(*x, *y)) return false;
    return true;
  }
  if (a.is_array()) {
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!sameJson(a[i], b[i])) return false;
    return true;
  }
  if (a.is_number_float()) return a == b && std::signbit(a.get<double>()) == std::signbit(b.get<double>());
  return a == b;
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
  const HttpReply reply = replyOf(fuzz::asText(data, size));
  if (reply.header("content-type") == std::optional<std::string>("application/json")) {
    std::optional<Json> parsed;
    try {
      parsed = Json::parse(reply.body.begin(), reply.body.end());
    } catch (const Json::exception&) {
    }
    KORVEL_FUZZ_CHECK(parsed.has_value(), "decoded a reply the JSON library refuses");
    KORVEL_FUZZ_CHECK(sameJson(*decoded, *parsed), decoded->dump());
    const std::optional<Json> atOnce = decodeKorvelHttpJsonInline(reply.body, "application/json");
    KORVEL_FUZZ_CHECK(!atOnce || sameJson(*atOnce, *decoded), atOnce->dump());
  }
  const std::string written = writeJson(*decoded);
  const auto again = fuzz::runToEnd(api->decodeReply(replyOf("application/json\n" + written)), &error);
  KORVEL_FUZZ_CHECK(again.has_value(), written);
  KORVEL_FUZZ_CHECK(*again == *decoded, written);
  return 0;
}
