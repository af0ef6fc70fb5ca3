// What a NAS or a computer being paired answers: NasConnection::parse on a NAS identity, login
// reply or connection file refuses with the API's error alone, and what it accepts is a pinned
// HTTPS address on the home network or Tailscale that reads back the same from its own record;
// readPairingRequestReply refuses with a format error alone, and its poll path stays one request
// to "/pairing/<id>/poll" however the id is made, with a lifetime that cannot overflow a deadline.

#include "base/api_exception.h"
#include "base/clock.h"
#include "base/format_exception.h"
#include "base/json.h"
#include "base/korvel_path.h"
#include "base/korvel_regex.h"
#include "linked_library/nas_connection.h"
#include "linked_library/paired_connection.h"

#include "fuzz_support.h"

#include <QHostAddress>
#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const std::optional<Json> value = parseJson(fuzz::asText(data, size));
  if (!value) return 0;

  try {
    const std::shared_ptr<NasConnection> nas = NasConnection::parse(*value);
    const QUrl url(QString::fromStdString(nas->base()), QUrl::StrictMode);
    KORVEL_FUZZ_CHECK(url.isValid() && url.scheme() == QStringLiteral("https") && url.userInfo().isEmpty() &&
                          !url.hasQuery() && !url.hasFragment() && url.path().isEmpty(),
                      nas->base());
    KORVEL_FUZZ_CHECK(!QHostAddress(url.host()).isNull(), nas->base());
    KORVEL_FUZZ_CHECK(korvelPattern<"^[a-f0-9]{64}$">().test(nas->fp()), nas->fp());
    const std::shared_ptr<NasConnection> again = NasConnection::parse(nas->toJson());
    KORVEL_FUZZ_CHECK(again->toJson() == nas->toJson(), writeJson(nas->toJson()));
  } catch (const ApiException&) {
  }

  try {
    const PairingRequestReply reply = readPairingRequestReply(*value);
    const std::optional<std::string> target = korvelRequestTarget(reply.pollPath);
    KORVEL_FUZZ_CHECK(target.has_value(), reply.pollPath);
    KORVEL_FUZZ_CHECK(target->starts_with("/pairing/") && target->ends_with("/poll") &&
                          std::count(target->begin(), target->end(), '/') == 3 && target->find('?') == std::string::npos,
                      *target);
    KORVEL_FUZZ_CHECK(reply.lifetime >= Duration::zero() && reply.lifetime <= std::chrono::hours(24),
                      std::to_string(reply.lifetime.count()));
    const Duration deadline = appClock().monotonic() + reply.lifetime;
    KORVEL_FUZZ_CHECK(deadline >= appClock().monotonic() - std::chrono::seconds(1), "the deadline overflowed");
  } catch (const FormatException&) {
  }
  return 0;
}
