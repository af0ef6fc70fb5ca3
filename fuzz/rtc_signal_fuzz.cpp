// A signalling poll's reply as the WebRTC transfer reads it: every envelope of `messages` is
// accepted or dropped by parseCloudRtcEnvelope; an accepted offer or answer's description goes
// through the description filter and an accepted candidate through the candidate filter, as the
// transfer would apply them. A kept description has one data channel section, a fingerprint and
// no candidates, and passes the filter again unchanged; a kept candidate is a host candidate.
// The whole input is also read as a data channel's text frame.

#include "base/json.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "cloud_workspace/cloud_peer_rtc.h"

#include "fuzz_support.h"

#include <QString>
#include <QStringList>

namespace {

using korvel::Json;

void checkDescription(const Json& payload, const std::string& kind) {
  const std::optional<std::string> sdp = korvel::korvelRtcDataSdp(korvel::field(payload, "type"),
                                                                  korvel::field(payload, "sdp"), kind);
  if (!sdp) return;
  KORVEL_FUZZ_CHECK(sdp->starts_with("v=0"), *sdp);
  int media = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = sdp->find("\r\n", start);
    const std::string line = sdp->substr(start, end == std::string::npos ? std::string::npos : end - start);
    KORVEL_FUZZ_CHECK(!line.starts_with("a=candidate:") && line != "a=end-of-candidates", line);
    if (line.starts_with("m=")) ++media;
    if (end == std::string::npos) break;
    start = end + 2;
  }
  KORVEL_FUZZ_CHECK(media == 1, *sdp);
  const auto again = korvel::korvelRtcDataSdp(Json(kind), Json(*sdp), kind);
  KORVEL_FUZZ_CHECK(again && *again == *sdp, *sdp);
}

void checkCandidate(const Json& payload) {
  const Json& line = korvel::field(payload, "candidate");
  if (!korvel::korvelRtcLocalCandidate(line)) return;
  // Split as the filter splits, on runs of white space.
  const QStringList fields = QString::fromStdString(korvel::trimText(line.get<std::string>()))
                                 .split(korvel::korvelPattern<"\\s+">().qt(), Qt::SkipEmptyParts);
  KORVEL_FUZZ_CHECK(fields.size() >= 8 && fields[6] == QStringLiteral("typ") && fields[7] == QStringLiteral("host"),
                    line.get<std::string>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const std::string text(fuzz::asText(data, size));
  if (const std::optional<Json> frame = cloudRtcFrame(text)) KORVEL_FUZZ_CHECK(frame->is_object(), text);
  const std::optional<Json> reply = parseJson(text);
  if (!reply) return 0;
  const Json& messages = field(*reply, "messages");
  if (!messages.is_array()) return 0;
  for (std::size_t i = 0; i < messages.size() && i < 24; ++i) {
    const std::optional<CloudRtcEnvelope> envelope = parseCloudRtcEnvelope(messages[i]);
    if (!envelope) continue;
    KORVEL_FUZZ_CHECK(envelope->payload.is_object(), envelope->kind);
    if (envelope->kind == "offer" || envelope->kind == "answer") checkDescription(envelope->payload, envelope->kind);
    else if (envelope->kind == "candidate") checkCandidate(envelope->payload);
    else KORVEL_FUZZ_CHECK(envelope->kind == "close", envelope->kind);
  }
  return 0;
}
