// validateJournalEvent on a peer's edit event: a bad event is refused with FormatException; a valid
// one applies to a project (or does not fit) without failing, the same way each time, and never
// changes the project it is applied to.

#include "base/canonical_json.h"
#include "base/format_exception.h"
#include "base/json.h"
#include "sync/sync_edit_journal.h"

#include "fuzz_support.h"

namespace {

using korvel::Json;

Json project() {
  const Json draft{{"version", 1}, {"revision", 2}, {"base_revision", 3}, {"source_asset", "a.png"},
                   {"request_id", "r1"},
                   {"layers", Json::array({Json{{"callout_id", "callout-1"}, {"text", "Soft"}, {"x", 0.5}, {"y", 0.5},
                                                {"width", 0.25}, {"size", 0.05}, {"rotation", 1}}})}};
  return Json{{"id", "p1"},
              {"name", "Trip"},
              {"style", "clean"},
              {"slides", Json::array({Json{{"id", "s1"}, {"status", "complete"}, {"asset", "a.png"}, {"title", "Dock"},
                                           {"overlay", Json{{"revision", 3}}}, {"overlay_draft", draft}},
                                      Json{{"id", "s2"}, {"status", "draft"}, {"prompt", "Pier"}}})}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const auto event = parseJson(fuzz::asText(data, size));
  if (!event) return 0;
  try {
    validateJournalEvent(*event);
  } catch (const FormatException&) {
    return 0;
  }
  const Json target = project();
  const std::string before = canonicalJsonText(target);
  const Json applied = applyJournalEdit(target, *event);
  KORVEL_FUZZ_CHECK(canonicalJsonText(target) == before, "applying an edit changed its input");
  KORVEL_FUZZ_CHECK(applied.is_null() || applied.is_object(), writeJson(applied));
  const Json again = applyJournalEdit(target, *event);
  KORVEL_FUZZ_CHECK(orderedJsonText(again) == orderedJsonText(applied), "the same edit applied differently");
  return 0;
}
