/*
 * Pairs this device with a computer found nearby, or reconnects a stored pairing, and keeps the
 * results in three keychain items. pairWithComputer chooses the path: a matching record goes to
 * reconnect, otherwise pairNew sends a request, shows its code and polls for the decision. Both
 * paths confirm the server id before saving, then set the page's primary record and copy it into
 * the page's client. The save, forget and attempt methods run their read-change-write steps one
 * after another on a shared chain, while plain reads do not wait for it. forgetComputer undoes a
 * pairing, asking the computer first.
 */
#include "linked_library/paired_connection.h"

#include "base/api_exception.h"
#include "base/format_exception.h"
#include "base/json_depth.h"
#include "base/json_values.h"
#include "base/korvel_path.h"
#include "base/korvel_regex.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/preference_store.h"
#include "base/platform/secure_store.h"
#include "base/text_units.h"
#include "base/wait_at_most.h"
#include "cloud/preference_scope.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/provider_credentials.h"
#include "linked_library/serial_chain.h"
#include "linked_library/tailscale_network.h"
#include "network_sync/network_sync.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>
#include <exception>

namespace korvel {
namespace {

constexpr std::int64_t kAttemptLifeMs = 115'000;
constexpr std::int64_t kAttemptHorizonMs = 120'000;

// A step that holds this chain's ticket must not call save, forget or attempt: it would queue
// behind itself and wait for its own end. That is why the steps below call each other's plain
// helpers instead.
SerialChain& writes() {
  static SerialChain chain;  // every change of the three items, process-wide
  return chain;
}

std::shared_ptr<SecureStore> keychain() { return PlatformPlugins::instance().secureStore(); }

Task<std::optional<Json>> readItem(QString item) {
  auto store = keychain();
  SecureReadOptions options;
  // Asks the store not to prompt the user for this read. An absent item gives nullopt while bytes
  // that are not JSON throw, so callers can tell nothing stored from something damaged.
  options.allowPrompt = false;
  auto reading = store->read(kKorvelKeychainService, item, options);
  std::optional<QByteArray> bytes = co_await std::move(reading);
  if (!bytes) co_return std::nullopt;
  co_return requireJson(bytes->toStdString(), "The stored pairing item");
}

Task<> writeItem(QString item, Json value) {
  auto store = keychain();
  auto writing = store->write(kKorvelKeychainService, item, QByteArray::fromStdString(writeJson(value)));
  co_await std::move(writing);
}

Task<> removeItem(QString item) {
  auto store = keychain();
  auto removing = store->remove(kKorvelKeychainService, item);
  co_await std::move(removing);
}

Json listOf(const std::vector<Json>& records) {
  Json list = Json::array();
  for (const auto& r : records) list.push_back(r);
  return list;
}

bool validAttempt(const Json& a, const NearbyMac& mac, std::int64_t now) {
  if (!a.is_object() || !fieldIsText(a, "id", mac.id) || !fieldIsText(a, "fp", mac.fp)) return false;
  const auto expires = strictInteger(field(a, "expires"));
  // The expiry must lie after now and at most 120000 ms ahead. With expires at 1115000, a clock at
  // 1000000 accepts the attempt, 1115000 finds it over, and 990000 rejects it because 1110000 is
  // then the furthest expiry allowed, as happens when the clock was set back.
  if (!expires || !(now < *expires) || *expires > now + kAttemptHorizonMs) return false;
  const auto& hex = korvelPattern<"^[a-f0-9]{64}$">();
  return field(a, "attempt").is_string() && hex.test(text(a, "attempt")) && field(a, "proof").is_string() &&
         hex.test(text(a, "proof"));
}

// Runs one step while holding the chain's ticket. A failure is parked in the exception_ptr so that
// leave runs in one place, after success and failure alike, before the error reaches the caller; a
// ticket kept after a failure would hold up the steps behind it.
template <typename T>
Task<T> onChain(std::function<Task<T>()> step) {
  auto ticket = co_await writes().enter();
  std::exception_ptr failure;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await step();
      result.emplace(true);
    } else {
      result.emplace(co_await step());
    }
  } catch (...) {
    failure = std::current_exception();
  }
  writes().leave(ticket);
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<T>) co_return std::move(*result);
}

Task<> saveNow(Json record, bool onlyIfRemembered, bool primary) {
  auto reading = PairedConnection::readAll();
  std::vector<Json> all = co_await std::move(reading);
  const std::string id = text(record, "id");
  // Guards an update that comes after its computer was forgotten: without a record of the same id
  // and fp nothing is written, so the pairing does not come back.
  if (onlyIfRemembered && std::none_of(all.begin(), all.end(), [&](const Json& r) {
        return fieldIsText(r, "id", id) && korvelValuesEqual(field(r, "fp"), field(record, "fp"));
      }))
    co_return;
  std::erase_if(all, [&](const Json& r) { return fieldIsText(r, "id", id); });
  all.push_back(record);
  // The list is written first. If the second write fails, the new record is listed and the primary
  // item still holds its earlier contents.
  co_await writeItem(kPairingsItem, listOf(all));
  if (primary) co_await writeItem(kPairingItem, record);
}

