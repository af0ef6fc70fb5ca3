/*
 * Each request is parsed, sorted into a kind by its reply schema, recorded if it is a POST, and
 * then answered by the rules set for that kind. Structured answers are wrapped by replyOf into the
 * provider's reply shape, while raw ones go out as given. posts and bodies read the same record
 * that respond fills.
 */
#include "support/fake_gemini.h"

#include <utility>

namespace korvel::testing {

// Members are initialized in the header's declaration order: the certificate needs `host_` and the
// server needs the certificate, so that order must stay.
FakeGemini::FakeGemini(std::string host)
    : host_(std::move(host)),
      certificate_(TestCertificate::issuedFor({host_})),
      server_([this](const FakeRequest& request) { return respond(request); }, certificate_) {}

FakeGemini::Kind FakeGemini::kindOf(const Json& body) {
  if (!body.is_object() || !body.contains("generationConfig")) return Kind::other;
  const Json& config = body["generationConfig"];
  if (!config.is_object() || !config.contains("responseFormat")) return Kind::image;
  const Json& schema = config["responseFormat"];
  // A schema without `properties` becomes an empty object, matches no name below and ends as
  // `other`; only a missing `responseFormat` means `image`.
  const Json properties = schema.is_object() && schema.contains("properties") ? schema["properties"] : Json::object();
  if (!properties.is_object()) return Kind::other;
  if (properties.contains("titles")) return Kind::copy;
  if (properties.contains("summary") && properties.contains("issues")) return Kind::quality;
  if (properties.contains("images")) return Kind::references;
  if (properties.contains("shots")) return Kind::scenarios;
  return Kind::other;
}

FakeResponse FakeGemini::respond(const FakeRequest& request) {
  // Parsing without exceptions turns a malformed body into a discarded value, which kindOf sorts
  // as `other`.
  const Json body = Json::parse(request.body.toStdString(), nullptr, false);
  const Kind kind = kindOf(body);
  // Recorded before an answer is chosen, so stalled and failing POSTs count too.
  if (request.method == "POST") received_.emplace_back(kind, body);
  FakeResponse response = answerOf(kind, body);
  if (delayed_[kind]) response.sendBodyBytes = 0;
  return response;
}

FakeResponse FakeGemini::answerOf(Kind kind, const Json& body) {
  // The first rule that applies wins: hold, status, raw reply, test answer, built-in default. A
  // kind both held and set to 500 therefore stalls.
  if (held_[kind]) return FakeResponse::of(FakeResponse::Action::stall);
  if (const int status = status_[kind]; status != 0)
    return FakeResponse::json(R"({"error":{"code":)" + std::to_string(status) + R"(,"message":"Internal error"}})", status);
  if (auto raw = raw_.find(kind); raw != raw_.end()) return FakeResponse::json(raw->second(body).dump());
  Json answer = Json::object();
  if (auto it = answers_.find(kind); it != answers_.end()) {
    answer = it->second(body);
  } else if (kind == Kind::copy) {
    answer = Json{{"titles", {"A bright bottle for busy days"}}, {"body", "A bottle that keeps up."},
                  {"hashtags", {"#bottle"}}};
  } else if (kind == Kind::quality) {
    answer = Json{{"summary", "The photos look consistent."}, {"issues", Json::array()}};
  }
  return FakeResponse::json(replyOf(answer).dump());
}

FakeGemini::Json FakeGemini::replyOf(const Json& answer) {
  // The answer is dumped to a string inside `text`, so a client parses twice: the reply, then that
  // string.
  return Json{{"candidates", Json::array({Json{{"content", {{"role", "model"},
                                                            {"parts", Json::array({Json{{"text", answer.dump()}}})}}},
                                               {"finishReason", "STOP"}}})},
              {"usageMetadata", {{"promptTokenCount", 10}, {"candidatesTokenCount", 5}}},
              {"modelVersion", "gemini-3.8-flash-test"}};
}

int FakeGemini::posts() const { return int(received_.size()); }

int FakeGemini::posts(Kind kind) const {
  int n = 0;
  for (const auto& [k, body] : received_) n += k == kind ? 1 : 0;
  return n;
}

std::vector<FakeGemini::Json> FakeGemini::bodies(Kind kind) const {
  std::vector<Json> out;
  for (const auto& [k, body] : received_) {
    if (k == kind) out.push_back(body);
  }
  return out;
}

std::string FakeGemini::connectTo() const { return host_ + ":443:127.0.0.1:" + std::to_string(server_.port()); }

HttpClientOptions FakeGemini::clientOptions() const {
  HttpClientOptions options;
  options.trustedRootPem = authorityPem();
  options.connectTo = {connectTo()};
  return options;
}

}  // namespace korvel::testing
