/*
 * Signs a device in to a NAS in two stages. Identifying checks the typed address, reads the
 * certificate presented there, and then asks for the server's identity through a client pinned to
 * that certificate's hash. Logging in takes that result, trades a nonce for a challenge, and
 * answers with a proof keyed by the code, so the code itself is not sent. The record that comes
 * back must carry the same id and fingerprint and pass its own check before the caller gets it.
 */
#include "linked_library/nas_login_client.h"

#include "base/api_exception.h"
#include "base/completer.h"
#include "base/format_exception.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

#include <exception>

namespace korvel {
namespace {

// Limits only the certificate probe, from the start of the connection to the end of the TLS
// handshake.
constexpr auto kProbeLimit = std::chrono::seconds(8);

std::string sha256Hex(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

std::string nonceHex() {
  QByteArray bytes(32, '\0');
  // bounded(256u) gives 0 to 255, so each byte can take its full range; 32 bytes become 64 hex
  // digits.
  for (auto& b : bytes) b = static_cast<char>(QRandomGenerator::system()->bounded(256u));
  return bytes.toHex().toStdString();
}

// The other fields have shapes that the parser accepts, so the address is the only part that can
// make it fail.
Json placeholderRecord(const std::string& address) {
  return Json{{"schema", 1}, {"kind", "nas"}, {"id", "unverified-nas"}, {"name", "NAS"}, {"base", address},
              {"fp", std::string(64, '0')}, {"token", std::string(43, '0')}};
}

Json challengeRequest(const std::string& nonce, const std::string& name) { return Json{{"nonce", nonce}, {"name", name}}; }
Json loginRequest(const std::string& challenge, const std::string& proof) {
  return Json{{"challenge", challenge}, {"proof", proof}};
}

Task<NearbyMac> identifyWith(std::string address, std::shared_ptr<KorvelApi> client, std::string fp) {
  auto asking = client->get("/nas/identity");
  Json identity = co_await std::move(asking);
  // The fingerprint the server reports must equal the hash of the certificate that was presented
  // to this device.
  if (!fieldIsText(identity, "kind", "nas") || strictInteger(field(identity, "login_version")) != 1 ||
      !fieldIsText(identity, "fp", fp))
    throw ApiException(nas_login_texts::kNotCompatible);
  Json record = identity;
  record["schema"] = 1;
  // Set after copying the reply, so the address already checked replaces any `base` the server
  // sent.
  record["base"] = address;
  // A filler that meets the token rule, so the parser can check the id and name before a token
  // exists; it is not copied into the result.
  record["token"] = std::string(43, '0');
  auto parsed = NasConnection::parse(record);
  NearbyMac nas;
  nas.id = parsed->idText();
  nas.name = parsed->nameText();
  nas.base = parsed->base();
  nas.fp = parsed->fp();
  nas.nas = true;
  co_return nas;
}

Task<std::shared_ptr<NasConnection>> loginWith(NearbyMac nas, std::string code, std::string name,
                                               std::shared_ptr<KorvelApi> client) {
  // Made afresh for each login and used twice, in the challenge request and in the proof, which
  // ties the proof to this attempt.
  const std::string nonce = nonceHex();
  Json asked = challengeRequest(nonce, name);
  auto challenging = client->post("/nas/login/challenge", std::move(asked));
  Json reply = co_await std::move(challenging);
  if (!reply.is_object() || !field(reply, "challenge").is_string())
    throw RecordTypeError("The NAS challenge reply has no text challenge.");
  const std::string challenge = text(reply, "challenge");
  // Uses the same name as the challenge request, since the proof covers it.
  Json proof = loginRequest(challenge, nasLoginProof(code, nas.id, nas.fp, challenge, nonce, name));
  auto signingIn = client->post("/nas/login", std::move(proof));
  Json device = co_await std::move(signingIn);
  if (!device.is_object()) throw RecordTypeError("The NAS login reply is not an object.");
  // The record keeps the address that was identified, not one named in the reply.
  device["base"] = nas.base;
  auto record = NasConnection::parse(device);
  // The reply passed the parser, but it could still describe another NAS than the one identified.
  if (record->idText() != nas.id || record->fp() != nas.fp) throw ApiException(nas_login_texts::kIdentityChanged);
  // Asks through a new client that carries the issued token, so a record whose token or address
  // does not work is not returned.
  co_await record->verify();
  co_return record;
}

}  // namespace

std::string NasLoginClient::normalisedAddress(const std::string& typed) {
  const std::string trimmed = trimText(typed);
  if (trimmed.starts_with("https://")) return trimmed;
  return "https://" + trimmed + (trimmed.find(':') == std::string::npos ? ":8789" : "");
}

std::string NasLoginClient::normalisedCode(const std::string& typed) {
  // "abcd-efgh 2345" becomes "ABCDEFGH2345".
  return QString::fromStdString(korvelPattern<"[\\s-]">().replaceAll(typed, "")).toUpper().toStdString();
}

std::shared_ptr<KorvelApi> NasLoginClient::client(const NearbyMac& nas) {
  KorvelApiOptions options;
  options.base = nas.base;
  options.fingerprint = nas.fp;
  return KorvelApi::create(std::move(options));
}

Task<QByteArray> presentedCertificate(QString host, quint16 port) {
  auto* socket = new QSslSocket();
  QSslConfiguration configuration = socket->sslConfiguration();
  configuration.setCaCertificates({});
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);  // only read here; the pinned client decides trust
  socket->setSslConfiguration(configuration);
  Completer<QByteArray> presented;
  QObject::connect(socket, &QSslSocket::encrypted, socket,
                   [socket, presented] { presented.complete(socket->peerCertificate().toDer()); });
  QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [socket, presented](QAbstractSocket::SocketError) {
    presented.fail(std::make_exception_ptr(NasTransportError(socket->errorString().toStdString())));
  });
  QObject::connect(socket, &QSslSocket::sslErrors, socket, [socket](const QList<QSslError>&) { socket->ignoreSslErrors(); });
  auto timer = appClock().createTimer();
  timer->start(kProbeLimit, false, [presented] {
    presented.fail(std::make_exception_ptr(NasTransportError("The NAS did not answer in time.")));
  });
  // Started only after the handlers and the timer are in place, so no outcome can come before
  // something listens for it.
  socket->connectToHostEncrypted(host, port);
  std::exception_ptr failure;
  QByteArray der;
  try {
    der = co_await presented.wait();
  } catch (...) {
    failure = std::current_exception();
  }
  timer->stop();
  // Comes before abort, so that signals raised by closing the socket no longer reach the handlers.
  QObject::disconnect(socket, nullptr, nullptr, nullptr);
  socket->abort();
  socket->deleteLater();  // the wait may have resumed inside one of its signals
  if (failure) std::rethrow_exception(failure);
  // A handshake can end without a peer certificate; its DER form is then empty, and hashing it
  // would give a fingerprint that belongs to no certificate.
  if (der.isEmpty()) throw ApiException(nas_login_texts::kNoCertificate);
  co_return der;
}

