// NearbyMac::fromService on a resolved DNS-SD service as a neighbour can advertise it, given as
// JSON: {"name", "port", "txt": {key: value}, "addresses": [...]}. A service is refused or becomes
// a candidate whose every address is a usable private or Tailscale IPv4 address on the advertised
// port, whose pin is 64 lowercase hexadecimal digits, and which matches its own record.

#include "base/json.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "linked_library/nearby_mac.h"

#include "fuzz_support.h"

#include <QHostAddress>
#include <QUrl>

namespace {

using korvel::Json;

QString qtext(const Json& value) {
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

void checkBase(const std::string& base, int port) {
  const QUrl url(QString::fromStdString(base), QUrl::StrictMode);
  KORVEL_FUZZ_CHECK(url.isValid() && url.scheme() == QStringLiteral("https") && url.port() == port &&
                        url.path().isEmpty() && !url.hasQuery(),
                    base);
  const QHostAddress host(url.host());
  KORVEL_FUZZ_CHECK(host.protocol() == QAbstractSocket::IPv4Protocol, base);
  KORVEL_FUZZ_CHECK(base == "https://" + host.toString().toStdString() + ":" + std::to_string(port), base);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const std::optional<Json> value = parseJson(fuzz::asText(data, size));
  if (!value || !value->is_object()) return 0;
  DnsSdService service;
  service.name = qtext(field(*value, "name"));
  service.type = QString::fromLatin1(kKorvelServiceType);
  service.domain = QStringLiteral("local.");
  const auto port = strictInteger(field(*value, "port"));
  service.port = port && *port >= -1'000'000 && *port <= 1'000'000 ? int(*port) : 0;
  const Json txt = obj(field(*value, "txt"));
  for (const auto& [key, text] : txt.items())
    service.txt[QString::fromStdString(key)] = qtext(text);
  for (const Json& address : arr(field(*value, "addresses"))) service.addresses.push_back(qtext(address));

  const std::optional<NearbyMac> mac = NearbyMac::fromService(service);
  if (!mac) return 0;
  KORVEL_FUZZ_CHECK(service.port >= 1 && service.port <= 65535, std::to_string(service.port));
  KORVEL_FUZZ_CHECK(korvelPattern<"^[a-f0-9]{64}$">().test(mac->fp), mac->fp);
  checkBase(mac->base, service.port);
  for (const std::string& alternate : mac->alternates) {
    checkBase(alternate, service.port);
    KORVEL_FUZZ_CHECK(alternate != mac->base, alternate);
  }
  KORVEL_FUZZ_CHECK(mac->matches(Json{{"id", mac->id}, {"fp", mac->fp}}), mac->id);
  KORVEL_FUZZ_CHECK(mac->nas == (service.txt[QStringLiteral("kind")] == QStringLiteral("nas")), mac->id);
  return 0;
}