// Removes one computer's record and settles which one is primary. With the list A, B, C and
// primary A, forgetting B keeps A, while forgetting A makes C primary, because the last entry
// steps in when the old primary is gone. Without an id the primary itself is removed.
Task<> forgetNow(std::optional<std::string> serverId) {
  auto readingPrimary = PairedConnection::read();
  std::optional<Json> primary = co_await std::move(readingPrimary);
  auto readingAll = PairedConnection::readAll();
  std::vector<Json> all = co_await std::move(readingAll);
  const std::string primaryId = primary ? text(*primary, "id") : std::string();
  const std::string gone = serverId.value_or(primaryId);
  std::erase_if(all, [&](const Json& r) { return fieldIsText(r, "id", gone); });
  co_await writeItem(kPairingsItem, listOf(all));
  if (!all.empty()) {
    auto kept = std::find_if(all.begin(), all.end(), [&](const Json& r) { return fieldIsText(r, "id", primaryId); });
    Json next = kept != all.end() ? *kept : all.back();
    co_await writeItem(kPairingItem, next);
  } else {
    co_await removeItem(kPairingItem);
  }
  co_await removeItem(kPairingAttemptItem);
}

Task<Json> attemptNow(NearbyMac mac) {
  const std::int64_t now = appClock().epochMillis();
  try {
    auto reading = readItem(kPairingAttemptItem);
    std::optional<Json> stored = co_await std::move(reading);
    if (stored && validAttempt(*stored, mac, now)) co_return *stored;
  } catch (const FormatException&) {
    // a damaged attempt is replaced
  }
  Json fresh{{"id", mac.id}, {"fp", mac.fp}, {"attempt", PairedConnection::nonce()},
             {"proof", PairedConnection::nonce()}, {"expires", now + kAttemptLifeMs}};
  // Stored before it is returned, so a second try within its life can repeat the attempt and proof
  // already sent.
  co_await writeItem(kPairingAttemptItem, fresh);
  co_return fresh;
}

// Longer than any request a person approves; a larger lifetime would only overflow the deadline.
constexpr std::int64_t kLongestPairingSeconds = 24 * 60 * 60;

Json requestBody(const Json& attempt, const std::string& name) {
  return Json{{"attempt", text(attempt, "attempt")}, {"proof", text(attempt, "proof")}, {"name", name}, {"kind", "phone"}};
}

Json approvedRecord(const NearbyMac& mac, const std::string& base, const Json& reply) {
  return Json{{"id", text(reply, "server_id")}, {"name", mac.name}, {"base", base}, {"fp", mac.fp},
              {"token", text(reply, "token")}, {"device_id", field(reply, "device_id")}};
}

Task<> initialExchange(std::shared_ptr<KorvelApi> local, std::shared_ptr<KorvelApi> remote) {
  auto exchanging = NetworkSync::exchange(std::move(local), std::move(remote));
  co_await std::move(exchanging);
}