Task<NearbyMac> NasLoginClient::identify(std::string typed) {
  const std::string address = normalisedAddress(typed);
  auto checked = NasConnection::parse(placeholderRecord(address));  // before any network use
  const QUrl url(QString::fromStdString(checked->base()));
  auto probing = presentedCertificate(url.host(), static_cast<quint16>(url.port(443)));
  const QByteArray der = co_await std::move(probing);
  // Pins the next connection to the certificate just seen, so the identity request must meet the
  // same one.
  const std::string fp = sha256Hex(der);
  KorvelApiOptions options;
  options.base = address;
  options.fingerprint = fp;
  auto client = KorvelApi::create(std::move(options));
  std::exception_ptr failure;
  NearbyMac nas;
  try {
    auto identifying = identifyWith(checked->base(), client, fp);
    nas = co_await std::move(identifying);
  } catch (...) {
    failure = std::current_exception();
  }
  client->close();
  if (failure) std::rethrow_exception(failure);
  co_return nas;
}

Task<std::shared_ptr<NasConnection>> NasLoginClient::login(NearbyMac nas, std::string code, std::string deviceName) {
  if (!korvelPattern<"^[A-HJ-NP-Z2-9]{12}$">().test(normalisedCode(code))) throw ApiException(nas_login_texts::kEnterCode);
  if (!korvelPattern<"^[\\w .()\\-]{1,64}$">().test(deviceName)) throw ApiException(nas_login_texts::kDeviceName);
  auto api = client(nas);
  std::exception_ptr failure;
  std::shared_ptr<NasConnection> record;
  try {
    auto signingIn = loginWith(nas, code, deviceName, api);
    record = co_await std::move(signingIn);
  } catch (...) {
    failure = std::current_exception();
  }
  api->close();
  if (failure) std::rethrow_exception(failure);
  co_return record;
}

std::string nasLoginProof(const std::string& code, const std::string& id, const std::string& fp,
                          const std::string& challenge, const std::string& nonce, const std::string& deviceName) {
  // The code is normalised here again, so the text as typed and its tidy form give the same key.
  const QByteArray key = QCryptographicHash::hash(QByteArray(kNasCodeLabel) + QByteArray::fromStdString(
                                                      NasLoginClient::normalisedCode(code)),
                                                  QCryptographicHash::Sha256);
  // The order and the line breaks are part of the proof: both sides must build identical bytes, or
  // the results differ. The device name enters as its hash, which has a fixed length of 64 hex
  // digits.
  const std::string message = std::string(kNasProofLabel) + "\n" + id + "\n" + fp + "\n" + challenge + "\n" + nonce +
                              "\n" + sha256Hex(QByteArray::fromStdString(deviceName));
  return QMessageAuthenticationCode::hash(QByteArray::fromStdString(message), key, QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

}  // namespace korvel
