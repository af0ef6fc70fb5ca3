// The NAS sign-in protocol against a fake NAS in the private network place (the address rules
// refuse loopback), and the checks that come before any connection.
#include "linked_library/nas_login_client.h"

#include "base/api_exception.h"
#include "base/json_values.h"
#include "support/async.h"
#include "support/fake_http_server.h"
#include "support/memory_platform.h"
#include "support/private_network.h"

#include <QHostAddress>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::runTask;
using testing::TestCertificate;

// Runs a call and gives its outcome as text, so one comparison covers both "it was refused" and
// "with which words". A call that returns gives "succeeded", an ApiException gives its message,
// and another standard exception gives its text behind a prefix.
template <typename F>
std::string failureOf(F&& run) {
  try {
    run();
    return "succeeded";
  } catch (const ApiException& e) {
    return e.message();
  } catch (const std::exception& e) {
    // The prefix keeps an unexpected exception from passing for an expected refusal; the
    // certificate test below also searches for it.
    return std::string("not an ApiException: ") + e.what();
  }
}

TEST(NasLoginClient, AddressesCodesAndNamesAreCheckedBeforeAnyConnection) {
  // White space goes, and a bare address gets both the scheme and port 8789. A port that was typed
  // is kept, and an address that already has its scheme gets no port added.
  EXPECT_EQ(NasLoginClient::normalisedAddress(" 192.168.1.4 "), "https://192.168.1.4:8789");
  EXPECT_EQ(NasLoginClient::normalisedAddress("192.168.1.4:9000"), "https://192.168.1.4:9000");
  EXPECT_EQ(NasLoginClient::normalisedAddress("https://192.168.1.4"), "https://192.168.1.4");  // port 443
  // One case for each rule: a host name, a public address, loopback, and plain HTTP even to a
  // private address. They share one refusal text.
  for (const char* address : {"nas.local", "8.8.8.8", "127.0.0.1", "http://192.168.1.4:8789"})
    EXPECT_EQ(failureOf([&] { runTask(NasLoginClient::identify(address)); }), nas_texts::kSecureAddress) << address;

  // Nothing listens at this NAS: a refusal that reached the network would be another failure.
  NearbyMac nowhere{"nas-attic-01", "Attic", "https://10.255.255.1:9", std::string(64, 'a'), true, {}};
  struct Case {
    std::string code, name, expected;
  };
  // Twelve letters once the hyphen and the space are dropped and the rest is put in upper case.
  // The rows that test names use it so that the code cannot be what fails.
  const std::string ok = "abcd-efgh jkmn";  // normalised to ABCDEFGHJKMN
  // Each code row but the fifth has a single fault: a letter or digit outside the accepted set, or
  // a length other than twelve. The fifth breaks both rules, and the code's text shows which check
  // runs first. The last name is "Café" in UTF-8, refused for its accented letter.
  const std::vector<Case> cases = {
      {"ABCDEFGHJKMI", "Kitchen", nas_login_texts::kEnterCode},   // I
      {"ABCDEFGHJKM0", "Kitchen", nas_login_texts::kEnterCode},   // 0
      {"ABCDEFGHJKM", "Kitchen", nas_login_texts::kEnterCode},    // 11
      {"ABCDEFGHJKMNP", "Kitchen", nas_login_texts::kEnterCode},  // 13
      {"ABCDEFGHJKMI", "a/b", nas_login_texts::kEnterCode},       // the code's check first
      {ok, std::string(65, 'a'), nas_login_texts::kDeviceName},
      {ok, "", nas_login_texts::kDeviceName},
      {ok, "a/b", nas_login_texts::kDeviceName},
      {ok, "Ann's", nas_login_texts::kDeviceName},
      {ok, "Caf\xC3\xA9", nas_login_texts::kDeviceName},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failureOf([&] { runTask(NasLoginClient::login(nowhere, c.code, c.name)); }), c.expected)
        << c.code << " / " << c.name;
  EXPECT_EQ(NasLoginClient::normalisedCode(ok), "ABCDEFGHJKMN");
}

