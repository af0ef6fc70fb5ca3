// The exchange's deletion pages: a peer's GET /network/deletions pages and its receipts for the
// records this device delivers, read by NetworkSync::exchange with this device's library on the
// other side. Whatever the peer sends, the exchange ends with the API's error, a format error or
// an outcome, and a page the exchange refuses changes nothing here that an earlier page had not.

#include "sync_exchange_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const std::optional<Json> script = parseJson(fuzz::asText(data, size));
  if (!script || !script->is_object()) return 0;
  fuzz::SyncSides sides(*script);
  sides.peer->defaults["GET /network/deletions"] = Json{{"events", Json::array()}};
  sides.peer->defaults["GET /network/catalog"] = Json::array();
  fuzz::runExpectingOnlyRefusals(NetworkSync::exchange(sides.local, sides.remote), "the exchange failed oddly");
  return 0;
}