Task<> pairNew(std::shared_ptr<PairingPage> page, NearbyMac mac, std::shared_ptr<KorvelApi> client) {
  const std::string name = trimText(page->deviceName());
  auto attempting = PairedConnection::attempt(mac);
  Json attempt = co_await std::move(attempting);
  Json body = requestBody(attempt, name);
  auto requesting = client->post("/pairing/request", std::move(body));
  const PairingRequestReply reply = readPairingRequestReply(co_await std::move(requesting));
  client->token = reply.secret;
  page->showCode(reply.code, mac.fp.substr(0, 12));
  // Monotonic time keeps the deadline right when the wall clock changes. A lifetime of 120 s
  // allows about 60 polls at most, since the loop sleeps 2 s before each; a lifetime of 0 allows
  // none and ends as expired.
  const Duration deadline = appClock().monotonic() + reply.lifetime;
  const std::string& pollPath = reply.pollPath;
  std::optional<Json> approved;
  while (page->open() && appClock().monotonic() < deadline) {
    co_await appClock().sleep(std::chrono::seconds(2));
    // The page can close during the sleep, so it is asked again before a request goes out. A poll
    // already under way is still read, and an approval it brings is saved.
    if (!page->open()) break;
    auto polling = client->post(pollPath, Json::object());
    Json status = co_await std::move(polling);
    if (fieldIsText(status, "status", "denied")) {
      // Dropping a refused attempt makes the next try create new nonces. After an expiry the
      // attempt stays and is reused while it is valid.
      co_await removeItem(kPairingAttemptItem);
      throw ApiException(pairing_texts::kDeclined);
    }
    if (fieldIsText(status, "status", "approved")) {
      approved = std::move(status);
      break;
    }
  }
  if (!approved) {
    if (page->open()) throw ApiException(pairing_texts::kExpired);
    co_return;  // the page closed: nothing to say
  }
  if (!fieldIsText(*approved, "server_id", mac.id)) throw ApiException(pairing_texts::kApprovingMismatch);
  const Json record = approvedRecord(mac, client->base, *approved);
  co_await PairedConnection::rememberVerifiedNetwork(mac.id, client->base);
  co_await PairedConnection::save(record);
  co_await page->setPrimary(record);
  PairedConnection::apply(*page->api(), record);
  page->setMessage(page->syncInBackground() ? pairing_texts::kConnected : pairing_texts::kApproved);
  page->showCode("", "");
  // Removed after the record is saved; had saving failed, the attempt would still be there for
  // another try.
  co_await removeItem(kPairingAttemptItem);
  client->token = text(record, "token");
  if (!page->syncInBackground()) {
    bool synced = true;
    try {
      co_await initialExchange(page->api(), client);
    } catch (...) {
      synced = false;
    }
    if (!synced) throw ApiException(pairing_texts::kSyncUnfinished);  // the record stays saved
  }
  PairedConnection::apply(*page->api(), record);
  if (page->open()) page->close(true);
}

// Relies on the stored token, so no approval is requested. The identity check and, without
// background sync, the exchange must succeed before the record is rewritten, so a failure in
// either leaves the stored pairing as it was.
Task<> reconnect(std::shared_ptr<PairingPage> page, NearbyMac mac, Json stored, std::shared_ptr<KorvelApi> client) {
  Json copy = stored;
  client->token = text(stored, "token");
  auto checking = client->get("/config");
  const Json config = co_await std::move(checking);
  if (!fieldIsText(config, "server_id", mac.id)) throw ApiException(pairing_texts::kReconnectMismatch);
  co_await PairedConnection::rememberVerifiedNetwork(mac.id, client->base);
  if (!page->syncInBackground()) co_await initialExchange(page->api(), client);
  // The computer may answer at a new address, so base is refreshed while id, fp and token stay.
  // Saving with the default arguments also makes this record the primary.
  copy["base"] = client->base;
  co_await PairedConnection::save(copy);
  co_await page->setPrimary(copy);
  PairedConnection::apply(*page->api(), copy);
  if (page->open()) page->close(true);
}

}  // namespace

PairingRequestReply readPairingRequestReply(const Json& reply) {
  const auto expiresIn = strictInteger(field(reply, "expires_in"));
  if (!field(reply, "secret").is_string() || !expiresIn)
    throw RecordTypeError("The pairing reply has no secret or lifetime.");
  // The lifetime is held between 0 and a day: -5 becomes 0, 600 stays 600 and 1000000 becomes
  // 86400.
  return PairingRequestReply{text(reply, "secret"), text(reply, "code"), korvelPath({"pairing", text(reply, "id"), "poll"}),
                             std::chrono::seconds(std::clamp<std::int64_t>(*expiresIn, 0, kLongestPairingSeconds))};
}

// Stays off the chain because saveNow and forgetNow call it while holding a ticket. One entry that
// is not a record fails the whole read, which keeps those two from writing a shortened list over a
// damaged one.
Task<std::vector<Json>> PairedConnection::readAll() {
  auto listing = readItem(kPairingsItem);
  std::optional<Json> list = co_await std::move(listing);
  std::vector<Json> records;
  if (list) {
    if (!list->is_array()) throw RecordTypeError("The stored pairings are not a list.");
    for (const auto& r : *list) {
      if (!r.is_object()) throw RecordTypeError("A stored pairing is not a record.");
      records.push_back(r);
    }
  }
  auto reading = read();
  std::optional<Json> primary = co_await std::move(reading);
  if (primary && std::none_of(records.begin(), records.end(),
                              [&](const Json& r) { return korvelValuesEqual(field(r, "id"), field(*primary, "id")); }))
    records.push_back(*primary);
  co_return records;
}

Task<std::optional<Json>> PairedConnection::read() {
  auto reading = readItem(kPairingItem);
  std::optional<Json> primary = co_await std::move(reading);
  if (primary && !primary->is_object()) throw RecordTypeError("The stored pairing is not a record.");
  co_return primary;
}

Task<> PairedConnection::save(Json record, bool onlyIfRemembered, bool primary) {
  // The arguments are copied because the step may run later, when its turn comes. The
  // onlyIfRemembered test is made then too, so it sees a forget that was queued earlier.
  std::function<Task<>()> step = [record, onlyIfRemembered, primary] { return saveNow(record, onlyIfRemembered, primary); };
  co_await onChain<void>(std::move(step));
}