TEST(NasLoginClient, ProofIsStableAndBindsEveryInput) {
  // The order is that of the proof's parameters, as FakeNas::answer also passes them: code, server
  // id, certificate fingerprint, challenge, nonce, device name.
  const std::vector<std::string> inputs = {"ABCD-EFGH-JKMN", "nas-attic-01", std::string(64, 'a'), "ch", "00ff",
                                           "Kitchen Mac"};
  const auto proof = [](const std::vector<std::string>& v) { return nasLoginProof(v[0], v[1], v[2], v[3], v[4], v[5]); };
  const std::string base = proof(inputs);
  EXPECT_EQ(base.size(), 64u);
  EXPECT_EQ(base, proof(inputs));
  // The proof normalises the code itself. Lower case with spaces and upper case with hyphens give
  // the same result, so the two ends need not hold the code in the same spelling.
  EXPECT_EQ(base, nasLoginProof("abcd efgh jkmn", inputs[1], inputs[2], inputs[3], inputs[4], inputs[5]));
  // One input changes per pass, on a fresh copy, so a proof that left out any one of the six would
  // equal the base here and name its index.
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    auto changed = inputs;
    // An "x" is appended to the other inputs, but the code must stay twelve letters long to remain
    // a code, so its last letter goes from N to P instead.
    changed[i] += i == 0 ? "" : "x";
    if (i == 0) changed[0] = "ABCD-EFGH-JKMP";
    EXPECT_NE(proof(changed), base) << "input " << i;
  }
}

// The NAS back end as far as sign-in goes: it shares the proof labels and checks the proof.
struct FakeNas {
  std::string id = "nas-attic-01";
  std::string code = "ABCDEFGHJKMN";
  std::optional<std::string> reportedFp;  // none: the certificate's own
  Json config;
  TestCertificate certificate = TestCertificate::create();
  // The challenge request fills the nonce and the name, and the login request that follows is
  // checked against them. The fake therefore follows one sign-in at a time, in that order.
  std::string nonce, name, challenge = "challenge-7";
  // Declared last so that it is destroyed first: its handler reads the other members through this.
  std::unique_ptr<FakeHttpServer> server;

  // The handler captures this, so a FakeNas has to stay where it was built. The configuration is
  // what a genuine NAS answers; tests alter it afterwards.
  FakeNas() {
    config = Json{{"server_id", id}, {"server_kind", "nas"}, {"execution_mode", "server"}};
    server = std::make_unique<FakeHttpServer>([this](const FakeRequest& r) { return answer(r); }, certificate);
    server->listenAt(QHostAddress(QString::fromLatin1(testing::kPrivateAddress)));
  }
  // Without a scheme, as a user would type it. The port is known only once the server listens.
  std::string address() const { return std::string(testing::kPrivateAddress) + ":" + std::to_string(server->port()); }

  // Answers the four paths sign-in uses, and 404 for another, so a client asking elsewhere fails
  // the test.
  FakeResponse answer(const FakeRequest& r) {
    // A request without a body becomes an empty object instead of going to the parser.
    const Json body = r.body.isEmpty() ? Json::object() : Json::parse(r.body.toStdString());
    if (r.path == "/nas/identity")
      return FakeResponse::json(writeJson(Json{{"kind", "nas"}, {"login_version", 1},
                                               {"fp", reportedFp.value_or(certificate.fingerprint)}, {"id", id},
                                               {"name", "Attic"}}));
    if (r.path == "/nas/login/challenge") {
      nonce = text(body, "nonce");
      name = text(body, "name");
      return FakeResponse::json(writeJson(Json{{"challenge", challenge}}));
    }
    if (r.path == "/nas/login") {
      // The proof is computed again from the NAS's own code and its real certificate, not from
      // reportedFp. A code ending in P where the NAS holds N gives another proof and the 401.
      if (text(body, "proof") != nasLoginProof(code, id, certificate.fingerprint, challenge, nonce, name))
        return FakeResponse::json(R"({"detail":"The connection code is not valid."})", 401);
      return FakeResponse::json(writeJson(Json{{"schema", 1}, {"kind", "nas"}, {"id", id}, {"name", "Attic"},
                                               {"fp", certificate.fingerprint}, {"token", std::string(43, 'k')}}));
    }
    if (r.path == "/config") return FakeResponse::json(writeJson(config));
    return FakeResponse::json("{}", 404);
  }
};

