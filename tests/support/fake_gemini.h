#pragma once
// A loopback HTTPS stand-in for the Gemini API that tells the worker's text requests apart by
// the reply schema they ask for, counts the POSTs of each kind, answers each kind from the
// test's function and can hold the replies of a kind (it never answers them). It is reached
// through the client's connect-to entries for the real host name, with a certificate of a
// test authority; no real host or key is ever involved.

#include "base/http_client.h"
#include "support/fake_http_server.h"

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace korvel::testing {

class FakeGemini {
 public:
  using Json = nlohmann::ordered_json;
  // copy: `titles`; quality: `summary` and `issues`; references: `images`; scenarios: `shots`;
  // image: no response schema at all.
  enum class Kind { copy, quality, references, scenarios, image, other };
  // The model's structured answer (a JSON object) for one request body.
  using Answer = std::function<Json(const Json& body)>;

  explicit FakeGemini(std::string host = "generativelanguage.googleapis.com");

  void answer(Kind kind, Answer answer) { answers_[kind] = std::move(answer); }
  void answerWith(Kind kind, Json reply) {
    answers_[kind] = [reply](const Json&) { return reply; };
  }
  // The whole reply body of the kind (for image replies, which carry no structured text).
  void answerRaw(Kind kind, Answer reply) { raw_[kind] = std::move(reply); }
  // The kind's POSTs are answered with this HTTP status and an error body (0: answered normally).
  void failWith(Kind kind, int status) { status_[kind] = status; }
  // Held requests are counted but never answered (the connection stays open).
  void hold(Kind kind, bool held = true) { held_[kind] = held; }
  // Delayed requests get their reply's head and no body until releaseDelayed(), which sends each
  // the rest of its own reply.
  void delay(Kind kind, bool delayed = true) { delayed_[kind] = delayed; }
  void releaseDelayed() { server_.release(); }

  int posts() const;
  int posts(Kind kind) const;
  // The decoded bodies of the kind's POSTs, in arrival order.
  std::vector<Json> bodies(Kind kind) const;
  static Kind kindOf(const Json& body);

  // "<host>:443:127.0.0.1:<port>"; trust `authorityPem()`.
  std::string connectTo() const;
  QByteArray authorityPem() const { return certificate_.authorityPem; }
  // Client options that send the provider's host to this server and trust it.
  HttpClientOptions clientOptions() const;
  FakeHttpServer& server() { return server_; }

  // A generateContent reply whose one candidate carries `answer` as its text.
  static Json replyOf(const Json& answer);

 private:
  FakeResponse respond(const FakeRequest& request);
  FakeResponse answerOf(Kind kind, const Json& body);

  std::string host_;
  TestCertificate certificate_;
  FakeHttpServer server_;
  std::map<Kind, Answer> answers_;
  std::map<Kind, Answer> raw_;
  std::map<Kind, bool> held_;
  std::map<Kind, bool> delayed_;
  std::map<Kind, int> status_;
  std::vector<std::pair<Kind, Json>> received_;
};

}  // namespace korvel::testing
