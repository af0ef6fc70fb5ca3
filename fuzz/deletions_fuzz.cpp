// receiveDeletions with peer records over a small library: a refusal of the whole call
// (FormatException) leaves the state byte-identical, a record refused alone is not stored, and the
// same records delivered again change nothing.

#include "base/canonical_json.h"
#include "base/format_exception.h"
#include "base/json.h"
#include "sync/project_records.h"
#include "sync/sync_deletions.h"

#include "fuzz_support.h"

namespace {

using korvel::Json;

// p1 made here, p2 and p3 from a peer (p3 with a queued job), p4 unchanged since it arrived.
Json library() {
  using namespace korvel;
  Json p1{{"id", "p1"}, {"name", "One"}};
  Json p2{{"id", "p2"}, {"name", "Two"}, {"_network_origin", "mac:x"}};
  Json p3{{"id", "p3"}, {"name", "Three"}, {"_network_origin", "mac:x"}};
  Json p4{{"id", "p4"}, {"name", "Four"}, {"_network_origin", "mac:x"}, {"_network_revision", std::string(64, 'b')}};
  p4["_network_received_hash"] = projectRevision(p4);
  return Json{{"source_id", "dev"},
              {"projects", Json{{"p1", p1}, {"p2", p2}, {"p3", p3}, {"p4", p4}}},
              {"jobs", Json{{"j1", Json{{"project_id", "p3"}, {"status", "queued"}}}}}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const auto records = parseJson(fuzz::asText(data, size));
  if (!records) return 0;
  Json state = library();
  const std::string before = canonicalJsonText(state);
  Json reply;
  try {
    reply = receiveDeletions(state, *records);
  } catch (const FormatException&) {
    KORVEL_FUZZ_CHECK(canonicalJsonText(state) == before, "a refused call changed the state");
    return 0;
  }
  for (const Json& refused : reply["refused"]) {
    const Json& id = refused["id"];
    bool storedToo = false;
    for (const Json& stored : reply["stored_ids"]) storedToo = storedToo || (id.is_string() && stored == id);
    // A refused id may still be stored by another, valid record of the call with that id.
    if (storedToo) continue;
    if (id.is_string()) {
      KORVEL_FUZZ_CHECK(!field(state, "deletions").contains(id.get<std::string>()), writeJson(refused));
    }
  }
  const std::string after = canonicalJsonText(state);
  receiveDeletions(state, *records);
  KORVEL_FUZZ_CHECK(canonicalJsonText(state) == after, "delivering the same records again changed the state");
  return 0;
}
