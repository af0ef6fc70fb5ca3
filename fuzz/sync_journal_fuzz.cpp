// The edit journal's batches: a peer's GET /network/edit-journal batches, and its receipts
// (POST /network/edit-journal) and acknowledgements for what this device delivers, read by
// NetworkSync::exchangeEditJournal with this device's library on the other side; and the
// completion pages (GET /network/completions) read by NetworkSync::exchangeCompletions. Every
// run ends with the API's error, a format error or its result.

#include "sync_exchange_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const std::optional<Json> script = parseJson(fuzz::asText(data, size));
  if (!script || !script->is_object()) return 0;
  {
    fuzz::SyncSides sides(*script);
    fuzz::runExpectingOnlyRefusals(NetworkSync::exchangeEditJournal(sides.local, sides.remote),
                                   "the journal exchange failed oddly");
  }
  {
    fuzz::SyncSides sides(*script);
    fuzz::runExpectingOnlyRefusals(NetworkSync::exchangeCompletions(sides.local, sides.remote),
                                   "the completion exchange failed oddly");
  }
  return 0;
}
