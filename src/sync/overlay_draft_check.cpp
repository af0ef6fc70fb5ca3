/*
 * Checks a saved draft's own fields here and leaves `layers` to the callout parser, whose result
 * is dropped because only its exceptions matter to the caller.
 */
#include "sync/overlay_draft_check.h"

#include "api/format_exception.h"
#include "overlay/model/photo_callout.h"


namespace korvel::detail {

namespace {

bool integerAtLeast(const Json& value, std::int64_t minimum) {
  if (value.is_number_unsigned()) return true;
  return value.is_number_integer() && value.get<std::int64_t>() >= minimum;
}

}  // namespace

void checkOverlayDraft(const Json& draft) {
  if (draft.is_null()) return;
  const auto invalid = [] { throw FormatException("Invalid saved text draft."); };
  if (!draft.is_object()) invalid();
  const Json& version = field(draft, "version");
  // The type test comes first: a decimal 1.0 does not count as an integer and is refused, and the
  // number is read only once its type is known.
  if (!version.is_number_integer() || version.get<std::int64_t>() != 1) invalid();
  if (!integerAtLeast(field(draft, "revision"), 1) || !integerAtLeast(field(draft, "base_revision"), 0)) invalid();
  if (!field(draft, "source_asset").is_string() || !field(draft, "request_id").is_string()) invalid();
  // The callout parser checks the list, each callout and that no callout id repeats.
  parseCallouts(field(draft, "layers"), /*allowEmptyText=*/true);
}

}  // namespace korvel::detail
