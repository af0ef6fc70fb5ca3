// The NAS record's parser, its client settings and the keychain item's changes.
#include "linked_library/nas_connection.h"

#include "base/api_exception.h"
#include "base/json_values.h"
#include "support/async.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::PendingTask;
using testing::runTask;

// Has the accepted form of a fingerprint, 64 lower-case hex digits. The refused rows change its
// case or take one character away.
const std::string kFp(64, 'a');
const std::string kToken(43, 'T');

// The keys stand in the order of the saved file, and the text comparison further down depends on
// it.
Json nasFile(const std::string& base) {
  return Json{{"schema", 1}, {"kind", "nas"}, {"id", "nas-0001"}, {"name", "Attic"}, {"base", base}, {"fp", kFp},
              {"token", kToken}};
}

// Takes the record by value, so the good one stays intact and each row breaks a single field.
Json with(Json value, const std::string& key, Json replacement) {
  value[key] = std::move(replacement);
  return value;
}

// Turns the outcome into text so that accepted and refused rows fit one table. An exception of
// another type is not caught and fails the test.
std::string refusal(const Json& value) {
  try {
    NasConnection::parse(value);
    return "accepted";
  } catch (const ApiException& e) {
    return e.message();
  }
}

// The sentence tells which stage refused: first the kind of file, then lengths and control
// characters, then the address, then the characters of fingerprint and token. A fingerprint of 63
// is thus incomplete, while 64 upper-case letters are an invalid identity.
TEST(NasConnection, ParseRefusesWithTheFirstBrokenRule) {
  const Json good = nasFile("https://192.168.1.4:8789");
  struct Case {
    const char* what;
    Json value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"not an object", Json::array(), nas_texts::kChooseFile},
      {"schema 2", with(good, "schema", 2), nas_texts::kChooseFile},
      {"kind mac", with(good, "kind", "mac"), nas_texts::kChooseFile},
      {"base too short", with(good, "base", "https://1"), nas_texts::kIncomplete},
      {"base with a control character", with(good, "base", "https://10.0.0.1\n"), nas_texts::kIncomplete},
      {"a path", with(good, "base", "https://10.0.0.1/nas"), nas_texts::kSecureAddress},
      {"a query", with(good, "base", "https://10.0.0.1/?a=1"), nas_texts::kSecureAddress},
      {"a fragment", with(good, "base", "https://10.0.0.1#x"), nas_texts::kSecureAddress},
      {"user information", with(good, "base", "https://me@10.0.0.1"), nas_texts::kSecureAddress},
      {"http", with(good, "base", "http://10.0.0.1:8789"), nas_texts::kSecureAddress},
      {"port 0", with(good, "base", "https://10.0.0.1:0"), nas_texts::kSecureAddress},
      {"a host name", with(good, "base", "https://nas.local:8789"), nas_texts::kSecureAddress},
      {"a public address", with(good, "base", "https://8.8.8.8:8789"), nas_texts::kSecureAddress},
      {"loopback", with(good, "base", "https://127.0.0.1:8789"), nas_texts::kSecureAddress},
      {"172.32.0.1", with(good, "base", "https://172.32.0.1"), nas_texts::kSecureAddress},
      {"172.16.0.1", with(good, "base", "https://172.16.0.1"), "accepted"},
      {"172.31.255.254", with(good, "base", "https://172.31.255.254"), "accepted"},
      {"100.64.0.1", with(good, "base", "https://100.64.0.1:8789"), "accepted"},
      {"Tailscale IPv6", with(good, "base", "https://[fd7a:115c:a1e0::1]:8789"), "accepted"},
      {"fp upper case", with(good, "fp", std::string(64, 'A')), nas_texts::kInvalidIdentity},
      {"fp of 63", with(good, "fp", std::string(63, 'a')), nas_texts::kIncomplete},
      {"token of 31", with(good, "token", std::string(31, 'T')), nas_texts::kIncomplete},
      {"token of 32 with a dot", with(good, "token", std::string(31, 'T') + "."), nas_texts::kInvalidIdentity},
      {"id too short", with(good, "id", "nas-1"), nas_texts::kIncomplete},
      {"name empty", with(good, "name", ""), nas_texts::kIncomplete},
      // 64 UTF-16 units: 32 characters outside the basic plane.
      {"name of 64 units", with(good, "name", [] { std::string s; for (int i = 0; i < 32; ++i) s += "\xF0\x9F\x93\xB7"; return s; }()), "accepted"},
      {"name of 66 units", with(good, "name", [] { std::string s; for (int i = 0; i < 33; ++i) s += "\xF0\x9F\x93\xB7"; return s; }()), nas_texts::kIncomplete},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.value), c.expected) << c.what;
}