Task<> PairedConnection::forget(std::optional<std::string> serverId) {
  std::function<Task<>()> step = [serverId] { return forgetNow(serverId); };
  co_await onChain<void>(std::move(step));
}

void PairedConnection::apply(KorvelApi& api, const Json& record) {
  api.base = text(record, "base");
  api.token = text(record, "token");
  api.fingerprint = optionalText(record, "fp");
}

Task<Json> PairedConnection::attempt(NearbyMac mac) {
  std::function<Task<Json>()> step = [mac] { return attemptNow(mac); };
  auto running = onChain<Json>(std::move(step));
  Json result = co_await std::move(running);
  co_return result;
}

std::string PairedConnection::nonce() {
  // Each of the 32 bytes becomes two lower-case hex digits, so the byte 10 gives 0a and the result
  // has the 64 digits validAttempt tests for.
  QByteArray bytes(32, '\0');
  for (auto& b : bytes) b = static_cast<char>(QRandomGenerator::system()->bounded(256u));
  return bytes.toHex().toStdString();
}

Task<> PairedConnection::rememberVerifiedNetwork(std::string serverId, std::string base) {
  QHostAddress address;
  if (!address.setAddress(QUrl(QString::fromStdString(base)).host()) || !privateIpv4(address)) co_return;
  auto opener = captureKorvelPreferences();
  auto listing = physicalLanPrefixes();
  const std::vector<std::string> current = co_await std::move(listing);
  auto preferences = opener();
  if (!preferences) co_return;
  const QString key = QStringLiteral("linked_lan_") + QString::fromStdString(serverId);
  QStringList stored = preferences->getStringList(key).value_or(QStringList());
  // Adds to the stored prefixes and drops none: stored A with current A and B becomes A, B.
  // LinkedKorvel::canUsePeer reads the same linked_lan_ key to decide whether a peer may be used
  // on the present network.
  for (const auto& p : current)
    if (!stored.contains(QString::fromStdString(p))) stored.push_back(QString::fromStdString(p));
  auto writing = preferences->setStringList(key, stored);
  co_await std::move(writing);
}

Task<> pairWithComputer(std::shared_ptr<PairingPage> page, NearbyMac mac) {
  if (page->desktop()) throw ApiException(pairing_texts::kDesktop);
  auto reading = PairedConnection::readAll();
  const std::vector<Json> records = co_await std::move(reading);
  std::optional<Json> stored;
  // The loop runs to the end, so when several records match, the last one is used.
  for (const auto& r : records)
    if (mac.matches(r)) stored = r;
  if (!stored && !korvelPattern<"^[\\w .()\\-]{1,64}$">().test(trimText(page->deviceName())))
    throw ApiException(pairing_texts::kDeviceName);
  auto reaching = mac.reachableApi(stored ? optionalText(*stored, "token") : std::nullopt);
  std::shared_ptr<KorvelApi> client = co_await std::move(reaching);
  std::exception_ptr failure;
  try {
    if (stored) co_await reconnect(page, mac, *stored, client);
    else co_await pairNew(page, mac, client);
  } catch (...) {
    failure = std::current_exception();
  }
  client->close();
  if (failure) std::rethrow_exception(failure);
}

namespace {
Task<bool> revokeOn(Json record) {
  auto api = KorvelApi::create();
  PairedConnection::apply(*api, record);
  bool revoked = true;
  try {
    auto asking = waitAtMost(api->post("/pairing/forget", Json::object()), std::chrono::seconds(4), "pairing forget");
    co_await std::move(asking);
  } catch (...) {
    revoked = false;
  }
  api->close();
  co_return revoked;
}
}  // namespace

Task<> forgetComputer(std::shared_ptr<PairingPage> page, Json record) {
  const std::string id = text(record, "id");
  // Noted before the record is removed, because reloadPairings can change what page->primary()
  // returns.
  const auto held = page->primary();
  const bool wasPrimary = held && fieldIsText(*held, "id", id);
  auto revoking = revokeOn(record);
  const bool revoked = co_await std::move(revoking);
  co_await PairedConnection::forget(id);
  co_await page->reloadPairings();
  if (!page->desktop() && wasPrimary) {
    auto api = page->api();
    if (auto next = page->primary()) {
      PairedConnection::apply(*api, *next);
    } else {
      co_await MobileKorvel::forget(api);
      co_await MobileKorvel::restore(api);
      api->token.clear();
      api->fingerprint.reset();
    }
  }
  page->setMessage(revoked ? pairing_texts::kForgotten : pairing_texts::kRemovedHere);
}

}  // namespace korvel
