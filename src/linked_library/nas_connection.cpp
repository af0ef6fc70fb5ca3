/*
 * Checks, applies and stores the NAS record. JSON passes through a parser that tests kind, address
 * and credentials in turn; the resulting record can point a client at the NAS or confirm the
 * server by asking for its config. The keychain item holds the record, the connection to return to
 * and an active flag. Changes to that item read first and write afterwards, so they take turns on
 * one chain, while plain reads do not wait for a turn.
 */
#include "linked_library/nas_connection.h"

#include "base/api_exception.h"
#include "base/json_depth.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/secure_store.h"
#include "base/text_units.h"
#include "device_backend/provider_credentials.h"
#include "linked_library/serial_chain.h"
#include "linked_library/tailscale_network.h"

#include <QHostAddress>
#include <QUrl>

#include <exception>

namespace korvel {
namespace {

bool controlFree(const std::string& value) {
  // Read as unsigned: the bytes of non-ASCII UTF-8 text are 128 or more, and as signed chars they
  // would be negative and count as control characters.
  for (unsigned char c : value)
    if (c < 32) return false;
  return true;
}

// Text of `min` to `max` UTF-16 units without control characters.
bool boundedText(const Json& value, std::string_view key, std::size_t min, std::size_t max) {
  const Json& v = field(value, key);
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  // Counts UTF-16 units, not bytes: "é" is one unit but two bytes, and an emoji outside the basic
  // plane counts as two.
  const std::size_t length = utf16Length(s);
  return length >= min && length <= max && controlFree(s);
}

bool secureNasAddress(const std::string& base) {
  if (base.find('@') != std::string::npos) return false;
  const QUrl url(QString::fromStdString(base), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QStringLiteral("https")) return false;
  if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) return false;
  if (!url.path().isEmpty() && url.path() != QStringLiteral("/")) return false;
  // An address without a port counts as 443; an explicit port 0 is refused.
  const int port = url.port(443);
  if (port < 1 || port > 65535) return false;
  QHostAddress host;
  // setAddress accepts only literal IP addresses, so a host name fails here and no DNS lookup
  // takes place.
  if (!host.setAddress(url.host())) return false;
  // The private range test covers IPv4 only; an IPv6 address has to pass as a Tailscale one.
  return (host.protocol() == QAbstractSocket::IPv4Protocol && privateIpv4(host)) || tailscaleAddress(host);
}

std::shared_ptr<SecureStore> keychain() { return PlatformPlugins::instance().secureStore(); }

// The store's changes, one after another for the whole process.
SerialChain& changes() {
  static SerialChain chain;
  return chain;
}

Task<> writeItem(Json object) {
  auto store = keychain();
  Task<> written = store->write(kKorvelKeychainService, kNasWorkspaceItem, QByteArray::fromStdString(writeJson(object)));
  co_await std::move(written);
}

std::optional<QString> textOrNone(const Json& map, std::string_view key) {
  const Json& v = field(map, key);
  if (!v.is_string()) return std::nullopt;
  return QString::fromStdString(v.get<std::string>());
}

// A missing pin is stored as JSON null, which textOrNone later reads back as none.
Json nullable(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// Built outside the coroutines: GCC 12 cannot hold an initializer list across a suspension.
Json returnOf(const KorvelApi& api) {
  return Json{{"base", api.base}, {"token", api.token}, {"fp", nullable(api.fingerprint)}};
}

Json workspaceItem(const NasConnection& record, Json previous) {
  return Json{{"nas", record.toJson()}, {"previous", std::move(previous)}, {"active", true}};
}

// Call it only while holding a turn in changes(): it reads the item and then replaces it whole, so
// two overlapping runs could lose one result.
Task<> saveNow(NasConnectionStore& store, std::shared_ptr<NasConnection> record, std::shared_ptr<KorvelApi> returnTo) {
  auto reading = store.record();
  std::optional<Json> stored = co_await std::move(reading);
  Json previous = nullptr;
  // Going from the Mac to NAS A and then to NAS B keeps the Mac as `previous`, since the client in
  // use is then already a remote workspace. Coming from a local workspace, the stored value is
  // passed over and the present connection is recorded.
  if (returnTo->remoteWorkspace && stored) previous = field(*stored, "previous");
  // Also covers a remote workspace with no stored item, or with an item whose `previous` is not an
  // object.
  if (!previous.is_object()) previous = returnOf(*returnTo);
  Json item = workspaceItem(*record, std::move(previous));
  co_await writeItem(std::move(item));
}

Task<std::optional<ReturnConnection>> deactivateNow(NasConnectionStore& store) {
  auto reading = store.record();
  std::optional<Json> stored = co_await std::move(reading);
  if (!stored) co_return std::nullopt;
  Json copy = *stored;
  // Only the flag changes; the NAS record and `previous` stay in the item, so the NAS can still be
  // remembered.
  copy["active"] = false;
  co_await writeItem(copy);
  const Json& previous = field(copy, "previous");
  // The item is already written as inactive here, so none from this point means there is nowhere
  // to return to, not that nothing changed.
  if (!previous.is_object()) co_return std::nullopt;
  co_return ReturnConnection{textOrNone(previous, "base"), textOrNone(previous, "token"), textOrNone(previous, "fp")};
}

}  // namespace

NasConnection::NasConnection(std::string id, std::string name, std::string base, std::string fp, std::string token)
    : id_(std::move(id)), name_(std::move(name)), base_(std::move(base)), fp_(std::move(fp)), token_(std::move(token)) {}

// The order of the tests decides which message the user sees. Lengths are tested before patterns,
// so a short token reads as incomplete, while one of the right length with a wrong character reads
// as an invalid identity.
std::shared_ptr<NasConnection> NasConnection::parse(const Json& value) {
  if (!value.is_object() || strictInteger(field(value, "schema")) != 1 || !fieldIsText(value, "kind", "nas"))
    throw ApiException(nas_texts::kChooseFile);
  if (!boundedText(value, "base", 10, 200)) throw ApiException(nas_texts::kIncomplete);
  std::string base = text(value, "base");
  if (!secureNasAddress(base)) throw ApiException(nas_texts::kSecureAddress);
  if (!boundedText(value, "fp", 64, 64) || !boundedText(value, "token", 32, 200))
    throw ApiException(nas_texts::kIncomplete);
  const std::string fp = text(value, "fp");
  const std::string token = text(value, "token");
  // The fingerprint must be lower-case hex, the form toHex gives when the login hashes a
  // certificate; the two are compared as plain text.
  if (!korvelPattern<"^[a-f0-9]{64}$">().test(fp) || !korvelPattern<"^[A-Za-z0-9_-]{32,200}$">().test(token))
    throw ApiException(nas_texts::kInvalidIdentity);
  if (!boundedText(value, "id", 8, 100) || !boundedText(value, "name", 1, 64)) throw ApiException(nas_texts::kIncomplete);
  if (base.ends_with('/')) base.pop_back();
  return std::make_shared<NasConnection>(text(value, "id"), text(value, "name"), base, fp, token);
}

Json NasConnection::toJson() const {
  return Json{{"schema", 1}, {"kind", "nas"}, {"id", id_}, {"name", name_}, {"base", base_}, {"fp", fp_}, {"token", token_}};
}

void NasConnection::apply(KorvelApi& api) const {
  api.close();
  api.remoteWorkspace = true;
  // Built from both id and fingerprint, so the same NAS id with another certificate names a
  // different workspace.
  api.workspace = "nas:" + id_ + "|" + fp_;
  api.localStore.reset();
  api.base = base_;
  api.token = token_;
  api.fingerprint = fp_;
}

namespace {
Task<Json> verifyOn(std::string id, std::shared_ptr<KorvelApi> client) {
  // The failure is held and thrown again later, so that the client is closed on both paths.
  std::exception_ptr failure;
  Json config;
  try {
    auto asking = client->get("/config");
    config = co_await std::move(asking);
  } catch (...) {
    failure = std::current_exception();
  }
  client->close();
  if (failure) std::rethrow_exception(failure);
  // An answer alone is not enough: another server at the same address, or this one in another
  // mode, ends in kMismatch.
  if (!config.is_object() || !fieldIsText(config, "server_id", id) || !fieldIsText(config, "server_kind", "nas") ||
      !fieldIsText(config, "execution_mode", "server"))
    throw ApiException(nas_texts::kMismatch);
  co_return config;
}
}  // namespace

Task<Json> NasConnection::verify() const {
  auto client = KorvelApi::create();
  apply(*client);
  // Not a coroutine itself: the id and the client are copied into verifyOn's frame, so the running
  // check does not depend on this record staying alive.
  return verifyOn(id_, client);
}

Task<std::optional<Json>> NasConnectionStore::record() {
  auto store = keychain();
  SecureReadOptions options;
  options.allowPrompt = false;  // the item is readable while the device is unlocked, never by a prompt
  auto reading = store->read(kKorvelKeychainService, kNasWorkspaceItem, options);
  std::optional<QByteArray> bytes = co_await std::move(reading);
  // An absent item is a normal result, unlike one that is present but not an object, which throws.
  if (!bytes) co_return std::nullopt;
  Json decoded = requireJson(bytes->toStdString(), "The saved NAS connection");  // a damaged item fails its reader
  if (!decoded.is_object()) throw ApiException(nas_texts::kIncomplete);
  co_return decoded;
}

Task<std::shared_ptr<NasConnection>> NasConnectionStore::remembered() {
  auto reading = record();
  std::optional<Json> stored = co_await std::move(reading);
  if (!stored) co_return std::shared_ptr<NasConnection>();
  // Parsed anew, so a stored record must meet the same rules as an imported one and throws when it
  // does not. The active flag is not looked at: a NAS that was left is still returned.
  co_return NasConnection::parse(field(*stored, "nas"));
}

Task<> NasConnectionStore::save(std::shared_ptr<NasConnection> record, std::shared_ptr<KorvelApi> returnTo) {
  auto mine = co_await changes().enter();
  std::exception_ptr failure;
  try {
    co_await saveNow(*this, record, returnTo);
  } catch (...) {
    failure = std::current_exception();
  }
  // Runs after a failure too, because later changes wait for this turn to end.
  changes().leave(mine);
  if (failure) std::rethrow_exception(failure);
}

Task<std::optional<ReturnConnection>> NasConnectionStore::deactivate() {
  auto mine = co_await changes().enter();
  std::exception_ptr failure;
  std::optional<ReturnConnection> back;
  try {
    back = co_await deactivateNow(*this);
  } catch (...) {
    failure = std::current_exception();
  }
  changes().leave(mine);
  if (failure) std::rethrow_exception(failure);
  co_return back;
}

}  // namespace korvel