TEST(NasLoginClient, SignsInToAFakeNas) {
  KORVEL_IN_PRIVATE_NETWORK(NasLoginClient, SignsInToAFakeNas);
  testing::ScopedMemoryPlatform platform;
  FakeNas nas;
  const NearbyMac found = runTask(NasLoginClient::identify(nas.address()));
  EXPECT_EQ(found.id, nas.id);
  EXPECT_EQ(found.name, "Attic");
  EXPECT_EQ(found.base, "https://" + nas.address());
  EXPECT_EQ(found.fp, nas.certificate.fingerprint);
  EXPECT_TRUE(found.nas);
  EXPECT_TRUE(found.alternates.empty());
  // The certificate probe's connection carried no request.
  ASSERT_EQ(nas.server->requests().size(), 1u);
  EXPECT_EQ(nas.server->requests()[0].path, "/nas/identity");
  // Two connections for one request: the probe that learns the certificate, then the one that asks
  // for the identity.
  EXPECT_EQ(nas.server->connections(), 2);

  // The code is typed with separators and in lower case while the NAS holds it normalised, so
  // success shows that both ends reach the same proof.
  auto record = runTask(NasLoginClient::login(found, "abcd-efgh jkmn", "Kitchen Mac"));
  EXPECT_EQ(record->base(), found.base);
  EXPECT_EQ(record->token(), std::string(43, 'k'));
  EXPECT_EQ(nas.name, "Kitchen Mac");
  EXPECT_EQ(nas.server->requests().back().path, "/config");  // verified with the new token
  EXPECT_EQ(nas.server->requests().back().header("authorization").toStdString(), "Bearer " + std::string(43, 'k'));

  // A wrong code: the NAS's refusal, as the client words it.
  EXPECT_NE(failureOf([&] { runTask(NasLoginClient::login(found, "ABCDEFGHJKMP", "Kitchen Mac")); }), "succeeded");
  // A NAS answering "/config" as something else fails the check.
  for (const auto& [key, value] : {std::pair{"server_id", "nas-other-99"}, std::pair{"execution_mode", "local"}}) {
    // The proof is still right in these passes; only the later look at "/config" can refuse the
    // sign-in.
    nas.config[key] = value;
    EXPECT_EQ(failureOf([&] { runTask(NasLoginClient::login(found, nas.code, "Kitchen Mac")); }), nas_texts::kMismatch)
        << key;
    // Put back whole, so that the second pass fails for its own key and not for the one changed
    // before.
    nas.config = Json{{"server_id", nas.id}, {"server_kind", "nas"}, {"execution_mode", "server"}};
  }
  EXPECT_FALSE(platform.secureStore->item("Korvel", kNasWorkspaceItem));  // sign-in stores nothing
}

TEST(NasLoginClient, RefusesACertificateOtherThanTheOneItNames) {
  KORVEL_IN_PRIVATE_NETWORK(NasLoginClient, RefusesACertificateOtherThanTheOneItNames);
  testing::ScopedMemoryPlatform platform;
  FakeNas liar;
  // The fingerprint of a second certificate, which the server never presents. Identify has to
  // compare the named one with the one it met on the connection.
  liar.reportedFp = TestCertificate::create().fingerprint;
  EXPECT_EQ(failureOf([&] { runTask(NasLoginClient::identify(liar.address())); }), nas_login_texts::kNotCompatible);

  // The certificate changes between identify and login: the pinned client refuses the new one.
  FakeNas before;
  const NearbyMac found = runTask(NasLoginClient::identify(before.address()));
  // It has the same id and the same code but a certificate of its own, so the certificate is the
  // only thing that can be refused.
  FakeNas after;
  NearbyMac moved = found;
  // Only the address moves; the fingerprint in the copy is still that of the first NAS.
  moved.base = "https://" + after.address();
  const std::string failure = failureOf([&] { runTask(NasLoginClient::login(moved, before.code, "Kitchen Mac")); });
  EXPECT_NE(failure, "succeeded");
  // The refusal has to arrive as an ApiException, which has words to show, and not as a raw
  // exception from below.
  EXPECT_EQ(failure.find("not an ApiException"), std::string::npos) << failure;
  // The connection ends before a request is sent, so neither the device name nor a proof reaches
  // the other server.
  EXPECT_TRUE(after.server->requests().empty());
  EXPECT_FALSE(platform.secureStore->item("Korvel", kNasWorkspaceItem));

  // A closed port is the transport's own failure.
  const std::string closed = std::string(testing::kPrivateAddress) + ":9";
  // The type is checked here and not the text, because a caller can tell an unreachable NAS from a
  // refusing one by it.
  EXPECT_THROW(runTask(NasLoginClient::identify(closed)), NasTransportError);
}

}  // namespace
}  // namespace korvel
