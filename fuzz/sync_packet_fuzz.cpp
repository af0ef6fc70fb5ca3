// A peer's project packet (GET /network/projects/<id>: the project, its origin and revision, and
// the manifest of its images) and the images it serves (GET /network/assets/<digest>), read by
// NetworkSync::copyProject into this device's library. Every copy ends with the API's error, a
// format error or the commit's reply.

#include "sync_exchange_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const std::optional<Json> script = parseJson(fuzz::asText(data, size));
  if (!script || !script->is_object()) return 0;
  fuzz::SyncSides sides(*script);
  fuzz::runExpectingOnlyRefusals(NetworkSync::copyProject(sides.remote, sides.local, "r1", std::string("peer:1")),
                                 "the copy failed oddly");
  fuzz::runExpectingOnlyRefusals(NetworkSync::copyProject(sides.remote, sides.local, "r1"), "the copy failed oddly");
  return 0;
}
