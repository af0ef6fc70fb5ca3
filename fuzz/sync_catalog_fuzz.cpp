// The exchange's catalog pages: a peer's GET /network/catalog (whole and focused on origins) read
// by NetworkSync::exchange and NetworkSync::exchangeMetadata, with this device's library on the
// other side, and whatever the peer then serves for the projects its catalog names. Every run
// ends with the API's error, a format error or an outcome.

#include "sync_exchange_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const std::optional<Json> script = parseJson(fuzz::asText(data, size));
  if (!script || !script->is_object()) return 0;
  {
    fuzz::SyncSides sides(*script);
    sides.peer->defaults["GET /network/deletions"] = Json{{"events", Json::array()}};
    // The one deletion record this side delivers is confirmed, so the exchange goes on to the catalogs.
    sides.peer->defaults["POST /network/deletions"] =
        Json{{"stored_ids", Json::array({std::string(32, 'f')})}, {"removed_ids", Json::array()}};
    fuzz::runExpectingOnlyRefusals(NetworkSync::exchange(sides.local, sides.remote), "the exchange failed oddly");
  }
  {
    fuzz::SyncSides sides(*script);
    fuzz::runExpectingOnlyRefusals(NetworkSync::exchangeMetadata(sides.local, sides.remote),
                                   "the metadata exchange failed oddly");
  }
  {
    // One library at a time: each takes the same folder.
    fuzz::SyncSides focused(*script);
    fuzz::runExpectingOnlyRefusals(
        NetworkSync::exchangeMetadata(focused.local, focused.remote, std::vector<std::string>{"peer:1", "dev:p1"}),
        "the focused metadata exchange failed oddly");
  }
  return 0;
}