// The slash has to go while parsing, because request paths bring their own and the two spellings
// would otherwise count as different connections.
TEST(NasConnection, TrailingSlashIsDroppedAndTheClientIsPinned) {
  auto slashed = NasConnection::parse(nasFile("https://10.1.2.3:8789/"));
  auto plain = NasConnection::parse(nasFile("https://10.1.2.3:8789"));
  EXPECT_TRUE(korvelValuesEqual(slashed->toJson(), plain->toJson()));
  EXPECT_EQ(writeJson(plain->toJson()), writeJson(nasFile("https://10.1.2.3:8789")));  // key order of the file

  auto api = KorvelApi::create();
  // Apply fills in an existing client. The workspace it sets joins the NAS id and the fingerprint,
  // so a NAS with a new certificate gets a workspace of its own.
  plain->apply(*api);
  EXPECT_EQ(api->base, "https://10.1.2.3:8789");
  EXPECT_EQ(api->token, kToken);
  EXPECT_EQ(api->fingerprint, kFp);
  EXPECT_TRUE(api->remoteWorkspace);
  EXPECT_EQ(api->workspace, "nas:nas-0001|" + kFp);
  EXPECT_FALSE(api->localStore);
}

// The id must be long enough to parse: "nas-first" passes where the table's "nas-1" is refused.
std::shared_ptr<NasConnection> nasNamed(const std::string& id) {
  return NasConnection::parse(with(nasFile("https://10.0.0.7:8789"), "id", id));
}

// Reads the keychain item directly, past the class under test, and gives null when there is none.
Json stored(testing::ScopedMemoryPlatform& platform) {
  auto bytes = platform.secureStore->item("Korvel", kNasWorkspaceItem);
  return bytes ? Json::parse(bytes->toStdString()) : Json(nullptr);
}

// Each change reads the item and writes it back, so two running at once could lose one of them.
// The calls have to take effect one after another, in the order they were made.
TEST(NasConnectionStore, ChangesLandInCallOrderAndKeepTheFirstReturn) {
  testing::ScopedMemoryPlatform platform;
  NasConnectionStore store;
  // With no item there is no connection to return to, so the result is empty.
  EXPECT_FALSE(runTask(store.deactivate()));  // nothing stored: nothing written
  for (const auto& step : platform.secureStore->log) EXPECT_FALSE(step.startsWith("write")) << step.toStdString();

  auto mac = KorvelApi::create({"https://192.168.1.9:8443", "mac-token", std::string(64, 'b')});
  auto nasClient = KorvelApi::create();
  // This client already points at a NAS, which is how the second save can tell that it is a switch
  // and must not record the NAS as the way back.
  nasNamed("nas-first")->apply(*nasClient);

  // The store is held while all three calls are made, so that they queue up together before the
  // first can finish.
  platform.secureStore->hold();
  PendingTask<void> first(store.save(nasNamed("nas-first"), mac));
  PendingTask<void> second(store.save(nasNamed("nas-second"), nasClient));  // a NAS-to-NAS switch
  PendingTask<std::optional<ReturnConnection>> leaving(store.deactivate());
  platform.secureStore->release();
  // Waiting for the last call is enough, because it runs after the other two.
  ASSERT_TRUE(leaving.waitDone());
  ASSERT_FALSE(first.failed());
  ASSERT_FALSE(second.failed());

  const Json item = stored(platform);
  // Leaving the NAS marks the item inactive but keeps the record, so the user can come back to it
  // without the file.
  EXPECT_EQ(text(field(item, "nas"), "id"), "nas-second");
  EXPECT_FALSE(truth(item, "active", true));
  // The connection before the first NAS survives the switch between NAS servers.
  const auto& back = leaving.value();
  // Fatal when empty, since the lines below read through it.
  ASSERT_TRUE(back);
  EXPECT_EQ(back->base, QString("https://192.168.1.9:8443"));
  EXPECT_EQ(back->token, QString("mac-token"));
  EXPECT_EQ(back->fingerprint, QString::fromStdString(std::string(64, 'b')));
  // Still returned after deactivation, and it is the latest NAS, not the first.
  EXPECT_EQ(runTask(store.remembered())->idText(), "nas-second");
}

// A failed change must not stop the ones queued behind it, so the same store object is used again
// after each failure.
TEST(NasConnectionStore, FailuresReachTheirOwnCallerOnly) {
  testing::ScopedMemoryPlatform platform;
  NasConnectionStore store;
  auto local = KorvelApi::create();
  platform.secureStore->failWrites = true;
  EXPECT_ANY_THROW(runTask(store.save(nasNamed("nas-first"), local)));
  platform.secureStore->failWrites = false;
  runTask(store.save(nasNamed("nas-first"), local));  // the chain was not left blocked
  // The client before this NAS had no fingerprint, and that is saved as null.
  EXPECT_TRUE(field(stored(platform), "previous")["fp"].is_null());

  platform.secureStore->locked = true;
  // A locked keychain is an error and not "nothing remembered", which would look as if no NAS had
  // been set up.
  EXPECT_ANY_THROW(runTask(store.remembered()));
  platform.secureStore->locked = false;

  // A damaged record fails with the parser's sentence.
  runTask(platform.secureStore->write("Korvel", kNasWorkspaceItem, R"({"nas":{"schema":2}})"));
  // The stored text is valid JSON with schema 2, so it is the record's parser that refuses it,
  // with the same sentence as for a chosen file.
  try {
    runTask(store.remembered());
    ADD_FAILURE() << "accepted a damaged record";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), nas_texts::kChooseFile);
  }
}

}  // namespace
}  // namespace korvel
